/*
 * Answers the driver's calls that allocate, free, map, page in, evict and lock video memory. Each
 * handler finds its Runtime from the device handle and does its work in a lambda passed to Serve,
 * or to ServeRelease where the lambda returns nothing. The allocations in runtime.memory are the
 * shared state: Allocate puts them there under a new kernel handle, and the later calls look them
 * up by that handle.
 */
#include "sim/common/violation.h"
#include "sim/runtime/runtime.h"

#include <velna/rla_resource_info.h>

namespace NUVRA::sim {
namespace {

constexpr uint64_t PageSize = 4096;

// Serves both callback tables: the element type follows from the table entry, and
// ExtendedAllocationElement turns either type into one form.
template <Callback Name, class Element>
HRESULT Allocate(RuntimeDeviceHandle device, AllocateArgs<Element>* args)
{
    Runtime& runtime = Runtime::Of(device);
    Allocation logged{};
    return runtime.Serve(Name, logged, [&] {
        // The count comes first, so that elements is read only when there is exactly one.
        if (args->count != 1 || args->elements->privateDataSize != RlaPrivateDataSize) {
            Violation("an allocation must come alone, with its Rla information");
            return E_INVALIDARG;
        }
        const Allocation* allocation =
            runtime.memory.Allocate(runtime.NewHandle(), ExtendedAllocationElement{*args->elements}, args->resource);
        if (!allocation) {
            return E_OUTOFMEMORY;
        }
        args->elements->allocation = allocation->handle;
        logged = *allocation;
        return S_OK;
    });
}

template <Callback Name>
HRESULT Deallocate(RuntimeDeviceHandle device, const DeallocateArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.ServeRelease(Name, *args, [&] {
        for (const KernelHandle handle : std::span(args->allocations, args->count)) {
            runtime.memory.Deallocate(handle);
        }
        // The listed handles are freed first, so a resource named here must still have an
        // allocation left after that.
        if (args->resource && !runtime.memory.DeallocateAllOf(args->resource)) {
            Violation("a resource without allocations is deallocated");
        }
    });
}

HRESULT MapGpuVirtualAddress(RuntimeDeviceHandle device, MapGpuVirtualAddressArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::MapGpuVirtualAddress, *args, [&] {
        Allocation* allocation = runtime.memory.Find(args->allocation);
        if (!allocation || args->pagingQueue != runtime.paging.queue) {
            return E_INVALIDARG;
        }
        // The driver counts in pages: an offset of 2 and a size of 3 become bytes 8192 to 20479 of
        // the allocation.
        const uint64_t offset = args->offsetInPages * PageSize;
        const uint64_t size = args->sizeInPages * PageSize;
        // A base address is used as given and the window is ignored; zero asks for a free place
        // between the minimum and the maximum.
        if (args->baseAddress != 0) {
            runtime.memory.Map(args->baseAddress, *allocation, offset, size);
            args->gpuAddress = args->baseAddress;
        } else {
            const GpuAddressRange window{args->minimumAddress, args->maximumAddress};
            // Zero means that no place was found, which the return below turns into E_OUTOFMEMORY;
            // the fence is issued either way.
            args->gpuAddress = runtime.memory.MapAnywhere(window, *allocation, offset, size).value_or(0);
        }
        args->pagingFence = runtime.IssuePagingFence();
        return args->gpuAddress != 0 ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT MakeResident(RuntimeDeviceHandle device, MakeResidentArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::MakeResident, *args, [&] {
        for (const KernelHandle handle : std::span(args->allocations, args->count)) {
            // Unknown handles are skipped without an error. A handle listed twice counts twice, so
            // it takes two evictions to undo.
            if (Allocation* allocation = runtime.memory.Find(handle)) {
                ++allocation->residency;
            }
        }
        args->pagingFence = runtime.IssuePagingFence();
        return S_OK;
    });
}

HRESULT Evict(RuntimeDeviceHandle device, const EvictArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.ServeRelease(Callback::KernelEvict, *args, [&] {
        for (const KernelHandle handle : std::span(args->allocations, args->count)) {
            // An eviction too many leaves the count at zero instead of taking it below.
            if (Allocation* allocation = runtime.memory.Find(handle); allocation && allocation->residency != 0) {
                --allocation->residency;
            }
        }
    });
}

HRESULT UpdateAllocationProperty(RuntimeDeviceHandle device, UpdateAllocationPropertyArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::UpdateAllocationProperty, *args, [&] {
        // Issued before the checks, so unlike in MapGpuVirtualAddress even a call with an unknown
        // allocation gets a fence value.
        args->pagingFence = runtime.IssuePagingFence();
        return runtime.memory.Find(args->allocation) && args->pagingQueue == runtime.paging.queue ? S_OK : E_INVALIDARG;
    });
}

HRESULT Lock(RuntimeDeviceHandle device, LockArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::Lock, *args, [&] {
        Allocation* allocation = runtime.memory.Find(args->allocation);
        if (!allocation) {
            return E_INVALIDARG;
        }
        // Locks nest, and the address is that of the allocation's own bytes, so Unlock has nothing
        // to copy back.
        ++allocation->locks;
        args->cpuAddress = allocation->bytes.data();
        return S_OK;
    });
}

HRESULT Unlock(RuntimeDeviceHandle device, const UnlockArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.ServeRelease(Callback::Unlock, *args, [&] {
        Allocation* allocation = runtime.memory.Find(args->allocation);
        // The count is compared before it is decremented: the unlock that takes it from 1 to 0 is
        // fine, one that finds 0 is a violation.
        if (allocation && allocation->locks-- == 0) {
            Violation("allocation " + Hex(args->allocation) + " is unlocked more often than it was locked");
        }
    });
}

} // namespace

void InstallMemoryCallbacks(Runtime& runtime)
{
    runtime.coreLayer.Set<CoreLayer::pfnAllocateCb>(Allocate<Callback::CoreAllocate>);
    runtime.coreLayer.Set<CoreLayer::pfnDeallocateCb>(Deallocate<Callback::CoreDeallocate>);

    KernelThunkTable& thunks = runtime.kernelThunks;
    thunks.Set<KernelThunk::pfnAllocateCb>(Allocate<Callback::KernelAllocate>);
    thunks.Set<KernelThunk::pfnDeallocate2Cb>(Deallocate<Callback::KernelDeallocate>);
    thunks.Set<KernelThunk::pfnMapGpuVirtualAddressCb>(MapGpuVirtualAddress);
    thunks.Set<KernelThunk::pfnMakeResidentCb>(MakeResident);
    thunks.Set<KernelThunk::pfnEvictCb>(Evict);
    thunks.Set<KernelThunk::pfnUpdateAllocationPropertyCb>(UpdateAllocationProperty);
    thunks.Set<KernelThunk::pfnLock2Cb>(Lock);
    thunks.Set<KernelThunk::pfnUnlock2Cb>(Unlock);
}

} // namespace NUVRA::sim
