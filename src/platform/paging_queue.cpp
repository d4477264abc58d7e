/*
 * Owns a kernel paging queue and makes allocations resident through it, waiting on the CPU when
 * the kernel answers that the work is pending.
 */
#include "platform/paging_queue.h"

#include "base/exception.h"

#include <atomic>

namespace NUVRA {

PagingQueue::PagingQueue(const RuntimeCallbacks& callbacks) : callbacks_(callbacks)
{
    // If creation fails, this throws and the destructor does not run, so the destructor only meets
    // a queue that was created.
    ThrowUnlessOk(callbacks_.Kernel<KernelThunk::pfnCreatePagingQueueCb>(created_));
}

PagingQueue::~PagingQueue()
{
    callbacks_.Kernel<KernelThunk::pfnDestroyPagingQueueCb>(DestroyPagingQueueArgs{Queue()});
}

uint64_t PagingQueue::CompletedValue() const
{
    return std::atomic_ref(*created_.fenceValueAddress).load(std::memory_order_acquire);
}

HRESULT PagingQueue::Finish(HRESULT answer, uint64_t pagingFence) const
{
    // Only E_PENDING leads to a wait, whose result then replaces the answer. Success and other
    // failures pass through unchanged.
    return answer == E_PENDING ? callbacks_.WaitFromCpu(Fence(), pagingFence) : answer;
}

HRESULT PagingQueue::MakeResident(KernelHandle allocation, uint64_t& pagingFence) const
{
    MakeResidentArgs args{.pagingQueue = Queue(), .count = 1, .allocations = &allocation};
    const HRESULT answer = callbacks_.Kernel<KernelThunk::pfnMakeResidentCb>(args);
    pagingFence = args.pagingFence;
    return Finish(answer, pagingFence);
}

} // namespace NUVRA
