#pragma once

#include "base/pinned.h"

#include <velna/handles.h>
#include <velna/rla_page_tables.h>

#include <memory>

namespace NUVRA {

class MemoryContext;
class PageTableManager;
struct RlaTileMappingCopy;
struct RlaTileMappingUpdate;
struct TileUpdateContext;

/// Owns a range of GPU addresses whose pages are mapped one run at a time, or nothing.
class GpuRange {
public:
    GpuRange() = default;

    uint64_t Address() const { return manager_.get_deleter().range.address; }

    /// Backs `size` bytes at `offset` with those of an allocation. Fails with E_OUTOFMEMORY.
    void Map(uint64_t offset, uint64_t size, KernelHandle allocation, uint64_t allocationOffset) const;

private:
    friend PageTableManager;

    struct Free {
        RlaRangeReservation range;
        void operator()(RlaPageTableManager* manager) const noexcept;
    };

    std::unique_ptr<RlaPageTableManager, Free> manager_;
};

struct UnmapReservedSurface {
    PageTableManager* manager;
    void operator()(RlaResourceInfo* info) const noexcept;
};

/// Owns the GPU range of one surface of a reserved resource, though not the surface's layout.
using ReservedMapping = std::unique_ptr<RlaResourceInfo, UnmapReservedSurface>;

/// A device's side of the Rla library's page-table work: the GPU ranges that no single allocation backs.
class PageTableManager : Pinned {
public:
    PageTableManager(MemoryContext& memory, const RlaTranslationTableCallbacks& callbacks);
    ~PageTableManager();

    RlaPageTableManager& Rla() const { return manager_; }

    /// Fails with E_OUTOFMEMORY.
    GpuRange ReserveRange(uint64_t size);

    /// Gives a surface of a reserved resource its address, which `info` reports from then on. The surfaces of one
    /// resource share `block`. Fails with E_OUTOFMEMORY.
    ReservedMapping MapReserved(RlaResourceInfo& info, RlaMappingBlock& block);

    /// These fill the context's batch with the page-table updates that the call comes to. They fail with E_FAIL.
    void UpdateTileMappings(TileUpdateContext& context, const RlaTileMappingUpdate& update);
    void CopyTileMappings(TileUpdateContext& context, const RlaTileMappingCopy& copy);

    /// What the library calls while it maps reserved resources or their tiles. The call's device is this object.
    static HRESULT ServiceRlaPageTableRequest(void* runtimeHandle, const RlaPageTableCall* call, void* extra) noexcept;

private:
    friend UnmapReservedSurface;

    RlaRangeReservation Reservation(uint64_t size, uint64_t fixedAddress) const;
    HRESULT PassToKernel(void* runtimeHandle, const RlaPageTableCall& call) const;
    HRESULT AssignRange(const RlaResourceRangeRequest& request);
    HRESULT WithdrawRange(const RlaResourceRangeRequest& request);

    MemoryContext& memory_;
    RlaPageTableManager& manager_;
};

} // namespace NUVRA
