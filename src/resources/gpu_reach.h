#pragma once

#include "base/align.h"
#include "base/exception.h"
#include "memory/gpu_ranges.h"
#include "resources/resource.h"

// What the GPU may be given of a resource that a caller names. Each check refuses with E_INVALIDARG, which an entry
// reports before it records anything.

namespace NUVRA {

/// A vendor-extension channel, and anything placed in one, has host memory where its GPU address would be. A GPU that
/// is sent there faults and loses the rest of its batch.
inline void RequireGpuMemory(const Resource& resource)
{
    Require(!resource.hasHostMemory);
}

/// A buffer in GPU memory that holds `size` bytes from `offset`.
inline void RequireBufferRange(const Resource& buffer, uint64_t offset, uint64_t size)
{
    Require(buffer.IsBuffer() && !buffer.hasHostMemory && RangeWithin(offset, size, buffer.width));
}

/// A raw address that the GPU is to read or write from `bytes` on. What the application names stays its own, but a
/// channel's host memory is no GPU memory at all.
inline void RequireNoHostMemory(const GpuRanges& ranges, uint64_t address, uint64_t bytes)
{
    Require(!ranges.TouchHostMemory(address, bytes));
}

} // namespace NUVRA
