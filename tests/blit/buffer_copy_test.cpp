/*
 * Records buffer copies through the list's slots, runs them on the simulated GPU and compares the
 * bytes with the expected contents. Tests on BothPathsTest run once with draws and once with
 * compute launches, and on the second path InternalDraws is expected to be empty. Overlaid builds
 * the expected bytes from a background and the copied range, so stray writes show as well as
 * missing ones. Refused ranges are tried inside a shared heap whose neighbouring bytes must not
 * change. Other tests cover predication, offsets beyond 4 GB, the extension channel, failures,
 * heap use and threads.
 */
#include "base/bytes.h"
#include "commands/command_list.h"
#include "commands/query_heap.h"
#include "hw/raster_commands.h"
#include "hw/shader_commands.h"
#include "sim/runtime/command_signature.h"
#include "tests/support/blit_fixture.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/heap_hooks.h"

#include <velna/extension.h>

#include <thread>

namespace NUVRA {
namespace {

using BufferCopyTest = BlitTest;
using BufferCopyOnBothPathsTest = BothPathsTest;
VELNA_ON_BOTH_PATHS(BufferCopyOnBothPathsTest);

// One copy and the draws expected for it on the draw path. A draw has its width and height in the
// middle; in these tables an element is one byte where the last number is 323 and sixteen bytes
// where it is 2, so {11, 1, 4, 2} covers 1 * 4 * 16 = 64 bytes.
struct Case {
    uint64_t to;
    uint32_t from;
    uint32_t size;
    std::vector<InternalDraw> draws;
};

// Larger than the end of the longest copy below, 32 + 16 * 81920 = 1310752 bytes.
constexpr size_t LargeBuffer = 0x150000;

TEST_P(BufferCopyOnBothPathsTest, RegionMovesExactlyTheRequestedBytes)
{
    const Bytes data = Noise(LargeBuffer, 1), background = Noise(LargeBuffer, 2);
    const auto source = sim::Buffer(device, data);
    // Sixteen-byte elements are used where both offsets and the size are multiples of 16; the
    // other cases go in bytes. No rectangle is wider than 16384, and what is left over goes into
    // smaller ones: 200003 bytes are 16384 * 12 = 196608, then 848 * 4 = 3392, then 3. The 81920
    // elements are 65536 in one rectangle and 4096 * 4 = 16384 in the next.
    for (const Case& test : std::initializer_list<Case>{
             {16, 32, 65, {{11, 16, 4, 323}, {11, 1, 1, 323}}},
             {16, 32, 64, {{11, 1, 4, 2}}},
             {3, 0, 64, {{11, 16, 4, 323}}},
             {7, 9, 3, {{11, 3, 1, 323}}},
             {0, 16, 16 * 65536, {{11, 16384, 4, 2}}},
             {32, 0, 16 * 81920, {{11, 16384, 4, 2}, {11, 4096, 4, 2}}},
             {1, 2, 200003, {{11, 16384, 12, 323}, {11, 848, 4, 323}, {11, 3, 1, 323}}},
         }) {
        SCOPED_TRACE(test.size);
        const auto target = sim::Buffer(device, background);
        Run([&](auto& list) { sim::CopyBufferRegion(list, target, test.to, source, test.from, test.size); });
        EXPECT_EQ(InternalDraws(), Drawn() ? test.draws : std::vector<InternalDraw>{});
        // The comparison spans the whole target, so a byte written outside the region fails it
        // too.
        EXPECT_TRUE(SameBytes(target.Bytes(), Overlaid(background, test.to, data, test.from, test.size)));
    }
}

TEST_P(BufferCopyOnBothPathsTest, BoxBetweenBuffersCountsBytesAndShiftsTheSource)
{
    const Bytes data = Noise(LargeBuffer, 1), background = Noise(LargeBuffer, 2);
    const auto source = sim::Buffer(device, data);
    // The destination decides the split. From 8, 56 bytes reach the next multiple of 64; of the
    // 944 left, 14 * 4 * 16 = 896 go as large elements and the last 48 as bytes, drawn before the
    // middle. With 128 bytes the same split is 56, 8 and 64. A destination of 64 needs no head,
    // and the odd source offset of 1 does not prevent the large elements.
    for (const Case& test : std::initializer_list<Case>{
             {5, 3, 100, {{18, 100, 1, 323}}},
             {8, 0, 1000, {{18, 56, 1, 323}, {18, 48, 1, 323}, {18, 14, 4, 2}}},
             // Runs shorter than two cache lines are bytes; from two on, the middle goes in 16-byte elements.
             {8, 0, 127, {{18, 127, 1, 323}}},
             {8, 0, 128, {{18, 56, 1, 323}, {18, 8, 1, 323}, {18, 1, 4, 2}}},
             {64, 1, 0x100000 + 128, {{18, 16384, 4, 2}, {18, 2, 4, 2}}},
         }) {
        SCOPED_TRACE(test.size);
        const auto target = sim::Buffer(device, background);
        Run([&](auto& list) {
            // The box is in source bytes with its right edge excluded; the point gives only where
            // it lands.
            sim::CopyTextureRegion(list, {target}, {Low32(test.to), 0, 0}, {source},
                                   Box{test.from, 0, 0, test.from + test.size, 1, 1});
        });
        EXPECT_EQ(InternalDraws(), Drawn() ? test.draws : std::vector<InternalDraw>{});
        EXPECT_TRUE(SameBytes(target.Bytes(), Overlaid(background, test.to, data, test.from, test.size)));
    }
}

// Two buffers of 256 bytes placed side by side with others; the second of bytes, the third of 32-bit elements, which
// a box counts. A box or point that either does not hold is refused, as a copy of bytes is.
TEST_P(BufferCopyOnBothPathsTest, BoxBetweenBuffersThatEitherDoesNotHoldIsRefused)
{
    constexpr uint32_t Length = 256, Top = ~0u;
    const Bytes background = Noise(4 * 4096, 5);
    // The three buffers share one heap at 4096, 8192 and 12288, so a copy past an end would touch
    // bytes that the test knows.
    const auto heap = sim::Buffer(device, background);
    const auto target = sim::Resource::Placed(heap, 4096, sim::BufferDesc(Length));
    const auto bytes = sim::Resource::Placed(heap, 8192, sim::BufferDesc(Length));
    ResourceDesc wordsDesc = sim::BufferDesc(Length);
    wordsDesc.format = DxgiFormat::R32_UINT;
    const auto words = sim::Resource::Placed(heap, 12288, wordsDesc);
    constexpr CopyPlacement Whole{CopyLocationKind::Subresource};
    const CopyLocation to{target};
    struct BoxCase {
        const sim::Resource& from;
        uint32_t x;
        uint32_t left;
        uint32_t right;
    };
    // Each case passes an end. A target point of 157 with 100 bytes stops at 257, one too far. Top
    // - 15 plus 16 is 2^32, which is 0 in 32 bits, so a sum kept in 32 bits would seem to fit. For
    // the words, 256 bytes are 64 elements: a right edge of 70 would fit as bytes but not as
    // elements, and point 64 is already the end.
    for (const auto& [from, x, left, right] : std::initializer_list<BoxCase>{
             {bytes, 0, 0, Length + 1},
             {bytes, Length - 99, 0, 100},
             {bytes, Length, 0, 1},
             {bytes, 0, Length - 5, Length + 5},
             {bytes, 0, Top - 15, Top},
             {bytes, Top - 15, 0, 16},
             {words, 0, 60, 70},
             {words, Length / 4, 0, 1},
         }) {
        SCOPED_TRACE(testing::Message() << x << " " << left << " " << right);
        const CopyLocation source{from};
        const Box box{left, 0, 0, right, 1, 1};
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyTextureRegion>(&to, Whole, x, 0u, 0u, &source, Whole, &box);
        }));
    }
    EXPECT_TRUE(SameBytes(heap.Bytes(), background));

    // The point counts elements too: the second half of the words goes to the second half of the target.
    Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {32, 0, 0}, {words}, Box{32, 0, 0, 64, 1, 1}); });
    // 32 elements of 4 bytes are 128, for the offset in each buffer and for the length.
    EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, 4096 + 128, background, 12288 + 128, 128)));
}

