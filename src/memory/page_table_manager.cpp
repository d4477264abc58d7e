/*
 * Reserves and maps GPU address ranges for tiled resources, and answers the page table requests
 * that Rla raises while it works. A call into Rla passes this manager and
 * `ServiceRlaPageTableRequest`, which finds the manager again through the call's `device`. From
 * there a request goes whole to the kernel driver, or is handled here: resource ranges are
 * reserved or freed at once, while tile changes are appended to the caller's batch. The ranges and
 * mappings handed out are released through their deleters, which point back into the manager.
 */
#include "memory/page_table_manager.h"

#include "base/align.h"
#include "base/bytes.h"
#include "base/exception.h"
#include "memory/memory_context.h"
#include "memory/tile_update_sink.h"

#include <velna/rla_tile_mappings.h>

namespace NUVRA {
namespace {

/// The manager is to keep the tables of both tiled resources and auxiliary surfaces.
constexpr uint32_t AllTranslationTables = 3;

// Both flags count: with `DriverPageTables` and `PageTablesInDriverBatch` both set this is false,
// and the requests are handled in this process.
bool KernelServesRequests(const AdapterRecord& record)
{
    return record.Has(AdapterFlag::DriverPageTables) && !record.Has(AdapterFlag::PageTablesInDriverBatch);
}

uint64_t FixedAddressOf(const RlaResourceInfo& info)
{
    RlaFixedAddress block;
    info.GetFixedAddress(&block);
    return block.address;
}

// Rla calls this through a callback that must not throw, so a missing context or batch, or a
// failed append, comes back as an error code.
HRESULT CollectTileUpdate(const RlaPageTableRequest& request) noexcept
{
    try {
        auto& context = Required(static_cast<TileUpdateContext*>(request.updateContext), E_FAIL);
        auto& batch = Required(static_cast<TileUpdateSink*>(context.batch), E_FAIL);
        // Full arrays are flushed before the append, and an update is added only if that gave
        // S_OK. A request that yields no update still returns the flush's result.
        const HRESULT result = batch.FlushFullArrays();
        if (const std::optional<RequestedTileUpdate> requested = TileUpdateOf(request); requested && result == S_OK) {
            batch.Append(*requested, context);
        }
        return result;
    } catch (...) {
        return CurrentExceptionCode();
    }
}

} // namespace

// `offset` counts from the start of the reservation, and the mapping is given in pages. With
// 4096-byte pages, a size of 65536 is 16 pages. The divisions round down, so `size` and
// `allocationOffset` are to be multiples of `PageSize`.
void GpuRange::Map(uint64_t offset, uint64_t size, KernelHandle allocation, uint64_t allocationOffset) const
{
    // The deleter holds the reservation, so the range's address and size travel with its
    // ownership.
    const RlaRangeReservation& range = manager_.get_deleter().range;
    const RlaRangeMapping mapping{.pagingQueue = range.pagingQueue,
                                  .allocation = allocation,
                                  .address = range.address + offset,
                                  .firstPage = allocationOffset / PageSize,
                                  .pageCount = size / PageSize,
                                  .reservation = range.reservation};
    Require(!Failed(manager_->MapRange(&mapping, 1)), E_OUTOFMEMORY);
}

void GpuRange::Free::operator()(RlaPageTableManager* manager) const noexcept
{
    const RlaRangeRelease release{.address = range.address, .size = range.size};
    manager->FreeRange(nullptr, &release, 1);
}

void UnmapReservedSurface::operator()(RlaResourceInfo* info) const noexcept
{
    // The same callback serves the unmapping, so the manager must still be alive when the surface
    // is released.
    const MemoryContext& memory = manager->memory_;
    RlaMappingBlock block{};
    memory.Rla().Context().UnmapReservedRange(memory.Adapter().RuntimeAdapter(), manager, &block, &block.tail, info,
                                              PageTableManager::ServiceRlaPageTableRequest, nullptr);
}

PageTableManager::PageTableManager(MemoryContext& memory, const RlaTranslationTableCallbacks& callbacks)
    : memory_(memory),
      manager_(Required(memory.Rla().Context().CreatePageTableManager(&callbacks, AllTranslationTables), E_OUTOFMEMORY))
{}

// Each `GpuRange` points at `manager_`, so all of them must be gone before this runs.
PageTableManager::~PageTableManager()
{
    memory_.Rla().Context().DestroyPageTableManager(&manager_);
}

GpuRange PageTableManager::ReserveRange(uint64_t size)
{
    // A fixed address of 0 leaves the choice within the window to the manager. `ReserveRange`
    // fills in the address, which is why the record is stored only after the call.
    RlaRangeReservation reservation = Reservation(size, 0);
    Require(!Failed(manager_.ReserveRange(nullptr, &reservation, 1)), E_OUTOFMEMORY);
    GpuRange range;
    range.manager_ = {&manager_, {reservation}};
    return range;
}

ReservedMapping PageTableManager::MapReserved(RlaResourceInfo& info, RlaMappingBlock& block)
{
    Require(memory_.Rla().Context().MapReservedRange(memory_.Adapter().RuntimeAdapter(), this, &block, &block.tail,
                                                     &info, ServiceRlaPageTableRequest, nullptr),
            E_OUTOFMEMORY);
    // Ownership of the mapping starts only here, so a failed call leaves nothing for the deleter
    // to undo.
    return {&info, {this}};
}

void PageTableManager::UpdateTileMappings(TileUpdateContext& context, const RlaTileMappingUpdate& update)
{
    RlaContext& rla = memory_.Rla().Context();
    // Read before the call: true only when the update brings a heap and the resource has no
    // binding yet. An update without a heap gives false.
    const bool bindsFirstHeap = update.heap && !update.resource->GetHeapBinding();
    const uint32_t status = rla.table->Call<RlaContextSlot::UpdateTileMappings>(
        &rla, memory_.Adapter().RuntimeAdapter(), this, 1u, &context, &manager_, update, ServiceRlaPageTableRequest, 0u,
        bindsFirstHeap);
    Require(status == 0, E_FAIL);
}

void PageTableManager::CopyTileMappings(TileUpdateContext& context, const RlaTileMappingCopy& copy)
{
    RlaContext& rla = memory_.Rla().Context();
    const uint32_t status =
        rla.table->Call<RlaContextSlot::CopyTileMappings>(&rla, memory_.Adapter().RuntimeAdapter(), this, 1u, &context,
                                                          &manager_, copy, ServiceRlaPageTableRequest, 0u, 0u);
    Require(status == 0, E_FAIL);
}

HRESULT PageTableManager::ServiceRlaPageTableRequest(void* runtimeHandle, const RlaPageTableCall* call, void*) noexcept
{
    auto& self = *static_cast<PageTableManager*>(call->device);
    const RlaPageTableRequest* request = call->request;
    // Checked before anything else in the request is read, since the casts below rely on this
    // layout.
    if (request->version != RlaPageTableRequest::CurrentVersion ||
        request->type != RlaPageTableRequest::PageTableType) {
        return E_FAIL;
    }
    // This comes before the switch, so when the kernel driver serves requests no tile update
    // reaches the caller's batch from here.
    if (KernelServesRequests(self.memory_.Adapter().record)) {
        return self.PassToKernel(runtimeHandle, *call);
    }
    switch (request->operation) {
    // The range operations carry a longer record that begins with the common request, so it is
    // loaded only once the operation is known.
    case RlaPageTableOperation::Map: return self.AssignRange(Load<RlaResourceRangeRequest>(request));
    case RlaPageTableOperation::Unmap: return self.WithdrawRange(Load<RlaResourceRangeRequest>(request));
    case RlaPageTableOperation::MapTiles:
    case RlaPageTableOperation::UnmapTiles:
    case RlaPageTableOperation::CopyTiles: return CollectTileUpdate(*request);
    // Other operations need no work here and count as done.
    default: return S_OK;
    }
}

RlaRangeReservation PageTableManager::Reservation(uint64_t size, uint64_t fixedAddress) const
{
    // Reservations are confined to this window, whose bounds Rla reported when the device was
    // registered.
    const GpuAddressRange window = memory_.Range(AddressRangeId::ReservedResources);
    return {.pagingQueue = memory_.Paging().Queue(),
            .fixedAddress = fixedAddress,
            .minimumAddress = window.start,
            .maximumAddress = window.end,
            .size = size,
            .rangeCount = 1};
}

HRESULT PageTableManager::PassToKernel(void* runtimeHandle, const RlaPageTableCall& call) const
{
    const RuntimeCallbacks& callbacks = memory_.Callbacks();
    // The request is passed on unread with the size Rla gave, and the kernel driver's result
    // becomes the answer to Rla.
    const EscapeArgs args{
        .device = callbacks.RuntimeDevice(), .privateData = call.request, .privateDataSize = call.requestSize};
    return callbacks.KernelThunks().Call<KernelThunk::pfnEscapeCb>(runtimeHandle, &args);
}

HRESULT PageTableManager::AssignRange(const RlaResourceRangeRequest& request)
{
    RlaResourceInfo& info = *request.info;
    // A resource with a fixed address asks for exactly that one; 0 means any in the window.
    RlaRangeReservation reservation = Reservation(info.GetSize(RlaSizeKind::Total), FixedAddressOf(info));
    const HRESULT result = manager_.ReserveRange(request.header.updateContext, &reservation, 1);
    if (Failed(result)) {
        return result;
    }
    // Set only on success, so a failed reservation leaves the resource's address as it was.
    info.SetGpuAddress(reservation.address);
    return S_OK;
}

HRESULT PageTableManager::WithdrawRange(const RlaResourceRangeRequest& request)
{
    RlaResourceInfo& info = *request.info;
    const bool reservedByApplication = FixedAddressOf(info) != 0;
    const uint64_t address = info.GetMappedGpuAddress();
    // A resource without a mapped address has nothing to free, and that is no error.
    if (address == 0) {
        return S_OK;
    }
    // For a resource with a fixed address the release carries 0 in place of its address, and the
    // size is passed either way.
    const RlaRangeRelease release{.address = reservedByApplication ? 0 : address,
                                  .size = info.GetSize(RlaSizeKind::Total)};
    const HRESULT result = manager_.FreeRange(request.header.updateContext, &release, 1);
    // Cleared even if the release failed, while the caller still gets that failure.
    info.SetGpuAddress(0);
    return result;
}

} // namespace NUVRA
