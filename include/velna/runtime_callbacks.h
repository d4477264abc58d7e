#pragma once

#include <velna/flags.h>
#include <velna/function_table.h>
#include <velna/handles.h>
#include <velna/result.h>

namespace NUVRA {

struct UpdateGpuVirtualAddressArgs;

enum class AllocationFlag : uint32_t { Primary = 0x1, Stereo = 0x2, OverridePriority = 0x4 };
void IsFlagEnum(AllocationFlag);

struct AllocationElement {
    KernelHandle allocation; ///< Out.
    void* systemMemory;
    const void* privateData;
    uint32_t privateDataSize;
    uint32_t presentSourceId;
    Flags<AllocationFlag> flags;
};

/// The element of the core-layer callback.
struct ExtendedAllocationElement : AllocationElement {
    uint64_t gpuAddress;
    uint32_t priority;
};

template <class Element>
struct AllocateArgs {
    const void* privateData;
    uint32_t privateDataSize;
    RuntimeResourceHandle resource;
    KernelHandle kernelResource;
    uint32_t count;
    Element* elements;
};

enum class DeallocateFlag : uint32_t { AssumeNotInUse = 0x1, Synchronous = 0x2 };
void IsFlagEnum(DeallocateFlag);

struct DeallocateArgs {
    RuntimeResourceHandle resource;
    uint32_t count;
    const KernelHandle* allocations;
    Flags<DeallocateFlag> flags;
};

enum class PageProtection : uint64_t { Write = 0x1, Execute = 0x2 };
void IsFlagEnum(PageProtection);

struct MapGpuVirtualAddressArgs {
    KernelHandle pagingQueue;
    uint64_t baseAddress;
    uint64_t minimumAddress;
    uint64_t maximumAddress;
    KernelHandle allocation;
    uint64_t offsetInPages;
    uint64_t sizeInPages;
    Flags<PageProtection> protection;
    uint64_t driverProtection;
    uint64_t gpuAddress;  ///< Out.
    uint64_t pagingFence; ///< Out.
};

struct ReserveGpuVirtualAddressArgs {
    /// The type of a reservation whose unmapped pages can be accessed.
    static constexpr uint32_t ReadsAsZero = 1;

    KernelHandle pagingQueue;
    uint64_t baseAddress; ///< 0 for any address between the minimum and the maximum.
    uint64_t minimumAddress;
    uint64_t maximumAddress;
    uint64_t size;
    uint32_t reservationType;
    uint64_t driverProtection;
    uint64_t gpuAddress;  ///< Out.
    uint64_t pagingFence; ///< Out.
};

struct FreeGpuVirtualAddressArgs {
    uint64_t baseAddress;
    uint64_t size;
};

enum class AllocationProperty : uint32_t { SupportedSegments = 0x2, PreferredSegment = 0x4 };
void IsFlagEnum(AllocationProperty);

struct UpdateAllocationPropertyArgs {
    KernelHandle pagingQueue;
    KernelHandle allocation;
    uint32_t supportedSegments;
    uint32_t preferredSegment;
    Flags<AllocationProperty> properties; ///< Those that are to change.
    uint64_t pagingFence;                 ///< Out.
};

struct EvictArgs {
    uint32_t count;
    const KernelHandle* allocations;
    uint32_t flags;
    uint64_t bytesToTrim; ///< Out.
};

struct MakeResidentArgs {
    KernelHandle pagingQueue;
    uint32_t count;
    const KernelHandle* allocations;
    const uint32_t* priorities;
    uint32_t flags;
    uint64_t pagingFence; ///< Out.
};

/// The core layer takes its paging queue as an argument, and the one in here stays 0.
struct CoreMakeResidentArgs : MakeResidentArgs {
    uint64_t bytesToTrim; ///< Out.
};
static_assert(offsetof(MakeResidentArgs, pagingFence) == 32 && sizeof(CoreMakeResidentArgs) == 48);

struct OfferArgs {
    uint32_t count;
    const KernelHandle* allocations;
    uint32_t priority;
};

struct ReclaimArgs {
    uint32_t count;
    const KernelHandle* allocations;
    uint32_t* results;    ///< Out.
    uint64_t pagingFence; ///< Out.
};

struct LockArgs {
    KernelHandle allocation;
    uint32_t flags;
    void* cpuAddress; ///< Out.
};

struct UnlockArgs {
    KernelHandle allocation;
};

struct CreatePagingQueueArgs {
    uint32_t priority;
    uint32_t physicalAdapter;
    KernelHandle pagingQueue;    ///< Out.
    KernelHandle fence;          ///< Out.
    uint64_t* fenceValueAddress; ///< Out.
};

struct DestroyPagingQueueArgs {
    KernelHandle pagingQueue;
};

struct WaitFromCpuArgs {
    uint32_t count;
    const KernelHandle* objects;
    const uint64_t* values;
    void* event;
    uint32_t flags;
};

struct DestroySynchronizationObjectArgs {
    KernelHandle object;
};

struct EscapeArgs {
    RuntimeDeviceHandle device;
    uint32_t flags;
    void* privateData;
    uint32_t privateDataSize;
    void* context;
};

struct SetDisplayModeArgs {
    KernelHandle primaryAllocation;
    uint32_t privateFormatAttribute;
};

/// What the driver tells the kernel driver about a new context.
struct ContextPrivateData {
    static constexpr uint32_t Direct3D12Client = 7;

