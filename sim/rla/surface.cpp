#include "sim/rla/surface.h"

#include "base/align.h"
#include "sim/rla/formats.h"
#include "sim/rla/probe.h"

namespace NUVRA::sim {
namespace {

using Layout = RlaLayoutFlag;
using Usage = RlaUsageFlag;

constexpr uint32_t PitchAlignment = 64;
constexpr uint32_t BytesPerColorAuxByte = 256;

bool WithinLimits(const RlaSurfaceRequest& request)
{
    constexpr uint64_t LargestBuffer = uint64_t{1} << 40;
    constexpr uint32_t LargestExtent = 65536;
    switch (request.type) {
    case RlaSurfaceType::Buffer: return request.width <= LargestBuffer;
    case RlaSurfaceType::Texture1D:
    case RlaSurfaceType::Texture2D:
    case RlaSurfaceType::Texture3D:
        return std::max<uint64_t>({request.width, request.height, request.depth, request.arraySize}) <= LargestExtent &&
               request.lastMipLevel < 16 && request.sampleCount <= 16;
    default: return false;
    }
}

RlaFlags FlagsWithTiling(const RlaSurfaceRequest& request)
{
    RlaFlags flags{request.usageFlags, request.layoutFlags, request.libraryFlags};
    if (!flags.layout.HasAny(Layout::Linear | Layout::StencilTiling | Layout::DisplayTiling | Layout::Tiled)) {
        const bool oneRow = request.type == RlaSurfaceType::Buffer || request.type == RlaSurfaceType::Texture1D;
        flags.layout |= oneRow ? Layout::Linear : Layout::Tiled;
    }
    return flags;
}

/// The first mip from which on every mip fits the tile where the first one starts, if any does but the first.
uint32_t MipTailOf(const Surface& surface, uint32_t columns)
{
    const SurfaceLayout& layout = surface.layout;
    const uint32_t lastMip = surface.request.lastMipLevel;
    for (uint32_t mip = 1; mip <= lastMip; ++mip) {
        const bool flat = std::max(columns >> mip, 1u) <= layout.tile->width &&
                          std::max(layout.height >> mip, 1u) <= layout.tile->height;
        if (flat && layout.TailSlice(lastMip + 1) - layout.TailSlice(mip) <= layout.tile->depth) {
            return mip;
        }
    }
    return SurfaceLayout::NoMipTail;
}

void LayOutTexture(Surface& surface, const DxgiFormatInfo& format)
{
    const RlaSurfaceRequest& request = surface.request;
    SurfaceLayout& layout = surface.layout;
    layout.elementBytes = format.BytesPerElement();
    layout.height = DivideRoundingUp(request.height, format.blockHeight);
    layout.depth = surface.IsVolume() ? request.depth : 1;
    layout.samples = request.sampleCount;
    if (request.usageFlags.Has(Usage::Reserved) && !surface.IsLinear() && !format.IsPlanar()) {
        layout.tile = StandardTileShape(surface.IsVolume(), layout.elementBytes, layout.samples);
    }
    bool packsMipTail = false;
    WithProbe([&](const RlaProbe& probe) { packsMipTail = probe.volumeMipTails && layout.tile && surface.IsVolume(); });

    const uint32_t columns = DivideRoundingUp(static_cast<uint32_t>(request.width), format.blockWidth);
    if (packsMipTail) {
        surface.answersStartSlices = true;
        // The count of slices before a mip is taken from the tail's start, so the tail is found from the first mip.
        layout.mipTail = 1;
        layout.mipTail = MipTailOf(surface, columns);
    }
    const uint32_t rowBytes = columns * layout.elementBytes;
    layout.pitch = AlignUp(rowBytes, layout.tile ? layout.tile->width * layout.elementBytes : PitchAlignment);
    layout.qPitch = surface.PlaneFirstRow(std::max<uint32_t>(format.planeCount, 1));
    surface.mainSize = layout.Size(surface.Slices());
}

} // namespace

std::optional<Surface> Surface::LayOut(const RlaSurfaceRequest& request)
{
    const DxgiFormatInfo* format = LayoutFormatInfo(request.format);
    if (!format || request.width == 0 || !WithinLimits(request)) {
        return std::nullopt;
    }

    Surface surface{.request = request, .flags = FlagsWithTiling(request)};
    // Depth and stencil keep rows in fours, which is all that their surface commands can say.
    if (!request.usageFlags.HasAny(Usage::Depth | Usage::SeparateStencil | Usage::DepthHierarchy)) {
        WithProbe([&](const RlaProbe& probe) {
            surface.layout.rowAlignment = probe.verticalAlignment;
            surface.columnAlignment = probe.horizontalAlignment;
        });
    }
    for (uint32_t* count :
         {&surface.request.height, &surface.request.depth, &surface.request.arraySize, &surface.request.sampleCount}) {
        *count = std::max(*count, 1u);
    }
    if (surface.IsBuffer()) {
        surface.layout.pitch = static_cast<uint32_t>(request.width);
        surface.mainSize = request.width;
    } else {
        LayOutTexture(surface, *format);
    }

    const bool reserved = request.usageFlags.Has(Usage::Reserved);
    const bool largePages = reserved || request.layoutFlags.Has(Layout::ApplicationOwned);
    surface.alignment = std::max<uint32_t>(request.baseAlignment, largePages ? TileBytes : PageSize);
    surface.mainSize = AlignUp(surface.mainSize, reserved ? TileBytes : PageSize);
    if (request.usageFlags.Has(Usage::EmbeddedAux)) {
        surface.colorAuxSize = AlignUp(surface.mainSize / BytesPerColorAuxByte, PageSize);
    }
    if (request.usageFlags.Has(Usage::EmbeddedClearValue)) {
        surface.clearValueSize = PageSize;
    }
    // Such a layout is allocated as it is, and has to cover a heap whose size was rounded up to its alignment.
    if (surface.colorAuxSize != 0) {
        surface.colorAuxSize += AlignUp(surface.TotalSize(), surface.alignment) - surface.TotalSize();
    }
    return surface;
}

bool Surface::IsLinear() const
{
    return IsBuffer() || request.type == RlaSurfaceType::Texture1D || flags.layout.Has(Layout::Linear);
}

uint32_t Surface::PlaneFirstRow(uint32_t plane) const
{
    // The second of two planes is half as high as the first, and so has the rows of its second level.
    const uint32_t furtherRows = layout.MipRows(LayoutFormatInfo(request.format)->planeCount == 2 ? 1 : 0);
    return plane == 0 ? 0 : layout.FirstRow(request.lastMipLevel + 1) + (plane - 1) * furtherRows;
}

} // namespace NUVRA::sim
