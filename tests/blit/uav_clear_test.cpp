/*
 * Clears buffers and textures through unordered access views and compares every result with bytes
 * worked out on the CPU. Each test runs once per path: Drawn() tells whether the clear went
 * through draws or compute launches, and the structural checks on executed apply to the path
 * taken, while the memory checks hold for both. The usual course is to fill a resource with
 * background bytes, write a view into the heap, run the clear in a list, then read back the
 * resource and the log of that run. Bytes outside the view or rectangle must keep their
 * background, so a clear that reaches too far fails as surely as one that falls short.
 */
#include "base/bytes.h"
#include "blit/clears.h"
#include "entry/device.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_clears.h>

namespace NUVRA {
namespace {

using enum DxgiFormat;

class UavClearTest : public BothPathsTest {
protected:
    // Descriptor 0 is rewritten for each clear, which works because Run has the list executed
    // before the next clear is recorded. An empty rectangle list is passed as count 0 with a null
    // pointer, since data() of an empty vector need not be null.
    void Clear(const sim::Resource& resource, const UnorderedAccessViewArgs& view, std::array<uint32_t, 4> values,
               const std::vector<ClearRect>& rectangles = {})
    {
        const CpuDescriptorHandle descriptor = heap.Write(0, view);
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ClearUnorderedAccessViewUint>(GpuDescriptorHandle{}, descriptor, resource.Get(),
                                                              values.data(), Low32(rectangles.size()),
                                                              rectangles.empty() ? nullptr : rectangles.data());
        });
    }

    // The offset is in bytes but the count is in dwords. Taking the bytes by value leaves the
    // caller's background intact, so one background can serve several expectations.
    static Bytes Filled(Bytes bytes, size_t offset, size_t count, uint32_t value)
    {
        for (size_t at = offset; at < offset + count * 4; at += 4) {
            Store(&bytes[at], value);
        }
        return bytes;
    }

    const sim::DescriptorHeap heap{device, DescriptorHeapType::CbvSrvUav, 4};
};

VELNA_ON_BOTH_PATHS(UavClearTest);

TEST_P(UavClearTest, WholeRawBufferIsPackedAndLaidOverTiles)
{
    using State = SurfaceState;
    // Width and height are in elements, pitch and offset in bytes. The offset counts from the
    // start of the buffer.
    struct Piece {
        uint32_t width, height, pitch, tileMode;
        uint64_t offset;
    };
    struct Case {
        uint32_t dwords;
        std::vector<Piece> pieces;
    };
    // The pieces add up to the whole buffer. 4160 / 4 = 1040 elements are 32 × 32 + 16. The odd
    // count is 48 × 16384 + 3 = 786435 dwords: after 32 full rows, the other 16 × 16384 dwords are
    // re-laid as 32 rows of 8192, which leaves 3.
    for (const Case& test : {
             // 4160 dwords go four to an element: a tiled piece of 32 × 32 elements of 16 bytes, then a linear row of
             // 16 that starts where the first piece ends.
             Case{4160, {{32, 32, 512, 3, 0}, {16, 1, 256, 0, uint64_t{512} * 32}}},
             // An odd count is not packed. 48 rows of 16384 dwords are there, but the full-width piece takes only
             // whole groups of 32 rows; the next piece takes 32 rows of what is left, and a linear row the rest.
             Case{0x80000 + 16 * 16384 + 3,
                  {{16384, 32, 65536, 3, 0},
                   {8192, 32, 32768, 3, uint64_t{65536} * 32},
                   {3, 1, 12, 0, uint64_t{65536} * 32 + uint64_t{32768} * 32}}},
         }) {
        const Bytes background = Noise(size_t{test.dwords} * 4, 3);
        // One rectangle that covers the buffer counts as none.
        for (const std::vector<ClearRect>& rectangles : {std::vector<ClearRect>{}, {{-3, 0, 1 << 20, 1}}}) {
            SCOPED_TRACE(testing::Message() << test.dwords << " " << rectangles.size());
            const auto buffer = sim::Buffer(device, background);
            Clear(buffer, sim::RawBufferUav(buffer), {0x12345678, 1, 2, 3}, rectangles);
            if (Drawn()) {
                // The counts must match before the loop, which indexes the draws by piece.
                ASSERT_EQ(executed.draws.size(), test.pieces.size());
                const std::vector<InternalDraw> draws = InternalDraws();
                for (size_t i = 0; i < test.pieces.size(); ++i) {
                    const Piece& piece = test.pieces[i];
                    // The element format follows the packing: 4160 is a multiple of four and
                    // expects 2, while 786435 leaves a remainder of 3 and expects 0xD7.
                    const uint32_t format = test.dwords % 4 == 0 ? 2 : 0xD7;
                    EXPECT_EQ(draws[i], (InternalDraw{4, piece.width, piece.height, format})) << i;
                    const State& surface = executed.draws[i].pixelTable.surfaces.at(0);
                    EXPECT_EQ(surface.Get<SurfaceType>(State::Type), SurfaceType::Texture2D) << i;
                    EXPECT_EQ(surface.Get(State::WidthMinusOne), piece.width - 1) << i;
                    EXPECT_EQ(surface.Get(State::HeightMinusOne), piece.height - 1) << i;
                    EXPECT_EQ(surface.Get(State::PitchMinusOne), piece.pitch - 1) << i;
                    EXPECT_EQ(surface.Get(State::TileMode), piece.tileMode) << i;
                    EXPECT_EQ(surface.Get(State::BaseAddress), buffer.GpuAddress() + piece.offset) << i;
                }
            }
            // Only the first of the four values may reach a raw buffer, even where four dwords are
            // written as one element.
            EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, 0, test.dwords, 0x12345678)));
        }
    }
}

