/*
 * Keeps registers as 32-bit values in a map, where a missing entry reads as zero, and builds
 * 64-bit accesses from two 32-bit ones.
 */
#include "sim/gpu/gpu_context.h"

namespace NUVRA::sim {

uint32_t RegisterFile::Read(Register which) const
{
    const auto found = values_.find(which);
    return found == values_.end() ? 0 : found->second;
}

void RegisterFile::Write(Register which, uint32_t value)
{
    // Dropped, so that `None` gets no entry and still reads as zero.
    if (which != Register::None) {
        values_[which] = value;
    }
}

uint64_t RegisterFile::Read64(Register low) const
{
    return uint64_t{Read(HighHalf(low))} << 32 | Read(low);
}

void RegisterFile::Write64(Register low, uint64_t value)
{
    Write(low, static_cast<uint32_t>(value));
    Write(HighHalf(low), static_cast<uint32_t>(value >> 32));
}

} // namespace NUVRA::sim
