/*
 * Runs CopyTiles between textures or buffers and a linear buffer, and compares the memory
 * afterwards with copies worked out on the CPU from linear texels. A test fills its resources,
 * records and executes the copies through Run, and then reads back both the bytes that should have
 * changed and those that should not. The tests on both paths look at results that drawing and
 * compute launches must share. The others look into the executed draws, surface states and layout
 * requests of the drawn path.
 */
#include "base/bytes.h"
#include "commands/command_list.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/rla/rla.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_tiles.h>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using sim::TextureDesc;

// Each tile takes one block of this size in the buffer, whatever its format, so block n of a copy
// starts n * 65536 bytes after the copy's offset.
constexpr size_t TileBytes = 65536;
constexpr uint32_t TileTexels = 128; ///< Of a 32-bit format, either way.

// Holds an array of three slices, and helpers that work out where a tile's texels lie. TileOf
// expects 32-bit texels in slices 256 wide, like those of the array.
class CopyTilesTest : public BlitTest {
protected:
    /// The texels of tile (x, y) of a 256-wide slice, row after row.
    static Bytes TileOf(const Bytes& slice, uint32_t x, uint32_t y)
    {
        Bytes tile;
        for (uint32_t row = 0; row < TileTexels; ++row) {
            // Tile (1, 1) starts at texel row 128 and column 128, which is byte (128 * 256 + 128)
            // * 4 = 131584 of the slice.
            const size_t start = ((y * TileTexels + row) * 256 + x * TileTexels) * 4;
            // One row of the tile is 512 bytes, and the 128 rows are packed without gaps, as they
            // are in the buffer's block.
            tile.insert(tile.end(), slice.begin() + start, slice.begin() + start + TileTexels * 4);
        }
        return tile;
    }

    /// Copies a tile out into the buffer's first block, and then its second block into the tile.
    void OutAndBack(const sim::Resource& texture, const TileCoordinate& tile, const sim::Resource& buffer)
    {
        // With the box left off, the count alone gives the size of the region. The buffer needs
        // room for two blocks.
        const TileRegionSize size{.tileCount = 1};
        Run([&](sim::CommandList& list) {
            // Going out must come first: the second copy overwrites the same tile, and block 0
            // would otherwise receive the bytes of block 1 instead of the original texels.
            list.Call<ListSlot::CopyTiles>(texture.Get(), &tile, &size, buffer.Get(), uint64_t{0},
                                           static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
            list.Call<ListSlot::CopyTiles>(texture.Get(), &tile, &size, buffer.Get(), TileBytes,
                                           static_cast<uint32_t>(TileCopyFlag::LinearToTiled));
        });
    }

    // Each slice is 2 x 2 tiles of 128 x 128 texels, so a run passes into the next slice after its
    // fourth tile.
    const sim::Resource array =
        sim::Texture(device, {.format = R8G8B8A8_UNORM, .width = 256, .height = 256, .depthOrArraySize = 3});
};

using CopyTilesOnBothPathsTest = OnBothPaths<CopyTilesTest>;
VELNA_ON_BOTH_PATHS(CopyTilesOnBothPathsTest);

// Five tiles starting at the last tile of slice 0 take that one and then all four of slice 1. The
// slices are filled with bytes of their own, so a tile from the wrong slice shows.
TEST_P(CopyTilesOnBothPathsTest, RunGoesOnIntoTheNextSlice)
{
    const std::array slices{Scramble(array, {.slice = 0}), Scramble(array, {.slice = 1}),
                            Scramble(array, {.slice = 2})};
    // Five blocks for the tiles and one more on either side, which must keep these bytes.
    const Bytes background = Noise(7 * TileBytes, 5);
    const auto buffer = sim::Buffer(device, background);
    // The members are the tile's x, y and z and then the subresource, here the first slice.
    const TileCoordinate start{1, 1, 0, 0};
    const TileRegionSize size{.tileCount = 5};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(array.Get(), &start, &size, buffer.Get(), TileBytes,
                                       static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
    });
    const Bytes copied = buffer.Bytes();
    // A run goes through x first, then y, then the next slice.
    const std::array<Bytes, 5> expected{TileOf(slices[0], 1, 1), TileOf(slices[1], 0, 0), TileOf(slices[1], 1, 0),
                                        TileOf(slices[1], 0, 1), TileOf(slices[1], 1, 1)};
    for (size_t block = 0; block < expected.size(); ++block) {
        SCOPED_TRACE(block);
        // The copy was given an offset of one block, so tile 0 lies in the buffer's block 1.
        const auto start_of = copied.begin() + static_cast<ptrdiff_t>((block + 1) * TileBytes);
        EXPECT_TRUE(SameBytes(Bytes(start_of, start_of + TileBytes), expected[block]));
    }
    // The block before the offset and the one after the fifth tile are untouched.
    EXPECT_TRUE(SameBytes(Bytes(copied.begin(), copied.begin() + TileBytes),
                          Bytes(background.begin(), background.begin() + TileBytes)));
    EXPECT_TRUE(SameBytes(Bytes(copied.end() - TileBytes, copied.end()),
                          Bytes(background.end() - TileBytes, background.end())));
}

// The box of 2 x 1 tiles at (0, 1) is the lower half of slice 2, and the buffer's two blocks land
// there from left to right.
TEST_P(CopyTilesOnBothPathsTest, BoxOfTilesComesBackFromTheBuffer)
{
    // Kept from before the copy, to show later that a tile outside the box has not changed.
    const Bytes before = Scramble(array, {.slice = 2});
    const Bytes data = Noise(2 * TileBytes, 6);
    const auto buffer = sim::Buffer(device, data);
    const TileCoordinate start{0, 1, 0, 2};
    const TileRegionSize size{.tileCount = 2, .useBox = 1, .width = 2, .height = 1, .depth = 1};
    Run([&](sim::CommandList& list) {
        // With both direction flags set the tiles are written from the buffer: the checks below
        // find its data in the texture.
        list.Call<ListSlot::CopyTiles>(array.Get(), &start, &size, buffer.Get(), 0,
                                       (TileCopyFlag::LinearToTiled | TileCopyFlag::TiledToLinear).Value());
    });
    const Bytes after = array.Texels({.slice = 2});
    EXPECT_TRUE(SameBytes(TileOf(after, 0, 1), Bytes(data.begin(), data.begin() + TileBytes)));
    EXPECT_TRUE(SameBytes(TileOf(after, 1, 1), Bytes(data.begin() + TileBytes, data.end())));
    // Tile (1, 0) lies directly above the box, where a wrong row of tiles would write.
    EXPECT_TRUE(SameBytes(TileOf(after, 1, 0), TileOf(before, 1, 0)));
}