// Packed four dwords to an element, a raw buffer is laid over tiles from 1024 dwords, 8 elements a row: exactly that
// many make one tiled piece, and one element fewer is still cleared whole.
TEST_P(UavClearTest, ARawBufferOfTheLeastTiledCountIsOneTiledPiece)
{
    // 1024 dwords are 256 elements, or 8 × 32, and 1020 dwords are 255 elements. The layout is
    // checked for the first only; the contents are checked for both.
    for (const uint32_t dwords : {1024u, 1020u}) {
        SCOPED_TRACE(dwords);
        const Bytes background = Noise(dwords * 4, dwords);
        const auto buffer = sim::Buffer(device, background);
        Clear(buffer, sim::RawBufferUav(buffer), {7, 0, 0, 0});
        if (Drawn() && dwords == 1024) {
            EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{4, 8, 32, 2}}));
            ASSERT_EQ(executed.draws.size(), 1u);
            const SurfaceState& surface = executed.draws[0].pixelTable.surfaces.at(0);
            EXPECT_EQ(surface.Get(SurfaceState::WidthMinusOne), 7u);
            EXPECT_EQ(surface.Get(SurfaceState::HeightMinusOne), 31u);
            EXPECT_EQ(surface.Get(SurfaceState::TileMode), 3u);
        }
        EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, 0, dwords, 7)));
    }
}

