/*
 * Divides an area of pixels into tiles and lists them, with the finer cells inside them, in a
 * chosen walk order. TileWalkSettings::Init searches for a fine grid that fits the budget, and
 * SplitGrid then merges it into at most about maxTiles coarse tiles, or into an inner grid with a
 * ring of larger tiles round it. TileLayout::Build turns finished settings into the two lists,
 * where each cell carries the id of its tile and the ring comes last. TileLayoutCache builds a
 * layout on the first request for a size and split factor and returns the stored one afterwards.
 */
#include "blit/tile_walk.h"

#include "base/align.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

namespace NUVRA {
namespace {

/// The grid search works in blocks of this many pixels on each side.
constexpr uint32_t BlockSide = 16;

struct Cell {
    uint32_t col;
    uint32_t row;
};

// Moves bit n of the low 16 bits to bit 2n, leaving the odd bits free for a second coordinate: 5
// (binary 101) becomes 17 (binary 10001). Higher bits are dropped, so indices are distinct only
// for coordinates below 65536.
uint32_t Spread(uint32_t value)
{
    value &= 0xFFFF;
    value = (value | (value << 8)) & 0x00FF00FF;
    value = (value | (value << 4)) & 0x0F0F0F0F;
    value = (value | (value << 2)) & 0x33333333;
    return (value | (value << 1)) & 0x55555555;
}

uint32_t MortonIndex(uint32_t col, uint32_t row)
{
    // Columns take the even bits and rows the odd ones: cell (3, 1) gives 5 | 2 = 7.
    return Spread(col) | (Spread(row) << 1);
}

/// Two bits for each of `levels` levels, from the top one down; the state table turns each quadrant.
uint32_t HilbertIndex(uint32_t col, uint32_t row, uint32_t levels)
{
    // The state packs four 2-bit entries, one for each digit made of a row bit and a column bit.
    // With one level, the cells (0, 0), (1, 0), (1, 1) and (0, 1) get the indices 0, 1, 2 and 3.
    uint32_t state = 0xB4;
    uint32_t index = 0;
    for (uint32_t level = levels; level-- > 0;) {
        const uint32_t digit = (((row >> level) & 1) << 1) | ((col >> level) & 1);
        const uint32_t quadrant = (state >> (2 * digit)) & 3;
        index = 4 * index + quadrant;
        // Each XOR swaps two entries that differ by 2, so the table stays a permutation of 0 to 3
        // and no two cells share an index. The first and last quadrants turn the curve so that its
        // ends meet those of the neighbours; the middle two keep the state.
        if (quadrant == 0) {
            state ^= 0x28;
        } else if (quadrant == 3) {
            state ^= 0x82;
        }
    }
    return index;
}

/// The cells of a `cols` × `rows` grid in walk order 0 to 3.
std::vector<Cell> Walk(uint32_t order, uint32_t cols, uint32_t rows)
{
    std::vector<Cell> cells;
    cells.reserve(size_t{cols} * rows);
    // Order 1 goes down each column in turn. Order 0 goes along the rows, and the same list is the
    // input to the sort for orders 2 and 3.
    if (order == 1) {
        for (uint32_t col = 0; col < cols; ++col) {
            for (uint32_t row = 0; row < rows; ++row) {
                cells.push_back({col, row});
            }
        }
        return cells;
    }
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < cols; ++col) {
            cells.push_back({col, row});
        }
    }
    // The Hilbert curve needs a square with a power of two on each side that covers the longer
    // axis: 5 columns give bit_width(4) = 3 levels, a square of 8 × 8. Cells outside the grid are
    // never made, so the sort just closes the gaps.
    if (order >= 2) {
        // Both indices are distinct for distinct cells, so sorting by them is the same as placing each cell at its
        // index and reading the slots in order.
        const uint32_t levels = std::bit_width(std::max(cols, rows) - 1);
        const auto index = [&](const Cell& cell) {
            return order == 2 ? MortonIndex(cell.col, cell.row) : HilbertIndex(cell.col, cell.row, levels);
        };
        std::sort(cells.begin(), cells.end(), [&](const Cell& a, const Cell& b) { return index(a) < index(b); });
    }
    return cells;
}

struct Candidate {
    uint32_t cols = 0;
    uint32_t rows = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;

    uint32_t Total() const { return cols * rows; }

