/*
 * Creates, maps and frees the memory behind resources. Except for an extension channel, which gets
 * a block of host memory instead, a heap first has its layout made, then creates or takes over a
 * kernel allocation, and then gets an address that stays in the live ranges until the destructor
 * erases it. A heap made for one resource lets that resource's layout describe the allocation and
 * binds the resource at the end. The CPU address is fetched by the first Map, except in shared
 * address mode, where locking the memory is what yields the heap's address.
 */
#include "resources/heap.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/memory_context.h"
#include "resources/extension_heap.h"
#include "resources/resource.h"
#include "resources/resource_overrides.h"

#include <algorithm>

namespace NUVRA {
namespace {

using enum RlaLayoutFlag;

constexpr uint32_t HeapAlignment = 0x10000;
constexpr uint32_t NormalResidencyPriority = 0x78000000;

Flags<RlaLayoutFlag> AccessOf(const HeapDesc& desc)
{
    // This has a late effect: MoveWithinCpuReach gives up on a heap with NoCpuAccess, so Map fails
    // for it once a lock has returned E_FAIL.
    if (desc.flags.Has(HeapFlag::Presentable) || desc.cpuPageProperty == CpuPageProperty::Unknown) {
        return NoCpuAccess;
    }
    return Flags<RlaLayoutFlag>().Set(Cacheable, desc.cpuPageProperty == CpuPageProperty::WriteCombine);
}

/// Gives the flags in `mask` the values that they have in `values`.
void ReplaceFlags(RlaResourceInfo& info, Flags<RlaLayoutFlag> mask, Flags<RlaLayoutFlag> values)
{
    // The bits are cleared before they are set, so a flag that is in the mask but not in the
    // values ends up off. With mask A|B and values B|C, A goes off, B goes on and C stays as it
    // was.
    RlaFlags flags = *info.GetFlags();
    flags.layout.Clear(mask).Set(values & mask);
    info.SetFlags(&flags);
}

bool Fits(const Resource& resource, uint64_t heapSize)
{
    // A buffer is measured by the width in its layout, a texture by its main surface. With the
    // standard swizzle layout, both the main surface and StandardSwizzleSize have to fit.
    if (resource.IsBuffer()) {
        return resource.RlaLayout().GetWidth() <= heapSize;
    }
    const bool standardSwizzle = resource.layout == TextureLayout::StandardSwizzle64K;
    return resource.mainSurface.size <= heapSize && (!standardSwizzle || resource.StandardSwizzleSize() <= heapSize);
}

/// Whether the main layout covers all surfaces. Stretching it would move the data that is embedded in it.
bool IsSelfContained(const Resource& resource)
{
    return resource.auxFlags.Has(AuxFlag::Embedded) && !resource.flags.Has(ResourceFlag::AllowDepthStencil) &&
           !resource.hasStencilFamilyFormat;
}

/// Lets a resource's layout stand for its whole heap while the kernel driver reads it.
class StretchedLayout : Pinned {
public:
    // The resource's own size and alignment are saved before the body overwrites them. The
    // placement is not saved, because it goes from the heap to the resource here and comes back in
    // the destructor.
    StretchedLayout(RlaResourceInfo& resource, RlaResourceInfo& heap)
        : resource_(resource), heap_(heap), size_(resource.GetSize(RlaSizeKind::MainSurface)),
          alignment_(resource.GetBaseAlignment())
    {
        resource.SetAllocationSize(heap.GetWidth());
        resource.SetBaseAlignment(heap.GetBaseAlignment());
        *resource.GetPlacement() = *heap.GetPlacement();
    }