TEST_P(BufferCopyOnBothPathsTest, ABoxThatEndsBeforeItStartsCopiesNothing)
{
    const auto source = sim::Buffer(device, Noise(4096, 1));
    const Bytes background = Noise(4096, 2);
    // One axis is reversed in each box. The extents are unsigned, so 90 - 100 taken without a
    // check would be a width of 4294967286 and not a negative one.
    for (const Box& box : {Box{100, 0, 0, 90, 1, 1}, Box{0, 1, 0, 64, 0, 1}, Box{0, 0, 1, 64, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << box.left << " " << box.bottom << " " << box.back);
        const auto target = sim::Buffer(device, background);
        Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {8, 0, 0}, {source}, box); });
        EXPECT_THAT(InternalDraws(), testing::IsEmpty());
        EXPECT_TRUE(SameBytes(target.Bytes(), background));
    }
}

// 70001 is 16 * 4375 + 1, so the last byte lies beyond what 16-byte elements alone can cover.
TEST_P(BufferCopyOnBothPathsTest, WholeBufferIsCopied)
{
    const auto source = sim::Buffer(device, Noise(70001));
    const auto target = sim::Buffer(device, 70001);
    Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
    EXPECT_TRUE(SameBytes(target.Bytes(), Noise(70001)));
}

// Runtimes refuse buffers of different lengths, but a driver that is given them copies what both hold.
TEST_P(BufferCopyOnBothPathsTest, WholeCopyBetweenBuffersOfDifferentLengthsStaysWithinBoth)
{
    constexpr uint64_t Offset = 0x10000;
    for (const auto& [sourceLength, targetLength] : {std::pair<size_t, size_t>{70001, 4096}, {4096, 70001}}) {
        SCOPED_TRACE(sourceLength);
        // The target is placed inside a larger heap, with known bytes in front of it and behind
        // it, so a write past its end is seen.
        const Bytes data = Noise(sourceLength, 13), background = Noise(Offset + 2 * 70001, 14);
        const auto source = sim::Buffer(device, data);
        const auto heap = sim::Buffer(device, background);
        const auto target = sim::Resource::Placed(heap, Offset, sim::BufferDesc(targetLength));
        Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
        // Both orders copy 4096 bytes, the shorter length. With the longer target, the bytes from
        // 4096 on keep their background.
        EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, Offset, data, 0, 4096)));
    }
}

