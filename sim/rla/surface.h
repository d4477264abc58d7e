#pragma once

#include "sim/rla/surface_layout.h"

#include <velna/rla_resource_info.h>

namespace NUVRA::sim {

/// A computed layout. It holds no pointers, so it survives the trip through an allocation's private data.
struct Surface {
    static constexpr uint64_t Signature = 0x74756F79614C6C52;

    /// None for a request that makes no sense or is too large.
    static std::optional<Surface> LayOut(const RlaSurfaceRequest& request);

    bool IsBuffer() const { return request.type == RlaSurfaceType::Buffer; }
    bool IsVolume() const { return request.type == RlaSurfaceType::Texture3D; }
    bool IsLinear() const;
    uint32_t Slices() const { return IsVolume() ? request.depth : request.arraySize; }
    uint64_t TotalSize() const { return mainSize + colorAuxSize + clearValueSize; }

    /// Planes are counted from 0.
    uint32_t PlaneFirstRow(uint32_t plane) const;

    uint64_t signature = Signature;
    RlaSurfaceRequest request; ///< With every count at least 1.
    RlaFlags flags;
    SurfaceLayout layout;
    uint32_t alignment = 0;
    uint32_t columnAlignment = 4; ///< What the layout says of its columns.

    /// The three lie one behind the other.
    uint64_t mainSize = 0;
    uint64_t colorAuxSize = 0;
    uint64_t clearValueSize = 0;

    RlaPlacement placement{};
    bool answersStartSlices = false; ///< Where a mip or slice of a reserved volume starts.
};

} // namespace NUVRA::sim