    /// Whether tw / (tw + th) is strictly closer to 0.5 than for `other`, compared exactly: |tw − th| / (tw + th).
    bool SquarerThan(const Candidate& other) const
    {
        const auto skew = [](const Candidate& c) {
            return uint64_t(c.tileWidth > c.tileHeight ? c.tileWidth - c.tileHeight : c.tileHeight - c.tileWidth);
        };
        // Multiplying crosswise avoids a division and its rounding. A 4 × 3 tile is squarer than a
        // 6 × 4 one, since 1 * 10 < 2 * 7.
        return skew(*this) * (uint64_t{other.tileWidth} + other.tileHeight) <
               skew(other) * (uint64_t{tileWidth} + tileHeight);
    }
};

/// The grid of `blocksWide` × `blocksHigh` blocks whose tiles hold about a `splitFactor`th of the budget each.
Candidate SearchGrid(uint32_t blocksWide, uint32_t blocksHigh, uint32_t budget, uint32_t splitFactor)
{
    // A tile's share is budget / splitFactor blocks, and `side` is the short side of a 2:1 tile of
    // that area, so the column counts tried run from tiles 2 * side wide to tiles `side` wide.
    // With a budget of 3200 and a factor of 100 the share is 32 and `side` is 4; 40 blocks across
    // then try 5 to 10 columns. Both block counts and the factor have to be above 0.
    const float side = std::sqrt(0.5f * float(budget) / float(splitFactor));
    const auto first = uint32_t(std::ceil(float(blocksWide) / (2.0f * side)));
    // Past one column per block every candidate has the rows of that one and more columns, so none can win.
    const uint32_t last = std::max(first, std::min(uint32_t(std::floor(float(blocksWide) / side)), blocksWide));

    Candidate best;
    for (uint32_t cols = first; cols <= last; ++cols) {
        Candidate candidate{.cols = cols, .tileWidth = DivideRoundingUp(blocksWide, cols)};
        const uint64_t share = uint64_t{candidate.tileWidth} * splitFactor;
        // At least one row of blocks, even where the width alone exceeds the share; a 0 here would
        // be divided by in the next step.
        const uint64_t perColumn = share > budget ? 1 : budget / share;
        candidate.rows = uint32_t(std::ceil(float(blocksHigh) / float(perColumn)));
        candidate.tileHeight = DivideRoundingUp(blocksHigh, candidate.rows);
        // The fewest tiles win, then the squarest, and a full tie keeps the earlier candidate with
        // fewer columns. For 40 × 20 blocks with a share of 32, 5 columns of 8 blocks allow 4 rows
        // of blocks each, so 5 × 5 = 25 tiles beat the 28 that 7 columns need.
        if (best.cols == 0 || candidate.Total() < best.Total() ||
            (candidate.Total() == best.Total() && candidate.SquarerThan(best))) {
            best = candidate;
        }
    }
    return best;
}

uint32_t MinimumSplitFactor(uint32_t targetMode, uint32_t splitFactor)
{
    // Modes 1, 2 and 3 let the factor fall towards 90, 75 and 50 percent of its value, rounded up:
    // 100 gives 90, 75 and 50. Other modes have a floor of 0.
    switch (targetMode) {
    case 1: return (9 * splitFactor + 9) / 10;
    case 2: return (3 * splitFactor + 3) >> 2;
    case 3: return (splitFactor + 1) >> 1;
    default: return 0;
    }
}

void HalveGrid(TileWalkSettings& settings)
{
    TileGrid& coarse = settings.coarse;
    // Columns and rows take turns, columns first. Rounding up keeps an odd count covered, with the
    // last tile reaching past the grid. With maxTiles = 8, a 5 × 5 grid of 128 × 64 pixel tiles
    // goes to 3 × 5, 3 × 3 and 2 × 3, whose tiles are 512 × 128.
    for (bool columns = true; coarse.count > settings.maxTiles; columns = !columns) {
        if (columns) {
            coarse.cols = (coarse.cols + 1) / 2;
            coarse.tileWidth *= 2;
        } else {
            coarse.rows = (coarse.rows + 1) / 2;
            coarse.tileHeight *= 2;
        }
        coarse.count = coarse.cols * coarse.rows;
    }
}

