#include "memory/pool_backing.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/memory_context.h"

#include <new>
#include <utility>

namespace NUVRA {
namespace {

/// With mapped addresses, the border colours have this much of the start of the dynamic state to themselves.
constexpr uint64_t BorderColorWindow = 0x1000000;

AddressArena& ArenaOf(MemoryContext& memory, const PoolKind& kind)
{
    HeapAddressSpace& space = memory.AddressSpace();
    return kind.heap == StateHeap::Instructions ? space.instructions : space.dynamicState;
}

bool OccupiesArena(const MemoryContext& memory, const PoolKind& kind)
{
    return kind.family == PoolFamily::ArenaBacked && memory.Mode() == AddressMode::Shared;
}

std::optional<uint32_t> ResidencyPriority(const PoolKind& kind, uint32_t selector)
{
    constexpr uint32_t Low = 0x50000000;
    constexpr uint32_t Normal = 0x78000000;
    constexpr uint32_t High = 0xA0000000;
    switch (kind.family == PoolFamily::DescriptorHeap ? 0 : selector) {
    case 0: return std::nullopt;
    case 1: return Low;
    case 2: return Normal;
    case 3: return High;
    default: return kind.priorityMapping == PriorityMapping::Standard ? High : Normal;
    }
}

/// Undoes whichever steps of an allocation were taken.
void Release(MemoryContext& memory, const PoolKind& kind, const GpuAllocation& allocation,
             uint64_t arenaAddress) noexcept
{
    if (kind.family == PoolFamily::ArenaBacked && allocation.cpuAddress) {
        memory.Callbacks().Kernel<KernelThunk::pfnUnlock2Cb>(UnlockArgs{allocation.handle});
    }
    if (allocation.handle != 0) {
        memory.Callbacks().Deallocate({.count = 1,
                                       .allocations = &allocation.handle,
                                       .flags = DeallocateFlag::AssumeNotInUse | DeallocateFlag::Synchronous});
    }
    if (allocation.rlaInfo) {
        memory.Rla().Context().DestroyResourceInfo(allocation.rlaInfo);
    }
    if (OccupiesArena(memory, kind)) {
        ArenaOf(memory, kind).Free(arenaAddress);
    }
}

/// A GPU allocation on its way to being usable. It releases what it has unless it is finished.
class PendingAllocation : Pinned {
public:
    PendingAllocation(MemoryContext& memory, const PoolKind& kind) : memory_(memory), kind_(kind) {}
    ~PendingAllocation() { Release(memory_, kind_, allocation_, arenaAddress_); }

    void Create(uint64_t size, uint32_t prioritySelector)
    {
        allocation_.rlaInfo = memory_.Rla().CreateInfo(Describe(size)).release();
        Require(!Failed(memory_.Callbacks().CreateAllocation(*allocation_.rlaInfo, allocation_.handle, nullptr,
                                                             ResidencyPriority(kind_, prioritySelector))),
                E_OUTOFMEMORY);
        allocation_.size = allocation_.rlaInfo->GetSize(RlaSizeKind::Total);
        Require(allocation_.size <= UINT32_MAX, E_OUTOFMEMORY);
    }

    void AssignAddress()
    {
        const uint64_t address = memory_.Mode() == AddressMode::Shared ? reinterpret_cast<uint64_t>(Lock()) : Map();
        const uint64_t base = kind_.family == PoolFamily::ArenaBacked ? HeapRangeOf(memory_, kind_).start : 0;
        allocation_.heapOffset = address - base;
    }

    void MakeResident()
    {
        Require(memory_.Paging().MakeResident(allocation_.handle, allocation_.pagingFence) == S_OK, E_OUTOFMEMORY);
    }

    std::byte* Lock()
    {
        if (!allocation_.cpuAddress) {
            LockArgs args{.allocation = allocation_.handle};
            Require(!Failed(memory_.Callbacks().Kernel<KernelThunk::pfnLock2Cb>(args)), E_OUTOFMEMORY);
            allocation_.cpuAddress = &Required(static_cast<std::byte*>(args.cpuAddress), E_OUTOFMEMORY);
        }
        return allocation_.cpuAddress;
    }

