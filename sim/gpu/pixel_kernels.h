#pragma once

#include "sim/gpu/bound_surface.h"

namespace NUVRA::sim {

/// One rectangle of a rectangle list, with what its top left vertex carries.
struct DrawnRectangle {
    PixelRect pixels;
    float depth = 0;
    std::array<uint32_t, 4> data{}; ///< A colour, source coordinates or a shift, as the kernel reads it.
};

/// Stores a kernel's output in every sample of a rectangle of the target.
void FillTarget(const GpuBus& bus, const SurfaceState& target, PixelRect pixels, const std::array<uint32_t, 4>& output);

/// Does what the built-in kernel with this id does to a rectangle. Faults for an unknown id.
void RunPixelKernel(uint32_t id, const GpuBus& bus, std::span<const SurfaceState> surfaces,
                    const DrawnRectangle& rectangle);

} // namespace NUVRA::sim
