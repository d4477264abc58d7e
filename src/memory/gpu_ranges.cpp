#include "memory/gpu_ranges.h"

#include "base/align.h"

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

} // namespace NUVRA