/// An axis that is down to one tile is left alone, and the other one shrinks on.
void ShrinkGrid(TileWalkSettings& settings)
{
    TileGrid& coarse = settings.coarse;
    const TileGrid& fine = settings.fine;
    for (bool columns = true; coarse.count > settings.maxTiles; columns = !columns) {
        if (columns && coarse.cols > 1) {
            coarse.cols -= 1;
            // The size is worked out anew from the full fine grid, so rounding does not build up
            // over the steps. With maxTiles = 8, 5 × 5 tiles of 128 × 64 end at 2 × 3 tiles of 320
            // × 107.
            coarse.tileWidth = DivideRoundingUp(fine.tileWidth * fine.cols, coarse.cols);
        } else if (!columns && coarse.rows > 1) {
            coarse.rows -= 1;
            coarse.tileHeight = DivideRoundingUp(fine.tileHeight * fine.rows, coarse.rows);
        }
        coarse.count = coarse.cols * coarse.rows;
    }
}

/// Insets stop while three columns and rows are left, so that the inner grid keeps at least one of each.
void RingGrid(TileWalkSettings& settings)
{
    // Each step peels one layer of tiles off the inner grid, and the ring covers that border with
    // tiles as large as the border is thick. With maxTiles = 10, 5 × 5 tiles of 128 × 64 first
    // give 9 inner and 16 ring tiles, still 25, then 1 inner tile and a 3 × 3 ring of 8 tiles of
    // 256 × 128, which is 9.
    TileGrid inner = settings.coarse;
    const TileGrid& fine = settings.fine;
    if (inner.count <= settings.maxTiles) {
        return;
    }
    TileGrid ring;
    while (inner.cols >= 3 && inner.rows >= 3) {
        inner.offsetX += inner.tileWidth;
        inner.offsetY += inner.tileHeight;
        inner.cols -= 2;
        inner.rows -= 2;
        inner.count = inner.cols * inner.rows;
        ring.cols = DivideRoundingUp(fine.tileWidth * fine.cols, inner.offsetX);
        ring.rows = DivideRoundingUp(fine.tileHeight * fine.rows, inner.offsetY);
        // The outline of a grid, with the four corners counted once: 3 × 3 gives 2 * 6 - 4 = 8.
        ring.count = 2 * (ring.cols + ring.rows) - 4;
        ring.tileWidth = inner.offsetX;
        ring.tileHeight = inner.offsetY;
        if (inner.count + ring.count <= settings.maxTiles) {
            break;
        }
    }
    settings.coarse = inner;
    settings.ring = ring;
    // No ring was made because the grid has fewer than three columns or rows; the coarse grid then
    // still equals the fine one.
    if (ring.count == 0) {
        return;
    }
    // The inner tiles are not divided further, so coarse and fine are the same grid and
    // AppendCells passes each tile through as one cell.
    settings.fine = inner;
    settings.ringFineColsPerTile = DivideRoundingUp(ring.tileWidth, inner.tileWidth);
    settings.ringFineRowsPerTile = DivideRoundingUp(ring.tileHeight, inner.tileHeight);
    // `count` is not cols * rows, as the ring has no middle: 8 tiles of 2 × 2 cells make 32 cells,
    // while the full 6 × 6 grid would have 36.
    settings.ringFine = {.count = ring.count * settings.ringFineColsPerTile * settings.ringFineRowsPerTile,
                         .cols = ring.cols * settings.ringFineColsPerTile,
                         .rows = ring.rows * settings.ringFineRowsPerTile,
                         .tileWidth = DivideRoundingUp(ring.tileWidth, settings.ringFineColsPerTile),
                         .tileHeight = DivideRoundingUp(ring.tileHeight, settings.ringFineRowsPerTile)};
}

