#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

namespace NUVRA::sim {

inline constexpr uint64_t TileBytes = 65536;

/// The elements that one 64 KB page of a reserved texture holds.
struct TileShape {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};

/// None for the element sizes that cannot be tiled.
constexpr std::optional<TileShape> StandardTileShape(bool volume, uint32_t elementBytes, uint32_t samples)
{
    constexpr TileShape Flat[] = {{256, 256, 1}, {256, 128, 1}, {128, 128, 1}, {128, 64, 1}, {64, 64, 1}};
    constexpr TileShape Volume[] = {{64, 32, 32}, {32, 32, 32}, {32, 32, 16}, {32, 16, 16}, {16, 16, 16}};
    if (!std::has_single_bit(elementBytes) || elementBytes > 16 || !std::has_single_bit(samples) || samples > 16) {
        return std::nullopt;
    }
    const TileShape single = (volume ? Volume : Flat)[std::countr_zero(elementBytes)];
    const int halvings = std::countr_zero(samples);
    return TileShape{single.width >> (halvings + 1) / 2, single.height >> halvings / 2, single.depth};
}

struct ElementPosition {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t slice = 0; ///< Of an array or of a volume.
    uint32_t mip = 0;
    uint32_t sample = 0;
};

/// Where the elements of a surface lie. The layout library and the GPU both go by it, and every member can be read
/// from a surface state.
///
/// The mips of a slice share one pitch and are stacked from level 0 down, each taking whole groups of `rowAlignment`
/// rows. A surface without tiles is stored row after row, whatever its tile mode, each sample as a slice of its own.
/// A reserved texture is stored tile by tile in row order; a tile holds its samples or depth slices one after another,
/// each row after row, and each mip starts a row of tiles. A reserved volume may keep its smallest mips, from
/// `mipTail` on, in the one tile where `mipTail` starts, one behind another in depth.
struct SurfaceLayout {
    static constexpr uint32_t NoMipTail = 16;

    uint32_t elementBytes = 1;
    uint32_t height = 1; ///< Of level 0, in elements.
    uint32_t depth = 1;  ///< Of level 0 of a volume.
    uint32_t samples = 1;
    uint32_t pitch = 0;
    uint32_t qPitch = 0; ///< Rows from one slice to the next.
    uint32_t rowAlignment = 4;
    uint32_t mipTail = NoMipTail;
    std::optional<TileShape> tile;

    constexpr uint32_t MipRows(uint32_t mip) const
    {
        const uint32_t alignment = tile ? tile->height : rowAlignment;
        const auto rows = static_cast<uint32_t>((height + (uint64_t{1} << mip) - 1) >> mip);
        return (rows + alignment - 1) / alignment * alignment;
    }

    constexpr bool InMipTail(uint32_t mip) const { return tile && mip >= mipTail; }

    /// The slice of the tail tile at which a mip of the tail starts.
    constexpr uint32_t TailSlice(uint32_t mip) const
    {
        uint32_t slice = 0;
        for (uint32_t level = mipTail; level < mip; ++level) {
            slice += std::max(depth >> level, 1u);
        }
        return slice;
    }

    constexpr uint32_t FirstRow(uint32_t mip) const
    {
        uint32_t row = 0;
        for (uint32_t level = 0; level < mip; ++level) {
            row += MipRows(level);
        }
        return row;
    }

    /// The distance of an element from the start of the surface.
    constexpr uint64_t Offset(const ElementPosition& at) const
    {
        if (InMipTail(at.mip)) {
            return Offset({at.x, FirstRow(mipTail) + at.y, TailSlice(at.mip) + at.slice, 0, at.sample});
        }
        const uint64_t row = FirstRow(at.mip) + at.y;
        if (!tile) {
            return ((uint64_t{at.slice} * samples + at.sample) * qPitch + row) * pitch + uint64_t{at.x} * elementBytes;
        }
        const uint64_t tileRow = (uint64_t{at.slice / tile->depth} * qPitch + row) / tile->height;
        const uint64_t tileIndex = tileRow * TilesPerRow() + at.x / tile->width;
        const uint64_t layer = at.slice % tile->depth + at.sample;
        const uint64_t element = (layer * tile->height + row % tile->height) * tile->width + at.x % tile->width;
        return tileIndex * TileBytes + element * elementBytes;
    }

    constexpr uint32_t TilesPerRow() const { return pitch / (tile->width * elementBytes); }

    constexpr uint64_t Size(uint32_t slices) const
    {
        const uint64_t step = tile ? tile->depth : 1;
        return (slices + step - 1) / step * step * samples * qPitch * pitch;
    }
};

} // namespace NUVRA::sim