// Without a box the source's whole length is asked for, and the copy is cut instead of refused
// when the destination is too short.
TEST_P(BufferCopyOnBothPathsTest, RegionWithoutABoxStopsAtTheEndOfTheDestination)
{
    constexpr uint64_t Offset = 0x10000;
    constexpr uint32_t To = 16;
    for (const auto& [sourceLength, targetLength] : {std::pair<size_t, size_t>{4096, 1024}, {1000, 4096}}) {
        SCOPED_TRACE(sourceLength);
        const Bytes data = Noise(sourceLength, 13), background = Noise(Offset + 8192, 14);
        const auto source = sim::Buffer(device, data);
        const auto heap = sim::Buffer(device, background);
        const auto target = sim::Resource::Placed(heap, Offset, sim::BufferDesc(targetLength));
        Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {To, 0, 0}, {source}); });
        // 4096 bytes into 1024 at 16 have room for 1008; 1000 bytes into 4096 fit whole, so there
        // the source sets the length.
        const size_t copied = std::min(sourceLength, targetLength - To);
        EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, Offset + To, data, 0, copied)));
    }
}

// Two buffers of 256 bytes placed side by side with others between known bytes. No part of a refused copy may reach
// either neighbour, whatever its sums come to in 64 bits.
TEST_P(BufferCopyOnBothPathsTest, RegionThatEitherBufferDoesNotHoldIsRefused)
{
    constexpr uint64_t Length = 256, Top = ~uint64_t{0};
    const Bytes background = Noise(4 * 4096, 3);
    const auto heap = sim::Buffer(device, background);
    const auto target = sim::Resource::Placed(heap, 4096, sim::BufferDesc(Length));
    const auto source = sim::Resource::Placed(heap, 8192, sim::BufferDesc(Length));
    const auto texture = sim::Resource::Placed(heap, 0, sim::TextureDesc{.width = 4, .height = 4});
    const auto copy = [&](const sim::Resource& to, uint64_t toOffset, const sim::Resource& from, uint64_t fromOffset,
                          uint64_t size) {
        return RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::CopyBufferRegion>(to.Get(), toOffset, from.Get(), fromOffset, size);
        });
    };
    // Besides plain overruns by one byte, some ends wrap in 64 bits to a value inside the buffer:
    // Top - 127 + 256 is 128, 128 + (Top - 63) is 64 and Top - 15 + 32 is 16. Comparing only
    // offset + size with the length would let them through, so these cases need the size held
    // against what is left after the offset.
    for (const auto& [to, from, size] : std::initializer_list<std::array<uint64_t, 3>>{
             {0, 0, Length + 1},
             {Length, 0, 1},
             {Length + 1, 0, 1},
             {Top - 127, 0, Length},
             {128, 0, Top - 63},
             {0, 1, Length},
             {0, Length, 1},
             {0, Top - 15, 32},
             {0, 0, (uint64_t{1} << 60) + 1},
             {0, 0, Top},
         }) {
        SCOPED_TRACE(testing::Message() << to << " " << from << " " << size);
        EXPECT_TRUE(copy(target, to, source, from, size));
    }
    EXPECT_TRUE(copy(texture, 0, source, 0, 16)) << "a texture is no buffer";
    EXPECT_TRUE(copy(target, 0, texture, 0, 16));
    EXPECT_TRUE(SameBytes(heap.Bytes(), background));

    // The full length is still accepted, so the limit is exact.
    Run([&](auto& list) { sim::CopyBufferRegion(list, target, 0, source, 0, Length); });
    EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, 4096, background, 8192, Length)));
}

