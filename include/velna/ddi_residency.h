#pragma once

#include <velna/ddi_tables.h>

namespace NUVRA {

/// The objects that have memory of their own.
enum class HandleType : uint32_t {
    DescriptorHeap = 24,
    Heap = 25,
    QueryHeap = 27,

    // The video companion's.
    CryptoSession = 30,
    ProtectedSession = 32,
    VideoDecoderHeap = 39,
    VideoMotionVectorHeap = 47,
    VideoExtensionCommand = 48,
    VideoEncoderHeap = 49,
};

struct TypedHandle {
    DriverHandleRecord* record;
    HandleType type;
};
static_assert(sizeof(TypedHandle) == 16);

/// What the two calls that page memory in begin with.
struct PagingCall {
    uint32_t pagingQueueCount;
    const uint64_t* pagingQueues; ///< The runtime's names for them. Only the first is used.
    uint32_t objectCount;
    const TypedHandle* objects;
};

struct MakeObjectsResidentArgs : PagingCall {
    uint32_t flags;
    uint64_t* pagingFence; ///< Out.
    uint32_t pending;      ///< Out: set to 1 when the fence has to be waited for.
};
static_assert(sizeof(PagingCall) == 32 && sizeof(MakeObjectsResidentArgs) == 56);

struct ReclaimObjectsArgs : PagingCall {
    uint32_t* results;     ///< Optional, out: for each object, what became of its contents.
    uint64_t* pagingFence; ///< Out.
    uint32_t pending;      ///< Out: set to 1 when the fence has to be waited for.
};
static_assert(sizeof(ReclaimObjectsArgs) == 56);

struct EvictObjectsArgs {
    uint32_t objectCount;
    const TypedHandle* objects;
    uint32_t flags;
};

struct OfferObjectsArgs {
    uint32_t objectCount;
    const TypedHandle* objects;
    uint32_t priority;
};

namespace DeviceSlot {
using MakeResident = DeviceCoreSlot<62, HRESULT(DeviceHandle, MakeObjectsResidentArgs*)>;
using Evict = DeviceCoreSlot<63, HRESULT(DeviceHandle, const EvictObjectsArgs*)>;
using OfferResources = DeviceCoreSlot<78, HRESULT(DeviceHandle, const OfferObjectsArgs*)>;
using ReclaimResources = DeviceCoreSlot<79, HRESULT(DeviceHandle, ReclaimObjectsArgs*)>;
} // namespace DeviceSlot

} // namespace NUVRA