TEST_P(UavClearTest, EveryBufferSizeRawOrTypedTakesTheValueInEveryElementOfTheViewAndNoneBeyond)
{
    // Counts that pack four or two dwords to an element, that do not pack, and that are laid over tiles.
    constexpr uint32_t First = 4;
    // 4096 is a multiple of four, 6, 1390, 4098 and 0x80000 + 1026 are multiples of two only, and
    // 1 and 7 are odd.
    for (const uint32_t count : {1u, 6u, 7u, 1390u, 4096u, 4098u, 0x80000u + 1026u}) {
        // Four dwords lie before the view and eight after it, so a write past either end changes
        // background that the comparison covers.
        const Bytes background = Noise((First + count + 8) * 4, count);
        for (const bool raw : {true, false}) {
            // With four different values, a packed element that took all of them would leave 1, 2
            // and 3 in the buffer. With four equal ones that mistake would not show, but the clear
            // must still give the same picture.
            for (const std::array<uint32_t, 4>& values :
                 {std::array<uint32_t, 4>{0x42BDBE49, 1, 2, 3}, std::array<uint32_t, 4>{5, 5, 5, 5}}) {
                SCOPED_TRACE(testing::Message() << count << (raw ? " raw " : " typed ") << values[0]);
                const auto buffer = sim::Buffer(device, background);
                auto view = sim::TypedBufferUav(buffer, raw ? R32_TYPELESS : R32_UINT, First, count);
                // The view starts at dword 4, so it is built as a typed one with an offset and
                // then marked raw, instead of with RawBufferUav as in the whole-buffer tests.
                if (raw) {
                    view.buffer.flags = BufferViewFlag::Raw;
                }
                Clear(buffer, view, values);
                EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, First * 4, count, values[0])));
            }
        }
    }
}

// A drawn clear opens with a flush whose address is the scratch page, and closes with one that writes there.
TEST_P(UavClearTest, ADrawnClearIsBracketedBySyncsThatPointAtTheScratchPage)
{
    const Bytes background = Noise(8192, 5);
    const auto buffer = sim::Buffer(device, background);
    // The view spans 1024 of the buffer's 2048 dwords, so the second half also shows that neither
    // sync nor draw writes there.
    Clear(buffer, sim::TypedBufferUav(buffer, R32_UINT, 0, 1024), {9, 0, 0, 0});
    EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, 0, 1024, 9)));
    if (!Drawn()) {
        return;
    }

    const uint64_t scratch = ObjectOf(device.Get()).Pools().postSyncPage.Address();
    const std::vector<std::string_view> names = executed.Names();
    // The opening flush is recognised by what comes right after it, because other syncs may
    // precede it in the log. When the pair is absent, search returns an empty range at the end.
    const auto opening =
        std::ranges::search(names, std::vector<std::string_view>{"PipelineSync", "VertexFetchCounters"});
    ASSERT_NE(opening.begin(), names.end());
    const std::vector<PipelineSyncCommand> syncs = executed.All<PipelineSyncCommand>();
    // The number of syncs before the match is the index of the matching one among all syncs: with
    // two earlier ones it is syncs[2].
    const PipelineSyncCommand& first = syncs.at(std::count(names.begin(), opening.begin(), "PipelineSync"));
    EXPECT_EQ(first.dwords[1], 0x00101000u);
    EXPECT_EQ(first.Get(PipelineSyncCommand::Address), scratch);

    const PipelineSyncCommand& closing = syncs.back();
    EXPECT_EQ(closing.dwords[1], 0x10105021u);
    EXPECT_EQ(closing.Get(PipelineSyncCommand::Address), scratch);
    EXPECT_EQ(closing.dwords[4], 0u);
}