// Both formats have the same 1024 bytes in a row of a tile, so one set of offsets serves for
// either; only the bytes in a full row of the texture differ.
TEST_P(CopyTilesOnBothPathsTest, TilesOfWideTexelsGoOutAndComeBackWhole)
{
    // A tile is 64 rows of 1024 bytes: 128 texels of 8 bytes or 64 of 16.
    for (const auto& [format, texelBytes] : {std::pair{R16G16B16A16_UINT, 8u}, {R32G32B32A32_UINT, 16u}}) {
        SCOPED_TRACE(texelBytes);
        // Two tiles high in both formats, and two tiles wide for 8-byte texels or four for 16-byte
        // ones. Tile (1, 1) therefore has neighbours to its left and above it.
        const auto texture = sim::Texture(device, {.format = format, .width = 256, .height = 128});
        const Bytes texels = Scramble(texture), data = Noise(TileBytes, texelBytes);
        const auto buffer = sim::Buffer(device, Bytes(TileBytes));
        const TileCoordinate start{1, 1, 0, 0};
        const TileRegionSize size{.tileCount = 1};
        // The copy out has to run first, since it is compared with the texels that the copy in
        // then replaces.
        for (const TileCopyFlag direction : {TileCopyFlag::TiledToLinear, TileCopyFlag::LinearToTiled}) {
            if (direction == TileCopyFlag::LinearToTiled) {
                // New bytes go in before the way back. Without them the buffer would still hold
                // the tile's own texels, and a copy that did nothing would pass.
                buffer.Write(data);
            }
            Run([&](sim::CommandList& list) {
                list.Call<ListSlot::CopyTiles>(texture.Get(), &start, &size, buffer.Get(), uint64_t{0},
                                               static_cast<uint32_t>(direction));
            });
            // The work must have gone the way the parameter asks: a drawn copy launches nothing,
            // and a launched one draws nothing.
            EXPECT_EQ(Drawn() ? executed.launches.size() : executed.draws.size(), 0u);
            // Out go the texels of the tile, row by row; in come the buffer's bytes in their place.
            Bytes tile(TileBytes), expected = texels;
            for (uint32_t row = 0; row < 64; ++row) {
                // The tile starts 64 rows down and 1024 bytes in. For 8-byte texels row 0 is at 64
                // * 256 * 8 + 1024 = 132096.
                std::byte* const texel = &expected[(64 + row) * 256 * texelBytes + 1024];
                // The texels are saved into the tile before the copy below replaces them, as both
                // use the same place in the expected texture.
                std::copy_n(texel, 1024, &tile[row * 1024]);
                if (direction == TileCopyFlag::LinearToTiled) {
                    std::copy_n(&data[row * 1024], 1024, texel);
                }
            }
            // Only the side that was written is compared: the whole buffer on the way out, the
            // whole texture on the way in, so a stray write anywhere in the texture shows too.
            EXPECT_TRUE(SameBytes(direction == TileCopyFlag::TiledToLinear ? buffer.Bytes() : texture.Texels(),
                                  direction == TileCopyFlag::TiledToLinear ? tile : expected));
        }
    }
}

// Offsets here count blocks and not texels: 1024 x 512 texels are 256 x 128 blocks, which makes 2
// x 2 tiles.
TEST_P(CopyTilesOnBothPathsTest, TileOfCompressedBlocksIsItsBlocksRowAfterRow)
{
    // A tile is 512 x 256 texels: 64 rows of 128 blocks of 8 bytes.
    const auto texture = sim::Texture(device, {.format = BC1_UNORM, .width = 1024, .height = 512});
    const Bytes blocks = Scramble(texture), data = Noise(2 * TileBytes, 19);
    const auto buffer = sim::Buffer(device, data);
    OutAndBack(texture, {1, 1, 0, 0}, buffer);
    Bytes copied = data, written = blocks;
    for (uint32_t row = 0; row < 64; ++row) {
        // Block row 64 and block column 128 begin tile (1, 1), which is byte (64 * 256 + 128) * 8
        // = 132096.
        const size_t block = ((64 + row) * 256 + 128) * 8;
        // The block for the way out is filled from the original texels, and the tile from the
        // buffer's second block, just as OutAndBack does it. All else in both arrays keeps its
        // first contents.
        std::copy_n(&blocks[block], 1024, &copied[row * 1024]);
        std::copy_n(&data[TileBytes + row * 1024], 1024, &written[block]);
    }
    EXPECT_TRUE(SameBytes(buffer.Bytes(), copied));
    EXPECT_TRUE(SameBytes(texture.Texels(), written));
}

// A tile of a volume with 32-bit texels is 32 x 32 x 16, again 65536 bytes. Its slices are packed
// one after the other, each as 32 rows of 128 bytes.
TEST_P(CopyTilesOnBothPathsTest, VolumeTileFillsOneBlockSliceAfterSlice)
{
    const auto volume = sim::Texture(device, {.format = R32_UINT,
                                              .width = 64,
                                              .height = 64,
                                              .depthOrArraySize = 32,
                                              .dimension = ResourceDimension::Texture3D});
    const Bytes texels = Scramble(volume);
    // The third block is beyond the two tiles and must stay as it is.
    const Bytes background = Noise(3 * TileBytes, 7);
    const auto buffer = sim::Buffer(device, background);
    const TileCoordinate start{1, 0, 1, 0};
    // The box makes the copy step straight down from tile (1, 0, 1) to (1, 1, 1). A plain run
    // would leave the column after its first tile, as x comes first.
    const TileRegionSize size{.tileCount = 2, .useBox = 1, .width = 1, .height = 2, .depth = 1};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(volume.Get(), &start, &size, buffer.Get(), 0,
                                       static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
    });
    Bytes expected = background;
    // Counts on through both tiles without a gap and ends at 131072, the start of the spare block.
    size_t at = 0;
    for (uint32_t tileY = 0; tileY < 2; ++tileY) {
        for (uint32_t z = 16; z < 32; ++z) {
            for (uint32_t y = tileY * 32; y < tileY * 32 + 32; ++y) {
                // The 32 skips the left column of tiles. For z = 16 and y = 0 the row starts at
                // ((16 * 64) * 64 + 32) * 4 = 262272.
                const size_t row = ((z * 64 + y) * 64 + 32) * 4;
                std::copy_n(&texels[row], 32 * 4, &expected[at]);
                at += 32 * 4;
            }
        }
    }
    EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
}

// The rows of a tile are 256 texels for both formats, and only their number differs: 256 rows of
// 256 bytes, or 128 rows of 512.
TEST_P(CopyTilesOnBothPathsTest, TilesOfNarrowTexelsAre64KBOfTheirRows)
{
    // 256 x 256 texels of one byte, or 256 x 128 of two, make a tile.
    for (const auto& [format, texelBytes, rows] : {std::tuple{R8_UINT, 1u, 256u}, {R16_UINT, 2u, 128u}}) {
        SCOPED_TRACE(texelBytes);
        // Two tiles each way, so that tile (1, 1) is the last one and begins at column 256 and at
        // the row equal to its own height.
        const auto texture = sim::Texture(device, {.format = format, .width = 512, .height = 2 * rows});
        const Bytes texels = Scramble(texture), blocks = Noise(2 * TileBytes, texelBytes + 20);
        const auto buffer = sim::Buffer(device, blocks);
        OutAndBack(texture, {1, 1, 0, 0}, buffer);
        Bytes copied = blocks, written = texels;
        const size_t rowBytes = 256 * texelBytes;
        for (uint32_t row = 0; row < rows; ++row) {
            // For one-byte texels row 0 is at 256 * 512 + 256 = 131328, and for two-byte ones at
            // (128 * 512 + 256) * 2 = 131584.
            const size_t texel = (size_t{rows + row} * 512 + 256) * texelBytes;
            std::copy_n(&texels[texel], rowBytes, &copied[row * rowBytes]);
            std::copy_n(&blocks[TileBytes + row * rowBytes], rowBytes, &written[texel]);
        }
        EXPECT_TRUE(SameBytes(buffer.Bytes(), copied));
        EXPECT_TRUE(SameBytes(texture.Texels(), written));
    }
}

