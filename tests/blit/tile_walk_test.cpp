/*
 * Checks how an area is cut into tiles and in which order they are visited. TileWalkSettings::Init
 * turns a budget, a tile limit and an area into a coarse and a fine grid, plus a ring in one mode.
 * TileLayout::Build then walks those grids and lists tile records along with the smaller records
 * that make up the tiles. TileLayoutCache puts both steps behind one lookup by area size and split
 * factor. Expected values are exact, so a change in rounding, tie-breaking or order shows up here.
 */
#include "blit/tile_walk.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

using Records = std::vector<TileRecord>;

// Bounds are inclusive pixel positions: a 64-pixel tile at 0 ends at 63, and one clipped to a
// 100-pixel area ends at 99.
TileRecord Rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t id)
{
    return {.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .id = id};
}

/// The top-left corners of the records, in order.
std::vector<std::pair<uint32_t, uint32_t>> Corners(const Records& records)
{
    std::vector<std::pair<uint32_t, uint32_t>> corners;
    for (const TileRecord& record : records) {
        corners.emplace_back(record.x0, record.y0);
    }
    return corners;
}

/// Coarse and fine tiles of `side` pixels that are the same grid.
TileWalkSettings Grid(uint32_t cols, uint32_t rows, uint32_t side)
{
    TileWalkSettings settings{.width = cols * side, .height = rows * side};
    // Fields run as count, columns, rows, tile width, tile height, then the x and y offset of the
    // grid within the area. The area is an exact multiple of the tile side, so no record is
    // clipped unless a test changes the settings afterwards.
    settings.coarse = settings.fine = {cols * rows, cols, rows, side, side, 0, 0};
    return settings;
}

TEST(TileWalkTest, SharesTheBudgetOutAsSquareTilesClippedToTheArea)
{
    const TileWalkSettings settings = TileWalkSettings::Init(8, 4, 100, 100, 8, 0, 1);
    // Each unit adds 16 to the budget: 8 · 16 = 128.
    EXPECT_EQ(settings.areaBudget, 128u);
    // Two 64-pixel tiles span 128 pixels and overshoot the 100-pixel area, so the grid keeps the
    // full tile size and only the records are clipped, leaving 36 pixels for the last row and
    // column.
    EXPECT_EQ(settings.fine, (TileGrid{4, 2, 2, 64, 64, 0, 0}));
    // Four tiles already meet the limit of 4, so nothing is merged and both grids agree.
    EXPECT_EQ(settings.coarse, settings.fine);

    const TileLayout rows = TileLayout::Build(settings, 0, 0, 0);
    const Records expected{Rect(0, 0, 63, 63, 0), Rect(64, 0, 99, 63, 1), Rect(0, 64, 63, 99, 2),
                           Rect(64, 64, 99, 99, 3)};
    EXPECT_EQ(rows.tiles, expected);
    EXPECT_EQ(rows.subTiles, expected);

    // Walk order 3 is the Hilbert curve. On 2 × 2 tiles it goes right, down, then left, which
    // swaps the last two tiles of row order.
    const TileLayout hilbert = TileLayout::Build(settings, 3, 0, 0);
    EXPECT_EQ(Corners(hilbert.tiles), (Corners({expected[0], expected[1], expected[3], expected[2]})));
}

TEST(TileWalkTest, KeepsTheAreaWholeWithoutRoomForTwoTilesOrWithoutABudget)
{
    // A unit count of 0x400000 is masked to no budget at all.
    for (const auto& [unitCount, maxTiles] : {std::pair{8u, 0u}, {8u, 1u}, {0u, 4u}, {0x400000u, 4u}}) {
        SCOPED_TRACE(testing::Message() << unitCount << " " << maxTiles);
        const TileWalkSettings settings = TileWalkSettings::Init(unitCount, maxTiles, 100, 60, 8, 4, 1);
        // The single tile takes the exact size of the area, with no rounding to whole blocks.
        EXPECT_EQ(settings.coarse, (TileGrid{1, 1, 1, 100, 60, 0, 0}));
        EXPECT_EQ(settings.fine, settings.coarse);
        const TileLayout layout = TileLayout::Build(settings, 3, 0, 0);
        EXPECT_EQ(layout.tiles, Records{Rect(0, 0, 99, 59, 0)});
        EXPECT_EQ(layout.subTiles, layout.tiles);
    }
}

