/*
 * Reserves, maps and frees GPU address ranges through the kernel callbacks of a registered device,
 * and carries out page-table updates. Reserving and mapping wait for pending work, so their
 * callers see them finished. Updates take one of two ways, chosen once when the manager is
 * constructed: passed on to the kernel, or written as commands into the callers' queues. The
 * commands work on a window at a fixed GPU address, which `SetUpContext` prepares on a queue. The
 * context's operations on reserved resources are added here too, and only forward a request to the
 * driver's callback.
 */
#include "sim/rla/page_table_manager.h"

#include "sim/common/page_table_window.h"
#include "sim/rla/probe.h"

#include <velna/rla_tile_mappings.h>

#include <bit>
#include <span>

namespace NUVRA::sim {
namespace {

using Self = RlaPageTableManager*;

// `S` serves only to give the untyped callback its function type. The arguments may be a
// temporary, as it lives until the call has returned.
template <class S, class Args>
HRESULT CallKernel(const RlaDeviceRecord& device, AnyFunction callback, Args&& args)
{
    return reinterpret_cast<typename S::Function*>(callback)(device.runtimeDevice, &args);
}

/// Calls a paging callback, and waits when it is pending.
template <class S, class Args>
HRESULT Page(const RlaDeviceRecord& device, AnyFunction callback, Args& args)
{
    const HRESULT answer = CallKernel<S>(device, callback, args);
    if (answer != E_PENDING) {
        return answer;
    }
    // The fence value is read from `args` after the first call, which is why `Page` takes the
    // caller's own structure by reference. The result of the wait replaces the pending answer.
    return CallKernel<KernelThunk::pfnWaitForSynchronizationObjectFromCpuCb>(
        device, device.waitFromCpu,
        WaitFromCpuArgs{.count = 1, .objects = &device.pagingFence, .values = &args.pagingFence});
}

/// A fixed address lies in a range that the application has reserved itself. The pages of a range read as zero
/// until they are mapped, as the tiles of a reserved resource must.
HRESULT Reserve(Self self, void*, RlaRangeReservation* ranges, uint32_t count)
{
    const RlaDeviceRecord& device = PageTableManager::Of(self).device;
    for (RlaRangeReservation& range : std::span(ranges, count)) {
        ReserveGpuVirtualAddressArgs args{.pagingQueue = range.pagingQueue,
                                          .minimumAddress = range.minimumAddress,
                                          .maximumAddress = range.maximumAddress,
                                          .size = range.size,
                                          .reservationType = ReserveGpuVirtualAddressArgs::ReadsAsZero,
                                          .gpuAddress = range.fixedAddress};
        // A fixed address skips the kernel; it is already in `args.gpuAddress`, so the lines below
        // serve both cases. When a later range fails, the ranges before it are already filled in.
        if (range.fixedAddress == 0) {
            const HRESULT result =
                Page<KernelThunk::pfnReserveGpuVirtualAddressCb>(device, device.reserveGpuVirtualAddress, args);
            if (Failed(result)) {
                return result;
            }
        }
        range.address = args.gpuAddress;
        // The handle is the complement of the start address, from which `Map` recovers the start
        // without a lookup: 0x10000 becomes 0xFFFFFFFFFFFEFFFF.
        range.reservation = ~args.gpuAddress;
    }
    return S_OK;
}

HRESULT Map(Self self, const RlaRangeMapping* mappings, uint32_t count)
{
    const RlaDeviceRecord& device = PageTableManager::Of(self).device;
    for (const RlaRangeMapping& mapping : std::span(mappings, count)) {
        // Refuses an address below the start of its reservation. A handle of zero, which
        // complements to the highest address, refuses practically every mapping.
        if (mapping.address < ~mapping.reservation) {
            return E_INVALIDARG;
        }
        // The address is in bytes, but the offset into the allocation and the size are in pages.
        MapGpuVirtualAddressArgs args{.pagingQueue = mapping.pagingQueue,
                                      .baseAddress = mapping.address,
                                      .allocation = mapping.allocation,
                                      .offsetInPages = mapping.firstPage,
                                      .sizeInPages = mapping.pageCount,
                                      .protection = PageProtection::Write};
        const HRESULT result = Page<KernelThunk::pfnMapGpuVirtualAddressCb>(device, device.mapGpuVirtualAddress, args);
        if (Failed(result)) {
            return result;
        }
    }
    return S_OK;
}

HRESULT Free(Self self, void*, const RlaRangeRelease* ranges, uint32_t count)
{
    const RlaDeviceRecord& device = PageTableManager::Of(self).device;
    for (const RlaRangeRelease& range : std::span(ranges, count)) {
        // A zero address marks a range with nothing to free. The answer is S_OK whatever the
        // kernel says to the others.
        if (range.address != 0) {
            CallKernel<KernelThunk::pfnFreeGpuVirtualAddressCb>(device, device.freeGpuVirtualAddress,
                                                                FreeGpuVirtualAddressArgs{range.address, range.size});
        }
    }
    return S_OK;
}

constexpr uint64_t Doorbell = PageTableWindow::Address + offsetof(PageTableWindow, doorbell);
constexpr uint64_t Directory = PageTableWindow::Address + offsetof(PageTableWindow, directory);
constexpr uint64_t DirectoryInUse = PageTableWindow::Address + offsetof(PageTableWindow, directoryInUse);
constexpr uint64_t PendingUpdate = PageTableWindow::Address + offsetof(PageTableWindow, update);

void SetUpContext(Self self, void* queue, uint32_t)
{
    const RlaTranslationTableCallbacks& write = PageTableManager::Of(self).callbacks;
    // Two register numbers go into one value: the register itself in the low half, the one four
    // bytes after it in the high half.
    write.loadRegister64(queue, PageTableWindow::Address, uint64_t{PageTableRegister + 4} << 32 | PageTableRegister);
    write.storeDirectoryEntry(queue, Directory, PageTableWindow::Address);
}

HRESULT Update(Self self, void* const* updateContexts, const UpdateGpuVirtualAddressArgs* request, uint32_t)
{
    const PageTableManager& manager = PageTableManager::Of(self);
    if (!manager.writesCommands) {
        return CallKernel<KernelThunk::pfnUpdateGpuVirtualAddressCb>(manager.device,
                                                                     manager.device.updateGpuVirtualAddress, *request);
    }

    const RlaTranslationTableCallbacks& write = manager.callbacks;
    // Each update goes to the queue of its own context, while the flush before and the copy and
    // invalidation after them go to the first queue. There must be a first context even when the
    // count is zero.
    const auto queueOf = [&](uint32_t i) { return static_cast<TileUpdateContext*>(updateContexts[i])->queue; };
    write.flushAndInvalidate(queueOf(0));
    for (uint32_t i = 0; i < request->count; ++i) {
        // All updates share one slot in the window, so each record is written whole and followed
        // by its doorbell before the next record replaces it.
        const auto dwords = std::bit_cast<std::array<uint32_t, sizeof(PageTableUpdate) / 4>>(request->updates[i]);
        write.storeDwords(queueOf(i), dwords.size(), PendingUpdate, dwords.data());
        write.storeTableEntry(queueOf(i), Doorbell, request->entryData[i]);
    }
    write.copyDword(queueOf(0), DirectoryInUse, Directory);
    // This comes last, since translations cached before the new entries were written could
    // otherwise stay in use.
    write.invalidateTlb(queueOf(0));
    return S_OK;
}

template <RlaPageTableOperation Operation>
bool RequestRange(RlaContext*, void* runtimeAdapter, void* device, RlaMappingBlock* block, void*, RlaResourceInfo* info,
                  RlaPageTableCallback* callback, void* extra)
{
    // The request lives on this stack frame, so the callback has to be done with it on return. The
    // size covers the whole request, not just the header that the pointer names. Only S_OK counts
    // as success; other success codes such as S_FALSE give false.
    RlaResourceRangeRequest request{{.operation = Operation, .updateContext = block}, info};
    const RlaPageTableCall call{device, &request.header, sizeof request};
    return callback(runtimeAdapter, &call, extra) == S_OK;
}

const RlaPageTableManager::Table Operations = [] {
    RlaPageTableManager::Table table;
    table.Set<RlaManagerSlot::IsActive>([](const RlaPageTableManager* self) -> uint32_t {
        return static_cast<const PageTableManager*>(self)->writesCommands;
    });
    table.Set<RlaManagerSlot::SetUpContext>(SetUpContext);
    table.Set<RlaManagerSlot::Update>(Update);
    table.Set<RlaManagerSlot::ReserveRange>(Reserve);
    table.Set<RlaManagerSlot::MapRange>(Map);
    table.Set<RlaManagerSlot::FreeRange>(Free);
    // Eviction needs no work here and is only counted for the probe.
    table.Set<RlaManagerSlot::PrepareEviction>(
        [](Self, void*, uint32_t) { WithProbe([](RlaProbe& probe) { ++probe.evictionsPrepared; }); });
    return table;
}();

} // namespace

PageTableManager::PageTableManager(const RlaDeviceRecord& registered,
                                   const RlaTranslationTableCallbacks& commandWriters, const AdapterRecord& record)
    : RlaPageTableManager{&Operations}, device(registered), callbacks(commandWriters),
      writesCommands(record.Has(AdapterFlag::DriverPageTables) && record.Has(AdapterFlag::PageTablesInDriverBatch) &&
                     !record.Has(AdapterFlag::NoPageTableCommands))
{}

void AddReservedResourceOperations(RlaContext::Table& table)
{
    table.Set<RlaContextSlot::MapReservedRange>(RequestRange<RlaPageTableOperation::Map>);
    table.Set<RlaContextSlot::UnmapReservedRange>(RequestRange<RlaPageTableOperation::Unmap>);
}

} // namespace NUVRA::sim