// With a single row the texels of a tile are contiguous, so both results are a plain overlay of
// 65536 bytes instead of a copy row by row.
TEST_P(CopyTilesOnBothPathsTest, TileOfAOneDimensionalTextureIs64KBOfItsTexels)
{
    // 4096 texels of 16 bytes to a tile, so this texture has two.
    const auto line = sim::Texture(
        device,
        {.format = R32G32B32A32_UINT, .width = 2 * 4096, .height = 1, .dimension = ResourceDimension::Texture1D});
    const Bytes texels = Scramble(line);
    const Bytes background = Noise(2 * TileBytes, 11);
    const auto buffer = sim::Buffer(device, background);
    OutAndBack(line, {1, 0, 0, 0}, buffer);
    // Tile 1 is the second half of the texture, and it goes to block 0 of the buffer, while block
    // 1 keeps its bytes for the way back.
    EXPECT_TRUE(SameBytes(buffer.Bytes(), Overlaid(background, 0, texels, TileBytes, TileBytes)));
    // The second block of the buffer has replaced the second tile, and the first tile is
    // unchanged.
    EXPECT_TRUE(SameBytes(line.Texels(), Overlaid(texels, TileBytes, background, TileBytes, TileBytes)));
}

// Either way a tile is one draw of the copy kernel with the tile-copy state. Its two surface states are stored tiled
// side first, and the buffer side is a layout that the layout library made of one linear tile, at the tile's block.
TEST_F(CopyTilesTest, ATileIsDrawnBetweenTheTiledSideAndALinearLayoutOfOneTile)
{
    // Three blocks, of which the copy uses the last, so that the offset has to show in the
    // surface's address.
    const auto buffer = sim::Buffer(device, 3 * TileBytes);
    const TileCoordinate start{1, 0, 0, 0};
    const TileRegionSize size{.tileCount = 1};
    for (const TileCopyFlag direction : {TileCopyFlag::TiledToLinear, TileCopyFlag::LinearToTiled}) {
        const bool toTiled = direction == TileCopyFlag::LinearToTiled;
        SCOPED_TRACE(toTiled);
        // A new probe for each direction, so the requests counted below are those of one copy.
        sim::RlaProbe probe;
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::CopyTiles>(array.Get(), &start, &size, buffer.Get(), 2 * TileBytes,
                                           static_cast<uint32_t>(direction));
        });
        // One draw of the tile's 128 x 128 texels, with the same kernel in both directions. The
        // last member is the format value that both surface states must hold as well.
        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{11, 128, 128, 0xD7}}));
        for (const sim::FetchedCommand& command : executed.commands) {
            EXPECT_FALSE(command.Is<NoOperationCommand>() && command.dwords[0] == 0x412345) << "the blit's state";
        }
        const auto& [entries, surfaces] = executed.draws.at(0).pixelTable;
        // Entry 0 of the table is the target and entry 1 the source. The buffer is the source when
        // the tile is written, and the target when it is read.
        const size_t linearEntry = toTiled ? 1 : 0;
        // The entries tell where each surface state is stored. The order in storage stays tiled
        // and then linear in both directions, so it is the table that swaps them.
        EXPECT_EQ(entries.at(linearEntry), entries.at(1 - linearEntry) + 1) << "the linear side comes second";
        const SurfaceState &linear = surfaces.at(linearEntry), &tiled = surfaces.at(1 - linearEntry);
        // The surface starts at the tile's own block and not at the start of the buffer.
        EXPECT_EQ(linear.Get(SurfaceState::BaseAddress), TruncatedAddress(buffer.GpuAddress() + 2 * TileBytes));
        EXPECT_EQ(linear.Get(SurfaceState::Type), static_cast<uint32_t>(SurfaceType::Texture2D));
        EXPECT_EQ(linear.Get(SurfaceState::WidthMinusOne), 127u);
        EXPECT_EQ(linear.Get(SurfaceState::HeightMinusOne), 127u);
        // A row is 128 texels of 4 bytes, 512 bytes, without padding; a wider pitch would spread
        // the tile beyond its block.
        EXPECT_EQ(linear.Get(SurfaceState::PitchMinusOne), 511u);
        EXPECT_EQ(linear.Get(SurfaceState::Format), 0xD7u);
        EXPECT_EQ(linear.Get(SurfaceState::DepthMinusOne), 2u) << "the depth of the three slices";
        EXPECT_EQ(tiled.Get(SurfaceState::Format), 0xD7u);

        // The list asks for layouts of its own memory too.
        std::vector<RlaSurfaceRequest> tiles;
        // Keeps the linear two-dimensional requests, which leaves out the layouts made for other
        // memory of the list.
        std::ranges::copy_if(probe.requests, std::back_inserter(tiles), [](const RlaSurfaceRequest& request) {
            return request.layoutFlags.Has(RlaLayoutFlag::Linear) && request.type == RlaSurfaceType::Texture2D;
        });
        // Exactly one layout was made, and the line after this one would read past the end if
        // there were none.
        ASSERT_EQ(tiles.size(), 1u);
        const RlaSurfaceRequest& request = tiles[0];
        EXPECT_EQ(request.type, RlaSurfaceType::Texture2D);
        EXPECT_EQ(request.format, FormatInfo(R8G8B8A8_UNORM).layoutFormat);
        EXPECT_EQ(request.usageFlags.Value(), 0x400800000u);
        EXPECT_EQ(request.layoutFlags.Value(), 0x80000000280000u);
        EXPECT_EQ(request.samplePattern, RlaSamplePattern::Standard);
        // The layout is asked for one slice, although the surface state made from it carries the
        // depth of the array's three slices.
        EXPECT_EQ(std::tuple(request.width, request.height, request.depth), std::tuple(128u, 128u, 1u));
        EXPECT_EQ(request.submitMarker, 1u);
    }
}

// The buffer side of each row of tiles is laid out once, before the row's first tile.
TEST_F(CopyTilesTest, EachRowOfTilesHasALinearLayoutOfItsOwn)
{
    // Room for the longest case, five tiles, with the copies starting at offset 0.
    const auto buffer = sim::Buffer(device, 8 * TileBytes);
    const auto wideDepth = [&](DxgiFormat format, Flags<ResourceFlag> flags) {
        return sim::Texture(device, {.format = format, .width = 256, .height = 128, .flags = flags});
    };
    // Four formats with 8-byte elements: the first two are depth-stencil resources, the other two
    // are not.
    const sim::Resource deep[] = {wideDepth(R32G8X24_TYPELESS, ResourceFlag::AllowDepthStencil),
                                  wideDepth(D32_FLOAT_S8X24_UINT, ResourceFlag::AllowDepthStencil),
                                  wideDepth(R32_FLOAT_X8X24_TYPELESS, {}), wideDepth(X32_TYPELESS_G8X24_UINT, {})};
    struct Case {
        const sim::Resource* tiled;
        TileCoordinate start;
        TileRegionSize size;
        size_t layouts;
        RlaFormat format;
    };
    // The depth of the wide depth-stencil formats is laid out in 32-bit elements.
    const RlaFormat colour = FormatInfo(R8G8B8A8_UNORM).layoutFormat, word = RlaFormat::Generic32;
    // A layout counts for each row of tiles that the copy enters. The 2 x 2 box has two. The run
    // of five from (1, 1) ends one row in slice 0 and then takes both rows of slice 1, which makes
    // three. Three tiles of a 256-wide depth texture are a row of two and a row of one.
    const Case cases[]{
        {&array, {0, 0, 0, 0}, {.tileCount = 4, .useBox = 1, .width = 2, .height = 2, .depth = 1}, 2, colour},
        {&array, {1, 1, 0, 0}, {.tileCount = 5}, 3, colour},
        {&array, {0, 0, 0, 1}, {.tileCount = 2}, 1, colour},
        {&deep[0], {0, 0, 0, 0}, {.tileCount = 3}, 2, word},
        {&deep[1], {0, 0, 0, 0}, {.tileCount = 3}, 2, word},
        {&deep[2], {0, 0, 0, 0}, {.tileCount = 3}, 2, word},
        {&deep[3], {0, 0, 0, 0}, {.tileCount = 3}, 2, RlaFormat{0x14A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layouts << " " << static_cast<uint32_t>(c.tiled->Desc().format));
        // Made anew for each case, because the number of requests is what is compared.
        sim::RlaProbe probe;
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::CopyTiles>(c.tiled->Get(), &c.start, &c.size, buffer.Get(), uint64_t{0},
                                           static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
        });
        std::vector<RlaSurfaceRequest> rows;
        std::ranges::copy_if(probe.requests, std::back_inserter(rows), [](const RlaSurfaceRequest& request) {
            return request.layoutFlags.Has(RlaLayoutFlag::Linear) && request.type == RlaSurfaceType::Texture2D;
        });
        // Five tiles in three rows must give three requests and not five, so a layout made for
        // each tile fails here.
        EXPECT_EQ(rows.size(), c.layouts);
        for (const RlaSurfaceRequest& request : rows) {
            EXPECT_EQ(request.format, c.format);
        }
    }
}

