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
};

/// Lets a client find texels without asking the driver. A stencil, and the further planes of a standard-swizzle
/// texture, are surfaces of their own and so out of reach.
SubresourceExtent ExtentOf(const ResourceDesc& desc, bool reserved, uint32_t mip, uint32_t plane);

} // namespace NUVRA::sim
