#include "base/bytes.h"
#include "commands/command_list.h"
#include "hw/raster_commands.h"
#include "hw/shader_commands.h"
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

struct Case {
    uint64_t to;
    uint32_t from;
    uint32_t size;
    std::vector<InternalDraw> draws;
};

constexpr size_t LargeBuffer = 0x150000;

TEST_P(BufferCopyOnBothPathsTest, RegionMovesExactlyTheRequestedBytes)
{
    const Bytes data = Noise(LargeBuffer, 1), background = Noise(LargeBuffer, 2);
    const auto source = sim::Buffer(device, data);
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
        EXPECT_TRUE(SameBytes(target.Bytes(), Overlaid(background, test.to, data, test.from, test.size)));
    }
}

TEST_P(BufferCopyOnBothPathsTest, BoxBetweenBuffersCountsBytesAndShiftsTheSource)
{
    const Bytes data = Noise(LargeBuffer, 1), background = Noise(LargeBuffer, 2);
    const auto source = sim::Buffer(device, data);
    for (const Case& test : std::initializer_list<Case>{
             {5, 3, 100, {{18, 100, 1, 323}}},
             {8, 0, 1000, {{18, 56, 1, 323}, {18, 48, 1, 323}, {18, 14, 4, 2}}},
             {64, 1, 0x100000 + 128, {{18, 16384, 4, 2}, {18, 2, 4, 2}}},
         }) {
        SCOPED_TRACE(test.size);
        const auto target = sim::Buffer(device, background);
        Run([&](auto& list) {
            sim::CopyTextureRegion(list, {target}, {Low32(test.to), 0, 0}, {source},
                                   Box{test.from, 0, 0, test.from + test.size, 1, 1});
        });
        EXPECT_EQ(InternalDraws(), Drawn() ? test.draws : std::vector<InternalDraw>{});
        EXPECT_TRUE(SameBytes(target.Bytes(), Overlaid(background, test.to, data, test.from, test.size)));
    }
}

TEST_P(BufferCopyOnBothPathsTest, ABoxThatEndsBeforeItStartsCopiesNothing)
{
    const auto source = sim::Buffer(device, Noise(4096, 1));
    const Bytes background = Noise(4096, 2);
    for (const Box& box : {Box{100, 0, 0, 90, 1, 1}, Box{0, 1, 0, 64, 0, 1}, Box{0, 0, 1, 64, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << box.left << " " << box.bottom << " " << box.back);
        const auto target = sim::Buffer(device, background);
        Run([&](auto& list) { sim::CopyTextureRegion(list, {target}, {8, 0, 0}, {source}, box); });
        EXPECT_THAT(InternalDraws(), testing::IsEmpty());
        EXPECT_TRUE(SameBytes(target.Bytes(), background));
    }
}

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
        const Bytes data = Noise(sourceLength, 13), background = Noise(Offset + 2 * 70001, 14);
        const auto source = sim::Buffer(device, data);
        const auto heap = sim::Buffer(device, background);
        const auto target = sim::Resource::Placed(heap, Offset, sim::BufferDesc(targetLength));
        Run([&](auto& list) { sim::ResourceCopy(list, target, source); });
        EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, Offset, data, 0, 4096)));
    }
}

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
        const size_t copied = std::min(sourceLength, targetLength - To);
        EXPECT_TRUE(SameBytes(heap.Bytes(), Overlaid(background, Offset + To, data, 0, copied)));
    }
}

TEST_F(BufferCopyTest, WholeCopyOfBuffersOver4GBIsDrawnOnTheComputePath)
{
    constexpr uint64_t Length = (uint64_t{1} << 32) + 64;
    computePath = true;
    const auto source = sim::Resource::Reserved(device, sim::BufferDesc(Length));
    const auto target = sim::Resource::Reserved(device, sim::BufferDesc(Length));
    const auto zero = sim::Buffer(device, 8);
    Run([&](auto& list) {
        list.template Call<ListSlot::SetPredication>(zero.Get(), 0, PredicationOperation::EqualZero);
        sim::ResourceCopy(list, target, source);
    });
    EXPECT_TRUE(executed.launches.empty());
    uint64_t drawn = 0;
    for (const sim::GpuDraw& draw : executed.skippedDraws) {
        const SurfaceState& to = draw.pixelTable.surfaces[0];
        drawn += (to.Get(to.PitchMinusOne) + uint64_t{1}) * (to.Get(to.HeightMinusOne) + 1);
    }
    EXPECT_EQ(drawn, Length);
}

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
        const uint64_t base = TruncatedAddress(buffer.GpuAddress());
        parts.push_back({to.Get(to.BaseAddress) - base, from.Get(from.BaseAddress) - base,
                         (to.Get(to.PitchMinusOne) + uint64_t{1}) * (to.Get(to.HeightMinusOne) + 1)});
    }
    EXPECT_EQ(parts, (decltype(parts){{2 * FourGigabytes + 16, 32, FourGigabytes},
                                      {3 * FourGigabytes + 16, FourGigabytes + 32, 64}}));
}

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
        list.template Call<ListSlot::SetPredication>(target.Get(), 0, PredicationOperation::EqualZero);
        sim::CopyBufferRegion(list, target, 0, source, 0, 64);
    });
    EXPECT_EQ(executed.skippedDraws.size(), 1u);
    EXPECT_EQ(target.Bytes(), Bytes(64));
}

TEST(BufferCopy, StateAndSyncsAroundTheDraw)
{
    const TestQueue test(sim::DefaultAdapterRecord().Set(AdapterFlag::PreDrawSync));
    const auto buffer = sim::Buffer(test.device, 256);
    const auto& executed = test.Run([&](auto& list) { sim::CopyBufferRegion(list, buffer, 0, buffer, 128, 64); });

    // The second pair moves the surface-state heap, and the one with only a post-sync write is the adapter's.
    const std::vector<uint32_t> syncs{0x10101021, 0xC0C, 0x100000, 0x100404, 0x4000, 0x1002, 0x10101021, 0xC0C};
    const std::vector<uint32_t> ran = SyncsOf(executed);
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
    EXPECT_EQ(send(20009, "FU02"), std::pair(S_OK, S_OK));
    EXPECT_EQ(send(20008, "FUNC"), std::pair(S_OK, E_INVALIDARG));
    EXPECT_EQ(send(20009, "FU03"), std::pair(E_INVALIDARG, HRESULT{77}));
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
    EXPECT_EQ(list.Try<ListSlot::CopyTextureRegion>(&some, Whole, 0, 0, 0, &none, Whole, nullptr), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::CopyTextureRegion>(nullptr, Whole, 0, 0, 0, &some, Whole, nullptr), E_INVALIDARG);
}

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
        allocations = DriverHeapAllocations() - before;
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
        SweepFailures([&](sim::Device& device) {
            const auto buffer = sim::Buffer(device, 256);
            const sim::CommandAllocator allocator(device);
            const sim::CommandList list(allocator);
            sim::CopyBufferRegion(list, buffer, 0, buffer, 128, size);
            list.Close();
        });
    }
}

TEST_P(BufferCopyOnBothPathsTest, ThreadsShareOneCopyOfTheKernel)
{
    const auto source = sim::Buffer(device, Noise(64));
    const auto target = sim::Buffer(device, 64);
    const sim::CommandAllocator otherAllocator(device);
    const sim::CommandList first(allocator), second(otherAllocator);
    const auto record = [&](const sim::CommandList& list, uint64_t offset) {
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
    EXPECT_EQ(target.Bytes(), Noise(64));
}

} // namespace
} // namespace NUVRA
