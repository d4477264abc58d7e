#pragma once

#include <velna/ddi_tables.h>

// Fences, the node and present queries, the memory of one object, and the device-core slots of later interfaces
// that only forward.

namespace NUVRA {

using FenceHandle = Handle<class Fence>;

/// The driver reads only whether bit 0 of byte 16 is set.
struct FenceRecord {
    std::byte bytes[24];
};
static_assert(sizeof(FenceRecord) == 24);

struct FenceArgs {
    uint32_t recordCount;
    uint32_t unused;
    const FenceRecord* records;
};
static_assert(sizeof(FenceArgs) == 16);

/// The runtime's names for the objects whose memory it can ask about.
enum class ObjectKind : uint32_t {
    CommandQueue = 19,
    CommandAllocator = 20,
    PipelineState = 21,
    NoMemory1 = 22,
    NoMemory2 = 23,
    DescriptorHeap = 24,
    Heap = 25,
    QueryHeap = 27,
    CommandSignature = 28,
    Resource = 34,
    CommandRecorderAllocator = 40,
};

/// One range of GPU addresses that an object occupies: from `start` up to `end`.
struct AddressRangeRecord {
    uint32_t zero;
    uint64_t start;
    uint64_t end;
};
static_assert(sizeof(AddressRangeRecord) == 24 && offsetof(AddressRangeRecord, start) == 8);

/// One kernel allocation behind an object, and where in it the object starts.
struct KernelAllocationRecord {
    uint32_t zero;
    KernelHandle allocation;
    uint64_t offset;
    uint64_t size;
};
static_assert(sizeof(KernelAllocationRecord) == 24 && offsetof(KernelAllocationRecord, size) == 16);

namespace DeviceSlot {
using CalcPrivateFenceSize = DeviceCoreSlot<39, size_t(DeviceHandle, const FenceArgs*)>;
using CreateFence = DeviceCoreSlot<40, HRESULT(DeviceHandle, FenceHandle, const FenceArgs*)>;
using DestroyFence = DeviceCoreSlot<41, void(DeviceHandle, FenceHandle)>;
using GetImplicitPhysicalAdapterMask = DeviceCoreSlot<80, uint32_t(DeviceHandle)>;
using GetPresentPrivateDriverDataSize = DeviceCoreSlot<81, uint32_t(DeviceHandle, const void*)>;
using QueryNodeMap = DeviceCoreSlot<82, void(DeviceHandle, uint32_t count, uint32_t* nodes)>;
/// On entry the counts hold the capacities of the arrays; on return, the number of records written.
using GetAllocationRanges =
    DeviceCoreSlot<91, void(DeviceHandle, DriverHandleRecord* object, ObjectKind, uint32_t* rangeCount,
                            AddressRangeRecord*, uint32_t* allocationCount, KernelAllocationRecord*)>;
using Slot108 = DeviceCoreSlot<108, void(DeviceHandle, const void*), Since(Interface::C0032)>;
using Slot109 = DeviceCoreSlot<109, uint32_t(DeviceHandle, const void*), Since(Interface::C0032)>;
using Slot110 = DeviceCoreSlot<110, uint32_t(DeviceHandle, const void*), Since(Interface::C0032)>;
using Slot111 = DeviceCoreSlot<111, uint32_t(DeviceHandle, const void*), Since(Interface::C0032)>;
using Slot112 = DeviceCoreSlot<112, uint32_t(DeviceHandle, const void*), Since(Interface::C0032)>;
using Slot113 = DeviceCoreSlot<113, void(DeviceHandle, const void*), Since(Interface::C0032)>;
using Slot121 = DeviceCoreSlot<121, void(DeviceHandle, const void*), Since(Interface::C0050)>;
} // namespace DeviceSlot

} // namespace NUVRA