// On the compute path too, a buffer this long is copied with draws, and they must add up to its
// whole length.
TEST_F(BufferCopyTest, WholeCopyOfBuffersOver4GBIsDrawnOnTheComputePath)
{
    constexpr uint64_t Length = (uint64_t{1} << 32) + 64;
    computePath = true;
    const auto source = sim::Resource::Reserved(device, sim::BufferDesc(Length));
    const auto target = sim::Resource::Reserved(device, sim::BufferDesc(Length));
    const auto zero = sim::Buffer(device, 8);
    Run([&](auto& list) {
        // A value of zero under EqualZero skips the draws, so nothing touches the reserved
        // buffers, which have no memory mapped, yet the skipped draws keep their surfaces for
        // inspection.
        list.template Call<ListSlot::SetPredication>(zero.Get(), 0, PredicationOperation::EqualZero);
        sim::ResourceCopy(list, target, source);
    });
    EXPECT_TRUE(executed.launches.empty());
    uint64_t drawn = 0;
    for (const sim::GpuDraw& draw : executed.skippedDraws) {
        const SurfaceState& to = draw.pixelTable.surfaces[0];
        // Pitch times height is the size of the written surface in bytes; the 64-bit 1 keeps the
        // product from wrapping at 4 GB.
        drawn += (to.Get(to.PitchMinusOne) + uint64_t{1}) * (to.Get(to.HeightMinusOne) + 1);
    }
    EXPECT_EQ(drawn, Length);
}

// The copy of 4 GB + 64 is split at 4 GB. The second part starts 4 GB further on in both places,
// at 12 GB + 16 and 4 GB + 32, so an offset cut to 32 bits would land near the start of the
// buffer.
TEST_F(BufferCopyTest, OffsetsAndSizesKeepAllTheirBits)
{
    constexpr uint64_t FourGigabytes = uint64_t{1} << 32;
    const auto buffer = sim::Resource::Reserved(device, sim::BufferDesc(4 * FourGigabytes));
    const auto zero = sim::Buffer(device, 8);
    Run([&](auto& list) {
        list.template Call<ListSlot::SetPredication>(zero.Get(), 0, PredicationOperation::EqualZero);
        sim::CopyBufferRegion(list, buffer, 2 * FourGigabytes + 16, buffer, 32, FourGigabytes + 64);
    });

    std::vector<std::array<uint64_t, 3>> parts;
    for (const sim::GpuDraw& draw : executed.skippedDraws) {
        const SurfaceState &to = draw.pixelTable.surfaces[0], &from = draw.pixelTable.surfaces[1];
        // The surface holds a truncated address, so the buffer's own is truncated before the two
        // are subtracted.
        const uint64_t base = TruncatedAddress(buffer.GpuAddress());
        parts.push_back({to.Get(to.BaseAddress) - base, from.Get(from.BaseAddress) - base,
                         (to.Get(to.PitchMinusOne) + uint64_t{1}) * (to.Get(to.HeightMinusOne) + 1)});
    }
    EXPECT_EQ(parts, (decltype(parts){{2 * FourGigabytes + 16, 32, FourGigabytes},
                                      {3 * FourGigabytes + 16, FourGigabytes + 32, 64}}));
}

// The footprint starts at 8 GB + 512, and the texture is copied both into it and out of it, since
// the buffer is the written surface, number 0, in one draw and the read surface, number 1, in the
// other.
TEST_F(BufferCopyTest, AFootprintFarIntoABufferKeepsAllTheBitsOfItsOffset)
{
    constexpr uint64_t FourGigabytes = uint64_t{1} << 32;
    constexpr uint64_t Offset = 2 * FourGigabytes + 512;
    const auto buffer = sim::Resource::Reserved(device, sim::BufferDesc(3 * FourGigabytes));
    const auto texture = sim::Texture(device, {.format = DxgiFormat::R8G8B8A8_UNORM, .width = 16, .height = 4});
    const auto zero = sim::Buffer(device, 8);
    const CopyFootprint footprint{DxgiFormat::R8G8B8A8_UNORM, 16, 4, 1, 256, 1024};
    Run([&](auto& list) {
        list.template Call<ListSlot::SetPredication>(zero.Get(), 0, PredicationOperation::EqualZero);
        sim::CopyTextureRegion(list, {buffer, Offset, footprint}, {0, 0, 0}, {texture});
        sim::CopyTextureRegion(list, {texture}, {0, 0, 0}, {buffer, Offset, footprint});
    });
    ASSERT_EQ(executed.skippedDraws.size(), 2u);
    const uint64_t base = TruncatedAddress(buffer.GpuAddress());
    const auto& [toBuffer, fromBuffer] = std::tie(executed.skippedDraws[0], executed.skippedDraws[1]);
    EXPECT_EQ(toBuffer.pixelTable.surfaces[0].Get(SurfaceState::BaseAddress) - base, Offset);
    EXPECT_EQ(fromBuffer.pixelTable.surfaces[1].Get(SurfaceState::BaseAddress) - base, Offset);
}

