/*
 * Clears render targets on a simulated device and checks both the memory left behind and the GPU
 * commands that were run. Two ways of clearing show up: a fast clear, which writes a record kept
 * for the resource and draws a small rectangle over auxiliary data, and a drawn clear, which
 * paints the rectangles slice by slice. The word at offset 128 of the record tells them apart,
 * being 0xFEEDCAFE after a fast clear and 0 after a drawn one or a whole resolve. Tests record
 * commands through Run, then look at `executed` and InternalDraws() for the commands and at Texels
 * or Bytes for the contents.
 */
#include "base/bytes.h"
#include "entry/device.h"
#include "hw/shader_commands.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_clears.h>

#include <cmath>
#include <limits>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using Color = std::array<float, 4>;

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class RenderTargetClearTest : public BlitTest {
protected:
    sim::Resource Target(DxgiFormat format, uint32_t width, uint32_t height, uint16_t slices = 1)
    {
        return sim::Texture(device, {.format = format,
                                     .width = width,
                                     .height = height,
                                     .depthOrArraySize = slices,
                                     .flags = ResourceFlag::AllowRenderTarget});
    }

    // Rewrites descriptor 0 on each call, so a test that needs a second view beside it takes
    // another slot. No rectangles are passed as a count of 0 and a null pointer, which asks for
    // the whole view.
    void Clear(const sim::Resource& target, const Color& color, const std::vector<ClearRect>& rectangles = {})
    {
        const CpuDescriptorHandle view = heap.Write(0, sim::TextureRtv(target));
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), Low32(rectangles.size()),
                                                       rectangles.empty() ? nullptr : rectangles.data());
        });
    }

    const sim::DescriptorHeap heap{device, DescriptorHeapType::Rtv, 4};
};

TEST_F(RenderTargetClearTest, IntegerTargetsGetSaturatedIntegers)
{
    struct Case {
        DxgiFormat format;
        Color color;
        std::array<uint32_t, 4> texel;
    };
    // Fractions are cut toward zero, so 3.7 becomes 3 and -2.5 becomes -2, stored as 0xFFFFFFFE.
    // Values out of range stop at the nearest limit, and NaN becomes 0. The float target at the
    // end shows that only integer formats are converted: there -1, 3.7 and infinity keep their
    // float bits.
    for (const Case& test : {
             Case{R32G32B32A32_UINT, {-1, 3.7f, Infinity, NaN}, {0, 3, 0xFFFFFFFF, 0}},
             Case{R32G32B32A32_SINT, {3e9f, -3e9f, -2.5f, NaN}, {0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0}},
             // The largest floats that fit, and the first that do not, at both ends of each range.
             Case{R32G32B32A32_UINT,
                  {3e9f, 4294967040.0f, 4294967296.0f, 0.99f},
                  {3000000000, 0xFFFFFF00, 0xFFFFFFFF, 0}},
             Case{R32G32B32A32_SINT,
                  {2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f},
                  {0x7FFFFF80, 0x7FFFFFFF, 0x80000000, 0x80000000}},
             Case{R32G32B32A32_FLOAT,
                  {-1, 3.7f, Infinity, 0.5f},
                  {0xBF800000, std::bit_cast<uint32_t>(3.7f), 0x7F800000, 0x3F000000}},
         }) {
        SCOPED_TRACE(static_cast<uint32_t>(test.format));
        const auto target = Target(test.format, 8, 4);
        Clear(target, test.color);
        const Bytes texels = target.Texels();
        // Texels come back without row padding, so 8 by 4 texels of 16 bytes are exactly 512, and
        // a step of 16 visits each of them.
        ASSERT_EQ(texels.size(), 8u * 4 * 16);
        for (size_t at = 0; at < texels.size(); at += 16) {
            ASSERT_EQ(Load<decltype(test.texel)>(&texels[at]), test.texel) << at;
        }
    }
}

TEST_F(RenderTargetClearTest, ABlueFirstTargetKeepsRedInItsThirdByte)
{
    // A drawn clear must store what the compute clear of the same format stores.
    const auto target = Target(B8G8R8A8_UNORM, 8, 4);
    Clear(target, {1.0f, 0.5f, 0.0f, 0.25f});
    const Bytes texels = target.Texels();
    ASSERT_EQ(texels.size(), 8u * 4 * 4);
    for (size_t at = 0; at < texels.size(); at += 4) {
        // From the lowest byte up, the word holds blue 0x00, green 0x80 (0.5 * 255 = 127.5,
        // rounded up), red 0xFF and alpha 0x40 (0.25 * 255 = 63.75). With red and blue swapped it
        // would be 0x400080FF.
        ASSERT_EQ(Load<uint32_t>(&texels[at]), 0x40FF8000u) << at;
    }
}

