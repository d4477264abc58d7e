#pragma once

#include "sim/gpu/gpu_work.h"

namespace NUVRA::sim {

// No application shader runs, so the counters follow from the arguments.

/// Counts vertices, primitives and the pixels that they are taken to cover; for stream output, the primitives of
/// stream 0. Nothing is counted while the vertex-fetch counters are off, as they are for the driver's own draws.
/// The counters of the hull, domain and geometry stages move only when a test moves them.
void CountDraw(const GpuDraw& draw, uint64_t pixelsPerPrimitive, GpuContext& context);

/// Counts every lane of every thread.
void CountLaunch(const GpuLaunch& launch, GpuContext& context);

} // namespace NUVRA::sim
