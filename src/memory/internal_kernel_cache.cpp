/*
 * Loads a kernel's code into a pool block once, under a mutex, and publishes its offset through a
 * flag that readers test without the lock.
 */
#include "memory/internal_kernel_cache.h"

#include <cstring>

namespace NUVRA {

void InternalKernelCache::Upload(const InternalKernelRecord& kernel, Entry& entry)
{
    const std::lock_guard lock(mutex_);
    // Another thread may have loaded it while this one waited.
    if (entry.block) {
        return;
    }
    entry.block = pool_.Allocate(kernel.code.size_bytes());
    std::memcpy(entry.block->cpuAddress, kernel.code.data(), kernel.code.size_bytes());
    entry.heapOffset = entry.block->heapOffset;
    // Set last, so a reader that sees the flag also sees the offset.
    entry.loaded.store(true, std::memory_order_release);
}

void InternalKernelCache::ReleaseAll() noexcept
{
    for (Entry& entry : entries_) {
        entry.loaded.store(false, std::memory_order_relaxed);
        entry.heapOffset = 0;
        entry.block = {};
    }
}

} // namespace NUVRA
