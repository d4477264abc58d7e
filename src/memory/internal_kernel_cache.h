#pragma once

#include "data/internal_kernels.h"
#include "memory/gpu_memory_pool.h"

#include <atomic>

namespace NUVRA {

/// Puts each built-in kernel into a device's instruction heap when it is first needed, and keeps it there.
/// Any thread may use it.
class InternalKernelCache : Pinned {
public:
    explicit InternalKernelCache(GpuMemoryPool& pool) : pool_(pool) {}

    /// Where the kernel's code starts in the instruction heap, as the commands that run it name it. Fails with
    /// E_OUTOFMEMORY.
    uint64_t GetOrAllocate(const InternalKernelRecord& kernel)
    {
        Entry& entry = entries_[kernel.ordinal];
        if (!entry.loaded.load(std::memory_order_acquire)) [[unlikely]] {
            Upload(kernel, entry);
        }
        return entry.heapOffset;
    }

    /// Gives every kernel's block back for good. The device does this first when it goes, before it frees any of its
    /// other memory; no other thread may use the cache then.
    void ReleaseAll() noexcept;

private:
    struct Entry {
        std::atomic<bool> loaded = false;
        /// The block's, kept beside the flag so that a kernel in use is found without going through the block.
        uint64_t heapOffset = 0;
        PoolAllocation block;
    };

    void Upload(const InternalKernelRecord& kernel, Entry& entry);

    GpuMemoryPool& pool_;
    std::mutex mutex_;
    std::array<Entry, InternalKernelCount> entries_;
};

} // namespace NUVRA