void SplitGrid(TileWalkSettings& settings)
{
    // Each mode starts from the fine grid and merges from there; a mode other than 1 to 3 leaves
    // the two equal.
    settings.coarse = settings.fine;
    const uint32_t count = settings.coarse.count;
    if (settings.splitMode == 3) {
        RingGrid(settings);
        return;
    }
    if (settings.splitMode == 1) {
        HalveGrid(settings);
    } else if (settings.splitMode == 2) {
        ShrinkGrid(settings);
    }
    // Nothing was merged, so each tile is its own single cell and the fine grid needs no fitting.
    if (settings.coarse.count == count) {
        return;
    }
    TileGrid& fine = settings.fine;
    const TileGrid& coarse = settings.coarse;
    settings.fineColsPerTile = DivideRoundingUp(coarse.tileWidth, fine.tileWidth);
    settings.fineRowsPerTile = DivideRoundingUp(coarse.tileHeight, fine.tileHeight);
    // Halving leaves coarse sizes that are exact multiples of the fine ones, but shrinking does
    // not, so the cells are resized to fit. Tiles of 320 × 107 over cells of 128 × 64 take 3 × 2
    // cells of 107 × 54, and the fine grid becomes 6 × 6.
    if (settings.splitMode == 2) {
        fine.tileWidth = DivideRoundingUp(coarse.tileWidth, settings.fineColsPerTile);
        fine.tileHeight = DivideRoundingUp(coarse.tileHeight, settings.fineRowsPerTile);
        fine.cols = settings.fineColsPerTile * coarse.cols;
        fine.rows = settings.fineRowsPerTile * coarse.rows;
        fine.count = fine.cols * fine.rows;
    }
}

/// Appends the fine cells of `tile`, a tile of `grid`, in walk order.
void AppendCells(std::vector<TileRecord>& cells, const TileRecord& tile, const TileGrid& grid, const TileGrid& fine,
                 uint32_t colsPerTile, uint32_t rowsPerTile, uint32_t walkOrder, const TileWalkSettings& settings)
{
    // With equal grids the tile is the cell, and it is passed on unclipped, even if it starts
    // beyond the area.
    if (grid.cols == fine.cols && grid.rows == fine.rows && grid.tileWidth == fine.tileWidth &&
        grid.tileHeight == fine.tileHeight) {
        cells.push_back(tile);
        return;
    }
    const uint64_t endX = std::min<uint64_t>(uint64_t{tile.x0} + grid.tileWidth, settings.width);
    const uint64_t endY = std::min<uint64_t>(uint64_t{tile.y0} + grid.tileHeight, settings.height);
    for (const Cell& cell : Walk(walkOrder, colsPerTile, rowsPerTile)) {
        const uint64_t x0 = uint64_t{tile.x0} + fine.offsetX + uint64_t{cell.col} * fine.tileWidth;
        const uint64_t y0 = uint64_t{tile.y0} + fine.offsetY + uint64_t{cell.row} * fine.tileHeight;
        const uint64_t x1 = std::min(x0 + fine.tileWidth, endX);
        const uint64_t y1 = std::min(y0 + fine.tileHeight, endY);
        // Cells that start at or past the end of the tile or the area are dropped. In an area 640
        // wide, the tile at 512 with four columns of 128 keeps one. The stored corners are
        // inclusive, hence the - 1.
        if (x0 < x1 && y0 < y1) {
            cells.push_back({uint32_t(x0), uint32_t(y0), uint32_t(x1 - 1), uint32_t(y1 - 1), tile.id});
        }
    }
}

/// The outer tiles of the ring grid, walked round from a corner.
std::vector<Cell> RingWalk(const TileGrid& ring, uint32_t reorderMode)
{
    std::vector<Cell> cells;
    if (ring.count == 0 || reorderMode > 2) {
        return cells;
    }
    // Every side leaves its last corner to the next side, so each corner comes once and a 3 × 3
    // ring gives 2 + 2 + 2 + 2 = 8 cells. RingGrid leaves at least one inner tile, so a ring has
    // three or more columns and rows.
    const uint32_t right = ring.cols - 1;
    const uint32_t bottom = ring.rows - 1;
    // Mode 2 starts at column 0, row 0 and goes along row 0 first. Modes 0 and 1 start at the
    // opposite corner and go round the other way.
    if (reorderMode == 2) {
        for (uint32_t col = 0; col < right; ++col) {
            cells.push_back({col, 0});
        }
        for (uint32_t row = 0; row < bottom; ++row) {
            cells.push_back({right, row});
        }
        for (uint32_t col = right; col > 0; --col) {
            cells.push_back({col, bottom});
        }
        for (uint32_t row = bottom; row > 0; --row) {
            cells.push_back({0, row});
        }
        return cells;
    }
    for (uint32_t row = bottom; row > 0; --row) {
        cells.push_back({right, row});
    }
    for (uint32_t col = right; col > 0; --col) {
        cells.push_back({col, 0});
    }
    for (uint32_t row = 0; row < bottom; ++row) {
        cells.push_back({0, row});
    }
    for (uint32_t col = 0; col < right; ++col) {
        cells.push_back({col, bottom});
    }
    return cells;
}

