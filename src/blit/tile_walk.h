#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

// Splits a pixel area into coarse tiles of a size that follows an area budget, each split further into fine cells,
// and lists both in a chosen walk order. Nothing here knows of devices or lists.

namespace NUVRA {

/// Inclusive pixel bounds. A record with `x1` < `x0` or `y1` < `y0` covers nothing.
struct TileRecord {
    uint32_t x0 = 0xFFFFFFFF;
    uint32_t y0 = 0xFFFFFFFF;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t id = 0xFFFFFFFF;

    bool Valid() const { return x1 >= x0 && y1 >= y0; }
    bool operator==(const TileRecord&) const = default;
};

/// Equal tiles in rows and columns from an offset; the last ones are clipped to the area.
struct TileGrid {
    uint32_t count = 0;
    uint32_t cols = 0;
    uint32_t rows = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;

    /// Tile (`col`, `row`) within an area of `width` × `height` pixels.
    TileRecord Tile(uint32_t col, uint32_t row, uint32_t width, uint32_t height) const;
    bool operator==(const TileGrid&) const = default;
};

struct TileWalkSettings {
    uint32_t areaBudget = 0;
    uint32_t maxTiles = 0;
    uint32_t splitFactor = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    TileGrid coarse;
    TileGrid fine;
    uint32_t fineColsPerTile = 1;
    uint32_t fineRowsPerTile = 1;
    /// The border ring of split mode 3, as a grid of which only the outer tiles count.
    TileGrid ring;
    TileGrid ringFine;
    uint32_t ringFineColsPerTile = 1;
    uint32_t ringFineRowsPerTile = 1;
    /// 0 keeps the split factor; 1, 2 and 3 let it shrink to 90, 75 and 50 %; anything else as far as it takes.
    uint32_t targetMode = 0;
    uint32_t minSplitFactor = 0;
    /// 1 halves the coarse grid, 2 takes one column or row away at a time, 3 puts a ring around it.
    uint32_t splitMode = 0;

    static TileWalkSettings Init(uint32_t unitCount, uint32_t maxTiles, uint32_t width, uint32_t height,
                                 uint32_t splitFactor, uint32_t targetMode, uint32_t splitMode);
};

struct TileLayout {
    TileWalkSettings settings;
    /// The coarse tiles, then the ring tiles.
    std::vector<TileRecord> tiles;
    /// The fine cells of each tile, in the order of `tiles`; each carries its tile's id.
    std::vector<TileRecord> subTiles;
    /// 0 rows, 1 columns, 2 Morton, 3 Hilbert; anything else lists nothing but empty records.
    uint32_t walkOrder = 0;
    /// 0 starts at `startTile`, 1 that far after the centre tile, 2 walks backwards from it.
    uint32_t reorderMode = 0;
    uint32_t startTile = 0;

    static TileLayout Build(const TileWalkSettings& settings, uint32_t walkOrder, uint32_t reorderMode,
                            uint32_t startOffset);
};

/// Layouts by area and split factor, each built on its first request.
class TileLayoutCache {
public:
    TileLayoutCache(uint32_t unitCount, uint32_t maxTiles, uint32_t targetMode, uint32_t splitMode, uint32_t walkOrder,
                    uint32_t reorderMode, uint32_t startOffset);

    /// `width` is below 65536; `width`, `height` and `splitFactor` are at least 1.
    const TileLayout& Get(uint32_t width, uint32_t height, uint32_t splitFactor);

private:
    struct Parameters {
        uint32_t unitCount;
        uint32_t maxTiles;
        uint32_t targetMode;
        uint32_t splitMode;
        uint32_t walkOrder;
        uint32_t reorderMode;
        uint32_t startOffset;
    };

    std::unordered_map<uint64_t, TileLayout> layouts;
    Parameters parameters;
};

} // namespace NUVRA
