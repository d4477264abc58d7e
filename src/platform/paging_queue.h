#pragma once

#include "base/pinned.h"
#include "platform/runtime_callbacks.h"

namespace NUVRA {

/// The kernel driver's queue for a device's mapping and residency work, and the fence that tells how far it has come.
class PagingQueue : Pinned {
public:
    explicit PagingQueue(const RuntimeCallbacks& callbacks);
    ~PagingQueue();

    KernelHandle Queue() const { return created_.pagingQueue; }
    KernelHandle Fence() const { return created_.fence; }
    uint64_t* FenceValueAddress() const { return created_.fenceValueAddress; }
    uint64_t CompletedValue() const;

    /// The final result of a paging operation: one that answered E_PENDING is waited for.
    HRESULT Finish(HRESULT answer, uint64_t pagingFence) const;

    /// Makes one allocation resident and waits if that is pending.
    HRESULT MakeResident(KernelHandle allocation, uint64_t& pagingFence) const;

private:
    const RuntimeCallbacks& callbacks_;
    CreatePagingQueueArgs created_{};
};

} // namespace NUVRA