TEST_P(BufferCopyOnBothPathsTest, TilesWithoutMemoryReadAsZeroAndDropWrites)
{
    // The first tile has memory, the second is mapped to nothing and the third was never mapped.
    constexpr uint64_t Tile = 65536;
    const auto reserved = sim::Resource::Reserved(device, sim::BufferDesc(3 * Tile));
    const sim::Heap heap(device, Tile, sim::MappableHeap);
    queue.MapTiles(reserved, {}, {}, heap);
    queue.MapTiles(reserved, {.x = 1}, {}, {}, 0, TileRangeKind::Null);
    const Bytes data = Noise(3 * Tile, 1), background = Noise(3 * Tile, 2);
    const auto source = sim::Buffer(device, data);
    const auto target = sim::Buffer(device, background);
    const auto after = sim::Buffer(device, 4);

    Run([&](auto& list) {
        // The first copy writes to the three tiles and the second reads them back. The target
        // begins as noise, so its zeros for the second and third tile come from the copy and not
        // from a fresh buffer.
        sim::CopyBufferRegion(list, reserved, 0, source, 0, 3 * Tile);
        sim::CopyBufferRegion(list, target, 0, reserved, 0, 3 * Tile);
        list.WriteImmediate(after.GpuAddress(), 7);
    });
    EXPECT_TRUE(SameBytes(target.Bytes(), Overlaid(Bytes(3 * Tile), 0, data, 0, Tile)));
    EXPECT_TRUE(SameBytes(reserved.Bytes(), Overlaid(Bytes(3 * Tile), 0, data, 0, Tile)));
    EXPECT_EQ(Load<uint32_t>(after.Bytes().data()), 7u) << "the rest of the list ran";
}

TEST_F(BufferCopyTest, FalsePredicateCopiesNothing)
{
    const auto source = sim::Buffer(device, Noise(64));
    const auto target = sim::Buffer(device, 64);
    Run([&](auto& list) {
        // The still empty target serves as its own predicate: its first 64 bits are zero, which
        // EqualZero takes as the order to skip.
        list.template Call<ListSlot::SetPredication>(target.Get(), 0, PredicationOperation::EqualZero);
        sim::CopyBufferRegion(list, target, 0, source, 0, 64);
    });
    EXPECT_EQ(executed.skippedDraws.size(), 1u);
    EXPECT_EQ(target.Bytes(), Bytes(64));
}

// Pins down the syncs and the state words for a copy of 64 bytes on an adapter that asks for a
// sync before draws.
TEST(BufferCopy, StateAndSyncsAroundTheDraw)
{
    const TestQueue test(sim::DefaultAdapterRecord().Set(AdapterFlag::PreDrawSync));
    const auto buffer = sim::Buffer(test.device, 256);
    const auto& executed = test.Run([&](auto& list) { sim::CopyBufferRegion(list, buffer, 0, buffer, 128, 64); });

    // The second pair moves the surface-state heap, and the one with only a post-sync write is the adapter's.
    const std::vector<uint32_t> syncs{0x10101021, 0xC0C, 0x100000, 0x100404, 0x4000, 0x1002, 0x10101021, 0xC0C};
    const std::vector<uint32_t> ran = SyncsOf(executed);
    // The syncs must stand in a row, but others may come before and after them.
    EXPECT_FALSE(std::ranges::search(ran, syncs).empty());

    const sim::GpuDraw& draw = executed.draws.at(0);
    EXPECT_EQ(draw.command.dwords[0], 0x7B000108u);
    EXPECT_EQ(draw.state.Get<RasterizerStateCommand>().dwords[1], 0x00A10000u);
    EXPECT_EQ(draw.state.Get<PixelShaderTraitsCommand>().dwords[1], 0x80000340u);
    EXPECT_EQ(draw.state.Get<PixelShaderStateCommand>().dwords[6], 0x1F800002u);
    EXPECT_EQ(draw.state.Get<PixelShaderStateCommand>().dwords[7], 0x00060000u);
    EXPECT_EQ(draw.dynamic.viewports[0].maxX, 256.0f);
    // No shader of the copy can choose another viewport, so what lies behind its one record is none of its state.
    for (size_t i = 1; i < sim::CapturedDynamicState::ViewportCount; ++i) {
        EXPECT_EQ(draw.dynamic.viewports[i].guardBandMinX, -1.0f) << i;
        EXPECT_EQ(draw.dynamic.depthRanges[i].maxDepth, 1.0f) << i;
    }
    EXPECT_EQ(draw.pixelTable.surfaces[0].dwords[0], 0x20094000u);
    EXPECT_EQ(draw.pixelTable.surfaces[0].dwords[2], 0x00030000u);
    EXPECT_EQ(draw.pixelTable.surfaces[0].dwords[3], 15u);
}