// The slices of a volume's tile follow each other in its block, one draw each; out of the volume the kernel reads a
// slice of it.
TEST_F(CopyTilesTest, VolumeTileIsADrawForEachSlice)
{
    // The volume is 2 x 2 x 2 tiles of 32 x 32 x 16 texels, and the copied one is at the left, in
    // the lower row and in the back half.
    const auto volume = sim::Texture(device, {.format = R32_UINT,
                                              .width = 64,
                                              .height = 64,
                                              .depthOrArraySize = 32,
                                              .dimension = ResourceDimension::Texture3D});
    const Bytes texels = Scramble(volume), data = Noise(TileBytes, 17);
    const auto buffer = sim::Buffer(device, data);
    const TileCoordinate start{0, 1, 1, 0};
    const TileRegionSize size{.tileCount = 1};
    // The kernel depends on the direction: 213 reads the volume on the way out, and 11 is the one
    // that also draws plain texture tiles. The order matters, since the second copy returns what
    // the first left in the buffer.
    for (const auto& [direction, kernel] :
         {std::pair(TileCopyFlag::TiledToLinear, 213u), std::pair(TileCopyFlag::LinearToTiled, 11u)}) {
        SCOPED_TRACE(kernel);
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::CopyTiles>(volume.Get(), &start, &size, buffer.Get(), uint64_t{0},
                                           static_cast<uint32_t>(direction));
        });
        // Sixteen equal draws, one for each slice of the tile and none for its upper row or front
        // half.
        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>(16, {kernel, 32, 32, 0xD7})));
        const size_t linearEntry = direction == TileCopyFlag::LinearToTiled ? 1 : 0;
        for (uint32_t slice = 0; slice < 16; ++slice) {
            const SurfaceState& linear = executed.draws.at(slice).pixelTable.surfaces.at(linearEntry);
            // A slice is 32 * 32 * 4 = 4096 bytes, so the surface for slice 3 starts at byte 12288
            // of the block.
            EXPECT_EQ(linear.Get(SurfaceState::BaseAddress),
                      TruncatedAddress(buffer.GpuAddress() + slice * 4 * 32 * 32));
        }
    }
    // Out went the tile, and back in came the same texels.
    Bytes expected = data;
    for (uint32_t z = 0; z < 16; ++z) {
        for (uint32_t y = 0; y < 32; ++y) {
            // The tile begins at slice 16 and row 32 but at column 0, so no offset for x is added.
            std::copy_n(&texels[(((16 + z) * 64 + 32 + y) * 64) * 4], 32 * 4, &expected[(z * 32 + y) * 32 * 4]);
        }
    }
    EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
    // The same texels went out and came back to the same place, so the volume as a whole must be
    // unchanged.
    EXPECT_TRUE(SameBytes(volume.Texels(), texels));
}

// A volume tile of narrow texels is rows narrower than any pitch alignment, and one of blocks has its own depth; the
// slices of either fill exactly its block.
TEST_P(CopyTilesOnBothPathsTest, VolumeTileOfNarrowTexelsFillsItsBlockAndNoMore)
{
    // Each volume is exactly one tile: 64 * 32 * 32 bytes, or 32 * 32 * 32 * 2, or 16 * 16 * 16
    // blocks of 16 bytes, or 32 * 16 * 16 blocks of 8. All of these are 65536 bytes.
    for (const auto& [format, width, height, depth, bytes] :
         {std::tuple{R8_UINT, 64u, 32u, 32u, 1u}, std::tuple{R16_UINT, 32u, 32u, 32u, 2u},
          // Blocks of 16 and of 8 bytes: 16 slices of 16 x 16 and of 32 x 16 blocks.
          std::tuple{BC7_UNORM, 64u, 64u, 16u, 16u}, std::tuple{BC1_UNORM, 128u, 64u, 16u, 8u}}) {
        SCOPED_TRACE(bytes);
        const auto volume = sim::Texture(device, {.format = format,
                                                  .width = width,
                                                  .height = height,
                                                  .depthOrArraySize = static_cast<uint16_t>(depth),
                                                  .dimension = ResourceDimension::Texture3D});
        // The second block shows whether rows padded to a pitch would have run on beyond the
        // first.
        const Bytes texels = Scramble(volume), background = Noise(2 * TileBytes, 23);
        const auto buffer = sim::Buffer(device, background);
        const TileCoordinate start{0, 0, 0, 0};
        const TileRegionSize size{.tileCount = 1};
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::CopyTiles>(volume.Get(), &start, &size, buffer.Get(), uint64_t{0},
                                           static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
        });
        const Bytes copied = buffer.Bytes();
        // As the volume is one tile, its linear texels are already in the order of the block and
        // can be compared directly.
        EXPECT_TRUE(SameBytes(Bytes(copied.begin(), copied.begin() + TileBytes), texels));
        EXPECT_TRUE(SameBytes(Bytes(copied.begin() + TileBytes, copied.end()),
                              Bytes(background.begin() + TileBytes, background.end())));
    }
}

// A tiled buffer has no texels to lay out: a tile is simply 65536 bytes in a row, and tile 1
// starts at byte 65536.
TEST_F(CopyTilesTest, TilesOfABufferAreItsBytesCopiedByTheShiftingKernel)
{
    // Two and a half tiles: the last one ends inside its block.
    constexpr size_t Length = 5 * TileBytes / 2;
    // Everything from tile 1 to the end is copied, 98304 bytes: one full tile and half of another.
    const Bytes content = Noise(Length, 8);
    const auto tiled = sim::Buffer(device, content);
    const Bytes background = Noise(4 * TileBytes, 9);
    const auto linear = sim::Buffer(device, background);
    const TileCoordinate start{1, 0, 0, 0};
    const TileRegionSize size{.tileCount = 2};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(tiled.Get(), &start, &size, linear.Get(), TileBytes,
                                       static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
    });
    // One draw for each tile, a single row of 65536 elements. The half tile is drawn at the full
    // width too, so the end of the buffer is not kept by a narrower draw.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>(2, {18, TileBytes, 1, 0x143})));
    const Bytes copied = linear.Bytes();
    EXPECT_TRUE(SameBytes(Bytes(copied.begin(), copied.begin() + TileBytes),
                          Bytes(background.begin(), background.begin() + TileBytes)));
    // The copied bytes begin at the same offset on both sides, as tile 1 goes to the buffer's
    // block 1, and they go on up to the end of the tiled buffer.
    EXPECT_TRUE(SameBytes(Bytes(copied.begin() + TileBytes, copied.begin() + TileBytes + Length - TileBytes),
                          Bytes(content.begin() + TileBytes, content.end())));
    EXPECT_TRUE(SameBytes(Bytes(copied.end() - TileBytes, copied.end()),
                          Bytes(background.end() - TileBytes, background.end())));

    // And back from other bytes, which stop at the end of the tiled buffer.
    const Bytes source = Noise(2 * TileBytes, 10);
    const auto back = sim::Buffer(device, source);
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(tiled.Get(), &start, &size, back.Get(), 0,
                                       static_cast<uint32_t>(TileCopyFlag::LinearToTiled));
    });
    // The source has 131072 bytes, but only the first 98304 find room. The first tile keeps its
    // content.
    EXPECT_TRUE(SameBytes(tiled.Bytes(), Overlaid(content, TileBytes, source, 0, Length - TileBytes)));
    EXPECT_TRUE(SameBytes(back.Bytes(), source));
}