TEST_F(RenderTargetClearTest, RectanglesAreClampedToTheView)
{
    const auto target = Target(R32_UINT, 100, 100);
    const Bytes before = Scramble(target);
    // The first rectangle is cut to 0..10 on both axes and the second to x 95..100 and y 98..100.
    // The third has no width and the fourth begins right of the 100 texels, so neither may change
    // a texel.
    Clear(target, {7, 0, 0, 0}, {{-5, -5, 10, 10}, {95, 98, 200, 300}, {50, 50, 50, 60}, {120, 0, 130, 10}});
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{1, 10, 10, 215}}));
    // The first corner is the bottom right of the first rectangle as clamped, drawn at depth 1.
    EXPECT_EQ((executed.draws[0].rectangleVertices.At<std::array<float, 4>>(0)), (std::array<float, 4>{10, 10, 1, 1}));
    // Starting from the scrambled contents makes the comparison cover the texels outside the
    // rectangles too.
    Bytes expected = before;
    for (uint32_t y = 0; y < 100; ++y) {
        for (uint32_t x = 0; x < 100; ++x) {
            if ((x < 10 && y < 10) || (x >= 95 && y >= 98)) {
                Store(&expected[(y * 100 + x) * 4], uint32_t{7});
            }
        }
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

TEST_F(RenderTargetClearTest, EachSliceIsOneDrawOfAllRectangles)
{
    const auto target = Target(R8G8B8A8_UINT, 16, 16, 6);
    Clear(target, {1, 2, 3, 4}, {{0, 0, 2, 2}, {4, 4, 6, 6}, {8, 8, 9, 9}});
    ASSERT_EQ(executed.draws.size(), 6u);
    for (const sim::GpuDraw& draw : executed.draws) {
        // Three vertices describe one rectangle, so the three rectangles make 9 vertices in a
        // single draw.
        EXPECT_EQ(draw.arguments.vertexCount, 9u);
    }
    for (uint32_t slice = 0; slice < 6; ++slice) {
        const Bytes texels = target.Texels({.slice = slice});
        // Texel (5, 5) lies in the second rectangle, so this also shows that rectangles after the
        // first are drawn. The four channels 1, 2, 3, 4 sit in ascending bytes and read as
        // 0x04030201.
        EXPECT_EQ(Load<uint32_t>(&texels[(5 * 16 + 5) * 4]), 0x04030201u) << slice;
    }
}

TEST_F(RenderTargetClearTest, WholeResourceWithClearStateIsFastCleared)
{
    const auto target = Target(R8G8B8A8_UNORM, 1920, 1080);
    const Resource& resource = *ObjectOrNull(target.Get());
    // Without this flag and a record there is nothing to clear fast, and the expectations below
    // would not apply.
    ASSERT_TRUE(resource.auxFlags.Has(AuxFlag::PlainColor));
    ASSERT_NE(resource.clearValueSurface.gpuAddress, 0u);
    Clear(target, {1, 0, 0, 1});
    // The rectangle is in units of auxiliary data, not texels: 1920 / 64 = 30, and (1080 + 63) /
    // 32 = 35, made even, is 34.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{0, 30, 34, 0xC7}}));
    EXPECT_EQ(executed.draws[0].rectangleVertices.At<float>(8), 1.0f);
    EXPECT_EQ(executed.draws[0].rectangleVertices.At<float>(12), 1.0f);
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    // The record holds the marker at offset 128 and the color as floats from offset 0, so the red
    // and alpha of 1 are found at 0 and 12 as 0x3F800000.
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 128), 0xFEEDCAFEu);
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record), 0x3F800000u);
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 12), 0x3F800000u);
    const Bytes texels = target.Texels();
    // The last texel of the last row shows that the small rectangle stands for the whole target,
    // up to its far corner.
    EXPECT_EQ(Load<uint32_t>(&texels[(1079 * 1920 + 1919) * 4]), 0xFF0000FFu);
}