TEST_P(UavClearTest, RectanglesStayInTheView)
{
    const Bytes background = Noise(100000 * 4, 4);
    // Each row holds the first element of the view, its element count, the rectangle, and the
    // elements that must change. Rectangle coordinates count from the start of the view, and the
    // last row is cut on the left and vertically: -20 to 20 leaves 20 elements.
    for (const auto& [first, count, rectangle, cleared] :
         std::initializer_list<std::tuple<uint32_t, uint32_t, ClearRect, uint32_t>>{
             {16, 100, {0, 0, 1000, 1}, 100},
             {8, 40000, {0, 0, 50000, 1}, 40000},
             {0, 40000, {-20, -1, 20, 5}, 20},
         }) {
        SCOPED_TRACE(count);
        const auto buffer = sim::Buffer(device, background);
        // The second rectangle has equal left and right edges, so it must add neither a draw nor a
        // launch.
        Clear(buffer, sim::TypedBufferUav(buffer, R32_UINT, first, count), {7, 0, 0, 0}, {rectangle, {5, 0, 5, 1}});
        EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, size_t{first} * 4, cleared, 7)));
        // A drawn rectangle is split into strips of at most 16384 elements, rounded up: 40000
        // elements need (40000 + 16383) / 16384 = 3 draws, while 100 and 20 need one. The compute
        // path needs a single launch whatever the width.
        EXPECT_EQ(Drawn() ? executed.draws.size() : executed.launches.size(), Drawn() ? (cleared + 16383) / 16384 : 1);
        // A strip further into the view starts later, and its surface still ends where the view ends.
        const uint64_t viewEnd = buffer.GpuAddress() + (uint64_t{first} + count) * 4;
        for (size_t strip = 0; Drawn() && strip < executed.draws.size(); ++strip) {
            const SurfaceState& target = executed.draws[strip].pixelTable.surfaces.at(0);
            // Base and width must move together: a base 65536 bytes further on needs a width
            // smaller by 16384 dwords, or the surface would reach past the view.
            EXPECT_EQ(target.Get(SurfaceState::BaseAddress) + uint64_t{ExtentOfView(target, 0).width} * 4, viewEnd)
                << strip;
        }
    }
}

TEST_P(UavClearTest, ARectangleFarIntoALargeBufferClearsExactlyItsElements)
{
    // Byte elements, so that a view past 2^24 elements stays small.
    constexpr int32_t Far = 1 << 24;
    const Bytes background = Noise(Far + 64, 5);
    const auto buffer = sim::Buffer(device, background);
    // Element 2^24 itself lies between two rectangles.
    const std::vector<ClearRect> rectangles{
        {Far + 1, 0, Far + 3, 1}, {Far - 3, 0, Far, 1}, {Far + 7, 0, Far + 9, 1}, {5, 0, 9, 1}};
    Bytes expected = background;
    for (const ClearRect& rectangle : rectangles) {
        std::fill(expected.begin() + rectangle.left, expected.begin() + rectangle.right, std::byte{0xA5});
    }
    Clear(buffer, sim::TypedBufferUav(buffer, R8_UINT, 0, Far + 64), {0xA5, 0, 0, 0}, rectangles);
    EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
}

TEST_P(UavClearTest, EachSliceOfEachRectangleIsADraw)
{
    const auto texture = sim::Texture(
        device,
        {.format = R32_UINT, .width = 32, .height = 32, .depthOrArraySize = 6, .flags = ResourceFlag::UnorderedAccess});
    // The second rectangle reaches past the 32 × 32 texture and is cut to the last 2 × 2 texels.
    Clear(texture, sim::TextureUav(texture), {9, 0, 0, 0}, {{0, 0, 4, 4}, {30, 30, 40, 40}});
    // Two rectangles times six slices make 12 draws, whereas one launch covers all slices of a
    // rectangle.
    EXPECT_EQ(Drawn() ? executed.draws.size() : executed.launches.size(), Drawn() ? 12u : 2u);
    if (Drawn()) {
        // Rectangle by rectangle, slice by slice: each draw's target starts at its slice, and its depth counts the
        // slices of the view that follow.
        for (size_t i = 0; i < executed.draws.size(); ++i) {
            const SurfaceState& target = executed.draws[i].pixelTable.surfaces.at(0);
            // Draw 7 is the second rectangle's slice 1, so it expects first element 1 and a stored
            // depth of 4, meaning five slices.
            EXPECT_EQ(target.Get(SurfaceState::FirstArrayElement), i % 6) << i;
            EXPECT_EQ(target.Get(SurfaceState::DepthMinusOne), 5 - i % 6) << i;
        }
    }
    for (uint32_t slice = 0; slice < 6; ++slice) {
        const Bytes texels = texture.Texels({.slice = slice});
        // Texel (3, 3) is the last one in the first rectangle, (31, 31) the last in the second,
        // and (4, 4) the first one past the exclusive corner of the first rectangle.
        EXPECT_EQ(Load<uint32_t>(&texels[(3 * 32 + 3) * 4]), 9u);
        EXPECT_EQ(Load<uint32_t>(&texels[(31 * 32 + 31) * 4]), 9u);
        EXPECT_NE(Load<uint32_t>(&texels[(4 * 32 + 4) * 4]), 9u);
    }
}

