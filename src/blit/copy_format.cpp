#include "blit/copy_format.h"

namespace NUVRA {
namespace {

/// The layout formats that have no surface format of their own, and an integer format of the same size for each.
RlaFormat TypedEquivalent(RlaFormat code)
{
    const auto layoutOf = [](DxgiFormat format) { return FormatInfo(format).layoutFormat; };
    using enum DxgiFormat;
    switch (code) {
    case RlaFormat::Generic8: return layoutOf(R8_UINT);
    case RlaFormat::Generic16: return layoutOf(R16_UINT);
    case RlaFormat::Generic32:
    case RlaFormat::BiasedR10G10B10A2: return layoutOf(R32_UINT);
    case RlaFormat::Generic64: return layoutOf(R32G32_UINT);
    case RlaFormat::Generic96: return layoutOf(R32G32B32_TYPELESS);
    case RlaFormat::Generic128: return layoutOf(R32G32B32A32_UINT);
    default: return code;
    }
}

SurfaceFormat SubstituteRlaFormat(const RlaContext& rla, RlaFormat code, SurfaceFormat format)
{
    const bool isGeneric = code >= RlaFormat::Generic8 && code <= RlaFormat::LastGeneric;
    return isGeneric || format > SurfaceFormat::Raw ? SurfaceFormatOf(rla, TypedEquivalent(code)) : format;
}

/// Not every value of these formats survives being read and written. Their replacements compress alike.
SurfaceFormat BitExactEquivalent(SurfaceFormat format)
{
    using enum SurfaceFormat;
    switch (format) {
    case R8G8B8A8Snorm:
    case R11G11B10Float:
    case B8G8R8X8Unorm:
    case B8G8R8X8UnormSrgb: return R8G8B8A8Uint;
    case R16G16Snorm:
    case R16G16Float: return R16G16Uint;
    case R16G16B16A16Snorm:
    case R16G16B16A16Float: return R16G16B16A16Uint;
    default: return format;
    }
}

SurfaceFormat DepthFormatOfSize(uint32_t bits, SurfaceFormat otherwise)
{
    if (bits == 16) {
        return SurfaceFormat::R16Unorm;
    }
    return bits == 32 || bits == 64 ? SurfaceFormat::R32Float : otherwise;
}

CopyRow RowOf(const RlaContext& rla, const BlitSide& side, uint32_t mip)
{
    const auto& footprint = side.Surface().footprint;
    return {.format = side.Format(),
            .layout = side.Layout(),
            .type = side.Shape().type,
            .tileKind = side.TileKind(),
            .alignment = side.WholeSurface().Get<SurfaceAlignment>(SurfaceState::HorizontalAlignment),
            .width = InBlocks({side.MipWidth(footprint ? 0 : mip), 1, 1}, side.Format()).width,
            .hasFixedElementSize = side.HasFixedElementSize(rla),
            .footprintOffset = footprint ? std::optional(footprint->offset) : std::nullopt};
}

} // namespace

uint32_t WidenedElementBits(const CopyRow& to, const CopyRow& from, const CopyColumns& columns)
{
    const uint32_t alignment = std::max({4u, ElementsOf(to.alignment), ElementsOf(from.alignment)});

    // Later mips lie to the right of this one, so its width must scale exactly for them to stay where they are.
    const uint32_t neighbourMip =
        to.type == SurfaceType::Texture1D && columns.sourceMip != 0 ? columns.sourceMip - 1 : 1;
    const uint32_t samples = to.layout.GetSampleCount();
    const uint32_t interleavedPixels = samples >= 8 ? 4 : (samples >= 2 ? 2 : 1);
    const uint32_t edges = columns.sourceX | columns.destinationX | columns.width | from.width | to.width;

    const auto fits = [&](uint32_t texels) {
        if ((edges & (texels * interleavedPixels - 1)) != 0) {
            return false;
        }
        return samples > 1 || neighbourMip >= columns.sourceMip ||
               DivideRoundingUp(from.layout.GetMipWidth(neighbourMip), texels) % alignment == 0;
    };
    const uint32_t bits = from.format.bitsPerElement;
    uint32_t texels = WidestElementBits >> std::countr_zero(bits);
    while (texels > 1 && !fits(texels)) {
        texels /= 2;
    }
    return texels * bits;
}

[[gnu::flatten]] CopyFormat ChooseCopyFormat(const RlaContext& rla, BlitKind kind, const BlitSide& destination,
                                             const BlitSide& source, const CopyColumns& columns)
{
    const AuxMode sourceMode = source.Surface().aux.mode;
    const AuxMode destinationMode = destination.Surface().aux.mode;
    if (sourceMode == AuxMode::None && destinationMode == AuxMode::None) {
        const CopyRow to = RowOf(rla, destination, columns.destinationMip);
        if (const auto raw = ChooseRawCopyFormat(to, RowOf(rla, source, columns.sourceMip), columns)) {
            return *raw;
        }
    }

    const bool isWhole = kind == BlitKind::WholeResource;
    const auto needsOwnFormat = [&](AuxMode mode) {
        return mode == AuxMode::CompressedColor || (isWhole && mode == AuxMode::Color);
    };
    const uint32_t bits = source.Format().bitsPerElement;
    SurfaceFormat format = SurfaceFormatOf(rla, isWhole ? source.Layout().GetFormat() : source.Format().layoutFormat);
    if (sourceMode == AuxMode::DepthHierarchy) {
        format = DepthFormatOfSize(bits, format);
    } else if (needsOwnFormat(sourceMode) || needsOwnFormat(destinationMode)) {
        const BlitSide& compressed = needsOwnFormat(sourceMode) ? source : destination;
        format = BitExactEquivalent(SubstituteRlaFormat(rla, compressed.Layout().GetFormat(), format));
    }
    return {format, bits, bits};
}

} // namespace NUVRA