// The fast-clear rectangle covers the auxiliary data: of a 32-bit target, the width rounded up to 128 texels and
// divided by 64, and the height plus 63 divided by 32 and made even.
TEST_F(RenderTargetClearTest, AFastClearDrawsTheRectangleOfItsAuxiliaryData)
{
    struct Case {
        uint32_t width, height, x, y;
    };
    // The sizes sit around the rounding steps. A width of 100 rounds up to 128 and gives 2, while
    // 129 rounds up to 256 and gives 4. A height of 65 gives 128 / 32 = 4, and 1000 gives 1063 /
    // 32 = 33, which is made even as 32.
    for (const Case& test : {Case{100, 65, 2, 4}, Case{129, 1, 4, 2}, Case{128, 1000, 2, 32}}) {
        SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
        const auto target = Target(R8G8B8A8_UNORM, test.width, test.height);
        ASSERT_TRUE(ObjectOrNull(target.Get())->auxFlags.Has(AuxFlag::PlainColor));
        Clear(target, {1, 0, 0, 1});
        EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{0, test.x, test.y, 0xC7}}));
        // The target takes its clear value from the record, and stores it in its own format as well.
        const SurfaceState& surface = executed.draws.at(0).pixelTable.surfaces.at(0);
        EXPECT_EQ(surface.Get(SurfaceState::ClearValueAddress),
                  TruncatedAddress(ObjectOrNull(target.Get())->clearValueSurface.gpuAddress));
        EXPECT_TRUE(surface.Has(SurfaceState::ConvertClearValue));
    }
}

// The marker, the surface description and the value reach the record in that order, behind the syncs that make them
// visible and before the draw; a flush to the scratch page closes the clear.
TEST_F(RenderTargetClearTest, AFastClearWritesItsStateInOrderAndClosesWithAFlush)
{
    const auto target = Target(R8G8B8A8_UNORM, 64, 64);
    const uint64_t record = ObjectOrNull(target.Get())->clearValueSurface.gpuAddress;
    const uint64_t scratch = ObjectOf(device.Get()).Pools().postSyncPage.Address();
    Clear(target, {0, 0, 1, 1});

    std::vector<std::pair<std::string_view, uint64_t>> sequence;
    // Reduces the commands to name and value pairs, starting at the first memory write; syncs and
    // draws before it are left out. A write is noted by its address, put together from the low 16
    // bits of dword 2 and dword 1 without its two lowest bits, and a sync by its flags in dword 1.
    for (const sim::FetchedCommand& command : executed.commands) {
        const std::string_view name = command.type->name;
        if (name == "MemoryWriteImm") {
            sequence.emplace_back(name, uint64_t{command.dwords[2] & 0xFFFF} << 32 | (command.dwords[1] & ~3u));
        } else if (name == "PipelineSync" && !sequence.empty()) {
            sequence.emplace_back(name, command.dwords[1]);
        } else if (name == "Primitive" && !sequence.empty()) {
            sequence.emplace_back(name, 0);
        }
    }
    using Step = std::pair<std::string_view, uint64_t>;
    // Nine steps keep the first five and the last four from overlapping, and `first` and `last`
    // need at least as many elements as they are asked for. Steps in between are not checked.
    ASSERT_GE(sequence.size(), 9u);
    // Offset 128 is the marker, 64 the surface description and 0 the value.
    EXPECT_THAT(std::span(sequence).first(5),
                ElementsAre(Step{"MemoryWriteImm", TruncatedAddress(record + 128)},
                            Step{"MemoryWriteImm", TruncatedAddress(record + 64)},
                            Step{"MemoryWriteImm", TruncatedAddress(record)}, Step{"PipelineSync", 0x00105001},
                            Step{"PipelineSync", 0x00100400}));
    EXPECT_THAT(std::span(sequence).last(4),
                ElementsAre(Step{"PipelineSync", 0x1002}, Step{"Primitive", 0}, Step{"PipelineSync", 0x00101000},
                            Step{"PipelineSync", 0x10105021}));
    // Picks the last sync of the whole list, to check the address and the value that the sequence
    // above does not keep.
    const PipelineSyncCommand closing = executed.All<PipelineSyncCommand>().back();
    EXPECT_EQ(closing.dwords[1], 0x10105021u);
    EXPECT_EQ(closing.Get(PipelineSyncCommand::Address), scratch);
    EXPECT_EQ(closing.dwords[4], 0u);
}

