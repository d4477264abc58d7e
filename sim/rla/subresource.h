#pragma once

#include "sim/rla/surface_layout.h"

#include <velna/resource_desc.h>

namespace NUVRA::sim {

/// Where one mip of one plane lies in a texture's main surface, in elements.
struct SubresourceExtent {
    SurfaceLayout layout;
    uint32_t firstRow; ///< Of the plane.
    uint32_t columns;
    uint32_t rows;
    uint32_t depth;
    /// From the start of the resource's memory to the surface that holds the plane: not 0 only for a further plane of
    /// a standard-swizzle texture, which has a surface of its own behind those of the planes before it.
    uint64_t surfaceOffset = 0;
};

/// Lets a client find texels without asking the driver. A stencil is a surface of its own and so out of reach.
SubresourceExtent ExtentOf(const ResourceDesc& desc, bool reserved, uint32_t mip, uint32_t plane);

} // namespace NUVRA::sim