TEST(TileWalkTest, ReducesTheSplitFactorAsFarAsTheTargetModeAllows)
{
    // 16 × 16 blocks with a budget of 64: split factors 4 and 3 give 4 × 4 tiles, 2 gives 2 × 4 (a tie with 4 × 2
    // that the first candidate keeps), and 1 gives 2 × 2.
    // Split factor 11 gives 8 × 8 tiles and 10 gives 6 × 8; mode 1 reduces 11 only while it stays above
    // (9 · 11 + 9) / 10 = 10, so not at all.
    struct Case {
        uint32_t targetMode;
        uint32_t maxTiles;
        TileGrid fine;
        uint32_t splitFactor = 4;
    };
    // Modes 0 and 3 keep the given factor even though 16 tiles exceed the limit of 4. Mode 4
    // lowers it until the count fits: to 1 for a limit of 4, to 2 for a limit of 8, and from 11 to
    // 10 for a limit of 50, where 48 tiles fit.
    for (const Case& c : {Case{0, 4, {16, 4, 4, 64, 64, 0, 0}}, Case{3, 4, {16, 4, 4, 64, 64, 0, 0}},
                          Case{4, 4, {4, 2, 2, 128, 128, 0, 0}}, Case{4, 8, {8, 2, 4, 128, 64, 0, 0}},
                          Case{1, 50, {64, 8, 8, 32, 32, 0, 0}, 11}, Case{4, 50, {48, 6, 8, 48, 32, 0, 0}, 11}}) {
        SCOPED_TRACE(testing::Message() << c.targetMode << " " << c.maxTiles << " " << c.splitFactor);
        const TileWalkSettings settings =
            TileWalkSettings::Init(4, c.maxTiles, 256, 256, c.splitFactor, c.targetMode, 0);
        EXPECT_EQ(settings.fine, c.fine);
        // The last argument of Init, 0 here, turns merging off, so the coarse grid equals the fine
        // one even when it holds more tiles than the limit.
        EXPECT_EQ(settings.coarse, c.fine);
    }
}

TEST(TileWalkTest, SpaceFillingOrdersVisitTheGridAsTheirCurvesDo)
{
    using Order = std::vector<std::pair<uint32_t, uint32_t>>;
    // Morton order with the column in the lowest bit. The curve runs over a 4 × 2 square pair, and
    // positions 5 and 7, which fall in the absent fourth column, are skipped without leaving gaps.
    EXPECT_EQ(Corners(TileLayout::Build(Grid(3, 2, 16), 2, 0, 0).tiles),
              (Order{{0, 0}, {16, 0}, {0, 16}, {16, 16}, {32, 0}, {32, 16}}));
    // On a grid too large to be sorted in one stable pass, each cell must still have its own slot: position i holds
    // the cell whose column is the even bits of i and whose row is the odd bits.
    Order morton;
    // For example, i = 13 is binary 01101: bits 0 and 2 give column 3, bits 1 and 3 give row 2.
    // Tiles of one pixel make a corner equal to its cell.
    for (uint32_t i = 0; i < 32; ++i) {
        morton.emplace_back((i & 1) | ((i >> 1) & 2) | ((i >> 2) & 4), ((i >> 1) & 1) | ((i >> 2) & 2));
    }
    EXPECT_EQ(Corners(TileLayout::Build(Grid(8, 4, 1), 2, 0, 0).tiles), morton);
    EXPECT_EQ(Corners(TileLayout::Build(Grid(3, 2, 16), 1, 0, 0).tiles),
              (Order{{0, 0}, {0, 16}, {16, 0}, {16, 16}, {32, 0}, {32, 16}}));
    // With two levels the Hilbert curve sets off downwards, while on a 2 × 2 grid it sets off to
    // the right, so a small grid's order is not simply the start of a larger one's.
    EXPECT_EQ(Corners(TileLayout::Build(Grid(4, 4, 1), 3, 0, 0).tiles), (Order{{0, 0},
                                                                               {0, 1},
                                                                               {1, 1},
                                                                               {1, 0},
                                                                               {2, 0},
                                                                               {3, 0},
                                                                               {3, 1},
                                                                               {2, 1},
                                                                               {2, 2},
                                                                               {3, 2},
                                                                               {3, 3},
                                                                               {2, 3},
                                                                               {1, 3},
                                                                               {1, 2},
                                                                               {0, 2},
                                                                               {0, 3}}));
}