TEST_P(BufferCopyOnBothPathsTest, ChannelBufferIsAnsweredAndNotCopied)
{
    const auto channel = sim::ExtensionChannel(device);
    const auto target = sim::Buffer(device, 64);
    std::byte* const block = channel.Map();
    // Writes a request into the mapped channel, copies from the channel and returns both answers:
    // what the call reports and what the header's result holds. The 77 put there first shows
    // whether a result was written.
    const auto send = [&](uint32_t function, std::string_view tag) {
        ExtensionHeader header{.function = ExtensionFunction{function}, .result = 77};
        ExtensionHeader::ResourceMagic.copy(header.magic.data(), header.magic.size());
        tag.copy(header.tag.data(), header.tag.size());
        Store(block, header);
        HRESULT reported = S_OK;
        Run([&](sim::CommandList& list) {
            reported = list.Try<ListSlot::CopyBufferRegion>(target.Get(), 0, channel.Get(), 0, 64);
        });
        EXPECT_TRUE(executed.draws.empty());
        EXPECT_TRUE(executed.launches.empty());
        return std::pair(reported, Load<ExtensionHeader>(block).result);
    };
    // The first request succeeds in both places. The second is accepted by the call, and the
    // header carries the error. The third is refused by the call itself, and the header stays at
    // 77.
    EXPECT_EQ(send(20009, "FU02"), std::pair(S_OK, S_OK));
    EXPECT_EQ(send(20008, "FUNC"), std::pair(S_OK, E_INVALIDARG));
    EXPECT_EQ(send(20009, "FU03"), std::pair(E_INVALIDARG, HRESULT{77}));
}