    uint32_t* kernelWord;
    uint32_t kernelWordCount;
    uint32_t processId;
    uint8_t unusedBeforeVirtualAddressing[20];
    uint8_t virtualAddressing;
    uint8_t unusedBeforeContextCount[3];
    uint32_t contextCount;
    bool realtime;
    uint8_t unusedBeforeDebugging[24];
    uint8_t debugging;
    uint8_t unusedBeforeClientKind[14];
    uint32_t clientKind;
    uint8_t unusedTail[8];
};
static_assert(sizeof(ContextPrivateData) == 96);
static_assert(offsetof(ContextPrivateData, processId) == 12 && offsetof(ContextPrivateData, virtualAddressing) == 36);
static_assert(offsetof(ContextPrivateData, contextCount) == 40 && offsetof(ContextPrivateData, realtime) == 44);
static_assert(offsetof(ContextPrivateData, debugging) == 69 && offsetof(ContextPrivateData, clientKind) == 84);

enum class ContextFlag : uint32_t { NullRendering = 0x1, HardwareQueues = 0x10 };
void IsFlagEnum(ContextFlag);

using KernelContextHandle = void*;

struct CreateContextArgs {
    uint32_t node;
    uint32_t engineAffinity;
    Flags<ContextFlag> flags;
    uint32_t reserved;
    void* privateData;
    uint32_t privateDataSize;
    uint32_t clientHint;
    KernelContextHandle context; ///< Out.
};
static_assert(sizeof(CreateContextArgs) == 40 && offsetof(CreateContextArgs, privateData) == 16);

struct DestroyContextArgs {
    KernelContextHandle context;
};

/// A callback that takes the runtime's device handle and one argument block.
template <uint32_t Index, class Args>
using DeviceCallback = Slot<Index, HRESULT(RuntimeDeviceHandle, Args*)>;

/// The runtime's way into the kernel driver.
using KernelThunkTable = FunctionTable<66>;
namespace KernelThunk {
using pfnAllocateCb = DeviceCallback<0, AllocateArgs<AllocationElement>>;
using pfnDeallocateCb = DeviceCallback<1, const DeallocateArgs>;
using pfnSetDisplayModeCb = DeviceCallback<4, SetDisplayModeArgs>;
using pfnEscapeCb = Slot<9, HRESULT(void* adapterOrDevice, const EscapeArgs*)>;
using pfnDestroyContextCb = DeviceCallback<15, const DestroyContextArgs>;
using pfnDestroySynchronizationObjectCb = DeviceCallback<17, const DestroySynchronizationObjectArgs>;
using pfnMakeResidentCb = DeviceCallback<29, MakeResidentArgs>;
using pfnEvictCb = DeviceCallback<30, const EvictArgs>;
using pfnWaitForSynchronizationObjectFromCpuCb = DeviceCallback<31, const WaitFromCpuArgs>;
using pfnCreatePagingQueueCb = DeviceCallback<35, CreatePagingQueueArgs>;
using pfnDestroyPagingQueueCb = DeviceCallback<36, const DestroyPagingQueueArgs>;
using pfnLock2Cb = DeviceCallback<37, LockArgs>;
using pfnUnlock2Cb = DeviceCallback<38, const UnlockArgs>;
using pfnReserveGpuVirtualAddressCb = DeviceCallback<40, ReserveGpuVirtualAddressArgs>;
using pfnMapGpuVirtualAddressCb = DeviceCallback<41, MapGpuVirtualAddressArgs>;
using pfnFreeGpuVirtualAddressCb = DeviceCallback<42, const FreeGpuVirtualAddressArgs>;
using pfnUpdateGpuVirtualAddressCb = DeviceCallback<43, const UpdateGpuVirtualAddressArgs>;
using pfnCreateContextVirtualCb = DeviceCallback<44, CreateContextArgs>;
using pfnDeallocate2Cb = DeviceCallback<46, const DeallocateArgs>;
using pfnUpdateAllocationPropertyCb = DeviceCallback<51, UpdateAllocationPropertyArgs>;
} // namespace KernelThunk

/// The runtime's own services.
using CoreLayerTable = FunctionTable<18>;
namespace CoreLayer {
using pfnSetErrorCb = Slot<0, void(RuntimeDeviceHandle, HRESULT)>;
using pfnSetCommandListErrorCb = Slot<1, void(RuntimeCommandListHandle, HRESULT)>;
using pfnSetCommandListDDITableCb = Slot<2, void(RuntimeCommandListHandle, RuntimeTableHandle)>;
using pfnMakeResidentCb = Slot<8, HRESULT(RuntimeDeviceHandle, uint64_t pagingQueue, CoreMakeResidentArgs*)>;
using pfnEvictCb = DeviceCallback<9, EvictArgs>;
using pfnReclaimAllocationsCb = Slot<10, HRESULT(RuntimeDeviceHandle, uint64_t pagingQueue, ReclaimArgs*)>;
using pfnOfferAllocationsCb = DeviceCallback<11, const OfferArgs>;
using pfnAllocateCb = DeviceCallback<12, AllocateArgs<ExtendedAllocationElement>>;
using pfnDeallocateCb = DeviceCallback<13, const DeallocateArgs>;
/// S_OK promises exactly one later call of `run` or of `cancel`, with `context`, on a thread of the runtime's.
using pfnQueueBackgroundWorkCb =
    Slot<17, HRESULT(RuntimeDeviceHandle, void (*run)(void* context), void (*cancel)(void* context), void* context)>;
} // namespace CoreLayer

} // namespace NUVRA
