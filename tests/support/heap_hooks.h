#pragma once

#include <cstdint>

// The test programs replace the global allocation functions, to count blocks and to make the driver's allocations
// fault points.

namespace NUVRA {

/// Of the whole process.
int64_t LiveHeapBlocks();

/// How often the driver has allocated so far.
uint64_t DriverHeapAllocations();

} // namespace NUVRA
