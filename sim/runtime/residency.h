#pragma once

#include "sim/runtime/runtime.h"

#include <velna/ddi_queries.h>
#include <velna/ddi_residency.h>

namespace NUVRA::sim {

/// What a reclaim answers. This kernel driver counts every allocation that was offered as discarded.
inline constexpr uint32_t ContentsKept = 0;
inline constexpr uint32_t ContentsDiscarded = 1;

/// What the log keeps of a core-layer residency callback.
struct ResidencyCall {
    std::vector<KernelHandle> allocations;
    uint64_t pagingQueue = 0;
    uint32_t flags = 0;
    uint32_t priority = 0;
};

inline TypedHandle Pageable(HeapHandle heap)
{
    return {heap.record, HandleType::Heap};
}

inline TypedHandle Pageable(DescriptorHeapHandle heap)
{
    return {heap.record, HandleType::DescriptorHeap};
}

inline TypedHandle Pageable(QueryHeapHandle heap)
{
    return {heap.record, HandleType::QueryHeap};
}

} // namespace NUVRA::sim