TEST_F(RenderTargetClearTest, ADrawnClearClosesWithAFlushToTheScratchPage)
{
    const auto target = Target(R8G8B8A8_UNORM, 64, 64);
    // Passing a rectangle that covers only part of the target keeps this clear off the fast path,
    // so the closing flags differ from those of a fast clear.
    Clear(target, {0, 0, 1, 1}, {{0, 0, 8, 8}});
    ASSERT_EQ(executed.draws.size(), 1u);
    const PipelineSyncCommand closing = executed.All<PipelineSyncCommand>().back();
    EXPECT_EQ(closing.dwords[1], 0x00105000u);
    EXPECT_EQ(closing.Get(PipelineSyncCommand::Address), ObjectOf(device.Get()).Pools().postSyncPage.Address());
    EXPECT_EQ(closing.dwords[4], 0u);
}

TEST_F(RenderTargetClearTest, WholeResolveOfAFastClearMarksItDone)
{
    const auto target = Target(R8G8B8A8_UNORM, 256, 64);
    const uint64_t record = ObjectOrNull(target.Get())->clearValueSurface.gpuAddress;
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureRtv(target));
    const Color color{0, 1, 0, 1};
    const BarrierRecordV2 toReading{.type = BarrierType::Transition,
                                    .transition = {target.Get(), AllSubresources, 0x4, 0x400}};
    // The clear and the barrier share one list, so the resolve has to follow a fast clear that the
    // same list has just recorded.
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0, nullptr);
        list.Call<ListSlot::ResourceBarrierV2>(1, &toReading);
    });
    // The resolve sets both words of the marker back to 0. Without that the record would still
    // announce a fast clear whose color has already been written out.
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 128), 0u);
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 132), 0u);
    // One draw is the clear and the other the resolve. That none was skipped shows that the
    // resolve really ran.
    ASSERT_EQ(executed.draws.size(), 2u);
    EXPECT_TRUE(executed.skippedDraws.empty());
    const Bytes texels = target.Texels();
    EXPECT_EQ(Load<uint32_t>(&texels[texels.size() - 4]), 0xFF00FF00u);
}

TEST_F(RenderTargetClearTest, BufferTargetIsClearedOverAllItsElements)
{
    const Bytes background = Noise(4096 * 4, 8);
    const auto buffer = sim::Buffer(device, background);
    RenderTargetViewArgs args{.resource = buffer.Get(), .format = R32_UINT, .dimension = ViewDimension::Buffer};
    // The view covers elements 16 to 1015, which are bytes 64 to 4063 of 16384. The noise on both
    // sides of that range has to survive, so a clear that ignores firstElement or runs past
    // elementCount fails the comparison.
    args.buffer = {.firstElement = 16, .elementCount = 1000};
    const CpuDescriptorHandle view = heap.Write(1, args);
    const Color color{5, 0, 0, 0};
    Run([&](sim::CommandList& list) { list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0, nullptr); });
    Bytes expected = background;
    for (size_t element = 16; element < 1016; ++element) {
        Store(&expected[element * 4], uint32_t{5});
    }
    EXPECT_TRUE(SameBytes(buffer.Bytes(), expected));
}

// Both clear kernels are 16 wide, short, and take their payload from register 2.
TEST_F(RenderTargetClearTest, AClearKernelRunsSixteenWideFromItsOwnRegister)
{
    const auto texture = Target(R32_UINT, 64, 64);
    const auto buffer = sim::Buffer(device, 4096);
    RenderTargetViewArgs args{.resource = buffer.Get(), .format = R32_UINT, .dimension = ViewDimension::Buffer};
    args.buffer = {.firstElement = 0, .elementCount = 1024};
    const Color color{5, 0, 0, 0};
    const ClearRect part{0, 0, 8, 1};
    // Pairs each view with the kernel expected for it: 1 for the texture and 4 for the buffer. The
    // views take separate slots, since both descriptors are written before the first clear is
    // recorded.
    for (const auto& [view, kernel] :
         {std::pair{heap.Write(0, sim::TextureRtv(texture)), 1u}, {heap.Write(1, args), 4u}}) {
        SCOPED_TRACE(kernel);
        Run([&](sim::CommandList& list) { list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 1, &part); });
        // Holds in the second round as well because `executed` describes the latest Run only.
        ASSERT_EQ(InternalDraws().size(), 1u);
        EXPECT_EQ(InternalDraws()[0].kernel, kernel);
        const sim::GpuState& state = executed.draws[0].state;
        const auto shader = state.Get<PixelShaderStateCommand>();
        EXPECT_EQ(shader.Get(PixelShaderStateCommand::DispatchEnables), 2u);
        EXPECT_EQ(shader.Get(PixelShaderStateCommand::DispatchRegisterStart), 2u);
        EXPECT_TRUE(state.Get<PixelShaderTraitsCommand>().Get(PixelShaderTraitsCommand::ShortKernel));
    }
}

