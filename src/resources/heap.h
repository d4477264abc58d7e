#pragma once

#include "memory/gpu_allocation.h"
#include "platform/rla_client.h"
#include "resources/surface_plan.h"

#include <atomic>

namespace NUVRA {

class ExtensionHeap;
class RuntimeCallbacks;

/// The runtime's lock succeeded without giving an address.
inline constexpr HRESULT ErrorNoCpuAddress = HRESULT(0xC02625E4);

/// Releases an application's allocation, by the runtime's resource where there is one. Does nothing for handle 0.
void Deallocate(const RuntimeCallbacks& callbacks, KernelHandle allocation, RuntimeResourceHandle owner) noexcept;

/// What the Rla library is told about a heap.
RlaSurfaceRequest HeapRequest(uint64_t size, Flags<RlaLayoutFlag> access, uint32_t protectionTag);

/// Owns one kernel allocation with its GPU range or, for a vendor-extension channel, a block of host memory.
class Heap : Pinned {
public:
    /// A heap of its own.
    Heap(MemoryContext& memory, const HeapDesc& desc, RuntimeResourceHandle runtimeHandle, uint32_t protectionTag);

    /// The heap of a committed resource, which it binds.
    Heap(MemoryContext& memory, const HeapDesc& desc, Resource& resource);

    /// The heap of an opened resource, which it binds. It takes over the allocation.
    Heap(MemoryContext& memory, Resource& opened);

    ~Heap();

    /// Empty for an extension channel.
    GpuAllocation Allocation() const;
    uint64_t GpuAddress() const { return allocation_.heapOffset; }
    RlaTilePool AsTilePool() const { return {allocation_.handle, allocation_.rlaInfo}; }
    /// The bytes of its allocation, which tiles may be mapped from.
    uint64_t AllocationSize() const { return allocation_.size; }
    ExtensionHeap* Extension() const { return extensionHeap_.get(); }

    void SetPagingFence(uint64_t value) { allocation_.pagingFence = value; }

    /// The heap's CPU address, which stays valid for as long as the heap lives.
    void* Map();

private:
    /// The public constructors delegate here, so that the destructor cleans up when one of them fails.
    Heap(MemoryContext& memory, RuntimeResourceHandle runtimeHandle);

    void CreateLayout(uint64_t size, Flags<RlaLayoutFlag> access, uint32_t protectionTag);
    void CreateAllocation(RlaResourceInfo& described);
    void AllocateFor(const Resource& resource);
    void AssignAddress(bool mayBeFixed);
    uint64_t MapGpuRange(uint64_t fixedAddress);
    void Adopt(Resource& resource);

    HRESULT Lock();
    HRESULT MoveWithinCpuReach() const;

    MemoryContext& memory_;
    const RuntimeResourceHandle runtimeHandle_;
    RlaInfo info_;
    GpuAllocation allocation_;
    std::atomic<std::byte*> cpuAddress_ = nullptr;
    std::shared_ptr<ExtensionHeap> extensionHeap_;
};

} // namespace NUVRA
