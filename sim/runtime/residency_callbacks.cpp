/*
 * Serves the driver's core-layer requests to make allocations resident, evict them, offer them and
 * reclaim them, by changing state in the runtime's memory. The four callbacks share one batch
 * routine, which records the handles, passes the work to Runtime::Serve and applies a small lambda
 * to the allocations in turn. Residency is a count and an offer is a flag, both kept on the
 * Allocation, so a callback works on what earlier ones left there.
 */
#include "sim/common/violation.h"
#include "sim/runtime/residency.h"

#include <utility>

namespace NUVRA::sim {
namespace {

/// Serves one batch by doing `work` on each of its allocations, and then `finish`.
template <class Args, class Work, class Finish = void (*)()>
HRESULT
ServeBatch(Runtime& runtime, Callback callback, const Args& args, ResidencyCall call, Work work, Finish finish = [] {})
{
    const StandInScope scope;
    call.allocations.assign(args.allocations, args.allocations + args.count);
    return runtime.Serve(callback, call, [&] {
        for (uint32_t i = 0; i < args.count; ++i) {
            Allocation* allocation = runtime.memory.Find(args.allocations[i]);
            if (!allocation) {
                // An unknown handle ends the batch where it stands. For {known, unknown, known}
                // the first allocation keeps its change, the third is not touched, and finish does
                // not run, so no paging fence is issued.
                return E_INVALIDARG;
            }
            work(*allocation, i);
        }
        finish();
        return S_OK;
    });
}

HRESULT MakeResident(RuntimeDeviceHandle device, uint64_t pagingQueue, CoreMakeResidentArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return ServeBatch(
        runtime, Callback::CoreMakeResident, *args, {.pagingQueue = pagingQueue, .flags = args->flags},
        [](Allocation& allocation, uint32_t) { ++allocation.residency; },
        [&] { args->pagingFence = runtime.IssuePagingFence(); });
}

HRESULT Evict(RuntimeDeviceHandle device, EvictArgs* args)
{
    return ServeBatch(Runtime::Of(device), Callback::CoreEvict, *args, {.flags = args->flags},
                      [](Allocation& allocation, uint32_t) {
                          // The count stays at 0 in this case, so a later MakeResident still
                          // brings it to 1.
                          if (allocation.residency == 0) {
                              Violation("allocation " + Hex(allocation.handle) + " is evicted without being resident");
                          } else {
                              --allocation.residency;
                          }
                      });
}

HRESULT Offer(RuntimeDeviceHandle device, const OfferArgs* args)
{
    return ServeBatch(Runtime::Of(device), Callback::Offer, *args, {.priority = args->priority},
                      [](Allocation& allocation, uint32_t) { allocation.offered = true; });
}

HRESULT Reclaim(RuntimeDeviceHandle device, uint64_t pagingQueue, ReclaimArgs* args)
{
    Runtime& runtime = Runtime::Of(device);
    return ServeBatch(
        runtime, Callback::Reclaim, *args, {.pagingQueue = pagingQueue},
        [&](Allocation& allocation, uint32_t i) {
            // The exchange clears the offer as it answers, so an offered handle listed twice in
            // one batch gets ContentsDiscarded first and ContentsKept second.
            args->results[i] = std::exchange(allocation.offered, false) ? ContentsDiscarded : ContentsKept;
        },
        [&] { args->pagingFence = runtime.IssuePagingFence(); });
}

} // namespace

void InstallResidencyCallbacks(Runtime& runtime)
{
    runtime.coreLayer.Set<CoreLayer::pfnMakeResidentCb>(MakeResident);
    runtime.coreLayer.Set<CoreLayer::pfnEvictCb>(Evict);
    runtime.coreLayer.Set<CoreLayer::pfnOfferAllocationsCb>(Offer);
    runtime.coreLayer.Set<CoreLayer::pfnReclaimAllocationsCb>(Reclaim);
}

} // namespace NUVRA::sim
