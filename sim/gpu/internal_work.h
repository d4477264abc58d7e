#pragma once

#include "sim/gpu/gpu_work.h"

namespace NUVRA::sim {

// The work that the driver records for itself changes memory as it would on a real GPU. No auxiliary data is kept:
// a surface always holds its true texels, so a fast clear writes them all and a resolve has nothing to do.

/// The id of the built-in kernel that a draw runs; 0 for a draw of the application and for one without a kernel.
uint32_t InternalKernelOf(const GpuDraw& draw, const GpuBus& bus);

/// Passes over everything but rectangle lists, which no application can draw.
void RunInternalDraw(const GpuDraw& draw, GpuContext& context, const GpuBus& bus);

void RunDepthOperation(const GpuDepthOperation& operation, GpuContext& context, const GpuBus& bus);

} // namespace NUVRA::sim
