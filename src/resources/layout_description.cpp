/*
 * Turns what the layout library says of a surface into hardware surface states that copies and
 * views can start from. The work goes in two steps: the fields that depend on the layout alone are
 * set first, then a type, a format and extents are written over them, so one set of layout fields
 * can serve several shapes. `LayoutDescription::Of` runs both steps and keeps the results beside a
 * few answers of the library. States are passed on as values, and no step here sets an address.
 */
#include "resources/layout_description.h"

#include "base/bytes.h"

namespace NUVRA {
namespace {

using State = SurfaceState;

constexpr uint32_t FacesPerCube = 6;

// Kinds that are not listed become buffers, while a surface without a kind counts as
// one-dimensional.
SurfaceType TypeOf(RlaSurfaceType type)
{
    switch (type) {
    case RlaSurfaceType::None:
    case RlaSurfaceType::Texture1D: return SurfaceType::Texture1D;
    case RlaSurfaceType::Texture2D:
    case RlaSurfaceType::Primary: return SurfaceType::Texture2D;
    case RlaSurfaceType::Texture3D: return SurfaceType::Texture3D;
    case RlaSurfaceType::Cube: return SurfaceType::Cube;
    default: return SurfaceType::Buffer;
    }
}

SurfaceTileMode TileModeOf(RlaTileKind kind)
{
    switch (kind) {
    case RlaTileKind::Display: return SurfaceTileMode::RowMajor;
    case RlaTileKind::Stencil: return SurfaceTileMode::Stencil;
    case RlaTileKind::Linear: return SurfaceTileMode::Linear;
    default: return SurfaceTileMode::ColumnMajor;
    }
}

/// What one image of a surface that is no buffer has of its extents: its pitch, width and height.
inline void SetImageExtents(State& state, const SurfaceShape& shape)
{
    // These fields hold a value less one. A pitch of 0 is raised to 1 first, as it would otherwise
    // wrap to the largest number; width and height get no such help and must be at least 1. A
    // one-dimensional surface has its height ignored.
    state.Set(State::PitchMinusOne, std::max(shape.pitch, 1u) - 1)
        .Set(State::WidthMinusOne, shape.width - 1)
        .Set(State::HeightMinusOne, shape.type == SurfaceType::Texture1D ? 0 : shape.height - 1);
}

void SetExtents(State& state, const SurfaceShape& shape)
{
    state.Set(State::ArrayPitch, shape.arrayPitch);
    // A buffer's size is spread over the extent fields by one call, so it must return before the
    // code below writes depth, mips and samples over them.
    if (shape.type == SurfaceType::Buffer) {
        state.Set(State::PitchMinusOne, std::max(shape.pitch, 1u) - 1).SetBufferSizeMinusOne(shape.width - 1);
        return;
    }

    const bool isVolume = shape.type == SurfaceType::Texture3D;
    // The layout counts the faces of a cube as slices. An array size of 12 makes 2 whole cubes, so
    // the last slice is 1 and the surface is arrayed. Fewer than 6 faces would give 0 cubes and
    // wrap below.
    const uint32_t layers = shape.type == SurfaceType::Cube ? shape.arraySize / FacesPerCube : shape.arraySize;
    const uint32_t lastSlice = (isVolume ? shape.depth : layers) - 1;
    SetImageExtents(state, shape);
    // A volume 8 deep stores 7 in both fields and is not arrayed, since its slices are depth and
    // not layers.
    state.Set(State::DepthMinusOne, lastSlice)
        .Set(State::ViewExtentMinusOne, lastSlice)
        .Set(State::Arrayed, !isVolume && lastSlice != 0)
        .Set(State::MipCountMinusOne, shape.lastMip);
    // With one sample, both fields keep what the layout fields hold.
    if (shape.sampleCount > 1) {
        state.Set(State::Log2SampleCount, SampleCountCode(shape.sampleCount))
            .Set(State::SamplePattern, State::StandardSamplePattern);
    }
}

} // namespace

SurfaceShape SurfaceShape::Of(const RlaResourceInfo& layout)
{
    const SurfaceType type = TypeOf(layout.GetResourceType());
    // The width is cut to 32 bits and an array size of 0 counts as 1. The pitch of 1 for a buffer
    // is a start value, which `LayoutDescription::Of` replaces with the size of an element.
    return {.type = type,
            .width = Low32(layout.GetWidth()),
            .height = layout.GetHeight(),
            .depth = type == SurfaceType::Texture3D ? layout.GetDepth() : 1,
            .arraySize = std::max(layout.GetArraySize(), 1u),
            .lastMip = layout.GetLastMipLevel(),
            .sampleCount = layout.GetSampleCount(),
            .pitch = type == SurfaceType::Buffer ? 1 : layout.GetPitch(),
            .arrayPitch = layout.GetQPitch()};
}

SurfaceState LayoutFields(const RlaContext& rla, const RlaResourceInfo& layout, bool isProtected)
{
    // The null state is made at compile time and copied, so a call sets only what differs from it.
    static constexpr State Start = State::Null();
    State state = Start;
    state.Set(State::TileMode, TileModeOf(layout.GetTileKind()))
        .Set(State::HorizontalAlignment, layout.GetHAlign())
        .Set(State::VerticalAlignment, layout.GetVAlign())
        .Set(State::ExtentRounding, layout.GetFlags()->layout.Has(RlaLayoutFlag::ExtensionSurface))
        .Set(State::CachePolicy, rla.GetCachePolicy(&layout, RlaUsage::Default))
        .Set(State::Protected, isProtected)
        .Set(State::LayoutMode, layout.GetSurfaceMode() == 1)
        .Set(State::LayoutBit, layout.GetSurfaceBit())
        .Set(State::MipTailStart, layout.GetSurfaceNibble())
        .Set(State::TiledResourceMode, layout.GetSurfacePair());
    return state;
}

SurfaceState ShapedSurfaceState(const SurfaceState& layoutFields, const SurfaceShape& shape, SurfaceFormat format)
{
    State state = layoutFields;
    // The cube faces are written as 0 for other types too, so nothing is left over from the state
    // passed in.
    state.Set(State::Type, shape.type)
        .Set(State::CubeFaces, shape.type == SurfaceType::Cube ? State::AllCubeFaces : 0)
        .Set(State::Format, format);
    SetExtents(state, shape);
    return state;
}

SurfaceState ReshapedImage(const SurfaceState& image, const SurfaceShape& shape)
{
    // Format, array pitch, depth, mips and samples stay those of `image`; other values for them in
    // `shape` have no effect.
    State state = image;
    state.Set(State::Type, shape.type);
    SetImageExtents(state, shape);
    return state;
}

SurfaceState LayoutSurfaceState(const RlaContext& rla, const RlaResourceInfo& layout, const SurfaceShape& shape,
                                SurfaceFormat format, bool isProtected)
{
    return ShapedSurfaceState(LayoutFields(rla, layout, isProtected), shape, format);
}

SurfaceState BufferRectangleBase(SurfaceState whole)
{
    // `whole` is a copy, so the caller's state stays a buffer. The depth field is not 0 once the
    // element count less one has run over into it.
    return whole.Set(State::Type, SurfaceType::Texture2D).Set(State::Arrayed, whole.Has(State::DepthMinusOne));
}

bool HasFixedElementSize(const RlaContext& rla, const RlaResourceInfo& layout)
{
    using enum RlaLayoutFlag;
    // One of these conditions is enough, and the library is asked about the format only where the
    // flags do not settle it.
    const RlaFlags& flags = *layout.GetFlags();
    return flags.usage.Has(RlaUsageFlag::Reserved) || flags.layout.HasAny(StencilTiling | Tiles4K | Tiles64K) ||
           rla.IsPlanarFormat(layout.GetFormat());
}

LayoutDescription LayoutDescription::Of(const RlaContext& rla, const RlaResourceInfo& layout,
                                        const DxgiFormatInfo& format, bool isProtected)
{
    LayoutDescription description{&format, SurfaceShape::Of(layout), LayoutFields(rla, layout, isProtected)};
    if (description.shape.type == SurfaceType::Buffer) {
        // This has to come before `whole` is built below, which takes its pitch from the shape.
        description.shape.pitch = format.BytesPerElement();
        description.hasPlainElements = format.bitsPerElement != 0 && format.blockKind != BlockKind::Compressed;
        // The texel keeps the layout's last mip and has one sample, so that `ReshapedImage` need
        // only change type, pitch, width and height for another footprint.
        const SurfaceShape texel{.type = SurfaceType::Texture2D,
                                 .width = 1,
                                 .height = 1,
                                 .depth = 1,
                                 .arraySize = 1,
                                 .lastMip = description.shape.lastMip,
                                 .sampleCount = 1,
                                 .pitch = 1,
                                 .arrayPitch = 0};
        description.flatFootprint = ShapedSurfaceState(description.fields, texel, SurfaceFormat::R8Uint);
    }
    description.whole = ShapedSurfaceState(description.fields, description.shape, SurfaceFormat::R8Uint);
    if (description.shape.type == SurfaceType::Buffer) {
        description.rectangleBase = BufferRectangleBase(description.whole);
    }
    description.tileKind = layout.GetTileKind();
    description.hasFixedElementSize = HasFixedElementSize(rla, layout);
    description.hasLinearFootprint = layout.HasLinearFootprint();
    const SurfaceShape& shape = description.shape;
    description.hasPlainTexels = (shape.type == SurfaceType::Texture1D || shape.type == SurfaceType::Texture2D) &&
                                 shape.sampleCount == 1 && HasPlainTexels(format);
    if (description.hasPlainTexels) {
        // The array holds 16 widths. A texture of 5 mips fills entries 0 to 4 and leaves the rest
        // 0; mip 0 comes from the shape, without a call to the library.
        for (uint32_t mip = 0; mip < std::min<size_t>(shape.MipCount(), description.mipWidths.size()); ++mip) {
            description.mipWidths[mip] = mip != 0 ? layout.GetMipWidth(mip) : shape.width;
        }
    }
    return description;
}

} // namespace NUVRA