// A tile of samples covers fewer texels: 2 samples halve its width, 4 halve both sides, 8 quarter the width and halve
// the height, 16 quarter both.
TEST_F(CopyTilesTest, SamplesOfATexelLieSideBySide)
{
    // The width and height are those of one tile in texels. Times the samples and 4 bytes they
    // always make a block, as in 32 * 64 * 8 * 4 = 65536.
    struct Case {
        uint32_t samples, width, height;
        TileCoordinate start;
    };
    // With 2 samples a tile is as high as the texture, so the start there can only move in x.
    for (const Case& test : {Case{2, 64, 128, {1, 0, 0, 0}}, Case{4, 64, 64, {1, 1, 0, 0}},
                             Case{8, 32, 64, {1, 1, 0, 0}}, Case{16, 32, 32, {1, 1, 0, 0}}}) {
        SCOPED_TRACE(test.samples);
        const TextureDesc desc{.format = R32_UINT,
                               .width = 128,
                               .height = 128,
                               .sampleCount = test.samples,
                               .flags = ResourceFlag::AllowRenderTarget};
        // The tiles leave one texture and enter another, so that what is read back can only have
        // come through the buffer.
        const auto samples = sim::Texture(device, desc), back = sim::Texture(device, desc);
        std::vector<Bytes> planes(test.samples);
        for (uint32_t sample = 0; sample < test.samples; ++sample) {
            // A seed of its own for every sample makes two swapped samples show up as different
            // bytes.
            planes[sample] = Noise(size_t{128} * 128 * 4, sample + 30);
            samples.WriteTexels(planes[sample], {.sample = sample});
        }
        const auto buffer = sim::Buffer(device, TileBytes);
        const TileRegionSize size{.tileCount = 1};
        Run([&](sim::CommandList& list) {
            // Flag 4 sends the tile out to the buffer and 2 brings it in. The second copy reads
            // what the first wrote, so the two cannot change places.
            list.Call<ListSlot::CopyTiles>(samples.Get(), &test.start, &size, buffer.Get(), 0, 4);
            list.Call<ListSlot::CopyTiles>(back.Get(), &test.start, &size, buffer.Get(), 0, 2);
        });
        // Each tile is one draw over its texels and not over its samples; the kernels are 26 on
        // the way out and 30 on the way in.
        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{26, test.width, test.height, 0xD7},
                                                              {30, test.width, test.height, 0xD7}}));
        // Out of the resource and back into it: the tiled side has its samples interleaved and the standard
        // pattern, the linear side only the pattern, and neither has a mip tail.
        for (const auto& [draw, tiledEntry] : {std::pair(0, 1), std::pair(1, 0)}) {
            SCOPED_TRACE(draw);
            const auto& surfaces = executed.draws.at(draw).pixelTable.surfaces;
            // The buffer is the target of the first draw and the source of the second, so the
            // tiled side is at entry 1 and then at entry 0.
            const SurfaceState &tiled = surfaces.at(tiledEntry), &linear = surfaces.at(1 - tiledEntry);
            // Of the bits compared, the two sides differ only in 0x40.
            EXPECT_EQ(tiled.dwords[4] & 0x47, 0x42u);
            EXPECT_EQ(linear.dwords[4] & 0x47, 0x02u);
            EXPECT_EQ(tiled.Get(SurfaceState::MipTailStart), 0xFu);
            EXPECT_EQ(linear.Get(SurfaceState::MipTailStart), 0xFu);
        }
        // Where the tile starts in the texture: with 8 samples, tile (1, 1) starts at x = 32 and y
        // = 64.
        const uint32_t left = test.start.x * test.width, top = test.start.y * test.height;
        Bytes expected(TileBytes);
        for (uint32_t y = 0; y < test.height; ++y) {
            for (uint32_t x = 0; x < test.width; ++x) {
                for (uint32_t sample = 0; sample < test.samples; ++sample) {
                    // In the block all samples of a texel come before the next texel. With 4
                    // samples, sample 2 of texel (1, 0) is at byte (1 * 4 + 2) * 4 = 24.
                    std::copy_n(&planes[sample][(size_t{top + y} * 128 + left + x) * 4], 4,
                                &expected[((size_t{y} * test.width + x) * test.samples + sample) * 4]);
                }
            }
        }
        EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
        for (uint32_t sample = 0; sample < test.samples; ++sample) {
            const Bytes copied = back.Texels({.sample = sample});
            // The last texel of the tile, where a wrong tile size or stride would show. With 4
            // samples it is texel (127, 127).
            const uint32_t at = ((top + test.height - 1) * 128 + left + test.width - 1) * 4;
            EXPECT_EQ(Load<uint32_t>(&copied[at]), Load<uint32_t>(&planes[sample][at])) << sample;
        }
    }
}

