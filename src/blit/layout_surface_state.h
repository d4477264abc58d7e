#pragma once

#include "base/align.h"
#include "resources/format.h"
#include "resources/layout_description.h"

#include <optional>

namespace NUVRA {

/// A surface's auxiliary data, as a surface state names it.
struct AuxSurface {
    const RlaResourceInfo* layout = nullptr; ///< Without one, a surface state gets nothing of this.
    uint64_t address = 0;
    AuxMode mode = AuxMode::None;
    uint64_t clearValueAddress = 0;
};

/// Turns the state of a block-compressed surface into that of one mip and slice with an element for each block.
void DescribeAsBlocks(SurfaceState& state, const DxgiFormatInfo& format, uint32_t blocksWide, uint32_t blocksHigh);

/// Without a clear-value address, `clearColor` goes into the state itself.
void AttachAuxSurface(SurfaceState& state, const AuxSurface& aux, const std::array<uint32_t, 4>& clearColor);

/// The unsigned-integer format through which elements of this size pass unchanged, if there is one.
constexpr std::optional<SurfaceFormat> RawSurfaceFormat(uint32_t bitsPerElement)
{
    switch (bitsPerElement) {
    case 8: return SurfaceFormat::R8Uint;
    case 16: return SurfaceFormat::R16Uint;
    case 32: return SurfaceFormat::R32Uint;
    case 64: return SurfaceFormat::R32G32Uint;
    case 128: return SurfaceFormat::R32G32B32A32Uint;
    default: return std::nullopt;
    }
}

inline SurfaceFormat SurfaceFormatOf(const RlaContext& rla, RlaFormat format)
{
    return SurfaceFormat{rla.GetSurfaceFormat(format)};
}

/// Where one mip, slice and plane of a layout starts. `slice` counts the faces of a cube one by one.
RlaOffsetRequest LocateSubresource(const RlaResourceInfo& layout, uint32_t mip, uint32_t slice, uint32_t depthSlice = 0,
                                   RlaPlane plane = RlaPlane::Whole);

} // namespace NUVRA
