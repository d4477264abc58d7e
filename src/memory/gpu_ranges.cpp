#include "memory/gpu_ranges.h"

#include "base/align.h"

#include <algorithm>
#include <mutex>

namespace NUVRA {

void GpuRanges::Insert(uint64_t address, uint64_t size)
{
    if (size != 0) {
        const std::unique_lock lock(mutex_);
        ranges_.insert_or_assign(address, size);
    }
}

void GpuRanges::Erase(uint64_t address) noexcept
{
    const std::unique_lock lock(mutex_);
    ranges_.erase(address);
}

bool GpuRanges::Hold(uint64_t address, uint64_t bytes) const
{
    const std::shared_lock lock(mutex_);
    // The last range that begins at or before the address is the only one that can hold it.
    auto found = ranges_.upper_bound(address);
    if (found == ranges_.begin()) {
        return false;
    }
    --found;
    return RangeWithin(address - found->first, bytes, found->second);
}

void GpuRanges::InsertHost(uint64_t address, uint64_t size)
{
    if (size != 0) {
        const std::unique_lock lock(mutex_);
        hostRanges_.insert_or_assign(address, size);
        hostRangeCount_.store(hostRanges_.size(), std::memory_order_release);
    }
}

void GpuRanges::EraseHost(uint64_t address) noexcept
{
    const std::unique_lock lock(mutex_);
    hostRanges_.erase(address);
    hostRangeCount_.store(hostRanges_.size(), std::memory_order_release);
}

bool GpuRanges::FindHost(uint64_t address, uint64_t bytes) const
{
    const uint64_t last = address + std::max<uint64_t>(bytes, 1) - 1;
    const uint64_t end = last < address ? UINT64_MAX : last;
    const std::shared_lock lock(mutex_);
    // Only the last range that begins at or before the span's last byte can reach into the span.
    auto found = hostRanges_.upper_bound(end);
    if (found == hostRanges_.begin()) {
        return false;
    }
    --found;
    return found->first + (found->second - 1) >= address;
}

} // namespace NUVRA