/// The coarse tiles in walk order, turned so that the walk starts where the reorder mode says, and numbered in that
/// order. Room is left for the ring's tiles.
std::vector<TileRecord> OrderedCoarseTiles(const TileWalkSettings& settings, uint32_t walkOrder, uint32_t reorderMode,
                                           uint32_t startTile)
{
    const TileGrid& coarse = settings.coarse;
    // The lower of the two middle tiles for an even count: 4 columns give column 1.
    const Cell centre{(coarse.cols - 1) / 2, (coarse.rows - 1) / 2};
    size_t centrePosition = 0;
    std::vector<TileRecord> tiles;
    tiles.reserve(size_t{coarse.count} + settings.ring.count);
    for (const Cell& cell : Walk(walkOrder, coarse.cols, coarse.rows)) {
        const TileRecord tile = coarse.Tile(cell.col, cell.row, settings.width, settings.height);
        // The space-filling orders leave out tiles that start beyond the area.
        if (walkOrder >= 2 && !tile.Valid()) {
            continue;
        }
        // The position counts the tiles kept so far, not the cells walked, so it stays right when
        // earlier tiles were left out.
        if (cell.col == centre.col && cell.row == centre.row) {
            centrePosition = tiles.size();
        }
        tiles.push_back(tile);
    }

    const size_t count = tiles.size();
    // A turn by the number of tiles or more is not wrapped round; it leaves the order as it is.
    const auto rotate = [&](size_t by) {
        if (by > 0 && by < count) {
            std::rotate(tiles.begin(), tiles.begin() + std::ptrdiff_t(by), tiles.end());
        }
    };
    if (reorderMode == 0) {
        rotate(startTile);
    } else if (reorderMode == 1) {
        rotate(centrePosition + startTile);
    } else if (reorderMode == 2) {
        // Reversing comes first, so `startTile` counts from the end of the walk: six tiles with a
        // start of 2 come out as 3, 2, 1, 0, 5, 4.
        std::reverse(tiles.begin(), tiles.end());
        rotate(startTile);
    }
    // Numbering has to wait until the order is final, because AppendCells copies the id into the
    // cells.
    for (size_t i = 0; i < count; ++i) {
        tiles[i].id = uint32_t(i);
    }
    return tiles;
}

} // namespace

TileRecord TileGrid::Tile(uint32_t col, uint32_t row, uint32_t width, uint32_t height) const
{
    // The far corner is inclusive and clipped to the area. A tile that starts beyond the area gets
    // a far corner before its near one: column 2 of tiles 512 wide in an area of 640 runs from
    // 1024 to 639.
    const uint32_t x0 = offsetX + col * tileWidth;
    const uint32_t y0 = offsetY + row * tileHeight;
    return {.x0 = x0,
            .y0 = y0,
            .x1 = uint32_t(std::min<uint64_t>(uint64_t{x0} + tileWidth, width) - 1),
            .y1 = uint32_t(std::min<uint64_t>(uint64_t{y0} + tileHeight, height) - 1)};
}

TileWalkSettings TileWalkSettings::Init(uint32_t unitCount, uint32_t maxTiles, uint32_t width, uint32_t height,
                                        uint32_t splitFactor, uint32_t targetMode, uint32_t splitMode)
{
    // Masking the unit count to 22 bits keeps the product within 32 bits; 200 units give a budget
    // of 3200.
    TileWalkSettings settings{.areaBudget = (unitCount & 0x3FFFFF) * 16,
                              .maxTiles = maxTiles,
                              .splitFactor = splitFactor,
                              .width = width,
                              .height = height,
                              .targetMode = targetMode,
                              .splitMode = splitMode};
    // Without a budget there is nothing to share out, so the area stays one tile.
    if (maxTiles < 2 || settings.areaBudget == 0) {
        settings.coarse = settings.fine = {1, 1, 1, width, height, 0, 0};
        return settings;
    }
    settings.minSplitFactor = MinimumSplitFactor(targetMode, splitFactor);

    const uint32_t blocksWide = DivideRoundingUp(width, BlockSide);
    const uint32_t blocksHigh = DivideRoundingUp(height, BlockSide);
    uint32_t factor = splitFactor;
    Candidate best = SearchGrid(blocksWide, blocksHigh, settings.areaBudget, factor);
    // A lower factor gives each tile a larger share and so fewer tiles. The step is a twentieth
    // rounded up, so it is at least 1 and the loop ends. In mode 1 a factor of 100 tries 95 and
    // then stops, as 90 is already the floor; the last grid found stands, and SplitGrid deals with
    // any excess.
    while (targetMode != 0 && best.Total() > maxTiles) {
        factor -= (factor + 19) / 20;
        if (factor <= settings.minSplitFactor) {
            break;
        }
        best = SearchGrid(blocksWide, blocksHigh, settings.areaBudget, factor);
    }
    // The search counts blocks, the settings pixels: tiles of 8 × 4 blocks become 128 × 64.
    settings.fine = {best.Total(), best.cols, best.rows, BlockSide * best.tileWidth, BlockSide * best.tileHeight, 0, 0};
    SplitGrid(settings);
    return settings;
}

