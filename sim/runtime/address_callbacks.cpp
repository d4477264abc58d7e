/*
 * Serves the driver's requests for GPU address ranges, which arrive either as kernel thunks or as
 * page-table escapes. Both ways work on the runtime's simulated memory and on `reservedRanges`,
 * where a range placed by the runtime is recorded under its start address. Such a range has to be
 * freed from that address and with the same size.
 */
#include "sim/common/violation.h"
#include "sim/runtime/page_tables.h"
#include "sim/runtime/runtime.h"

#include <velna/rla_tile_mappings.h>

namespace NUVRA::sim {
namespace {

/// 0 when there is no room. The driver has to free the range again.
uint64_t ReserveAnywhere(Runtime& runtime, GpuAddressRange window, uint64_t size, UnmappedPages pages)
{
    // A failed reservation becomes 0 and skips the block below, so it leaves no entry in
    // `reservedRanges`.
    const uint64_t address = runtime.memory.Reserve(window, size).value_or(0);
    if (address != 0) {
        runtime.reservedRanges[address] = size;
        runtime.memory.Unmap(address, size, pages);
    }
    return address;
}

void FreeRange(Runtime& runtime, uint64_t address, uint64_t size)
{
    // Extracting the entry also removes it, so a second free of the same address finds nothing and
    // is a violation. A range of 0x20000 bytes can't be freed as two halves either, as the first
    // half already has the wrong size.
    const auto range = runtime.reservedRanges.extract(address);
    if (!range || range.mapped() != size) {
        Violation("no range of " + Hex(size) + " bytes is reserved at " + Hex(address));
    }
    runtime.memory.Release(address);
}

/// A range at a base address is an application's, and lasts as long as the device.
HRESULT Reserve(RuntimeDeviceHandle device, ReserveGpuVirtualAddressArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.Serve(Callback::ReserveGpuVirtualAddress, *args, [&] {
        const UnmappedPages pages = args->reservationType == ReserveGpuVirtualAddressArgs::ReadsAsZero
                                        ? UnmappedPages::ReadAsZero
                                        : UnmappedPages::Fault;
        // A base address is taken exactly as given or not at all, and no entry is made in
        // `reservedRanges` for it.
        if (args->baseAddress != 0) {
            const bool free = runtime.memory.ReserveAt(args->baseAddress, args->size);
            args->gpuAddress = free ? args->baseAddress : 0;
            if (free) {
                runtime.memory.Unmap(args->baseAddress, args->size, pages);
            }
        } else {
            args->gpuAddress =
                ReserveAnywhere(runtime, {args->minimumAddress, args->maximumAddress}, args->size, pages);
        }
        args->pagingFence = runtime.IssuePagingFence();
        // Both branches leave 0 in `gpuAddress` when they fail, and that alone selects the error.
        return args->gpuAddress != 0 ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT Free(RuntimeDeviceHandle device, const FreeGpuVirtualAddressArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return runtime.ServeRelease(Callback::FreeGpuVirtualAddress, *args,
                                [&] { FreeRange(runtime, args->baseAddress, args->size); });
}

} // namespace

void ServePageTableEscape(Runtime& runtime, std::span<const std::byte> privateData)
{
    // The window spans 8 TiB, from 2^43 to 2^44. The thunk above takes its window from the
    // arguments instead.
    constexpr GpuAddressRange KernelWindow{uint64_t{1} << 43, uint64_t{1} << 44};

    const auto& header = *reinterpret_cast<const RlaPageTableRequest*>(privateData.data());
    // Shorter data and other request types are left unanswered, so the cast below has a full range
    // request behind it.
    if (privateData.size() < sizeof(RlaResourceRangeRequest) || header.type != RlaPageTableRequest::PageTableType) {
        return;
    }
    const auto& request = reinterpret_cast<const RlaResourceRangeRequest&>(header);
    if (const std::optional<RequestedTileUpdate> requested = TileUpdateOf(header)) {
        Apply(requested->update, runtime.memory);
    } else if (request.header.operation == RlaPageTableOperation::Map) {
        // The tiles of a reserved resource read as zero until they are mapped.
        request.info->SetGpuAddress(ReserveAnywhere(runtime, KernelWindow, request.info->GetSize(RlaSizeKind::Total),
                                                    UnmappedPages::ReadAsZero));
    } else if (request.header.operation == RlaPageTableOperation::Unmap) {
        // The address and size are read back from the resource's info, so they must still be those
        // of the Map. The address is cleared only after the free has used it.
        FreeRange(runtime, request.info->GetMappedGpuAddress(), request.info->GetSize(RlaSizeKind::Total));
        request.info->SetGpuAddress(0);
    }
}

void InstallAddressCallbacks(Runtime& runtime)
{
    runtime.kernelThunks.Set<KernelThunk::pfnReserveGpuVirtualAddressCb>(Reserve);
    runtime.kernelThunks.Set<KernelThunk::pfnFreeGpuVirtualAddressCb>(Free);
}

} // namespace NUVRA::sim