    // This also runs when creating the allocation throws, so the resource gets its own size and
    // alignment back either way. The heap takes whatever placement the layout holds by then.
    ~StretchedLayout()
    {
        resource_.SetAllocationSize(size_);
        resource_.SetBaseAlignment(alignment_);
        *heap_.GetPlacement() = *resource_.GetPlacement();
    }

private:
    RlaResourceInfo& resource_;
    RlaResourceInfo& heap_;
    const uint64_t size_;
    const uint32_t alignment_;
};

} // namespace

void Deallocate(const RuntimeCallbacks& callbacks, KernelHandle allocation, RuntimeResourceHandle owner) noexcept
{
    // The memory is named in one of two ways: an owner goes with a count of 0 and no list, and
    // without an owner the list is this single handle. AssumeNotInUse tells the kernel that the
    // GPU has finished with the memory, so the caller must have made sure of that.
    if (allocation != 0) {
        callbacks.Deallocate({.resource = owner,
                              .count = owner ? 0u : 1u,
                              .allocations = owner ? nullptr : &allocation,
                              .flags = DeallocateFlag::AssumeNotInUse | DeallocateFlag::Synchronous});
    }
}

RlaSurfaceRequest HeapRequest(uint64_t size, Flags<RlaLayoutFlag> access, uint32_t protectionTag)
{
    RlaSurfaceRequest request = RlaBufferRequest(size);
    // The usage and layout flags are assigned, not added, so they replace whatever the buffer
    // request had set there.
    request.usageFlags = RlaUsageFlag::Buffer | RlaUsageFlag::Heap;
    request.layoutFlags = access | Linear;
    request.protectionTag = protectionTag;
    request.baseAlignment = HeapAlignment;
    request.submitMarker = 1;
    return request;
}

Heap::Heap(MemoryContext& memory, RuntimeResourceHandle runtimeHandle) : memory_(memory), runtimeHandle_(runtimeHandle)
{}

Heap::Heap(MemoryContext& memory, const HeapDesc& desc, RuntimeResourceHandle runtimeHandle, uint32_t protectionTag)
    : Heap(memory, runtimeHandle)
{
    // The order is fixed: the allocation is created from the layout, and the address is obtained
    // through the allocation's handle.
    CreateLayout(desc.byteSize, AccessOf(desc), protectionTag);
    CreateAllocation(*info_);
    AssignAddress(true);
}

Heap::Heap(MemoryContext& memory, const HeapDesc& desc, Resource& resource) : Heap(memory, resource.runtimeHandle)
{
    if (resource.isExtensionChannel) {
        extensionHeap_ = std::make_shared<ExtensionHeap>(resource.width);
        // The host pointer stands in for a GPU address. That is why the resource is marked with
        // hasHostMemory and its range is entered as host memory, so that checks on GPU addresses
        // can tell it apart.
        resource.Bind(reinterpret_cast<uint64_t>(extensionHeap_->Buffer().data()), 0, 0);
        resource.extensionHeap = extensionHeap_;
        resource.hasHostMemory = true;
        resource.heap = this;
        memory_.LiveRanges().InsertHost(resource.GpuAddress(), resource.width);
        return;
    }
    // A layout that is not stretched backs no more than itself, and nothing beyond that may be mapped.
    const uint64_t size =
        IsSelfContained(resource) ? std::min(desc.byteSize, resource.mainSurface.size) : desc.byteSize;
    // With a byteSize of 0x20000 and a main surface of 0x18000 bytes, a self-contained resource
    // asks for 0x18000 and any other for the full 0x20000.
    CreateLayout(size, AccessOf(desc), resource.protection.tag);
    AllocateFor(resource);
    AssignAddress(true);
    Adopt(resource);
}

Heap::Heap(MemoryContext& memory, Resource& opened) : Heap(memory, opened.runtimeHandle)
{
    CreateLayout(opened.mainSurface.size, NoCpuAccess, opened.protection.tag);
    // The opened layout says where the memory lies, so those flags are copied from it. NoCpuAccess
    // is not in the mask and stays set.
    ReplaceFlags(*info_, VideoMemoryOnly | SystemMemoryOnly | DriverMapped, opened.RlaLayout().GetFlags()->layout);
    // From here on the destructor releases the allocation, also when AssignAddress throws.
    allocation_.handle = opened.allocationHandle;
    // False leaves a parked heap address where it is, since that is meant for a heap being
    // created.
    AssignAddress(false);
    Adopt(opened);
}

// This also runs when a public constructor throws after delegating, so each part is released only
// if it was reached. The ranges are erased before the memory behind them goes.
Heap::~Heap()
{
    if (allocation_.heapOffset != 0) {
        memory_.LiveRanges().Erase(allocation_.heapOffset);
    }
    if (extensionHeap_) {
        memory_.LiveRanges().EraseHost(reinterpret_cast<uint64_t>(extensionHeap_->Buffer().data()));
    }
    Deallocate(memory_.Callbacks(), allocation_.handle, runtimeHandle_);
}

GpuAllocation Heap::Allocation() const
{
    GpuAllocation allocation = allocation_;
    // The CPU address is kept apart in an atomic and joins only this copy. It is null until a lock
    // has succeeded.
    allocation.cpuAddress = cpuAddress_;
    return allocation;
}

void Heap::CreateLayout(uint64_t size, Flags<RlaLayoutFlag> access, uint32_t protectionTag)
{
    info_ = memory_.Rla().CreateInfo(HeapRequest(size, access, protectionTag));
    // This pointer does not own the layout, so it has to be set again whenever info_ is replaced.
    allocation_.rlaInfo = info_.get();
}

/// The allocation carries the resource's layout, not the heap's, so that whoever opens it finds the resource.
void Heap::AllocateFor(const Resource& resource)
{
    Require(Fits(resource, info_->GetWidth()));
    RlaResourceInfo& described = resource.RlaLayout();
    // Being declared at function scope keeps the layout stretched until CreateAllocation has
    // returned or thrown.
    std::optional<StretchedLayout> stretched;
    if (!IsSelfContained(resource)) {
        stretched.emplace(described, *info_);
    }
    // Unlike the size and alignment, these flags are not put back afterwards: the resource's
    // layout keeps the access and memory placement of its heap.
    ReplaceFlags(described, Cacheable | VideoMemoryOnly | NoCpuAccess | SystemMemoryOnly, info_->GetFlags()->layout);
    CreateAllocation(described);
}

void Heap::CreateAllocation(RlaResourceInfo& described)
{
    const auto create = [&] {
        return memory_.Callbacks().CreateAllocation(described, allocation_.handle, runtimeHandle_,
                                                    NormalResidencyPriority);
    };
    HRESULT result = create();
    // This is how the kernel driver turns down what video memory cannot hold.
    if (result == E_INVALIDARG) {
        // The retry sends `described`, while later mapping and moving consult info_, so both must
        // say the same. For a heap of its own they are one object. There is just one retry, and a
        // second failure throws.
        ReplaceFlags(*info_, SystemMemoryOnly, SystemMemoryOnly);
        ReplaceFlags(described, SystemMemoryOnly, SystemMemoryOnly);
        result = create();
    }
    ThrowIfFailed(result);
}

void Heap::AssignAddress(bool mayBeFixed)
{
    // In shared mode the CPU pointer doubles as the GPU address, so the lock cannot wait for Map.
    // In both branches heapOffset is set only after success, so a failure leaves the destructor no
    // range to erase.
    if (memory_.Mode() == AddressMode::Shared) {
        ThrowIfFailed(Lock());
        allocation_.heapOffset = reinterpret_cast<uint64_t>(cpuAddress_.load());
    } else {
        allocation_.heapOffset = MapGpuRange(mayBeFixed ? TakeParkedHeapAddress() : 0);
    }
    info_->SetGpuAddress(allocation_.heapOffset);
    allocation_.size = info_->GetSize(RlaSizeKind::Total);
    memory_.LiveRanges().Insert(allocation_.heapOffset, allocation_.size);
}

uint64_t Heap::MapGpuRange(uint64_t fixedAddress)
{
    // A fixed address needs no search window, so its limits stay empty. An address of 0 means that
    // none was parked, and the kernel picks one within the window.
    const GpuAddressRange window = fixedAddress != 0 ? GpuAddressRange{} : memory_.GeneralRangeFor(*info_);
    MapGpuVirtualAddressArgs args{.pagingQueue = memory_.Paging().Queue(),
                                  .baseAddress = fixedAddress,
                                  .minimumAddress = window.start,
                                  .maximumAddress = window.end,
                                  .allocation = allocation_.handle,
                                  .sizeInPages = info_->GetWidth() / PageSize,
                                  .protection = PageProtection::Write,
                                  .driverProtection = info_->GetMapFlags()};
    const HRESULT answer = memory_.Callbacks().Kernel<KernelThunk::pfnMapGpuVirtualAddressCb>(args);
    allocation_.pagingFence = args.pagingFence;
    // The mapping may still be pending when the call returns, so Finish gets the fence along with
    // the answer. Only S_OK lets the address be used.
    const HRESULT result = memory_.Paging().Finish(answer, args.pagingFence);
    Require(result == S_OK, result);
    return args.gpuAddress;
}

void Heap::Adopt(Resource& resource)
{
    resource.allocationHandle = allocation_.handle;
    // This must follow AssignAddress, which sets the address that is bound here. The resource
    // starts at offset 0 of its heap.
    resource.Bind(GpuAddress(), allocation_.handle, 0);
    resource.heap = this;
}

void* Heap::Map()
{
    if (extensionHeap_) {
        return extensionHeap_->Buffer().data();
    }
    if (!cpuAddress_) {
        HRESULT result = Lock();
        // Only E_FAIL leads to a move, followed by one more lock. Any other error, or a move that
        // fails, is thrown as it is.
        if (result == E_FAIL) {
            result = MoveWithinCpuReach();
            if (result == S_OK) {
                result = Lock();
            }
        }
        Require(result == S_OK, result);
    }
    return &Required(cpuAddress_.load(), ErrorNoCpuAddress);
}

HRESULT Heap::Lock()
{
    LockArgs args{.allocation = allocation_.handle};
    const HRESULT result = memory_.Callbacks().Kernel<KernelThunk::pfnLock2Cb>(args);
    // A failed lock leaves cpuAddress_ null, so the next Map tries again.
    if (result == S_OK) {
        cpuAddress_ = static_cast<std::byte*>(args.cpuAddress);
    }
    return result;
}

HRESULT Heap::MoveWithinCpuReach() const
{
    UpdateAllocationPropertyArgs args{.pagingQueue = memory_.Paging().Queue(),
                                      .allocation = allocation_.handle,
                                      .properties =
                                          AllocationProperty::SupportedSegments | AllocationProperty::PreferredSegment};
    // A heap that CreateAllocation sent to system memory carries SystemMemoryOnly and is therefore
    // not moved either.
    const bool movable = !info_->GetFlags()->layout.HasAny(VideoMemoryOnly | NoCpuAccess | SystemMemoryOnly);
    if (!movable || !info_->GetSegments(&args.supportedSegments, &args.preferredSegment, RlaAccessKind::CpuVisible)) {
        return E_FAIL;
    }
    const HRESULT answer = memory_.Callbacks().Kernel<KernelThunk::pfnUpdateAllocationPropertyCb>(args);
    return memory_.Paging().Finish(answer, args.pagingFence);
}

} // namespace NUVRA