    GpuAllocation Finish()
    {
        arenaAddress_ = 0;
        return std::exchange(allocation_, {});
    }

private:
    /// Also reserves the allocation's place in the address arena, where it needs one.
    RlaSurfaceRequest Describe(uint64_t size)
    {
        using enum RlaLayoutFlag;
        RlaSurfaceRequest request = RlaBufferRequest(size);
        request.usage = kind_.usage;
        request.usageFlags = kind_.usageFlags;
        request.baseAlignment = kind_.baseAlignment;
        request.layoutFlags = Cacheable | Linear | ExplicitResidency | DriverMapped;
        request.layoutFlags.Set(NoCpuAccess, kind_.gpuOnly);
        request.layoutFlags.Set(ApplicationOwned, kind_.family == PoolFamily::DescriptorHeap);

        if (OccupiesArena(memory_, kind_)) {
            arenaAddress_ = ArenaOf(memory_, kind_).Allocate(size, kind_.heap == StateHeap::DynamicState ? 1 : 0);
            Require(arenaAddress_ != 0, E_OUTOFMEMORY);
            request.layoutFlags.Set(ExistingMemory);
            request.existingMemory = arenaAddress_;
            request.width = request.existingMemorySize = AlignUp(size, PageSize);
        }
        return request;
    }

    GpuAddressRange MappingWindow() const
    {
        if (kind_.family != PoolFamily::ArenaBacked) {
            return memory_.GeneralRangeFor(*allocation_.rlaInfo);
        }
        const GpuAddressRange heap = HeapRangeOf(memory_, kind_);
        switch (kind_.heap) {
        case StateHeap::BorderColors: return {heap.start, heap.start + BorderColorWindow};
        case StateHeap::DynamicState: return {heap.start + BorderColorWindow, heap.end};
        default: return heap;
        }
    }

    uint64_t Map()
    {
        const GpuAddressRange window = MappingWindow();
        MapGpuVirtualAddressArgs args{
            .pagingQueue = memory_.Paging().Queue(),
            .minimumAddress = window.start,
            .maximumAddress = window.end,
            .allocation = allocation_.handle,
            .sizeInPages = allocation_.size / PageSize,
            .protection = Flags(PageProtection::Write).Set(PageProtection::Execute, kind_.executable),
            .driverProtection = allocation_.rlaInfo->GetMapFlags(),
        };
        const HRESULT answer = memory_.Callbacks().Kernel<KernelThunk::pfnMapGpuVirtualAddressCb>(args);
        allocation_.pagingFence = args.pagingFence;
        Require(memory_.Paging().Finish(answer, args.pagingFence) == S_OK, E_OUTOFMEMORY);
        return args.gpuAddress;
    }

    MemoryContext& memory_;
    const PoolKind& kind_;
    GpuAllocation allocation_;
    uint64_t arenaAddress_ = 0;
};

GpuAllocation CreateHostBlock(const PoolKind& kind, uint64_t size)
{
    void* block = ::operator new(size, std::align_val_t{kind.hostGranularity}, std::nothrow);
    Require(block != nullptr, E_OUTOFMEMORY);
    return {
        .heapOffset = reinterpret_cast<uint64_t>(block), .cpuAddress = static_cast<std::byte*>(block), .size = size};
}

} // namespace

GpuAllocation CreateBacking(MemoryContext& memory, const PoolKind& kind, uint64_t size, uint32_t prioritySelector)
{
    if (kind.family == PoolFamily::Host) {
        return CreateHostBlock(kind, size);
    }
    PendingAllocation allocation(memory, kind);
    allocation.Create(size, prioritySelector);
    allocation.AssignAddress();
    if (kind.family != PoolFamily::DescriptorHeap) {
        allocation.MakeResident();
    }
    if (kind.locked) {
        allocation.Lock();
    }
    return allocation.Finish();
}

void ReleaseBacking(MemoryContext& memory, const PoolKind& kind, const GpuAllocation& allocation) noexcept
{
    if (kind.family == PoolFamily::Host) {
        ::operator delete(allocation.cpuAddress, std::align_val_t{kind.hostGranularity});
    } else {
        Release(memory, kind, allocation, reinterpret_cast<uint64_t>(allocation.cpuAddress));
    }
}

GpuAddressRange HeapRangeOf(MemoryContext& memory, const PoolKind& kind)
{
    if (memory.Mode() == AddressMode::Shared) {
        const AddressArena& arena = ArenaOf(memory, kind);
        return {arena.Base(), arena.Base() + arena.Size()};
    }
    return memory.Range(kind.heap == StateHeap::Instructions ? AddressRangeId::Instructions
                                                             : AddressRangeId::DynamicState);
}

} // namespace NUVRA