TEST_P(UavClearTest, ARectangleOfA1DArrayOrAVolumeIsClearedInEverySlice)
{
    struct Case {
        sim::TextureDesc desc;
        ClearRect rectangle;
        uint32_t slices, rows;
    };
    constexpr Flags<ResourceFlag> Writable = ResourceFlag::UnorderedAccess;
    // The array has three subresources of one row each. The volume is a single subresource that
    // holds all its depth slices, so it counts as one slice of 8 rows per depth.
    for (const Case& test : std::initializer_list<Case>{
             {{R32_UINT, 64, 1, 3, 1, 1, Writable, {}, ResourceDimension::Texture1D}, {4, 0, 20, 1}, 3, 1},
             {{R32_UINT, 16, 8, 4, 1, 1, Writable, {}, ResourceDimension::Texture3D}, {2, 1, 6, 3}, 1, 8},
         }) {
        SCOPED_TRACE(static_cast<int>(test.desc.dimension));
        const auto texture = sim::Texture(device, test.desc);
        std::vector<Bytes> expected;
        for (uint32_t slice = 0; slice < test.slices; ++slice) {
            Bytes texels = Scramble(texture, {.slice = slice});
            // A volume has its depth slices one after another, each of `rows` rows.
            for (uint32_t row = 0; row < texels.size() / (test.desc.width * 4); ++row) {
                // The row is reduced to its place within a depth slice. The volume has 2048 / 64 =
                // 32 rows, and the rectangle's rows 1 and 2 recur as 9 and 10, 17 and 18, 25 and
                // 26.
                if (row % test.rows >= uint32_t(test.rectangle.top) &&
                    row % test.rows < uint32_t(test.rectangle.bottom)) {
                    texels = Filled(texels, (row * test.desc.width + test.rectangle.left) * 4,
                                    test.rectangle.right - test.rectangle.left, 0xC1EA2);
                }
            }
            expected.push_back(texels);
        }
        Clear(texture, sim::TextureUav(texture), {0xC1EA2, 0, 0, 0}, {test.rectangle});
        // Whichever path runs, the other one must have done nothing: no launches beside draws, and
        // no draws beside launches.
        EXPECT_EQ(Drawn() ? executed.launches.size() : executed.draws.size(), 0u);
        for (uint32_t slice = 0; slice < test.slices; ++slice) {
            EXPECT_TRUE(SameBytes(texture.Texels({.slice = slice}), expected[slice])) << slice;
        }
    }
}