// Its memory is the host's, so the escape of a copy from it is the one road by which it may come to the GPU.
TEST_P(BufferCopyOnBothPathsTest, ChannelReachesTheGpuOnlyAsTheSourceOfItsEscape)
{
    const auto channel = sim::ExtensionChannel(device);
    const auto inChannel = sim::Resource::Placed(channel, 0, sim::BufferDesc(256));
    const auto buffer = sim::Buffer(device, 4096);
    const auto texture = sim::Texture(device, {.width = 4, .height = 4});
    const auto queries = device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                                       DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Occlusion, 4, 1});
    // One draw takes four 32-bit arguments, hence the stride of 16 bytes.
    const sim::CommandSignature draws = sim::MakeCommandSignature(device, 16, {{.type = IndirectArgumentType::Draw}});
    const CopyFootprint footprint{DxgiFormat::R8G8B8A8_UNORM, 4, 4, 1, 256, 1024};
    constexpr CopyPlacement Whole{CopyLocationKind::Subresource};
    const CopyPlacement laidOut{CopyLocationKind::Footprint, &footprint};
    const CopyLocation inTexture{texture}, inBuffer{channel};
    // Each entry uses the channel, or a buffer placed in it, in one role: copy source or
    // destination, footprint, atomic operand, predicate, indirect arguments, draw count or query
    // target. The other arguments are ordinary ones, so it is the channel that gets refused.
    const std::vector<std::pair<std::string_view, Refusable>> calls{
        {"copy to it",
         [&](auto& list) {
             return list.template Try<ListSlot::CopyBufferRegion>(channel.Get(), 0, buffer.Get(), 0, 64);
         }},
        {"copy from what is placed in it",
         [&](auto& list) {
             return list.template Try<ListSlot::CopyBufferRegion>(buffer.Get(), 0, inChannel.Get(), 0, 64);
         }},
        {"whole copy to it",
         [&](auto& list) { return list.template Try<ListSlot::ResourceCopy>(channel.Get(), buffer.Get()); }},
        {"whole copy from it",
         [&](auto& list) { return list.template Try<ListSlot::ResourceCopy>(buffer.Get(), channel.Get()); }},
        {"footprint in it, written",
         [&](auto& list) {
             return list.template Try<ListSlot::CopyTextureRegion>(&inBuffer, laidOut, 0u, 0u, 0u, &inTexture, Whole,
                                                                   nullptr);
         }},
        {"footprint in it, read",
         [&](auto& list) {
             return list.template Try<ListSlot::CopyTextureRegion>(&inTexture, Whole, 0u, 0u, 0u, &inBuffer, laidOut,
                                                                   nullptr);
         }},
        {"atomic copy to it",
         [&](auto& list) {
             return list.template Try<ListSlot::AtomicCopyBuffer>(channel.Get(), uint64_t{0}, buffer.Get(), uint64_t{0},
                                                                  4u);
         }},
        {"atomic copy from it",
         [&](auto& list) {
             return list.template Try<ListSlot::AtomicCopyBuffer>(buffer.Get(), uint64_t{0}, channel.Get(), uint64_t{0},
                                                                  8u);
         }},
        {"predicate in it",
         [&](auto& list) {
             return list.template Try<ListSlot::SetPredication>(channel.Get(), uint64_t{0},
                                                                PredicationOperation::EqualZero);
         }},
        {"arguments in it",
         [&](auto& list) {
             return list.template Try<ListSlot::ExecuteIndirect>(draws.Get(), 1u, channel.Get(), uint64_t{0},
                                                                 ResourceHandle{}, uint64_t{0});
         }},
        {"count in it",
         [&](auto& list) {
             return list.template Try<ListSlot::ExecuteIndirect>(draws.Get(), 1u, buffer.Get(), uint64_t{0},
                                                                 channel.Get(), uint64_t{0});
         }},
        {"query results to it",
         [&](auto& list) {
             return list.template Try<ListSlot::ResolveQueryData>(queries.Get(), QueryType::Occlusion, 0u, 1u,
                                                                  channel.Get(), uint64_t{0});
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(RefusedWithoutTrace(call));
    }
    EXPECT_EQ(buffer.Bytes(), Bytes(4096));
    EXPECT_EQ(Bytes(channel.Map(), channel.Map() + 4096), Bytes(4096));
}

/// A copy of no bytes returns before anything else: it writes no command, and a channel buffer is not answered.
TEST_P(BufferCopyOnBothPathsTest, NoBytesRecordNothingAndLeaveAChannelUnanswered)
{
    const auto buffer = sim::Buffer(device, 64);
    const auto channel = sim::ExtensionChannel(device);
    ExtensionHeader header{.function = ExtensionFunction{20009}, .result = 77};
    ExtensionHeader::ResourceMagic.copy(header.magic.data(), header.magic.size());
    std::string_view("FU02").copy(header.tag.data(), header.tag.size());
    Store(channel.Map(), header);

    // An empty list may have syncs of its own, so they are taken first as the measure.
    const std::vector<uint32_t> nothing = SyncsOf(Run([](auto&) {}));
    Run([&](sim::CommandList& list) {
        sim::CopyBufferRegion(list, buffer, 0, buffer, 32, 0);
        sim::CopyBufferRegion(list, buffer, 0, channel, 0, 0);
    });
    EXPECT_EQ(SyncsOf(executed), nothing);
    EXPECT_TRUE(executed.draws.empty());
    EXPECT_TRUE(executed.launches.empty());
    EXPECT_EQ(Load<ExtensionHeader>(channel.Map()).result, 77);
}

TEST_F(BufferCopyTest, NullHandlesAndShortChannelsAreRefused)
{
    const auto buffer = sim::Buffer(device, 64);
    const auto shortChannel = sim::ExtensionChannel(device, 16);
    const CopyLocation some{buffer}, none{};
    constexpr CopyPlacement Whole{CopyLocationKind::Subresource};
    // This list is never executed; only the code that each call returns is checked.
    const sim::CommandList list(allocator);
    EXPECT_EQ(list.Try<ListSlot::CopyBufferRegion>(buffer.Get(), 0, shortChannel.Get(), 0, 4), E_INVALIDARG);
    // A placed buffer may carry the channel mark without having a channel behind it.
    const auto placedChannel = sim::Resource::Placed(buffer, 0, sim::BufferDesc(32 | ExtensionChannelMarker));
    EXPECT_EQ(list.Try<ListSlot::CopyBufferRegion>(buffer.Get(), 0, placedChannel.Get(), 0, 4), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::CopyBufferRegion>(ResourceHandle{}, 0, buffer.Get(), 0, 4), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::ResourceCopy>(buffer.Get(), ResourceHandle{}), E_INVALIDARG);
    EXPECT_EQ(
        list.Try<ListSlot::ResourceResolveSubresource>(ResourceHandle{}, 0, buffer.Get(), 0, DxgiFormat::R32_FLOAT),
        E_INVALIDARG);
    EXPECT_EQ(
        list.Try<ListSlot::ResourceResolveSubresource>(buffer.Get(), 0, ResourceHandle{}, 0, DxgiFormat::R32_FLOAT),
        E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::ResourceResolveSubresourceRegion>(buffer.Get(), 0, 0, 0, ResourceHandle{}, 0, nullptr,
                                                                   DxgiFormat::R32_FLOAT, 0),
              E_INVALIDARG);
    const TileCoordinate tile{};
    const TileRegionSize tiles{.tileCount = 1};
    EXPECT_EQ(list.Try<ListSlot::CopyTiles>(ResourceHandle{}, &tile, &tiles, buffer.Get(), uint64_t{0}, 0u),
              E_INVALIDARG);
    // `none` is a location without a resource, a case apart from the null location of the next
    // call.
    EXPECT_EQ(list.Try<ListSlot::CopyTextureRegion>(&some, Whole, 0, 0, 0, &none, Whole, nullptr), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::CopyTextureRegion>(nullptr, Whole, 0, 0, 0, &some, Whole, nullptr), E_INVALIDARG);
}

// Records three rounds of 300 copies and keeps the count of the last one only. The first rounds
// may allocate while caches and storage grow; afterwards recording must not.
TEST_F(BufferCopyTest, WarmCopiesLeaveTheHeapAlone)
{
    const auto buffer = sim::Buffer(device, 4096);
    const auto texture = sim::Texture(device, {.mipLevels = 2}), other = sim::Texture(device, {.mipLevels = 2});
    const sim::CommandList list(allocator);
    uint64_t allocations = 0;
    for (int round = 0; round < 3; ++round) {
        const uint64_t before = DriverHeapAllocations();
        for (int i = 0; i < 100; ++i) {
            sim::CopyBufferRegion(list, buffer, 0, buffer, 2048, 65);
            sim::CopyTextureRegion(list, {texture}, {}, {other, 1});
            sim::ResourceCopy(list, texture, other);
        }
        // Counted before Close, so only the recording is measured.
        allocations = DriverHeapAllocations() - before;
        // The list is closed before its allocator is reset, and reset onto the allocator last, so
        // the next round can record again with the same objects.
        list.Close();
        allocator.Reset();
        list.Reset(allocator);
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(BufferCopy, SurvivesEveryFailure)
{
    // 64 bytes are one rectangle, written in a pass of its own, and 65 are two.
    for (const uint64_t size : {65, 64}) {
        // The buffer, allocator and list are created inside the callback, so their creation is
        // part of the sweep too.
        SweepFailures([&](sim::Device& device) {
            const auto buffer = sim::Buffer(device, 256);
            const sim::CommandAllocator allocator(device);
            const sim::CommandList list(allocator);
            sim::CopyBufferRegion(list, buffer, 0, buffer, 128, size);
            list.Close();
        });
    }
}

// Two threads record the same kind of copy on one device at the same time, and both must end up
// with one kernel address.
TEST_P(BufferCopyOnBothPathsTest, ThreadsShareOneCopyOfTheKernel)
{
    const auto source = sim::Buffer(device, Noise(64));
    const auto target = sim::Buffer(device, 64);
    // An allocator serves one recording list at a time, so the second list has its own.
    const sim::CommandAllocator otherAllocator(device);
    const sim::CommandList first(allocator), second(otherAllocator);
    const auto record = [&](const sim::CommandList& list, uint64_t offset) {
        // Run is not used here, so the path is chosen by hand on each list and reset before Close.
        Inside(list).pipelineChoice = computePath;
        sim::CopyBufferRegion(list, target, offset, source, offset, 32);
        Inside(list).pipelineChoice = false;
        list.Close();
    };
    std::thread thread([&] { record(first, 0); });
    record(second, 32);
    thread.join();

    Execute({first, second});
    const auto kernelOf = [&](size_t work) {
        return Drawn() ? executed.draws.at(work).state.Get<PixelShaderStateCommand>().Get(
                             PixelShaderStateCommand::KernelStart)
                       : executed.launches.at(work).kernelAddress;
    };
    EXPECT_EQ(kernelOf(0), kernelOf(1));
    // Each list copied its own 32 bytes, at 0 and at 32, and together they fill the target.
    EXPECT_EQ(target.Bytes(), Noise(64));
}

} // namespace
} // namespace NUVRA
