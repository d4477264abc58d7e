#pragma once

#include "memory/gpu_allocation.h"

#include <map>
#include <mutex>
#include <optional>

namespace NUVRA {

/// The heaps of a device that the CPU has mapped, by GPU address.
class MappedHeapTable {
public:
    /// Replaces an earlier record of the same heap.
    void Insert(const GpuAllocation& allocation)
    {
        const std::lock_guard lock(mutex_);
        heaps_.insert_or_assign(allocation.heapOffset, allocation);
    }

    void Erase(uint64_t gpuAddress) noexcept
    {
        const std::lock_guard lock(mutex_);
        heaps_.erase(gpuAddress);
    }

    std::optional<GpuAllocation> Find(uint64_t gpuAddress) const
    {
        const std::lock_guard lock(mutex_);
        const auto found = heaps_.find(gpuAddress);
        return found != heaps_.end() ? std::optional(found->second) : std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, GpuAllocation> heaps_;
};

} // namespace NUVRA
