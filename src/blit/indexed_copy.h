#pragma once

#include "blit/blit_engine.h"
#include "blit/copy_format.h"

namespace NUVRA {

/// A side of a region copy whose hardware finds the mip and slice by itself, put together from what its resource
/// keeps, without a `BlitSurface` or a `BlitSide`: a footprint in a plain buffer, or one mip of a plain texture.
struct IndexedSide {
    const SurfaceState& whole; ///< In bytes, as a `BlitSide` of the same surface would start from it.
    const SurfaceShape& shape;
    BlitImage image;
    uint64_t address;
};

/// What a footprint's side refers to. That of a texture refers to what its resource keeps.
struct FootprintSurface {
    /// `description` is that of the buffer's main surface, which must have a flat footprint of one sample, and
    /// `layout` its layout.
    FootprintSurface(const CopyFootprint& footprint, const RlaResourceInfo& layout,
                     const LayoutDescription& description)
        : shape(FootprintShape(BlitFootprint{.width = footprint.width,
                                             .height = footprint.height,
                                             .depth = 1,
                                             .rowPitch = footprint.rowPitch,
                                             .slicePitch = footprint.slicePitch},
                               layout, &description)),
          whole(ReshapedImage(description.flatFootprint, shape))
    {}

    const SurfaceShape shape;
    const SurfaceState whole;
};

namespace BlitEngine {

/// Puts into `memo` what the draw of `WriteTextureRegionBlit` holds for two such sides and a box of one slice, which is
/// not empty, in a format that `ChooseRawCopyFormat` chose for them and in which neither side is too wide. Leaves its
/// key alone.
void DescribeIndexedRegionBlit(IndexedCopyMemo& memo, const IndexedSide& destination, const IndexedSide& source,
                               const CopyFormat& format, const BlitPoint& point, const Box& box);

/// Writes the blit that `memo` describes, as `WriteTextureRegionBlit` would.
void WriteIndexedRegionBlit(CommandList& list, const IndexedCopyMemo& memo);

} // namespace BlitEngine
} // namespace NUVRA