TEST_F(RenderTargetClearTest, PartOfAFastClearTargetIsDrawn)
{
    const auto target = Target(R8G8B8A8_UNORM, 64, 64);
    Clear(target, {1, 0, 0, 1}, {{0, 0, 64, 32}});
    // The rectangle is given in texels here, 64 by 32, and the kernel is 1 and not the 0 of a fast
    // clear. Marking the record would declare the untouched lower half cleared too.
    EXPECT_EQ(InternalDraws(), (std::vector<InternalDraw>{{1, 64, 32, 0xC7}}));
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(ObjectOrNull(target.Get())->clearValueSurface.gpuAddress + 128), 0u);
}

// Under a predicate that fails, a clear that could be fast changes nothing: it is drawn, and the draw is skipped.
TEST_F(RenderTargetClearTest, AClearUnderTheApplicationsPredicateIsDrawnUnderIt)
{
    const auto target = Target(R8G8B8A8_UNORM, 64, 64);
    const Bytes before = Scramble(target);
    const auto zero = sim::Buffer(device, Bytes(64));
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureRtv(target));
    const Color color{1, 0, 0, 1};
    Run([&](sim::CommandList& list) {
        // EqualZero skips what follows when the 64-bit value is zero, and the buffer holds only
        // zeros, so the draw of the clear must not take effect.
        list.Call<ListSlot::SetPredication>(zero.Get(), uint64_t{0}, PredicationOperation::EqualZero);
        list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0, nullptr);
    });
    EXPECT_TRUE(executed.draws.empty());
    ASSERT_EQ(executed.skippedDraws.size(), 1u);
    // The marker has to stay 0 as well: if it were written while the draw was skipped, the record
    // would announce a clear that never happened.
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(ObjectOrNull(target.Get())->clearValueSurface.gpuAddress + 128), 0u);
    EXPECT_TRUE(SameBytes(target.Texels(), before));
}

// A view of one mip, or of some of the slices, is not all of the resource, so its whole-view clear is drawn.
TEST_F(RenderTargetClearTest, AViewOfPartOfAFastClearTargetIsDrawnWhole)
{
    struct Case {
        uint32_t mip, firstSlice, sliceCount;
    };
    // The first case takes all three slices but only mip 1, the second a single slice in the
    // middle, and the third leaves out the last slice.
    for (const Case& test : {Case{1, 0, 3}, Case{0, 1, 1}, Case{0, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << test.mip << " " << test.firstSlice << " " << test.sliceCount);
        const auto target = sim::Texture(device, {.format = R8G8B8A8_UNORM,
                                                  .width = 64,
                                                  .height = 64,
                                                  .depthOrArraySize = 3,
                                                  .mipLevels = 2,
                                                  .flags = ResourceFlag::AllowRenderTarget});
        auto args = sim::TextureRtv(target, test.mip);
        args.texture.slices.firstSlice = test.firstSlice;
        args.texture.slices.sliceCount = test.sliceCount;
        const CpuDescriptorHandle view = heap.Write(0, args);
        const Color color{1, 0, 0, 1};
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0, nullptr);
        });
        // One draw per slice of the view, each as large as the mip: 64 >> 1 = 32 texels for the
        // first case and 64 for the others.
        EXPECT_EQ(InternalDraws().size(), test.sliceCount);
        EXPECT_EQ(InternalDraws().at(0), (InternalDraw{1, 64u >> test.mip, 64u >> test.mip, 0xC7}));
        EXPECT_EQ(gpu.Bus().Read<uint32_t>(ObjectOrNull(target.Get())->clearValueSurface.gpuAddress + 128), 0u);
    }
}

