/*
 * Gathers what a device needs to obtain GPU memory and registers the device with Rla. The record
 * given to Rla carries the runtime's callbacks and the paging queue, and the registration returns
 * the address ranges that `Range` later looks up.
 */
#include "memory/memory_context.h"

namespace NUVRA {
namespace {

// The tag type `S` supplies the slot number, so the name at the call site picks the function, and
// its signature is dropped for Rla's record.
template <class S, class Table>
AnyFunction Erased(const Table& table)
{
    return table.slots[S::Index];
}

RlaDeviceRecord DescribeDevice(const AdapterContext& adapter, const RuntimeCallbacks& callbacks,
                               const PagingQueue& pagingQueue)
{
    using namespace KernelThunk;
    const KernelThunkTable& thunks = callbacks.KernelThunks();
    RlaDeviceRecord device{
        .runtimeAdapter = adapter.RuntimeAdapter(),
        .runtimeDevice = callbacks.RuntimeDevice(),
        .pagingQueue = pagingQueue.Queue(),
        .pagingFence = pagingQueue.Fence(),
        .allocate = Erased<pfnAllocateCb>(thunks),
        .deallocate = Erased<pfnDeallocateCb>(thunks),
        .mapGpuVirtualAddress = Erased<pfnMapGpuVirtualAddressCb>(thunks),
        .freeGpuVirtualAddress = Erased<pfnFreeGpuVirtualAddressCb>(thunks),
        .makeResident = Erased<pfnMakeResidentCb>(thunks),
        .evict = Erased<pfnEvictCb>(thunks),
        .reserveGpuVirtualAddress = Erased<pfnReserveGpuVirtualAddressCb>(thunks),
        .updateGpuVirtualAddress = Erased<pfnUpdateGpuVirtualAddressCb>(thunks),
        .waitFromCpu = Erased<pfnWaitForSynchronizationObjectFromCpuCb>(thunks),
        .lock = Erased<pfnLock2Cb>(thunks),
        .unlock = Erased<pfnUnlock2Cb>(thunks),
        .escape = Erased<pfnEscapeCb>(thunks),
        .coreLayerDevice = callbacks.RuntimeDevice(),
    };
    // Without core layer allocation these two members keep the record's defaults, though
    // `coreLayerDevice` is set either way.
    if (callbacks.CoreLayerAllocates()) {
        device.coreLayerAllocate = Erased<CoreLayer::pfnAllocateCb>(callbacks.CoreLayerCallbacks());
        device.coreLayerDeallocate = Erased<CoreLayer::pfnDeallocateCb>(callbacks.CoreLayerCallbacks());
    }
    return device;
}

} // namespace

// Members are initialised in the order of their declaration, and `pagingQueue_` must stay ahead of
// `ranges_` because `DescribeDevice` reads its queue and fence. With `MappedGpuAddresses` set,
// `addressSpace_` is null and `Mode` answers `Mapped`; otherwise the heap arenas exist and it
// answers `Shared`.
MemoryContext::MemoryContext(AdapterContext& adapter, const RuntimeCallbacks& callbacks)
    : adapter_(adapter), callbacks_(callbacks),
      addressSpace_(adapter.record.Has(AdapterFlag::MappedGpuAddresses) ? nullptr
                                                                        : std::make_unique<HeapAddressSpace>()),
      pagingQueue_(callbacks), ranges_(adapter.rla.RegisterDevice(DescribeDevice(adapter, callbacks, pagingQueue_)))
{}

} // namespace NUVRA