TEST(TileWalkTest, OnlyRowAndColumnOrdersKeepTilesThatStartBeyondTheArea)
{
    TileWalkSettings settings = Grid(3, 1, 16);
    // Only the area shrinks; the grid keeps three columns, so the third tile starts at 32, past
    // the last pixel at 29.
    settings.width = 30;
    // Row order keeps that tile as an inverted record, x0 = 32 and x1 = 29, because clipping moves
    // only the far edge.
    EXPECT_EQ(TileLayout::Build(settings, 0, 0, 0).tiles,
              (Records{Rect(0, 0, 15, 15, 0), Rect(16, 0, 29, 15, 1), Rect(32, 0, 29, 15, 2)}));
    // Morton order drops the tile, so the list holds two records and a start offset is measured
    // against two, not three.
    EXPECT_EQ(TileLayout::Build(settings, 2, 0, 0).tiles, (Records{Rect(0, 0, 15, 15, 0), Rect(16, 0, 29, 15, 1)}));
    // A start past the tiles that are left does not rotate.
    EXPECT_EQ(TileLayout::Build(settings, 2, 2, 3).tiles, (Records{Rect(16, 0, 29, 15, 0), Rect(0, 0, 15, 15, 1)}));
}

TEST(TileWalkTest, ReorderModesRotateFromTheStartOrTheCentreAndRenumber)
{
    // Row order over 3 × 3 tiles of 1 pixel; the centre is the fifth tile.
    using Order = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        uint32_t reorderMode;
        uint32_t startOffset;
        Order order;
    };
    // Mode 0 rotates the list to the start offset, and mode 1 adds the offset to the centre: 4 + 1
    // = 5 puts tile (2, 1) first. Mode 2 reverses before it rotates; with offset 3 that gives (2,
    // 1), whereas rotating first would give (2, 0). Mode 7 is unknown and leaves the order alone.
    for (const Case& c : {
             Case{0, 2, {{2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 0}, {1, 0}}},
             Case{0, 20, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
             Case{1, 1, {{2, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}},
             Case{2, 0, {{2, 2}, {1, 2}, {0, 2}, {2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
             Case{2, 3, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}, {2, 2}, {1, 2}, {0, 2}}},
             Case{7, 3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
         }) {
        SCOPED_TRACE(testing::Message() << c.reorderMode << " " << c.startOffset);
        const TileLayout layout = TileLayout::Build(Grid(3, 3, 1), 0, c.reorderMode, c.startOffset);
        // The start tile is the offset clamped to the tile count, so 20 becomes 9, which rotates
        // nothing. It is reported without the centre of mode 1, and also for mode 7, which ignores
        // it.
        EXPECT_EQ(layout.startTile, std::min(c.startOffset, 9u));
        EXPECT_EQ(Corners(layout.tiles), c.order);
        for (uint32_t i = 0; i < layout.tiles.size(); ++i) {
            // Ids follow the final position, not the grid cell, so they are handed out after the
            // reordering.
            EXPECT_EQ(layout.tiles[i].id, i);
            EXPECT_EQ(layout.subTiles[i], layout.tiles[i]);
        }
    }
}

TEST(TileWalkTest, HalvingMergesFineCellsIntoCoarseTilesThatCarryTheirIds)
{
    const TileWalkSettings settings = TileWalkSettings::Init(4, 4, 256, 256, 4, 0, 1);
    // Sixteen fine tiles exceed the limit of 4, so both axes are halved once and the tile side
    // doubles from 64 to 128.
    EXPECT_EQ(settings.coarse, (TileGrid{4, 2, 2, 128, 128, 0, 0}));
    EXPECT_EQ(settings.fine, (TileGrid{16, 4, 4, 64, 64, 0, 0}));
    EXPECT_EQ(settings.fineColsPerTile, 2u);
    EXPECT_EQ(settings.fineRowsPerTile, 2u);

    const TileLayout layout = TileLayout::Build(settings, 3, 0, 0);
    ASSERT_EQ(layout.tiles.size(), 4u);
    EXPECT_EQ(layout.tiles[2], Rect(128, 128, 255, 255, 2));
    ASSERT_EQ(layout.subTiles.size(), 16u);
    // Fine records are grouped by coarse tile in visiting order, four to a tile, so entries 8 to
    // 11 belong to tile 2. Inside it they follow the same Hilbert order, and they carry the tile's
    // id instead of one of their own.
    EXPECT_EQ((Records{layout.subTiles.begin() + 8, layout.subTiles.begin() + 12}),
              (Records{Rect(128, 128, 191, 191, 2), Rect(192, 128, 255, 191, 2), Rect(192, 192, 255, 255, 2),
                       Rect(128, 192, 191, 255, 2)}));
}

TEST(TileWalkTest, DecrementingRefitsTheFineCellsIntoTheCoarseTiles)
{
    const TileWalkSettings settings = TileWalkSettings::Init(4, 6, 256, 256, 4, 0, 2);
    // The 4 × 4 grid is cut down to 2 × 3 to fit 6 tiles, and the height rounds up: 256 / 3 gives
    // 86.
    EXPECT_EQ(settings.coarse, (TileGrid{6, 2, 3, 128, 86, 0, 0}));
    // Four rows do not divide among three tiles, so each tile gets two, making 6 rows of 86 / 2 =
    // 43 pixels and 24 cells instead of 16.
    EXPECT_EQ(settings.fine, (TileGrid{24, 4, 6, 64, 43, 0, 0}));

    const TileLayout layout = TileLayout::Build(settings, 0, 0, 0);
    ASSERT_EQ(layout.subTiles.size(), 24u);
    // The last tile, rows 172 to 255, ends with a cell clipped to the area.
    EXPECT_EQ((Records{layout.subTiles.end() - 4, layout.subTiles.end()}),
              (Records{Rect(128, 172, 191, 214, 5), Rect(192, 172, 255, 214, 5), Rect(128, 215, 191, 255, 5),
                       Rect(192, 215, 255, 255, 5)}));
}

TEST(TileWalkTest, DecrementingLeavesAnAxisThatIsDownToOneTile)
{
    // One column of eight tiles, 16 × 32 pixels each.
    const TileWalkSettings settings = TileWalkSettings::Init(1, 2, 16, 256, 8, 0, 2);
    // Only the rows shrink, from 8 to 2, since the single column cannot go lower. Each tile then
    // holds four of the 32-pixel cells, so the fine grid stays as it was.
    EXPECT_EQ(settings.coarse, (TileGrid{2, 1, 2, 16, 128, 0, 0}));
    EXPECT_EQ(settings.fine, (TileGrid{8, 1, 8, 16, 32, 0, 0}));
    const TileLayout layout = TileLayout::Build(settings, 0, 0, 0);
    EXPECT_EQ(layout.tiles, (Records{Rect(0, 0, 15, 127, 0), Rect(0, 128, 15, 255, 1)}));
    EXPECT_EQ(layout.subTiles.size(), 8u);
}

TEST(TileWalkTest, RingKeepsItsLastInsetThatLeavesATileInside)
{
    // 4 × 4 tiles of 64: one inset leaves 2 × 2 inside and a ring of 12, too many for 14 but as far as it can go.
    const TileWalkSettings settings = TileWalkSettings::Init(4, 14, 256, 256, 4, 0, 3);
    // The inner grid is offset by one tile on both axes. A second inset would leave 0 × 0 tiles,
    // so the search stops here although 4 + 12 = 16 is above the limit.
    EXPECT_EQ(settings.coarse, (TileGrid{4, 2, 2, 64, 64, 64, 64}));
    // The ring's count leaves out the inner tiles, 16 − 4 = 12, while its columns, rows and zero
    // offset still describe the full 4 × 4 grid.
    EXPECT_EQ(settings.ring, (TileGrid{12, 4, 4, 64, 64, 0, 0}));
    EXPECT_EQ(settings.fine, settings.coarse);
    EXPECT_EQ(settings.ringFine, (TileGrid{12, 4, 4, 64, 64, 0, 0}));

    using Order = std::vector<std::pair<uint32_t, uint32_t>>;
    const Order inner{{64, 64}, {128, 64}, {64, 128}, {128, 128}};
    const auto ringOf = [](const Order& cells) {
        Order corners;
        for (const auto& [col, row] : cells) {
            corners.emplace_back(64 * col, 64 * row);
        }
        return corners;
    };
    struct Case {
        uint32_t reorderMode;
        Order ring;
    };
    // Mode 0 walks the ring from the bottom-right corner up and round anticlockwise, and mode 2
    // from the top-left corner clockwise. Mode 3 lists no ring tiles, so only the four inner ones
    // remain.
    for (const Case& c :
         {Case{
              0,
              ringOf({{3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}})},
          Case{
              2,
              ringOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}})},
          Case{3, {}}}) {
        SCOPED_TRACE(c.reorderMode);
        const TileLayout layout = TileLayout::Build(settings, 0, c.reorderMode, 0);
        Order expected = inner;
        if (c.reorderMode == 2) {
            expected = {{128, 128}, {64, 128}, {128, 64}, {64, 64}};
        }
        // Inner tiles come before the ring, whatever the mode.
        expected.insert(expected.end(), c.ring.begin(), c.ring.end());
        EXPECT_EQ(Corners(layout.tiles), expected);
        EXPECT_EQ(layout.subTiles, layout.tiles);
        for (uint32_t i = 0; i < layout.tiles.size(); ++i) {
            // Numbering runs on across the two parts, so the first ring tile has id 4.
            EXPECT_EQ(layout.tiles[i].id, i);
        }
    }
}

