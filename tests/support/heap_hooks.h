#pragma once

#include <cstdint>

// The test programs replace the global allocation functions, to count blocks and their bytes and to make the driver's
// allocations fault points.

namespace NUVRA {

/// Of the whole process.
int64_t LiveHeapBlocks();

/// Of the whole process: the usable bytes of the live blocks, as the allocator reports them. A container that
/// reallocates as it grows leaves the number of blocks as it was, but not this.
int64_t LiveHeapBytes();

/// How often the driver has allocated so far.
uint64_t DriverHeapAllocations();

} // namespace NUVRA