// Every tile, of whatever kind, first names the list's surface-state heap and leaves every other base where it is.
TEST_F(CopyTilesTest, EachTileNamesTheSurfaceHeapBeforeItsDraws)
{
    // Four samples make tiles of 64 x 64, so this texture has 2 x 2 tiles and the two that are
    // copied are its upper row.
    const auto samples = sim::Texture(
        device,
        {.format = R32_UINT, .width = 128, .height = 128, .sampleCount = 4, .flags = ResourceFlag::AllowRenderTarget});
    const auto tiledBuffer = sim::Buffer(device, 2 * TileBytes);
    const auto buffer = sim::Buffer(device, 4 * TileBytes);
    // One texture, one multisampled texture and one buffer, as each kind of tile has its own
    // kernels and must still begin alike.
    const struct {
        const sim::Resource& tiled;
        uint32_t tiles;
    } cases[] = {{array, 3}, {samples, 2}, {tiledBuffer, 2}};
    for (const auto& [tiled, tiles] : cases) {
        SCOPED_TRACE(tiles);
        uint64_t heap = 0;
        const TileCoordinate start{0, 0, 0, 0};
        const TileRegionSize size{.tileCount = tiles};
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::CopyTiles>(tiled.Get(), &start, &size, buffer.Get(), 0,
                                           static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
            // Read while the callback still has the list, after the copy has been recorded.
            heap = Inside(list).arenas.surfaceStates.Current().allocation.heapOffset;
        });
        // The bases that come before each draw, back to the one before it. The first tile of a list also has those
        // written when the list takes its first surface heap.
        std::vector<std::vector<StateBasesCommand>> beforeDraw(1);
        // Sorts the base commands by the draw that follows them. A draw closes the open group and
        // starts a new one, so the last group is what comes after the final draw.
        for (const sim::FetchedCommand& command : executed.commands) {
            if (command.Is<StateBasesCommand>()) {
                beforeDraw.back().push_back(command.As<StateBasesCommand>());
            } else if (command.Is<PrimitiveCommand>()) {
                beforeDraw.emplace_back();
            }
        }
        // One draw for each tile closes one group, and one group stays open at the end.
        ASSERT_EQ(beforeDraw.size(), tiles + 1);
        for (uint32_t tile = 0; tile < tiles; ++tile) {
            SCOPED_TRACE(tile);
            // Without this a tile that names no heap would pass, as the loop below would have
            // nothing to look at.
            ASSERT_FALSE(beforeDraw[tile].empty());
            for (const StateBasesCommand& bases : beforeDraw[tile]) {
                EXPECT_EQ(bases.dwords[1], sim::CachePolicyOf(RlaUsage{37}) << 4) << "general";
                // The lowest bit is set only for the base that the command changes. The other
                // bases have it clear and so keep their values, though the general and dynamic
                // ones still carry a cache policy.
                EXPECT_EQ(bases.dwords[4], Low32(heap) | sim::CachePolicyOf(RlaUsage{35}) << 4 | 1) << "surface";
                EXPECT_EQ(bases.dwords[5], High32(heap));
                EXPECT_EQ(bases.dwords[6], sim::CachePolicyOf(RlaUsage{36}) << 4) << "dynamic";
                // These dwords too must have the lowest bit clear; their other bits are not
                // compared.
                for (const uint32_t dword : {8, 10, 12, 13, 14, 15, 16, 19}) {
                    EXPECT_EQ(bases.dwords[dword] & 1, 0u) << dword;
                }
            }
        }
        // A tile ends by invalidating and then flushing to the scratch page, and it opens with the same pair.
        const std::vector<uint32_t> syncs = SyncsOf(executed);
        // The pair at the end of the last tile is also the last synchronisation of the list.
        EXPECT_EQ(std::vector(syncs.end() - 2, syncs.end()), (std::vector<uint32_t>{0xC0C, 0x10105021}));
        size_t pairs = 0;
        // Counts the places where the two values stand next to each other, in this order. The
        // bound of i + 1 also holds for an empty list.
        for (size_t i = 0; i + 1 < syncs.size(); ++i) {
            pairs += syncs[i] == 0xC0C && syncs[i + 1] == 0x10105021 ? 1 : 0;
        }
        // One pair opens a tile and one ends it, so three tiles have six. Neighbouring tiles do
        // not share a pair.
        EXPECT_EQ(pairs, 2 * tiles);
        // Compared by address, which works because the cases hold references: this is the
        // fixture's own array.
        if (&tiled != &array) {
            // The buffer side of a drawn tile is the target here.
            const SurfaceState& linear = executed.draws.at(0).pixelTable.surfaces.at(0);
            EXPECT_EQ(linear.Get(SurfaceState::CachePolicy), sim::CachePolicyOf(RlaUsage::Default) & ~1u)
                << "the lowest bit is the protection's";
            EXPECT_EQ(linear.Get(SurfaceState::BaseAddress), buffer.GpuAddress());
        }
    }
}

// The buffer side of every kind of tile has the buffer's cache policy, and the buffer's protection in the policy's
// lowest bit.
TEST_F(CopyTilesTest, TheBufferSideHasTheBuffersPolicyAndProtection)
{
    const auto samples = sim::Texture(
        device,
        {.format = R32_UINT, .width = 128, .height = 128, .sampleCount = 4, .flags = ResourceFlag::AllowRenderTarget});
    const auto tiledBuffer = sim::Buffer(device, TileBytes);
    const auto buffer = sim::Buffer(device, TileBytes);
    // The driver's object behind the buffer, on which the test sets the protection directly.
    Resource& inside = *ObjectOrNull(buffer.Get());
    // Only its address is used here, as a handle that is not null.
    DriverHandleRecord session{};
    const TileCoordinate start{0, 0, 0, 0};
    const TileRegionSize size{.tileCount = 1};
    for (const sim::Resource* tiled : {&array, &samples, &tiledBuffer}) {
        for (const bool isProtected : {false, true}) {
            // Has to be set before the copy is recorded. The texture, the samples and the tiled
            // buffer themselves stay unprotected.
            inside.protection.session = isProtected ? ProtectedSessionHandle{&session} : ProtectedSessionHandle{};
            for (const TileCopyFlag direction : {TileCopyFlag::TiledToLinear, TileCopyFlag::LinearToTiled}) {
                SCOPED_TRACE(testing::Message() << (tiled == &array     ? "texture"
                                                    : tiled == &samples ? "samples"
                                                                        : "buffer")
                                                << " " << isProtected << " " << static_cast<uint32_t>(direction));
                Run([&](sim::CommandList& list) {
                    list.Call<ListSlot::CopyTiles>(tiled->Get(), &start, &size, buffer.Get(), uint64_t{0},
                                                   static_cast<uint32_t>(direction));
                });
                // As the source the buffer is at entry 1, and as the target at entry 0.
                const size_t linearEntry = direction == TileCopyFlag::LinearToTiled ? 1 : 0;
                const auto& surfaces = executed.draws.at(0).pixelTable.surfaces;
                const SurfaceState &linear = surfaces.at(linearEntry), &resource = surfaces.at(1 - linearEntry);
                // The shift drops the lowest bit, which belongs to the protection and is checked
                // on its own in the next line.
                EXPECT_EQ(linear.Get(SurfaceState::CachePolicy) >> 1, sim::CachePolicyOf(RlaUsage::Default) >> 1);
                EXPECT_EQ(linear.Has(SurfaceState::Protected), isProtected);
                // The protection of the buffer must not spread to the tiled side of the same draw.
                EXPECT_FALSE(resource.Has(SurfaceState::Protected));
            }
        }
    }
    // The record was declared after the buffer and is destroyed before it, so the handle must not
    // stay behind in the resource.
    inside.protection.session = {};
}

