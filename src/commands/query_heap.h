#pragma once

#include "memory/gpu_memory_pool.h"

#include <velna/ddi_queries.h>

namespace NUVRA {

/// The bytes of one query of a heap of this type; 0 for a type whose heap gets no memory.
uint32_t QueryElementSize(QueryHeapType type);

/// The memory into which queries write before they are resolved. It comes from a pool of the heap's own.
class QueryHeap : Pinned {
public:
    /// Fails with E_INVALIDARG without arguments.
    QueryHeap(MemoryContext& memory, const QueryHeapArgs* args);

    QueryHeapType Type() const { return type_; }
    uint32_t Count() const { return count_; }
    /// All zero for a heap without memory.
    const GpuAllocation& Allocation() const { return *allocation_; }
    uint64_t GpuAddress() const { return pool_.HeapBase() + allocation_->heapOffset; }

private:
    GpuMemoryPool pool_;
    QueryHeapType type_{};
    uint32_t count_ = 0;
    PoolAllocation allocation_;
};

} // namespace NUVRA