// An adapter that asks for it gets the outer cache flushed behind the state of a fast clear, before the wait for it.
TEST(FastClearState, AnAdapterThatAsksFlushesTheOuterCacheBehindTheState)
{
    // The flag belongs to the adapter record from which the device is made, so this test builds
    // its own queue instead of using the fixture's device.
    const TestQueue test(sim::DefaultAdapterRecord().Set(AdapterFlag::FastClearStateFlushesOuterCache));
    const auto target = sim::Texture(
        test.device, {.format = R8G8B8A8_UNORM, .width = 64, .height = 64, .flags = ResourceFlag::AllowRenderTarget});
    const sim::DescriptorHeap heap{test.device, DescriptorHeapType::Rtv, 1};
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureRtv(target));
    const Color color{0, 0, 1, 1};
    const auto& executed = test.Run(
        [&](sim::CommandList& list) { list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0, nullptr); });
    const std::vector<std::string_view> names = executed.Names();
    // Looks for three memory writes in direct succession, which are the marker, the surface
    // description and the value.
    const auto writes = std::ranges::search(names, std::vector<std::string_view>(3, "MemoryWriteImm"));
    ASSERT_FALSE(writes.empty());
    const std::vector<PipelineSyncCommand> syncs = executed.All<PipelineSyncCommand>();
    // The number of syncs up to the end of the writes is the index of the first sync behind them:
    // if two come earlier, `after` points at syncs[2]. This relies on Names and All listing
    // commands in the same order.
    const auto after = syncs.begin() + std::count(names.begin(), writes.end(), "PipelineSync");
    ASSERT_GE(syncs.end() - after, 3);
    // The first value is the additional flush. The two that follow are the same syncs that come
    // directly behind the writes when the adapter does not ask for it.
    EXPECT_THAT((std::array{after[0].dwords[1], after[1].dwords[1], after[2].dwords[1]}),
                ElementsAre(0x10101001u, 0x00105001u, 0x00100400u));
}

// Rectangles that all lie outside the view leave no vertices, but each slice is still drawn.
TEST_F(RenderTargetClearTest, RectanglesOutsideTheViewStillDrawEachSliceWithoutVertices)
{
    const auto target = Target(R32_UINT, 16, 16, 2);
    const Bytes before = Scramble(target);
    // The target is 16 wide, so the first rectangle starts beyond its right edge, and the second
    // ends at x = 0, which is exclusive. A list that ends up empty must not be taken for the
    // missing list that clears the whole view.
    Clear(target, {7, 0, 0, 0}, {{20, 0, 30, 10}, {-10, -10, 0, 5}});
    ASSERT_EQ(executed.draws.size(), 2u);
    for (const sim::GpuDraw& draw : executed.draws) {
        EXPECT_EQ(draw.arguments.vertexCount, 0u);
    }
    EXPECT_TRUE(SameBytes(target.Texels(), before));
}

// A view of a volume is drawn depth by depth, each draw narrowed to its own.
TEST_F(RenderTargetClearTest, EveryDepthOfAVolumeIsClearedByItsOwnDraw)
{
    const auto target = sim::Texture(device, {.format = R32_UINT,
                                              .width = 8,
                                              .height = 8,
                                              .depthOrArraySize = 4,
                                              .flags = ResourceFlag::AllowRenderTarget,
                                              .dimension = ResourceDimension::Texture3D});
    const Bytes before = Scramble(target);
    Clear(target, {7, 0, 0, 0}, {{2, 2, 6, 5}});
    ASSERT_EQ(executed.draws.size(), 4u);
    for (uint32_t z = 0; z < 4; ++z) {
        // Each starts at its own depth and reaches to the last.
        const SurfaceState& surface = executed.draws[z].pixelTable.surfaces.at(0);
        // At z = 1 the view starts at depth 1 and has an extent of 3, stored as 2.
        EXPECT_EQ(
            std::pair(surface.Get(SurfaceState::FirstArrayElement), surface.Get(SurfaceState::ViewExtentMinusOne)),
            std::pair(z, 3 - z));
    }
    Bytes expected = before;
    for (uint32_t z = 0; z < 4; ++z) {
        for (uint32_t y = 2; y < 5; ++y) {
            for (uint32_t x = 2; x < 6; ++x) {
                // Depths follow one another without gaps, 64 texels each: texel (2, 2) of depth 1
                // is number (8 + 2) * 8 + 2 = 82, at byte 328.
                Store(&expected[((z * 8 + y) * 8 + x) * 4], uint32_t{7});
            }
        }
    }
    EXPECT_TRUE(SameBytes(target.Texels(), expected));
}

} // namespace
} // namespace NUVRA