// Either way the state of a multisampled array starts at the tile's slice and names its first mip and slice.
TEST_F(CopyTilesTest, SamplesOfALaterSliceAreAddressedFromThatSlice)
{
    const TextureDesc desc{.format = R32_UINT,
                           .width = 128,
                           .height = 128,
                           .depthOrArraySize = 2,
                           .sampleCount = 4,
                           .flags = ResourceFlag::AllowRenderTarget};
    const auto samples = sim::Texture(device, desc), back = sim::Texture(device, desc);
    std::array<Bytes, 4> planes;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        // Filling slice 1 alone is enough, since the tile to be copied lies in that slice.
        planes[sample] = Scramble(samples, {.slice = 1, .sample = sample});
    }
    // One sample of the slice before the target, to show that nothing is written there.
    const Bytes untouched = Scramble(back, {.slice = 0, .sample = 2});
    const auto buffer = sim::Buffer(device, TileBytes);
    // The last member picks slice 1. With 4 samples, tile (0, 1) is x from 0 to 63 and y from 64
    // to 127.
    const TileCoordinate start{0, 1, 0, 1};
    const TileRegionSize size{.tileCount = 1};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::CopyTiles>(samples.Get(), &start, &size, buffer.Get(), 0, 4);
        list.Call<ListSlot::CopyTiles>(back.Get(), &start, &size, buffer.Get(), 0, 2);
    });
    // Both resources have the same shape, but each draw must point at its own one, so the texture
    // goes along with the draw.
    for (const auto& [draw, texture, tiledEntry] : {std::tuple(0, &samples, 1), std::tuple(1, &back, 0)}) {
        SCOPED_TRACE(draw);
        const RlaResourceInfo& layout = ObjectOrNull(texture->Get())->RlaLayout();
        // Asks the texture's own layout where slice 1 begins; the call writes the offset back into
        // the request.
        RlaOffsetRequest request{.arraySlice = 1};
        layout.GetPlaneOffset(&request);
        // With an offset of zero the address check below would also pass for a state that ignored
        // the slice.
        ASSERT_NE(request.offset, 0u);
        const auto& surfaces = executed.draws.at(draw).pixelTable.surfaces;
        const SurfaceState &tiled = surfaces.at(tiledEntry), &linear = surfaces.at(1 - tiledEntry);
        EXPECT_EQ(tiled.Get(SurfaceState::BaseAddress), TruncatedAddress(texture->GpuAddress() + request.offset));
        // The address already stands at the slice. If the state named slice 1 as well, the slice
        // would be counted twice.
        EXPECT_EQ(tiled.Get(SurfaceState::FirstArrayElement), 0u);
        EXPECT_EQ(tiled.Get(SurfaceState::MostDetailedMip), 0u);
        EXPECT_EQ(tiled.Get(SurfaceState::DepthMinusOne), 0u) << "two slices less the one it starts at";
        // The linear side still has the depth of the whole array, two slices less one.
        EXPECT_EQ(linear.Get(SurfaceState::DepthMinusOne), 1u);
    }
    for (uint32_t sample = 0; sample < 4; ++sample) {
        const Bytes copied = back.Texels({.slice = 1, .sample = sample});
        // Two opposite corners of the tile and a texel within it.
        for (const auto& [x, y] : {std::pair(0u, 64u), std::pair(63u, 127u), std::pair(30u, 100u)}) {
            EXPECT_EQ(Load<uint32_t>(&copied[(y * 128 + x) * 4]), Load<uint32_t>(&planes[sample][(y * 128 + x) * 4]))
                << sample << " at " << x << ", " << y;
        }
    }
    EXPECT_TRUE(SameBytes(back.Texels({.slice = 0, .sample = 2}), untouched));
}