TEST_P(UavClearTest, FloatsAreConvertedToTheFormatAndIntegersKeptAsTheyAre)
{
    // The values are kept as bit patterns so that one table serves both kinds of clear; float rows
    // are turned back into floats just before the call.
    struct Case {
        DxgiFormat format;
        bool floatClear;
        std::array<uint32_t, 4> values;
        std::vector<uint8_t> texel;
    };
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // Normalized channels round to the nearest step: 0.5 × 255 = 127.5 gives 0x80. In the 5-6-5
    // row, red 31 << 11 plus green 32 << 5 is 0xFC00, stored low byte first. Components the format
    // lacks, like the two nines, are ignored.
    for (const Case& test : std::initializer_list<Case>{
             {R8G8B8A8_UNORM, true, {bits(1.0f), bits(0.5f), bits(0.0f), bits(1.0f)}, {0xFF, 0x80, 0x00, 0xFF}},
             // Stored blue first: the view's channel selects put red into the third byte.
             {B8G8R8A8_UNORM, true, {bits(1.0f), bits(0.5f), bits(0.0f), bits(0.0f)}, {0x00, 0x80, 0xFF, 0x00}},
             {R16G16_FLOAT, true, {bits(1.0f), bits(-2.0f), 0, 0}, {0x00, 0x3C, 0x00, 0xC0}},
             {R32_FLOAT, true, {bits(0.25f), 0, 0, 0}, {0x00, 0x00, 0x80, 0x3E}},
             // A format that no compute kernel stores.
             {B5G6R5_UNORM, true, {bits(1.0f), bits(0.5f), bits(0.0f), bits(1.0f)}, {0x00, 0xFC}},
             {R8G8_UINT, false, {7, 200, 9, 9}, {7, 200}},
             {R32G32B32A32_UINT, false, {1, 2, 3, 4}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
         }) {
        SCOPED_TRACE(static_cast<int>(test.format));
        const auto texture = sim::Texture(
            device, {.format = test.format, .width = 8, .height = 4, .flags = ResourceFlag::UnorderedAccess});
        const CpuDescriptorHandle descriptor = heap.Write(0, sim::TextureUav(texture));
        Run([&](sim::CommandList& list) {
            if (test.floatClear) {
                std::array<float, 4> values{};
                std::ranges::transform(test.values, values.begin(),
                                       [](uint32_t value) { return std::bit_cast<float>(value); });
                list.Call<ListSlot::ClearUnorderedAccessViewFloat>(GpuDescriptorHandle{}, descriptor, texture.Get(),
                                                                   values.data(), 0u, nullptr);
            } else {
                list.Call<ListSlot::ClearUnorderedAccessViewUint>(GpuDescriptorHandle{}, descriptor, texture.Get(),
                                                                  test.values.data(), 0u, nullptr);
            }
        });
        Bytes expected;
        // The whole 8 × 4 texture is expected to repeat one texel's bytes.
        for (int texel = 0; texel < 8 * 4; ++texel) {
            for (const uint8_t byte : test.texel) {
                expected.push_back(std::byte{byte});
            }
        }
        EXPECT_TRUE(SameBytes(texture.Texels(), expected));
    }
}

TEST_P(UavClearTest, AFloatClearOfARawBufferKeepsTheBitsOfTheFirstValue)
{
    // Four dwords to an element, and two.
    for (const uint32_t dwords : {64u, 66u}) {
        // 64 dwords are 16 elements of four, and 66 are 33 elements of two.
        SCOPED_TRACE(dwords);
        const Bytes background = Noise(dwords * 4, 3);
        const auto buffer = sim::Buffer(device, background);
        const CpuDescriptorHandle descriptor = heap.Write(0, sim::RawBufferUav(buffer));
        const std::array<float, 4> values{1.0f, 2.0f, 3.0f, 4.0f};
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ClearUnorderedAccessViewFloat>(GpuDescriptorHandle{}, descriptor, buffer.Get(),
                                                               values.data(), 0u, nullptr);
        });
        // 0x3F800000 is the bit pattern of 1.0f. A conversion to an integer would leave 1 instead,
        // and a packed element that took all components would also show 2.0f to 4.0f.
        EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, 0, dwords, 0x3F800000)));
    }
}

TEST_P(UavClearTest, AStructuredBufferTakesTheFirstValueInEveryDword)
{
    const Bytes background = Noise(1024, 3);
    // First element and count are in structures of 16 bytes. The pair 2 and 20 covers bytes 32 to
    // 351, and 0 and 64 covers all 1024 bytes.
    for (const auto& [first, count] : {std::pair<uint64_t, uint32_t>{2, 20}, {0, 64}}) {
        SCOPED_TRACE(count);
        const auto buffer = sim::Buffer(device, background);
        auto view = sim::TypedBufferUav(buffer, UNKNOWN, first, count);
        // The UNKNOWN format gives no element size, so the stride has to be set on the view before
        // the clear.
        view.buffer.structureByteStride = 16;
        Clear(buffer, view, {0xC0FFEE01, 1, 2, 3});
        EXPECT_TRUE(SameBytes(buffer.Bytes(), Filled(background, first * 16, count * 4, 0xC0FFEE01)));
    }
}