TileLayout TileLayout::Build(const TileWalkSettings& settings, uint32_t walkOrder, uint32_t reorderMode,
                             uint32_t startOffset)
{
    TileLayout layout{.settings = settings,
                      .walkOrder = walkOrder,
                      .reorderMode = reorderMode,
                      .startTile = std::min(settings.coarse.count, startOffset)};
    // Orders above 3 have no walk here, so the lists get their full length but their entries keep
    // default values.
    if (walkOrder > 3) {
        layout.tiles.resize(size_t{settings.coarse.count} + settings.ring.count);
        layout.subTiles.resize(size_t{settings.fine.count} + settings.ringFine.count);
        return layout;
    }

    layout.tiles = OrderedCoarseTiles(settings, walkOrder, reorderMode, layout.startTile);
    std::vector<TileRecord>& tiles = layout.tiles;
    // Taken before the ring is appended; it separates the tiles that are divided by the fine grid
    // from those divided by the ring's.
    const size_t count = tiles.size();

    std::vector<TileRecord>& cells = layout.subTiles;
    cells.reserve(size_t{settings.fine.count} + settings.ringFine.count);
    for (size_t i = 0; i < count; ++i) {
        AppendCells(cells, tiles[i], settings.coarse, settings.fine, settings.fineColsPerTile, settings.fineRowsPerTile,
                    walkOrder, settings);
    }
    for (const Cell& cell : RingWalk(settings.ring, reorderMode)) {
        TileRecord tile = settings.ring.Tile(cell.col, cell.row, settings.width, settings.height);
        // Ring ids carry on after the inner tiles, so an id remains the tile's position in the
        // list: one inner tile is 0 and eight ring tiles are 1 to 8.
        tile.id = uint32_t(tiles.size());
        tiles.push_back(tile);
    }
    for (size_t i = count; i < tiles.size(); ++i) {
        AppendCells(cells, tiles[i], settings.ring, settings.ringFine, settings.ringFineColsPerTile,
                    settings.ringFineRowsPerTile, walkOrder, settings);
    }
    return layout;
}

// These parameters stay the same for all layouts of a cache, which is why the key in Get leaves
// them out.
TileLayoutCache::TileLayoutCache(uint32_t unitCount, uint32_t maxTiles, uint32_t targetMode, uint32_t splitMode,
                                 uint32_t walkOrder, uint32_t reorderMode, uint32_t startOffset)
    : parameters{unitCount, maxTiles, targetMode, splitMode, walkOrder, reorderMode, startOffset}
{}

const TileLayout& TileLayoutCache::Get(uint32_t width, uint32_t height, uint32_t splitFactor)
{
    // The factor fills the low 32 bits, the width bits 32 to 47 and the height the top 16. Both
    // measures have to be below 65536, or different sizes could share a key.
    const uint64_t key = splitFactor | (uint64_t{width} << 32) | (uint64_t{height} << 48);
    auto found = layouts.find(key);
    if (found == layouts.end()) {
        const Parameters& p = parameters;
        const TileWalkSettings settings =
            TileWalkSettings::Init(p.unitCount, p.maxTiles, width, height, splitFactor, p.targetMode, p.splitMode);
        found = layouts.emplace(key, TileLayout::Build(settings, p.walkOrder, p.reorderMode, p.startOffset)).first;
    }
    return found->second;
}

} // namespace NUVRA
