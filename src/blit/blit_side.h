#pragma once

#include "blit/blit_surface.h"

namespace NUVRA {

/// The most elements that a surface state can have in a row.
inline constexpr uint32_t MaxSurfaceWidth = 16384;

/// The surface format in which both sides of a blit are described. Its elements may be parts of a texel, or several.
struct CopyFormat {
    SurfaceFormat surfaceFormat;
    uint32_t texelBits = 8;
    uint32_t elementBits = 8;

    bool IsScaled() const { return texelBits != elementBits; }
    uint32_t PackRatio() const { return std::max(elementBits / texelBits, 1u); }

    /// The elements that hold so many texels.
    uint32_t Scaled(uint32_t texels) const
    {
        return IsScaled() ? static_cast<uint32_t>(DivideRoundingUp(uint64_t{texels} * texelBits, elementBits)) : texels;
    }

    /// Whether a row of so many texels is too long for a surface state.
    bool IsTooWide(uint32_t texels) const { return Scaled(texels) > MaxSurfaceWidth; }
};

/// One two-dimensional image of a side.
struct BlitImage {
    uint32_t mip = 0;
    uint32_t slice = 0;
    uint32_t depthSlice = 0;
    RlaPlane plane = RlaPlane::Whole;
};

struct Extent {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};

/// The whole or partial blocks that cover an extent in texels, at least one on each axis.
inline Extent InBlocks(const Extent& texels, const DxgiFormatInfo& format)
{
    const auto blocks = [](uint32_t extent, uint32_t block) {
        return std::max(block == 1 ? extent : DivideRoundingUp(extent, block), 1u);
    };
    return {blocks(texels.width, format.blockWidth), blocks(texels.height, format.blockHeight),
            blocks(texels.depth, format.blockDepth)};
}

/// Whether a plane holds interleaved colour differences, one pair for each square of four texels.
inline bool IsChromaPlane(const DxgiFormatInfo& format, RlaPlane plane)
{
    return format.planeCount == 2 && plane == RlaPlane::Second;
}

/// A surface state that names one image, and where in that surface the image starts.
struct PositionedSurface {
    SurfaceState state;
    uint32_t x = 0; ///< In texels, or blocks.
    uint32_t y = 0;
    uint32_t slice = 0; ///< For a source whose slice the kernel selects.
};

/// The shape in which linear memory is described. Asks the layout for what `description`, if there is one, does not
/// say already.
/// The rows of a slice of a volume footprint, as the layout aligns them.
uint32_t VolumeRowsPerSlice(const BlitFootprint& footprint, const RlaResourceInfo& layout);

/// In line, so that a copy whose footprint is known to be of one slice loses the volume's steps.
inline SurfaceShape FootprintShape(const BlitFootprint& footprint, const RlaResourceInfo& layout,
                                   const LayoutDescription* description)
{
    const bool isVolume = footprint.depth > 1;
    const bool isFlat = !isVolume && footprint.height > 1;
    const uint32_t samples = !isFlat ? 1 : (description ? description->shape.sampleCount : layout.GetSampleCount());
    return {.type = isVolume ? SurfaceType::Texture3D : (isFlat ? SurfaceType::Texture2D : SurfaceType::Texture1D),
            .width = footprint.width,
            .height = footprint.height,
            .depth = footprint.depth,
            .arraySize = 1,
            .lastMip = description ? description->shape.lastMip : layout.GetLastMipLevel(),
            .sampleCount = samples,
            .pitch = footprint.rowPitch,
            .arrayPitch = isVolume ? VolumeRowsPerSlice(footprint, layout) : 0};
}

/// Has the width and the alignments of a state count the elements of a scaled format. `width` is in texels.
void ApplyScale(SurfaceState& state, const SurfaceShape& shape, uint32_t width, const CopyFormat& format);

/// Leaves a state of an array with `slice` and the slices after it.
inline void LimitSlices(SurfaceState& state, const SurfaceShape& shape, uint32_t slice)
{
    if (shape.arraySize > 1) {
        const uint32_t following = shape.arraySize - slice - 1;
        state.Set(SurfaceState::DepthMinusOne, following).Set(SurfaceState::ViewExtentMinusOne, following);
    }
}

/// Selects the mip and slice of a side whose hardware finds them by itself, in the state of its whole surface in the
/// copy's format. `shape` is that of the whole surface.
inline void PositionByIndex(SurfaceState& state, const SurfaceShape& shape, BlitRole role, uint64_t address,
                            const BlitImage& image, const CopyFormat& format)
{
    using State = SurfaceState;
    state.Set(role == BlitRole::Source ? State::MostDetailedMip : State::TargetMip, image.mip)
        .Set(State::FirstArrayElement, image.slice)
        .Set(State::BaseAddress, address);
    if (format.IsScaled()) {
        ApplyScale(state, shape, shape.width, format);
    }
    LimitSlices(state, shape, image.slice);
    state.Set(State::Arrayed, state.Has(State::DepthMinusOne));
}

/// Makes the surface states through which the draws of a blit reach one side.
class BlitSide {
public:
    BlitSide(const RlaContext& rla, const BlitSurface& surface, BlitRole role);