TEST(TileWalkTest, UnknownWalkOrderListsOnlyEmptyRecords)
{
    const TileLayout layout = TileLayout::Build(TileWalkSettings::Init(4, 4, 256, 256, 4, 0, 1), 4, 0, 0);
    // The lists keep the sizes of their grids, 4 coarse and 16 fine, but hold default records, so
    // a reader has to test Valid() before using one.
    EXPECT_EQ(layout.tiles, Records(4));
    EXPECT_EQ(layout.subTiles, Records(16));
    EXPECT_FALSE(layout.tiles[0].Valid());
}

TEST(TileWalkTest, CacheBuildsEachLayoutOnce)
{
    TileLayoutCache cache(8, 4, 0, 1, 3, 0, 0);
    const TileLayout& first = cache.Get(100, 100, 8);
    // Comparing addresses shows that the second call returns the stored layout and not an equal
    // copy.
    EXPECT_EQ(&cache.Get(100, 100, 8), &first);
    EXPECT_EQ(first.walkOrder, 3u);
    EXPECT_EQ(first.tiles.size(), 4u);
    // The split factor is part of the lookup, so the same area with another factor gets its own
    // layout.
    const TileLayout& other = cache.Get(100, 100, 1);
    EXPECT_NE(&other, &first);
    EXPECT_EQ(other.settings.splitFactor, 1u);
    // A change of height alone must also miss, or the 100 × 100 layout would come back for a
    // smaller area.
    EXPECT_EQ(cache.Get(100, 60, 8).settings.height, 60u);
}

} // namespace
} // namespace NUVRA
