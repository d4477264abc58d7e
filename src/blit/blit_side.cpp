/*
 * Turns a blit's side into surface states that each name one image. The constructor fixes the
 * shape, a state for the whole surface and one of four ways of positioning; `Position` then copies
 * that state and adjusts it for a mip, slice, depth slice and plane. Where the hardware cannot
 * find the image by index, the state is moved to the image's address, and what remains of the
 * offset is returned as x and y for the draw to add.
 */
#include "blit/blit_side.h"

#include "base/saturating_cast.h"

namespace NUVRA {
namespace {

using State = SurfaceState;

// A footprint takes precedence over a stored description, and that over the layout itself. A
// buffer's pitch is then replaced by the size of one element of the side's format.
SurfaceShape ShapeOf(const BlitSurface& surface)
{
    const RlaResourceInfo& layout = *surface.layout;
    const LayoutDescription* description = surface.description;
    SurfaceShape shape = surface.footprint ? FootprintShape(*surface.footprint, layout, description)
                         : description     ? description->shape
                                           : SurfaceShape::Of(layout);
    if (shape.type == SurfaceType::Buffer) {
        shape.pitch = surface.Format().BytesPerElement();
    }
    return shape;
}

std::array<uint32_t, 4> StoredClearColor(const BlitSurface& surface)
{
    if (surface.aux.mode == AuxMode::DepthHierarchy) {
        // Depth keeps the bits of its float in the first word, and the other three are zero.
        return {std::bit_cast<uint32_t>(surface.clearColor[0])};
    }
    std::array<uint32_t, 4> color;
    for (size_t channel = 0; channel < color.size(); ++channel) {
        // Colours are converted to signed integers whatever the format, and values out of range
        // are clamped: 3000000000.0 becomes 0x7FFFFFFF.
        color[channel] = static_cast<uint32_t>(SaturatingCast<int32_t>(surface.clearColor[channel]));
    }
    return color;
}

/// The surface in bytes, from what the resource keeps of its layout where it can.
SurfaceState ShapedInBytes(const RlaContext& rla, const BlitSurface& surface, const SurfaceShape& shape)
{
    const LayoutDescription* description = surface.description;
    if (!description) {
        return LayoutSurfaceState(rla, *surface.layout, shape, SurfaceFormat::R8Uint, surface.isProtected);
    }
    // Without a footprint the shape is the description's, but for the element size of a buffer.
    const bool isDescribed = surface.footprint ? shape == description->shape : shape.pitch == description->shape.pitch;
    // The state stored with the resource is reused if it fits the shape; otherwise one is built
    // from the stored fields.
    return isDescribed ? description->whole : ShapedSurfaceState(description->fields, shape, SurfaceFormat::R8Uint);
}

/// Every way of positioning sets the format and the address.
SurfaceState FillSurfaceState(const RlaContext& rla, const BlitSurface& surface, const SurfaceShape& shape)
{
    State state = ShapedInBytes(rla, surface, shape);
    if (const DxgiFormatInfo& format = surface.Format(); format.blockKind == BlockKind::Compressed) {
        // The surface is treated as flat here, so only its width and height are converted to
        // blocks.
        const Extent blocks = InBlocks({shape.width, shape.height, 1}, format);
        DescribeAsBlocks(state, format, blocks.width, blocks.height);
    }
    if (surface.aux.layout) {
        AttachAuxSurface(state, surface.aux, StoredClearColor(surface));
    }
    return state;
}

} // namespace

uint32_t VolumeRowsPerSlice(const BlitFootprint& footprint, const RlaResourceInfo& layout)
{
    const auto alignment = static_cast<SurfaceAlignment>(layout.GetVAlign());
    // This also keeps a row pitch of zero away from the division below.
    if (alignment == SurfaceAlignment::None || footprint.rowPitch == 0) {
        return footprint.slicePitch;
    }
    // A slice of 1536 bytes with rows of 256 bytes has 6 rows, which an alignment of 4 raises to
    // 8.
    return AlignUp(footprint.slicePitch / footprint.rowPitch, ElementsOf(alignment));
}

void ApplyScale(SurfaceState& state, const SurfaceShape& shape, uint32_t width, const CopyFormat& format)
{
    if (!format.IsScaled()) {
        return;
    }
    if (shape.type == SurfaceType::Buffer) {
        // Ten texels of 8 bits in elements of 32 bits take 3 elements, so the size field becomes 2
        // and the pitch field 3.
        state.SetBufferSizeMinusOne(format.Scaled(width) - 1).Set(State::PitchMinusOne, format.elementBits / 8 - 1);
    } else {
        state.Set(State::WidthMinusOne, std::max(format.Scaled(width), 1u) - 1);
    }

    // The alignment of mips, and the distance between the slices of a one-dimensional array, count elements too.
    if (state.Get<SurfaceAlignment>(State::HorizontalAlignment) == SurfaceAlignment::Sixteen &&
        format.PackRatio() > 1) {
        // Sixteen texels are 8 elements when two are packed into one, and 4 when four are. Formats
        // that split a texel have a ratio of 1 and keep their alignment.
        state.Set(State::HorizontalAlignment,
                  format.PackRatio() == 2 ? SurfaceAlignment::Eight : SurfaceAlignment::Four);
    }
    if (shape.type == SurfaceType::Texture1D && state.Has(State::FirstArrayElement)) {
        // A distance of 64 texels of 8 bits becomes 16 elements of 32 bits.
        state.Set(State::ArrayPitch, state.Get(State::ArrayPitch) * format.texelBits / format.elementBits);
    }
}

// The order of the members matters: `whole_` is built from `shape_`, and `ChoosePath` reads both.
// The surface is held by reference and must outlive the side.
[[gnu::flatten]] BlitSide::BlitSide(const RlaContext& rla, const BlitSurface& surface, BlitRole role)
    : surface_(surface), role_(role), shape_(ShapeOf(surface)), whole_(FillSurfaceState(rla, surface, shape_)),
      path_(ChoosePath())
{}

BlitSide::Path BlitSide::ChoosePath() const
{
    const DxgiFormatInfo& format = Format();
    if (format.IsPlanar()) {
        return Path::Planar;
    }
    if (IsTiledVolume()) {
        return Path::TiledVolume;
    }
    // The hardware finds a mip or slice by itself only if it sees the texels that the layout was made for.
    const bool seesOwnTexels = format.blockKind == BlockKind::Plain && format.bitsPerElement % 24 != 0;
    // Block-compressed formats, elements of 24 or 96 bits, and volumes are therefore reached by
    // address.
    return seesOwnTexels && shape_.type != SurfaceType::Texture3D ? Path::ByIndex : Path::ByAddress;
}

bool BlitSide::IsTiledVolume() const
{
    const uint32_t tiledResourceMode = whole_.Get(State::TiledResourceMode);
    return shape_.type == SurfaceType::Texture3D && (tiledResourceMode == 1 || tiledResourceMode == 2) &&
           TileKind() == RlaTileKind::Standard;
}

// Subresources run through mips, then slices, then planes. In a planar layout with 4 mips and 3
// slices, index 14 is mip 2 in layer 3, which is slice 0 of the second plane. An index within the
// first mip chain is answered without asking the layout.
BlitImage BlitSide::ImageOf(uint32_t subresource) const
{
    const uint32_t firstPlane = Format().IsPlanar() ? 1 : 0;
    if (subresource < shape_.MipCount()) {
        return {.mip = subresource, .plane = RlaPlane{firstPlane}};
    }
    const uint32_t arraySize = std::max(Layout().GetArraySize(), 1u);
    const uint32_t layer = subresource / shape_.MipCount();
    return {.mip = subresource % shape_.MipCount(),
            .slice = layer % arraySize,
            .plane = RlaPlane{firstPlane + layer / arraySize}};
}

bool BlitSide::IsTooWide(uint32_t mip, const CopyFormat& format) const
{
    if (shape_.type == SurfaceType::Buffer) {
        return false;
    }
    // A state positioned by index describes the whole surface, so its full width counts even for a
    // small mip.
    const uint32_t width = path_ == Path::ByIndex ? shape_.width : InBlocks({MipWidth(mip), 1, 1}, Format()).width;
    return format.IsTooWide(width);
}

[[gnu::flatten]] PositionedSurface BlitSide::Position(const BlitImage& image, const CopyFormat& format,
                                                      bool byAddress) const
{
    PositionedSurface result{whole_};
    result.state.Set(State::Format, format.surfaceFormat);
    // `byAddress` affects only sides that would go by index; the other paths are unchanged.
    switch (byAddress && path_ == Path::ByIndex ? Path::ByAddress : path_) {
    case Path::Planar: PositionPlane(result.state, image); break;
    case Path::TiledVolume: PositionInTiledVolume(result, image, format); break;
    case Path::ByIndex: PositionByIndex(result.state, shape_, role_, surface_.address, image, format); break;
    case Path::ByAddress: PositionByAddress(result, image, format); break;
    }
    return result;
}

void BlitSide::PositionPlane(SurfaceState& state, const BlitImage& image) const
{
    // A footprint has already given the shape of the plane, so only the address is missing.
    if (surface_.footprint) {
        state.Set(State::BaseAddress, surface_.address);
        return;
    }
    const Extent extent = MipExtent(image.mip);
    const uint32_t subsampling = IsChromaPlane(Format(), image.plane) ? 2 : 1;
    const RlaOffsetRequest start = LocateSubresource(Layout(), image.mip, image.slice, 0, image.plane);
    // Halving a chroma plane one texel wide would give 0, and the subtraction would wrap, hence
    // the lower limit of 1.
    state.Set(State::WidthMinusOne, std::max(extent.width / subsampling, 1u) - 1)
        .Set(State::HeightMinusOne, std::max(extent.height / subsampling, 1u) - 1)
        .Set(State::MipCountMinusOne, 0)
        .Set(State::BaseAddress, surface_.address + start.offset)
        .Set(State::XOffset, start.xBytes / (Layout().GetBitsPerElement() / 8))
        .Set(State::YOffset, start.yRows);
    LimitSlices(state, shape_, image.slice);
}

void BlitSide::PositionInTiledVolume(PositionedSurface& result, const BlitImage& image, const CopyFormat& format) const
{
    const RlaOffsetRequest start = LocateSubresource(Layout(), image.mip, 0);
    const bool isSource = role_ == BlitRole::Source;
    // A source keeps its whole depth in view and passes the slice to the kernel. A destination has
    // no such choice, so its first array element selects the slice instead.
    result.slice = isSource ? image.depthSlice : 0;
    result.state.Set(State::Type, SurfaceType::Texture3D)
        .Set(State::ViewExtentMinusOne, shape_.depth - 1)
        .Set(State::FirstArrayElement, start.startSlice + (isSource ? 0 : image.depthSlice));
    DescribeOneMip(result, image.mip, start, format);
}

void BlitSide::PositionByAddress(PositionedSurface& result, const BlitImage& image, const CopyFormat& format) const
{
    // A depth slice is reached through the byte offset. The product with the footprint's slice
    // pitch is taken in 64 bits, so large volumes do not overflow it.
    const uint32_t depthSlice = shape_.type == SurfaceType::Texture3D ? image.depthSlice : 0;
    const RlaOffsetRequest start =
        surface_.footprint ? RlaOffsetRequest{.offset = uint64_t{surface_.footprint->slicePitch} * depthSlice}
                           : LocateSubresource(Layout(), image.mip, image.slice, depthSlice);
    DescribeOneMip(result, image.mip, start, format);
    LimitSlices(result.state, shape_, image.slice);
}

/// An image need not start on a tile. The surface then starts at that tile, and is larger by the difference.
void BlitSide::DescribeOneMip(PositionedSurface& result, uint32_t mip, const RlaOffsetRequest& start,
                              const CopyFormat& format) const
{
    if (!surface_.footprint) {
        // An offset of 256 bytes at 32 bits per element is 64 elements, so an image 100 wide gets
        // a surface 164 wide. A footprint has no such offset, and x and y stay 0.
        result.x = start.xBytes / (Layout().GetBitsPerElement() / 8);
        result.y = start.yRows;
    }
    const Extent blocks = InBlocks(MipExtent(mip), Format());
    State& state = result.state;
    state.Set(State::BaseAddress, surface_.address + start.offset)
        .Set(State::WidthMinusOne, result.x + blocks.width - 1)
        .Set(State::HeightMinusOne, result.y + blocks.height - 1);
    // This must follow the width set above, which it replaces for a scaled format.
    ApplyScale(state, shape_, result.x + blocks.width, format);
    if (role_ == BlitRole::Destination) {
        // The address already leads to the mip, so selecting it again would apply it twice.
        state.Set(State::TargetMip, 0);
    }
    if (!state.Has(State::MipTailStart)) {
        state.Set(State::MipTailStart, State::NoMipTail);
    }
}

} // namespace NUVRA