    const BlitSurface& Surface() const { return surface_; }
    const RlaResourceInfo& Layout() const { return *surface_.layout; }
    const DxgiFormatInfo& Format() const { return surface_.Format(); }

    /// That of the footprint, if the side has one.
    const SurfaceShape& Shape() const { return shape_; }
    const SurfaceState& WholeSurface() const { return whole_; }

    RlaTileKind TileKind() const
    {
        return surface_.description ? surface_.description->tileKind : Layout().GetTileKind();
    }

    /// As `NUVRA::HasFixedElementSize` answers for the side's layout.
    bool HasFixedElementSize(const RlaContext& rla) const
    {
        return surface_.description ? surface_.description->hasFixedElementSize
                                    : NUVRA::HasFixedElementSize(rla, Layout());
    }

    /// Whether the side is a volume whose tiles span several slices, so that no address leads to one slice.
    bool IsTiledVolume() const;

    /// In texels.
    Extent MipExtent(uint32_t mip) const
    {
        if (!surface_.footprint && mip != 0) {
            return {Layout().GetMipWidth(mip), Layout().GetMipHeight(mip), Layout().GetMipDepth(mip)};
        }
        return {shape_.width >> mip, shape_.height >> mip, shape_.depth >> mip};
    }

    /// As `MipExtent(mip).width`, without asking the layout for the rest.
    uint32_t MipWidth(uint32_t mip) const
    {
        return !surface_.footprint && mip != 0 ? Layout().GetMipWidth(mip) : shape_.width >> mip;
    }

    /// The image that a subresource index of the side's layout names.
    BlitImage ImageOf(uint32_t subresource) const;

    /// Whether a row of the mip, in the elements of `format`, is too long for a surface state.
    bool IsTooWide(uint32_t mip, const CopyFormat& format) const;

    /// With `byAddress`, the state describes the image as a surface of its own, whose address may then be moved.
    PositionedSurface Position(const BlitImage& image, const CopyFormat& format, bool byAddress = false) const;

private:
    enum class Path { Planar, TiledVolume, ByIndex, ByAddress };

    Path ChoosePath() const;
    void PositionPlane(SurfaceState& state, const BlitImage& image) const;
    void PositionInTiledVolume(PositionedSurface& result, const BlitImage& image, const CopyFormat& format) const;
    void PositionByAddress(PositionedSurface& result, const BlitImage& image, const CopyFormat& format) const;
    void DescribeOneMip(PositionedSurface& result, uint32_t mip, const RlaOffsetRequest& start,
                        const CopyFormat& format) const;

    const BlitSurface& surface_;
    const BlitRole role_;
    const SurfaceShape shape_;
    const SurfaceState whole_;
    const Path path_;
};

} // namespace NUVRA