// A rectangle that covers a view of one mip of some slices clears all of that view, and nothing else.
TEST_P(UavClearTest, AViewOfOneMipOfSomeSlicesIsClearedThereOnly)
{
    const auto texture = sim::Texture(device, {.format = R32_UINT,
                                               .width = 64,
                                               .height = 64,
                                               .depthOrArraySize = 4,
                                               .mipLevels = 3,
                                               .flags = ResourceFlag::UnorderedAccess});
    // All twelve subresources get their background before the single clear, so a write into a
    // neighbouring mip or slice is caught.
    std::vector<std::pair<sim::Subresource, Bytes>> expected;
    for (uint32_t mip = 0; mip < 3; ++mip) {
        for (uint32_t slice = 0; slice < 4; ++slice) {
            const Bytes before = Scramble(texture, {.mip = mip, .slice = slice});
            const bool inView = mip == 2 && (slice == 1 || slice == 2);
            expected.emplace_back(sim::Subresource{.mip = mip, .slice = slice},
                                  inView ? Filled(before, 0, before.size() / 4, 0xAB) : before);
        }
    }
    // The view shows mip 2, which is 64 >> 2 = 16 texels each way, and slices 1 and 2 of the four.
    auto view = sim::TextureUav(texture, 2);
    view.texture.slices.firstSlice = 1;
    view.texture.slices.sliceCount = 2;
    // The rectangle runs from -1 to 16 and from -1 to 20, so once cut it is the full 16 × 16 mip.
    Clear(texture, view, {0xAB, 0, 0, 0}, {{-1, -1, 16, 20}});
    for (const auto& [subresource, bytes] : expected) {
        EXPECT_TRUE(SameBytes(texture.Texels(subresource), bytes)) << subresource.mip << " " << subresource.slice;
    }
}

// Typed buffers of every element size are laid over tiles of their own widths, and the rest after them.
TEST_P(UavClearTest, ATypedBufferOfAnyElementSizeTakesTheValueInEveryElement)
{
    struct Case {
        DxgiFormat format;
        uint32_t count;
        std::vector<uint8_t> element;
    };
    for (const Case& test : std::initializer_list<Case>{
             {R8_UINT, 5000, {0x11}},
             {R8_UINT, 0x80000 + 4096 + 3, {0x11}},
             {R16_UINT, 3000, {0x11, 0}},
             {R8G8B8A8_UINT, 70000, {0x11, 0x22, 0x33, 0x44}},
             {R32G32_UINT, 1000, {0x11, 0, 0, 0, 0x22, 0, 0, 0}},
             {R32G32B32A32_UINT, 0x80000 + 300, {0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0x44, 0, 0, 0}},
         }) {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(test.format) << " " << test.count);
        // An odd first element keeps the view off the start of the buffer at each element size: 3
        // bytes in for one-byte elements, 48 bytes in for 16-byte ones. Four elements after the
        // view act as a guard.
        constexpr uint32_t First = 3;
        const size_t size = test.element.size();
        const Bytes background = Noise((First + test.count + 4) * size, test.count);
        const auto buffer = sim::Buffer(device, background);
        Clear(buffer, sim::TypedBufferUav(buffer, test.format, First, test.count), {0x11, 0x22, 0x33, 0x44});
        Bytes expected = background;
        // The loop starts at a multiple of the element size, so at % size is the byte's place
        // within its element: for 8-byte elements byte 28 takes entry 4, which is 0x22.
        for (size_t at = First * size; at < (First + test.count) * size; ++at) {
            expected[at] = std::byte{test.element[at % size]};
        }
        EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
    }
}

} // namespace
} // namespace NUVRA