// A texture need not be reserved, so of an edge tile only what it holds goes out and comes back: the texels of the
// mip's last columns and rows, and of a volume its last slices. The rest of the block stays as it was, and nothing
// beyond the texture is written.
TEST_P(CopyTilesOnBothPathsTest, EdgeTileCopiesOnlyWhatTheTextureHolds)
{
    // One contiguous piece of the tile that the texture really has, given by its place on either
    // side.
    struct Span {
        size_t texel; ///< Byte offsets in the texture's texels and in the block.
        size_t block;
        size_t bytes;
    };
    struct Case {
        TextureDesc desc;
        TileCoordinate tile; ///< Of the first slice, whose mips are the first subresources.
        // The pieces in linear order; any byte of the block that they leave out must keep its old
        // value.
        std::vector<Span> held;
    };
    constexpr size_t SliceBytes = 32 * 32 * 4;
    // In 200 x 130 texels, tile (1, 1) starts at (128, 128), which leaves 200 - 128 = 72 columns
    // and 130 - 128 = 2 rows. The second row in the block still starts 512 bytes on, as in a full
    // tile.
    const Case cases[] = {
        // Two rows of 72 texels.
        {{.format = R32_UINT, .width = 200, .height = 130},
         {1, 1, 0, 0},
         {{(128 * 200 + 128) * 4, 0, 72 * 4}, {(129 * 200 + 128) * 4, TileTexels * 4, 72 * 4}}},
        // Tiles are 16 slices deep: the second holds slices 16 to 23.
        {{.format = R32_UINT,
          .width = 32,
          .height = 32,
          .depthOrArraySize = 24,
          .dimension = ResourceDimension::Texture3D},
         {0, 0, 1, 0},
         {{16 * SliceBytes, 0, 8 * SliceBytes}}},
        // The first case again, in the second mip of a texture twice the size.
        {{.format = R32_UINT, .width = 400, .height = 260, .mipLevels = 2},
         {1, 1, 0, 1},
         {{(128 * 200 + 128) * 4, 0, 72 * 4}, {(129 * 200 + 128) * 4, TileTexels * 4, 72 * 4}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.desc.width);
        // With one slice and one plane the subresource number is the mip.
        const sim::Subresource mip{.mip = test.tile.subresource};
        constexpr uint64_t Offset = 0x10000;
        const uint64_t length = sim::AllocationInfoOf(device, test.desc).dataSize;
        // The texture is placed one block into the heap, with a block of noise behind it that
        // takes up any write past its end.
        const auto heap = sim::Buffer(device, Noise(Offset + length + TileBytes, 15));
        const auto texture = sim::Resource::Placed(heap, Offset, test.desc);
        const Bytes texels = Scramble(texture, mip), blocks = Noise(2 * TileBytes, 16);
        const auto buffer = sim::Buffer(device, blocks);
        // Taken after the texture was filled and before the copies run, so any difference comes
        // from the copies.
        const Bytes around = heap.Bytes();
        OutAndBack(texture, test.tile, buffer);
        Bytes copied = blocks, written = texels;
        for (const Span& run : test.held) {
            // Both directions move only the held pieces. The rest of the two blocks stays noise,
            // and the rest of the mip keeps its texels.
            std::copy_n(&texels[run.texel], run.bytes, &copied[run.block]);
            std::copy_n(&blocks[TileBytes + run.block], run.bytes, &written[run.texel]);
        }
        EXPECT_TRUE(SameBytes(buffer.Bytes(), copied));
        EXPECT_TRUE(SameBytes(texture.Texels(mip), written));
        const Bytes after = heap.Bytes();
        // Begins at the end of the texture's data and covers the spare block.
        EXPECT_TRUE(SameBytes(Bytes(after.begin() + Offset + length, after.end()),
                              Bytes(around.begin() + Offset + length, around.end())));
    }
}

// A tile of a later mip is drawn from and into that mip alone.
TEST_P(CopyTilesOnBothPathsTest, TileOfALaterMipIsThatMipsTexels)
{
    const auto texture = sim::Texture(device, {.format = R32_UINT, .width = 512, .height = 256, .mipLevels = 2});
    const Bytes top = Scramble(texture, {.mip = 0}), second = Scramble(texture, {.mip = 1});
    const Bytes data = Noise(2 * TileBytes, 18);
    const auto buffer = sim::Buffer(device, data);
    OutAndBack(texture, {1, 0, 0, 1}, buffer);
    // The mip is 256 x 128: the tile is its right half.
    Bytes copied = data, written = second;
    for (uint32_t row = 0; row < TileTexels; ++row) {
        // The tile begins at column 128, so row 0 is at byte 512 and each further row 1024 bytes
        // on.
        const size_t texel = (row * 256 + 128) * 4;
        std::copy_n(&second[texel], TileTexels * 4, &copied[row * TileTexels * 4]);
        std::copy_n(&data[TileBytes + row * TileTexels * 4], TileTexels * 4, &written[texel]);
    }
    EXPECT_TRUE(SameBytes(buffer.Bytes(), copied));
    EXPECT_TRUE(SameBytes(texture.Texels({.mip = 1}), written));
    // The first mip is four times as large and would take the damage if the tile were addressed
    // from the start of the texture.
    EXPECT_TRUE(SameBytes(texture.Texels({.mip = 0}), top));
}

TEST_P(CopyTilesOnBothPathsTest, RegionsThatTheResourceDoesNotHoldAreRefused)
{
    const auto buffer = sim::Buffer(device, 8 * TileBytes);
    const auto wide = sim::Texture(device, {.format = R32G32B32_FLOAT, .width = 256, .height = 256});
    // Records a single copy out of the resource and returns its result. A refused copy must also
    // leave no work on either path.
    const auto copy = [&](const sim::Resource& tiled, TileCoordinate start, TileRegionSize size) {
        HRESULT result = S_OK;
        Run([&](sim::CommandList& list) {
            result = list.Try<ListSlot::CopyTiles>(tiled.Get(), &start, &size, buffer.Get(), 0, 4);
        });
        EXPECT_TRUE(executed.draws.empty());
        EXPECT_TRUE(executed.launches.empty());
        return result;
    };
    // Slice 2 is the last one and has four tiles, so a fifth has nowhere to go.
    EXPECT_EQ(copy(array, {0, 0, 0, 2}, {.tileCount = 5}), E_INVALIDARG);
    EXPECT_EQ(copy(array, {0, 0, 0, 3}, {.tileCount = 1}), E_INVALIDARG); // a slice past the last
    EXPECT_EQ(copy(array, {2, 0, 0, 0}, {.tileCount = 1}), E_INVALIDARG); // a run starting beyond its mip's tiles
    // The count has to agree with the box, and 2 x 2 x 1 is four and not three.
    EXPECT_EQ(copy(array, {0, 0, 0, 0}, {.tileCount = 3, .useBox = 1, .width = 2, .height = 2, .depth = 1}),
              E_INVALIDARG);
    // The box would take columns 1 and 2, but the slice has only columns 0 and 1. A box does not
    // wrap to the next row as a run does.
    EXPECT_EQ(copy(array, {1, 0, 0, 0}, {.tileCount = 2, .useBox = 1, .width = 2, .height = 1, .depth = 1}),
              E_INVALIDARG);
    // Elements of 96 bits, elements of two texels each and planes of different elements have no tile shape.
    EXPECT_EQ(copy(wide, {0, 0, 0, 0}, {.tileCount = 1}), E_INVALIDARG);
    for (const DxgiFormat format : {R8G8_B8G8_UNORM, G8R8_G8B8_UNORM, YUY2, Y210, Y216, NV12, P010, P016, OPAQUE_420}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        const auto pairs = sim::Texture(device, {.format = format, .width = 512, .height = 256});
        EXPECT_EQ(copy(pairs, {1, 0, 0, 0}, {.tileCount = 1}), E_INVALIDARG);
    }
}

// Every block of a copy lies whole within the buffer, however the offset and the count are chosen. What does not is
// refused before anything is recorded, and the list goes on recording.
TEST_P(CopyTilesOnBothPathsTest, BlocksBeyondTheBufferAreRefused)
{
    // A row of four tiles.
    const auto texture = sim::Texture(device, {.format = R32_UINT, .width = 4 * TileTexels, .height = TileTexels});
    const Bytes texels = Scramble(texture);
    // The buffer holds two blocks, half of what the texture's four tiles would need.
    constexpr uint64_t Length = 2 * TileBytes;
    const Bytes background = Noise(Length + 2 * TileBytes, 27);
    const auto heap = sim::Buffer(device, background);
    // Placed one block into a heap of four, so a block that was let through on either side would
    // land in known noise.
    const auto buffer = sim::Resource::Placed(heap, TileBytes, sim::BufferDesc(Length));
    constexpr uint64_t Largest = ~uint64_t{0};
    // The result defaults to a refusal, so only the case without tiles names another. The wrapping
    // cases start at 2^64 - 65536: adding one block gives 0, and an end computed in 64 bits
    // without a check would look as if it were inside the buffer.
    const struct {
        const char* what;
        const sim::Resource* linear;
        uint64_t offset;
        uint32_t tiles;
        HRESULT result = E_INVALIDARG;
    } cases[] = {
        {"no tiles at the end", &buffer, Length, 0, S_OK},
        {"a run past the end", &buffer, 0, 3},
        {"the largest count", &buffer, 0, ~0u},
        {"an offset at the end", &buffer, Length, 1},
        {"a last block one byte short", &buffer, TileBytes + 1, 1},
        {"the largest offset", &buffer, Largest, 1},
        {"an offset whose block wraps", &buffer, Largest - TileBytes + 1, 1},
        {"an offset whose run wraps", &buffer, Largest - TileBytes + 1, 2},
        {"a texture for the buffer", &texture, 0, 1},
    };
    const TileCoordinate start{0, 0, 0, 0};
    const TileRegionSize last{.tileCount = 1};
    // All cases go into one list, followed by a good copy, which shows that a refusal does not
    // stop the recording.
    Run([&](sim::CommandList& list) {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.what);
            const TileRegionSize size{.tileCount = test.tiles};
            EXPECT_EQ(list.Try<ListSlot::CopyTiles>(texture.Get(), &start, &size, test.linear->Get(), test.offset,
                                                    static_cast<uint32_t>(TileCopyFlag::TiledToLinear)),
                      test.result);
        }
        // The last block of the buffer still takes a tile.
        list.Call<ListSlot::CopyTiles>(texture.Get(), &start, &last, buffer.Get(), TileBytes,
                                       static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
    });
    // Just the good copy: neither the refused ones nor the one of no tiles adds work.
    EXPECT_EQ(Drawn() ? executed.draws.size() : executed.launches.size(), 1u);
    Bytes tile;
    for (uint32_t row = 0; row < TileTexels; ++row) {
        // A row of the texture is 4 * 128 * 4 = 2048 bytes, of which the first tile takes the
        // first 512.
        const auto at = texels.begin() + static_cast<ptrdiff_t>(row * 4 * TileTexels * 4);
        tile.insert(tile.end(), at, at + TileTexels * 4);
    }
    // The block is at byte 131072 of the heap: 65536 for the buffer's place and 65536 for the
    // copy's offset. The comparison covers the whole heap, so the blocks on either side are
    // checked as well.
    EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, 2 * TileBytes, tile, 0, TileBytes)));
    EXPECT_TRUE(SameBytes(texture.Texels(), texels));
}

// A channel's memory is the host's, whose address the GPU cannot reach, whichever way the tiles would go.
TEST_P(CopyTilesOnBothPathsTest, TilesToOrFromAChannelAreRefused)
{
    const auto texture = sim::Texture(device, {.format = R32_UINT, .width = TileTexels, .height = TileTexels});
    const Bytes texels = Scramble(texture);
    const auto channel = sim::ExtensionChannel(device, 2 * TileBytes);
    // A buffer placed in the channel shares its memory and has to be refused just like the channel
    // itself.
    const auto inChannel = sim::Resource::Placed(channel, 0, sim::BufferDesc(TileBytes));
    const TileCoordinate start{0, 0, 0, 0};
    const TileRegionSize one{.tileCount = 1};
    for (const sim::Resource* linear : {&channel, &inChannel}) {
        for (const TileCopyFlag flag : {TileCopyFlag::TiledToLinear, TileCopyFlag::LinearToTiled}) {
            SCOPED_TRACE(static_cast<uint32_t>(flag));
            EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
                return list.Try<ListSlot::CopyTiles>(texture.Get(), &start, &one, linear->Get(), uint64_t{0},
                                                     static_cast<uint32_t>(flag));
            }));
        }
    }
    // Nothing has landed in the channel's two blocks, and the texture below still has its texels
    // after the attempts to write it.
    EXPECT_EQ(Bytes(channel.Map(), channel.Map() + 2 * TileBytes), Bytes(2 * TileBytes));
    EXPECT_TRUE(SameBytes(texture.Texels(), texels));
}

} // namespace
} // namespace NUVRA
