#pragma once

#include "memory/gpu_allocation.h"

#include <velna/ddi_residency.h>

namespace NUVRA {

class MemoryContext;
class PageTableManager;

/// Passes an application's residency calls on to the runtime, in batches of the allocations behind its objects.
///
/// Each call returns S_OK or E_PENDING and throws any other answer. Batches that were sent before stay sent.
class Residency {
public:
    /// The allocation behind an object; one without a kernel handle is passed over.
    using FindAllocation = GpuAllocation (*)(const TypedHandle&);

    Residency(const MemoryContext& memory, const PageTableManager& pageTables, FindAllocation find)
        : memory_(memory), pageTables_(pageTables), find_(find)
    {}

    HRESULT MakeResident(MakeObjectsResidentArgs& args) const;
    HRESULT Evict(const EvictObjectsArgs& args) const;
    HRESULT Offer(const OfferObjectsArgs& args) const;

    /// That it is pending shows only in `args`.
    void Reclaim(ReclaimObjectsArgs& args) const;

private:
    template <class Args, class Send>
    HRESULT InBatches(const Args& args, Send send) const;

    const MemoryContext& memory_;
    const PageTableManager& pageTables_;
    const FindAllocation find_;
};

} // namespace NUVRA
