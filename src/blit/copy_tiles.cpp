#include "base/align.h"
#include "base/exception.h"
#include "blit/blit_side.h"
#include "blit/copies.h"
#include "blit/draw_pass.h"
#include "blit/layout_surface_state.h"
#include "blit/tile_regions.h"
#include "resources/resource.h"

#include <velna/ddi_tiles.h>

#include <span>
#include <vector>

// Every tile takes the next 64 KB block of the buffer, where its texels lie row after row.

namespace NUVRA {
namespace {

constexpr uint64_t TileBytes = 65536;

struct MipTiles {
    uint32_t wide, high, deep;
};

MipTiles TilesOf(const RlaResourceInfo& layout, uint32_t mip, const TileShape& shape)
{
    const auto count = [](uint32_t texels, uint32_t tile) { return DivideRoundingUp(std::max(texels, 1u), tile); };
    return {count(layout.GetMipWidth(mip), shape.width), count(layout.GetMipHeight(mip), shape.height),
            count(layout.GetMipDepth(mip), shape.depth)};
}

} // namespace

std::optional<TileShape> GetStandardTileShape(const Resource& resource)
{
    if (resource.IsBuffer()) {
        return TileShape{Low32(TileBytes), 1, 1};
    }
    const DxgiFormatInfo& format = FormatInfo(resource.format);
    if (resource.resourceType == ResourceDimension::Texture1D) {
        // A tile is 64 KB of the line, however wide its texels are.
        const uint32_t bytes = format.blockKind == BlockKind::Plain ? format.BytesPerElement() : 0;
        return bytes != 0 && TileBytes % bytes == 0 ? std::optional(TileShape{Low32(TileBytes) / bytes, 1, 1})
                                                    : std::nullopt;
    }
    const bool volume = resource.resourceType == ResourceDimension::Texture3D;
    std::optional<TileShape> shape;
    if (format.blockKind == BlockKind::PackedPair || format.IsPlanar()) {
        // Two texels share each element, or the planes have elements of different sizes: no shape of whole elements
        // fits. A planar texture would otherwise be copied one plane short.
        return std::nullopt;
    }
    if (format.blockKind == BlockKind::Compressed) {
        const bool wide = format.BytesPerElement() == 16;
        shape = volume ? (wide ? TileShape{64, 64, 16} : TileShape{128, 64, 16})
                       : (wide ? TileShape{256, 256, 1} : TileShape{512, 256, 1});
    } else {
        switch (format.bitsPerElement) {
        case 8: shape = volume ? TileShape{64, 32, 32} : TileShape{256, 256, 1}; break;
        case 16: shape = volume ? TileShape{32, 32, 32} : TileShape{256, 128, 1}; break;
        case 32: shape = volume ? TileShape{32, 32, 16} : TileShape{128, 128, 1}; break;
        case 64: shape = volume ? TileShape{32, 16, 16} : TileShape{128, 64, 1}; break;
        case 128:
            if (volume || resource.sampleCount == 1) {
                shape = volume ? TileShape{16, 16, 16} : TileShape{64, 64, 1};
            }
            break;
        default: break;
        }
    }
    if (!shape || volume || resource.sampleCount == 1) {
        return shape;
    }
    switch (resource.sampleCount) {
    case 2: return TileShape{shape->width / 2, shape->height, 1};
    case 4: return TileShape{shape->width / 2, shape->height / 2, 1};
    case 8: return TileShape{shape->width / 4, shape->height / 2, 1};
    case 16: return TileShape{shape->width / 4, shape->height / 4, 1};
    default: return std::nullopt;
    }
}

namespace {

/// Every tile of a box within one subresource, x fastest.
std::vector<Tile> TilesOfBox(const RlaResourceInfo& layout, uint32_t mips, const TileShape& shape,
                             const TileCoordinate& start, const TileRegionSize& size)
{
    Require(uint64_t{size.width} * size.height * size.depth == size.tileCount);
    const MipTiles mip = TilesOf(layout, start.subresource % mips, shape);
    Require(uint64_t{start.x} + size.width <= mip.wide && uint64_t{start.y} + size.height <= mip.high &&
            uint64_t{start.z} + size.depth <= mip.deep);
    std::vector<Tile> tiles;
    for (uint32_t z = 0; z < size.depth; ++z) {
        for (uint32_t y = 0; y < size.height; ++y) {
            for (uint32_t x = 0; x < size.width; ++x) {
                tiles.push_back({start.subresource, start.x + x, start.y + y, start.z + z});
            }
        }
    }
    return tiles;
}

/// A run of tiles in storage order, which goes on into the next subresources.
std::vector<Tile> TilesOfRun(const RlaResourceInfo& layout, uint32_t mips, uint32_t subresources,
                             const TileShape& shape, const TileCoordinate& start, uint32_t tileCount)
{
    std::vector<Tile> tiles;
    Tile at{start.subresource, start.x, start.y, start.z};
    MipTiles mip = TilesOf(layout, at.subresource % mips, shape);
    Require(at.x < mip.wide && at.y < mip.high && at.z < mip.deep);
    while (tiles.size() < tileCount) {
        tiles.push_back(at);
        if (++at.x < mip.wide) {
            continue;
        }
        at.x = 0;
        if (++at.y < mip.high) {
            continue;
        }
        at.y = 0;
        if (++at.z < mip.deep) {
            continue;
        }
        at.z = 0;
        if (tiles.size() < tileCount) {
            Require(++at.subresource < subresources);
            mip = TilesOf(layout, at.subresource % mips, shape);
        }
    }
    return tiles;
}

} // namespace

std::vector<Tile> WalkTiles(const Resource& resource, const TileShape& shape, const TileCoordinate& start,
                            const TileRegionSize& size)
{
    const RlaResourceInfo& layout = resource.RlaLayout();
    const uint32_t mips = layout.GetLastMipLevel() + 1;
    const bool volume = resource.resourceType == ResourceDimension::Texture3D;
    const uint32_t subresources = mips * (volume || resource.IsBuffer() ? 1 : std::max(layout.GetArraySize(), 1u));
    Require(start.subresource < subresources);
    return size.useBox ? TilesOfBox(layout, mips, shape, start, size)
                       : TilesOfRun(layout, mips, subresources, shape, start, size.tileCount);
}

TileCopyRegion TileCopyRegionOf(const Resource& tiled, const TileCoordinate& start, const TileRegionSize& size,
                                const Resource& buffer, uint64_t bufferOffset)
{
    const std::optional<TileShape> shape = GetStandardTileShape(tiled);
    // Each tile takes a whole block, the last one too. The walk yields as many tiles as the region counts, or fails.
    Require(shape.has_value() && buffer.IsBuffer() &&
            RangeWithin(bufferOffset, uint64_t{size.tileCount} * TileBytes, buffer.width));
    return {*shape, WalkTiles(tiled, *shape, start, size)};
}

namespace {

/// Each tile names the heap of the surface states that it is about to take, whatever came before it. Before the list
/// has such a heap there is nothing to name; taking the first one names it anyway.
void EmitTileStateBases(CommandList& list)
{
    list.SetPipelineMode(PipelineMode::Internal);
    const GpuAllocation& heap = list.arenas.surfaceStates.Current().allocation;
    if (!heap.Empty()) {
        StateBasesCommand bases = list.Services().stateBases;
        list.CurrentStream().Emit(bases.SetBase(StateBase::Surface, heap.heapOffset));
    }
}

/// A tile surface without a mip tail says so.
SurfaceState& WithMipTail(SurfaceState& state)
{
    if (!state.Has(SurfaceState::MipTailStart)) {
        state.Set(SurfaceState::MipTailStart, SurfaceState::NoMipTail);
    }
    return state;
}

/// What each tile starts with.
void OpenTile(CommandList& list)
{
    EmitBlitSync(list);
    EmitTileStateBases(list);
}

/// What the buffer side of a tile takes from the buffer: its cache policy, its protection and its mip tail. The lowest
/// bit of the policy's field is the protection's.
SurfaceState& WithBufferFields(SurfaceState& linear, const RlaContext& rla, const Resource& buffer)
{
    linear.Set(SurfaceState::CachePolicy, rla.GetCachePolicy(&buffer.RlaLayout(), RlaUsage::Default))
        .Set(SurfaceState::Protected, buffer.IsProtected())
        .Set(SurfaceState::MipTailStart, buffer.RlaLayout().GetSurfaceNibble());
    return WithMipTail(linear);
}

/// The buffer side of a tile.
SurfaceState LinearSide(CommandList& list, const Resource& buffer, SurfaceType type, SurfaceFormat format,
                        uint64_t address)
{
    SurfaceState linear = SurfaceState::Of(type, format);
    return WithBufferFields(linear.Set(SurfaceState::BaseAddress, address), list.Services().adapter.rla.Context(),
                            buffer);
}

/// A draw between the tile's place in the resource and its block in the buffer, with the tiled side first.
struct TileDraw {
    SurfaceState resource;
    SurfaceState linear;
    PixelArea inResource;
    PixelArea inTile;
    uint32_t slice = 0; ///< Of a volume that the kernel reads a slice of.
};

/// The draws of one tile, once it is opened. The destination is the target; the pair is stored tiled side first either
/// way.
void DrawTile(CommandList& list, const RlaResourceInfo& layout, InternalKernel kernel, uint32_t sampleCount,
              std::span<const TileDraw> draws, bool toTiled)
{
    const PassSetup setup{.kernel = kernel,
                          .targetWidth = std::max(Low32(layout.GetWidth()), 1u),
                          .targetHeight = std::max(layout.GetHeight(), 1u),
                          .sampleCount = sampleCount,
                          .storeSourceFirst = !toTiled};
    RecordDrawPass(list, CommandTemplates::TileCopy, setup, [&](auto&& add) {
        for (const TileDraw& tile : draws) {
            add([&](PassDraw<TileCopyTemplate>& draw) {
                draw.surfaces =
                    toTiled ? std::array{tile.resource, tile.linear} : std::array{tile.linear, tile.resource};
                draw.rectangle = toTiled ? MappedRectangle(tile.inResource, tile.inTile)
                                         : MappedRectangle(tile.inTile, tile.inResource, tile.slice);
            });
        }
    });
    EmitBlitSync(list);
}

void DrawTile(CommandList& list, const RlaResourceInfo& layout, InternalKernel kernel, uint32_t sampleCount,
              const TileDraw& draw, bool toTiled)
{
    DrawTile(list, layout, kernel, sampleCount, std::span(&draw, 1), toTiled);
}

/// The samples of a texel lie side by side in the buffer, so its rows are as many times longer.
void CopySampleTile(CommandList& list, const Resource& tiled, const TileShape& shape, const Tile& tile,
                    const Resource& buffer, uint64_t address, bool toTiled)
{
    const RlaResourceInfo& layout = tiled.RlaLayout();
    const RlaContext& rla = list.Services().adapter.rla.Context();
    const uint32_t samples = layout.GetSampleCount();
    const uint32_t elementBits = FormatInfo(tiled.format).bitsPerElement;
    const SurfaceFormat format = RawSurfaceFormat(elementBits).value_or(SurfaceFormat::R32Uint);
    const uint32_t mips = layout.GetLastMipLevel() + 1;

    const uint32_t slice = tile.subresource / mips, arraySize = std::max(layout.GetArraySize(), 1u);

    SurfaceState resource = LayoutSurfaceState(rla, layout, SurfaceShape::Of(layout), format, tiled.IsProtected());
    resource.Set(SurfaceState::InterleavedSamples, true);
    WithMipTail(resource);
    if (arraySize > 1) {
        // The base moves to the slice, which either way the state then names as mip 0 and slice 0.
        const uint64_t start = LocateSubresource(layout, tile.subresource % mips, slice).offset;
        resource.Set(SurfaceState::BaseAddress, tiled.GpuAddress() + start)
            .Set(SurfaceState::DepthMinusOne, arraySize - 1 - slice);
    } else {
        resource.Set(SurfaceState::BaseAddress, tiled.GpuAddress());
    }
    const uint32_t rowElements = shape.width * samples;
    SurfaceState linear = LinearSide(list, buffer, SurfaceType::Texture2D, format, address);
    // Its samples lie side by side, but it keeps the sample pattern of the resource.
    linear.Set(SurfaceState::SamplePattern, SurfaceState::StandardSamplePattern)
        .Set(SurfaceState::WidthMinusOne, rowElements - 1)
        .Set(SurfaceState::HeightMinusOne, shape.height - 1)
        .Set(SurfaceState::PitchMinusOne, rowElements * elementBits / 8 - 1);
    if (arraySize > 1) {
        linear.Set(SurfaceState::DepthMinusOne, arraySize - 1);
    }

    const PixelArea inTile{0, 0, shape.width, shape.height};
    const PixelArea inResource{tile.x * shape.width, tile.y * shape.height, (tile.x + 1) * shape.width,
                               (tile.y + 1) * shape.height};
    OpenTile(list);
    DrawTile(list, layout, toTiled ? InternalKernel::LinearToSamples : InternalKernel::SamplesToLinear,
             toTiled ? samples : 1, {resource, linear, inResource, inTile}, toTiled);
}

/// A tiled buffer is a row of bytes, whatever its format, and a tile is 64 KB of it. Both sides are buffers of that
/// length, the linear one starting at the tile's block; the part of a last tile beyond the buffer reads as zeros.
void CopyBufferTile(CommandList& list, const Resource& tiled, const Tile& tile, const Resource& buffer,
                    uint64_t address, bool toTiled)
{
    const RlaResourceInfo& layout = tiled.RlaLayout();
    const RlaContext& rla = list.Services().adapter.rla.Context();
    const SurfaceShape shape = SurfaceShape::Of(layout);
    SurfaceState resource = LayoutSurfaceState(rla, layout, shape, SurfaceFormat::R8Uint, tiled.IsProtected());
    WithMipTail(resource).Set(SurfaceState::BaseAddress, tiled.GpuAddress());
    SurfaceState linear = LinearSide(list, buffer, SurfaceType::Buffer, SurfaceFormat::R8Uint, address);
    linear.SetBufferSizeMinusOne(shape.width - 1);

    const uint32_t start = tile.x * Low32(TileBytes);
    OpenTile(list);
    DrawTile(list, layout, InternalKernel::CopyShifted, 1,
             {resource, linear, {start, 0, start + Low32(TileBytes), 1}, {0, 0, Low32(TileBytes), 1}}, toTiled);
}

/// The buffer side of one tile as the layout library lays it out: a surface of the tile's texels, row after row. The
/// depth of the 64-bit depth-stencil formats is kept in 32-bit elements.
RlaInfo CreateTileLinearLayout(const CommandList& list, const Resource& tiled, const TileShape& shape)
{
    using enum DxgiFormat;
    const DxgiFormatInfo& format = FormatInfo(tiled.format);
    const bool wideDepth = tiled.format == R32G8X24_TYPELESS || tiled.format == D32_FLOAT_S8X24_UINT ||
                           tiled.format == R32_FLOAT_X8X24_TYPELESS;
    const RlaSurfaceRequest request{.type = RlaSurfaceType::Texture2D,
                                    .format = wideDepth ? RlaFormat::Generic32 : format.layoutFormat,
                                    .usageFlags = RlaUsageFlag::Writable | RlaUsageFlag::Sampled,
                                    .layoutFlags = RlaLayoutFlag::Linear | RlaLayoutFlag::ExplicitResidency |
                                                   RlaLayoutFlag::ApplicationOwned,
                                    .samplePattern = RlaSamplePattern::Standard,
                                    .width = uint64_t{tiled.sampleCount} * shape.width,
                                    .height = shape.height,
                                    .depth = 1,
                                    .legacyFormat = format.legacyFormat,
                                    .submitMarker = 1};
    return list.Services().adapter.rla.CreateInfo(request);
}

/// A tile of a texture of one sample, one draw for each of its slices, which follow each other in its block. Of an edge
/// tile only the part within the mip is drawn, as the compute path copies it: a resource need not be reserved, so the
/// rest of its last tiles may be memory of other rows, mips or resources. That part of the block is left as it is.
void CopyTextureTile(CommandList& list, const Resource& tiled, const TileShape& shape, const Tile& tile,
                     const RlaResourceInfo& linearLayout, const Resource& buffer, uint64_t address, bool toTiled)
{
    const RlaContext& rla = list.Services().adapter.rla.Context();
    const RlaResourceInfo& layout = tiled.RlaLayout();
    const BlitRole role = toTiled ? BlitRole::Destination : BlitRole::Source;
    BlitSurface surface = BlitSurface::Main(tiled, role);
    if (IsDepthStencil(tiled)) {
        surface.formatInfo = &CopyableFormat(DepthCopyFormat(tiled.format));
    }
    OpenTile(list);
    MarkIfCompressed(list, tiled, surface);
    const BlitSide side(rla, surface, role);

    // Both sides see raw elements of the resource's size, a block of a compressed format being one element.
    const uint32_t elementBits = layout.GetBitsPerElement();
    const SurfaceFormat format = RawSurfaceFormat(elementBits).value_or(SurfaceFormat::R32Uint);
    const DxgiFormatInfo& texels = side.Format();
    const uint32_t wide = shape.width / std::max<uint32_t>(texels.blockWidth, 1);
    const uint32_t high = shape.height / std::max<uint32_t>(texels.blockHeight, 1);

    SurfaceState linear = LayoutSurfaceState(rla, linearLayout, SurfaceShape::Of(linearLayout), format, false);
    WithBufferFields(linear, rla, buffer);
    if (texels.blockKind == BlockKind::Compressed) {
        DescribeAsBlocks(linear, texels, wide, high);
    }
    // As of a tile of samples, the buffer side of an array's tile has the array's depth.
    if (const uint32_t arraySize = layout.GetArraySize(); arraySize > 1) {
        linear.Set(SurfaceState::DepthMinusOne, arraySize - 1);
    }
    const uint64_t sliceBytes = uint64_t{linearLayout.GetPitch()} * high;

    const bool volume = layout.GetResourceType() == RlaSurfaceType::Texture3D;
    BlitImage image = side.ImageOf(tile.subresource);
    const Extent mip = InBlocks(side.MipExtent(image.mip), texels);
    const uint32_t x = tile.x * wide, y = tile.y * high, front = volume ? tile.z * shape.depth : 0;
    const PixelArea inTile{0, 0, std::min(wide, mip.width - x), std::min(high, mip.height - y)};
    std::array<TileDraw, 32> draws; // A tile is at most 32 slices deep.
    const uint32_t slices = volume ? std::min(shape.depth, mip.depth - front) : 1;
    for (uint32_t slice = 0; slice < slices; ++slice) {
        image.depthSlice = front + slice;
        const PositionedSurface at = side.Position(image, {format, elementBits, elementBits});
        draws[slice] = {.resource = at.state,
                        .linear = SurfaceState(linear).Set(SurfaceState::BaseAddress, address + slice * sliceBytes),
                        .inResource = {at.x + x, at.y + y, at.x + x + inTile.right, at.y + y + inTile.bottom},
                        .inTile = inTile,
                        .slice = at.slice};
    }
    const InternalKernel kernel = volume && !toTiled ? InternalKernel::CopyFromTiledVolume : InternalKernel::Copy;
    DrawTile(list, layout, kernel, 1, std::span(draws).first(slices), toTiled);
}

} // namespace

void CopyTiles(CommandList& list, const Resource& tiled, const TileCoordinate& start, const TileRegionSize& size,
               const Resource& buffer, uint64_t bufferOffset, uint32_t flags)
{
    const auto [shape, tiles] = TileCopyRegionOf(tiled, start, size, buffer, bufferOffset);
    const bool toTiled = Flags<TileCopyFlag>(flags).Has(TileCopyFlag::LinearToTiled);
    const bool multisampled = !tiled.IsBuffer() && tiled.RlaLayout().GetSampleCount() > 1;
    uint64_t address = buffer.GpuAddress() + bufferOffset;
    RlaInfo linearLayout;
    const Tile* previous = nullptr;
    for (const Tile& tile : tiles) {
        if (tiled.IsBuffer()) {
            CopyBufferTile(list, tiled, tile, buffer, address, toTiled);
        } else if (multisampled) {
            CopySampleTile(list, tiled, shape, tile, buffer, address, toTiled);
        } else {
            // Each row of tiles has a layout of its own for the buffer side.
            const bool sameRow = previous && previous->subresource == tile.subresource && previous->z == tile.z &&
                                 previous->y == tile.y && previous->x + 1 == tile.x;
            if (!sameRow) {
                linearLayout.reset();
                linearLayout = CreateTileLinearLayout(list, tiled, shape);
            }
            CopyTextureTile(list, tiled, shape, tile, *linearLayout, buffer, address, toTiled);
        }
        previous = &tile;
        address += TileBytes;
    }
}

} // namespace NUVRA
