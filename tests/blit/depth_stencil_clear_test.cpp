/*
 * Records depth and stencil clears on a simulated device, then checks both the commands that
 * executed and the texels they left. A clear takes one of two routes, a depth-hierarchy operation
 * or a draw, and the tests fix which one is expected from the cleared value, the rectangles and
 * what the list did before. Most of them write a view into the fixture's heap, record through Run,
 * and read executed, which describes only the latest Run. A test that needs a known starting
 * content therefore clears in one Run and measures in the next.
 */
#include "base/bytes.h"
#include "blit/clears.h"
#include "entry/device.h"
#include "hw/depth_commands.h"
#include "hw/raster_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "resources/target_descriptors.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/views.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_clears.h>

namespace NUVRA {
namespace {

using Op = DepthHierarchyOpCommand;

// Tests rewrite slot 0 of the shared heap for each new buffer, so a view handle refers to whatever
// was written there last. Two buffers that are needed at once must take different slots.
class DepthStencilClearTest : public BlitTest {
protected:
    // The size of 640 by 480 is relied on by the expectations: packed extents, texel offsets and
    // clamped rectangles are all computed from it. No clear value is passed, so tests that need
    // one read it back from the resource.
    sim::Resource DepthBuffer(uint32_t samples, DxgiFormat format = DxgiFormat::D32_FLOAT, uint16_t mips = 1)
    {
        return sim::Texture(device, {.format = format,
                                     .width = 640,
                                     .height = 480,
                                     .mipLevels = mips,
                                     .sampleCount = samples,
                                     .flags = ResourceFlag::AllowDepthStencil});
    }

    // The flags are the raw API bits: 1 clears depth, 2 clears stencil and 3 clears both. With no
    // rectangles the call receives a count of zero and a null pointer, which asks for the whole
    // view.
    void Clear(sim::CommandList& list, CpuDescriptorHandle view, uint32_t flags, float depth, uint32_t stencil = 0,
               const std::vector<ClearRect>& rectangles = {})
    {
        list.Call<ListSlot::ClearDepthStencilView>(view, flags, depth, stencil, Low32(rectangles.size()),
                                                   rectangles.empty() ? nullptr : rectangles.data());
    }

    /// The operations that ran, without those that close a run of them.
    std::vector<Op> Operations() const
    {
        std::vector<Op> operations;
        for (const sim::GpuDepthOperation& operation : executed.depthOperations) {
            // All words are compared, so an operation is left out only when it is identical to the
            // closing command.
            if (operation.command.dwords != Op::End().dwords) {
                operations.push_back(operation.command);
            }
        }
        return operations;
    }

    const sim::DescriptorHeap heap{device, DescriptorHeapType::Dsv, 4};
};

// Without rectangles the operation covers the whole subresource; with one that covers the view it covers that
// rectangle, clamped to the view, and waits for the depth writes when the run of operations ends.
TEST_F(DepthStencilClearTest, ClearToTheClearValueIsTheDepthOperation)
{
    const auto depth = DepthBuffer(4);
    // The expectations below concern the depth operation, which works on the hierarchy, so a
    // buffer without one has to stop the test here.
    ASSERT_TRUE(ObjectOrNull(depth.Get())->auxFlags.Has(AuxFlag::DepthHierarchy));
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    const float clearValue = ObjectOrNull(depth.Get())->clearValue.depthStencil.depth;
    constexpr uint32_t DepthWritesDone = 0x2001;
    // The rectangle reaches past the left, top and right edges and clamps to 0, 0, 640, 480, so
    // both cases cover the same texels. Their operation words differ in the single bit 0x02000000,
    // and only the rectangle case expects the wait.
    for (const auto& [rectangles, operation, waits] :
         std::initializer_list<std::tuple<std::vector<ClearRect>, uint32_t, uint32_t>>{
             {{}, 0x42004000, 0}, {{{-1, -2, 700, 480}}, 0x40004000, 1}}) {
        SCOPED_TRACE(rectangles.size());
        Run([&](sim::CommandList& list) { Clear(list, view, 1, clearValue, 0, rectangles); });
        const std::vector<Op> operations = Operations();
        ASSERT_EQ(operations.size(), 1u);
        // The command header is skipped. The zero is the left and top corner, and 0x01E00280 packs
        // the bottom edge 480 (0x1E0) in the high half and the right edge 640 (0x280) in the low
        // half.
        EXPECT_THAT(std::span(operations[0].dwords).subspan(1), ElementsAre(operation, 0, 0x01E00280, 0xF));
        EXPECT_EQ(std::ranges::count(SyncsOf(executed), DepthWritesDone), waits);
        EXPECT_TRUE(executed.draws.empty());
    }
}

// Two buffers are cleared in turn while the same one stays bound. The clear-value register has to
// be set again for the next draw only when the cleared buffer is the bound one.
TEST_F(DepthStencilClearTest, ADepthOperationClearOfTheBoundBufferGivesItsDrawsTheValue)
{
    const sim::RootSignature signature = sim::MakeRootSignature(device);
    const sim::GraphicsPipeline pipeline{device, signature};
    const auto bound = DepthBuffer(1);
    const auto other = DepthBuffer(1);
    const CpuDescriptorHandle boundView = heap.Write(0, sim::TextureDsv(bound));
    const CpuDescriptorHandle otherView = heap.Write(1, sim::TextureDsv(other));
    for (const auto& [view, resource, expected] : {std::tuple{boundView, &bound, 1u}, {otherView, &other, 0u}}) {
        SCOPED_TRACE(expected);
        const float clearValue = ObjectOrNull(resource->Get())->clearValue.depthStencil.depth;
        Run([&](sim::CommandList& list) {
            list.SetPipelineState(pipeline);
            // The bound view is used in both cases; only the view passed to the clear changes.
            list.SetRenderTargets({}, boundView);
            list.Draw(3);
            Clear(list, view, 1, clearValue);
            list.Draw(3);
        });
        // Between the operation and the targets of the next draw, which load the value from memory.
        const auto& commands = executed.commands;
        // The search runs from the back, and base() of a reverse iterator points one past the
        // element found. The range therefore starts right behind the last depth operation command,
        // and commands of the first draw cannot be counted.
        const auto last = std::find_if(commands.rbegin(), commands.rend(), [](const sim::FetchedCommand& command) {
                              return command.Is<Op>();
                          }).base();
        // Only the header word of the pixel-stage table pointer is compared, so the table address
        // does not matter. If no such command follows, targets is the end and the loop below scans
        // the rest of the list.
        const auto targets = std::find_if(last, commands.end(), [](const sim::FetchedCommand& command) {
            return command.Is<SurfaceTablePointerCommand>(
                SurfaceTablePointerCommand(GraphicsStage::Pixel, 0).dwords[0]);
        });
        std::vector<DepthClearValueCommand> values;
        for (auto command = last; command != targets; ++command) {
            if (command->Is<DepthClearValueCommand>()) {
                values.push_back(command->As<DepthClearValueCommand>());
            }
        }
        ASSERT_EQ(values.size(), expected);
        if (expected != 0) {
            // The middle word is the bit pattern of the float, not a converted integer, and the
            // last word marks the value as valid.
            EXPECT_THAT(values[0].dwords, ElementsAre(0x78040001, std::bit_cast<uint32_t>(clearValue), 1));
        }
    }
}

// Both passes expect one resolve: the second clear in a list adds none, yet the second list needs
// its own although the first list already resolved the same buffer.
TEST_F(DepthStencilClearTest, OtherValueBringsTheHierarchyUpToDateOncePerList)
{
    const auto depth = DepthBuffer(1);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    for (const uint32_t clears : {1, 2}) {
        SCOPED_TRACE(clears);
        Run([&](sim::CommandList& list) {
            for (uint32_t clear = 0; clear < clears; ++clear) {
                // The values are 0.25 and then 0.5, so after the last clear the buffer holds 0.25
                // times the number of clears. A second clear that got lost would leave 0.25.
                Clear(list, view, 1, 0.25f * (clear + 1));
            }
        });
        const std::vector<Op> operations = Operations();
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_TRUE(operations[0].Has(Op::ResolveHierarchy));
        EXPECT_FALSE(operations[0].Has(Op::ClearDepth));
        EXPECT_EQ(executed.draws.size(), clears);
        const Bytes texels = depth.Texels();
        EXPECT_EQ(Load<float>(&texels[0]), 0.25f * clears);
        // The last four bytes are the texel at 639, 479. Together with the first texel this shows
        // that the draw reached opposite corners.
        EXPECT_EQ(Load<float>(&texels[texels.size() - 4]), 0.25f * clears);
    }
}

// The hierarchy is brought up to date only before a drawn clear that could cover all of it, and only while nothing in
// the list has done so: a depth-operation clear does it too.
TEST_F(DepthStencilClearTest, APartialOrLaterClearToAnotherValueIsDrawnAtOnce)
{
    const auto depth = DepthBuffer(1);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    const float clearValue = ObjectOrNull(depth.Get())->clearValue.depthStencil.depth;
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first);
        Run([&](sim::CommandList& list) {
            // With first set, the clear to the clear value contributes the one operation and the
            // clear to 0.5 the one draw. Otherwise the rectangle covers just the left half, 320 of
            // 640 columns, and a draw without any operation is expected.
            if (first) {
                Clear(list, view, 1, clearValue);
                Clear(list, view, 1, 0.5f);
            } else {
                Clear(list, view, 1, 0.5f, 0, {{0, 0, 320, 480}});
            }
        });
        const std::vector<Op> operations = Operations();
        EXPECT_TRUE(std::ranges::none_of(operations, [](const Op& op) { return op.Has(Op::ResolveHierarchy); }));
        EXPECT_EQ(operations.size(), first ? 1u : 0u);
        EXPECT_EQ(executed.draws.size(), 1u);
    }
}

// Right and bottom edges are exclusive. The first rectangle clamps to 0, 0, 2, 1, which is two
// texels of the top row, and the second to 630, 470, 640, 480.
TEST_F(DepthStencilClearTest, RectanglesAreDrawnAndClamped)
{
    const auto depth = DepthBuffer(1);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    Run([&](sim::CommandList& list) {
        // A full clear to 1.0 gives the texels outside the rectangles a known value to keep.
        Clear(list, view, 1, 1.0f);
        Clear(list, view, 1, 0.5f, 0, {{-3, -3, 2, 1}, {630, 470, 700, 500}});
    });
    const Bytes texels = depth.Texels();
    // Texels are four bytes each in rows of 640 without padding, so 639, 479 is texel 307199, the
    // last one.
    const auto at = [&](uint32_t x, uint32_t y) { return Load<float>(&texels[(y * 640 + x) * 4]); };
    EXPECT_EQ(at(0, 0), 0.5f);
    EXPECT_EQ(at(1, 0), 0.5f);
    EXPECT_EQ(at(2, 0), 1.0f);
    EXPECT_EQ(at(0, 1), 1.0f);
    EXPECT_EQ(at(639, 479), 0.5f);
    EXPECT_EQ(at(629, 479), 1.0f);
}

// Checks the operation sequence, the sync behind each operation and the texels for a two-slice
// array, with rectangles that are clamped, empty or beyond the right edge.
TEST_F(DepthStencilClearTest, DepthOperationClearsEachRectangleOfEachSlice)
{
    const auto depth = sim::Texture(device, {.format = DxgiFormat::D32_FLOAT,
                                             .width = 64,
                                             .height = 32,
                                             .depthOrArraySize = 2,
                                             .flags = ResourceFlag::AllowDepthStencil});
    const DsvDescriptor view = DsvDescriptor::At(heap.Write(0, sim::TextureDsv(depth)));
    // On a 64 by 32 view the first two clamp to 0, 0, 8, 8 and 60, 30, 64, 32. The third has no
    // width and yields no operation. The fourth lies right of the view: its right edge clamps to
    // 64 while its left stays 70, and an operation that covers no texel is still expected.
    const std::array<ClearRectangle, 4> rectangles{{{-4, -4, 8, 8}, {60, 30, 80, 40}, {5, 5, 5, 9}, {70, 2, 90, 6}}};
    // Slice 1 gets known content first, and the returned bytes serve as the reference for texels
    // that must stay untouched.
    const Bytes before = Scramble(depth, {.slice = 1});
    Run([&](sim::CommandList& list) {
        // The clear is called directly and not through the list's entry, so nothing writes 0.25 to
        // the resource's stored clear value. The checks below compare with the stored value for
        // that reason.
        HizClearDepthStencil(Inside(list), view, DepthClearFlag::Depth, 0, rectangles, 0.25f);
    });
    std::vector<std::array<uint32_t, 5>> seen;
    for (const sim::GpuDepthOperation& operation : executed.depthOperations) {
        if (operation.command.dwords == Op::End().dwords) {
            continue;
        }
        // The surface state is the one in force when the operation ran. It has to expose a single
        // slice, since the operation itself names a rectangle but no slice.
        const auto surface = operation.state.Get<DepthSurfaceCommand>();
        EXPECT_EQ(surface.Get(DepthSurfaceCommand::DepthMinusOne), 0u);
        EXPECT_EQ(surface.Get(DepthSurfaceCommand::ViewExtentMinusOne), 0u);
        EXPECT_FALSE(operation.command.Has(Op::WholeSubresource));
        seen.push_back({surface.Get(DepthSurfaceCommand::FirstArrayElement), operation.command.Get(Op::Left),
                        operation.command.Get(Op::Top), operation.command.Get(Op::Right),
                        operation.command.Get(Op::Bottom)});
    }
    using Seen = std::array<uint32_t, 5>;
    // Each entry is slice, left, top, right, bottom. Slices form the outer order and rectangles
    // the inner one, giving three operations for each of the two slices.
    EXPECT_THAT(seen, ElementsAre(Seen{0, 0, 0, 8, 8}, Seen{0, 60, 30, 64, 32}, Seen{0, 70, 2, 64, 6},
                                  Seen{1, 0, 0, 8, 8}, Seen{1, 60, 30, 64, 32}, Seen{1, 70, 2, 64, 6}));
    // Each rectangle's operation is followed by a write of immediate data to the scratch page.
    const uint64_t scratch = ObjectOf(device.Get()).Pools().postSyncPage.Address();
    const std::vector<std::string_view> names = executed.Names();
    const std::vector<PipelineSyncCommand> syncs = executed.All<PipelineSyncCommand>();
    size_t followed = 0;
    // The counter sync holds the number of PipelineSync names before position i, because it is
    // advanced with the old i. When the pattern matches, names i and i + 1 are not syncs, so
    // syncs.at(sync) is the one at i + 2. Writing the bound as i + 2 keeps a short list from
    // underflowing.
    for (size_t i = 0, sync = 0; i + 2 < names.size(); sync += names[i] == "PipelineSync", ++i) {
        if (names[i] == "DepthHierarchyOp" && names[i + 1] == "PredicateMode" && names[i + 2] == "PipelineSync") {
            const PipelineSyncCommand& after = syncs.at(sync);
            EXPECT_EQ(after.dwords[1], 0x00004000u);
            EXPECT_EQ(after.Get(PipelineSyncCommand::Address), scratch);
            ++followed;
        }
    }
    // Equality with the number of operations seen shows that none of them lacks its sync.
    EXPECT_EQ(followed, seen.size());
    const PipelineSyncCommand closing = executed.All<PipelineSyncCommand>().back();
    EXPECT_EQ(closing.dwords[1], 0x00002001u);
    EXPECT_EQ(closing.Get(PipelineSyncCommand::Address), ObjectOf(device.Get()).Pools().postSyncPage.Address());
    // The value is the one stored for the resource, which a clear through the entry writes first.
    const float stored = gpu.Bus().Read<float>(view.clearValueAddress);
    const Bytes texels = depth.Texels({.slice = 1});
    EXPECT_EQ(Load<float>(&texels[(7 * 64 + 7) * 4]), stored);
    EXPECT_EQ(Load<float>(&texels[(31 * 64 + 63) * 4]), stored);
    // Texel 8, 8 lies just outside the first rectangle, and 63, 4 is the last column in the rows
    // of the fourth. Both are compared as integers because scrambled bits may form a NaN, which is
    // unequal to itself as a float.
    EXPECT_EQ(Load<uint32_t>(&texels[(8 * 64 + 8) * 4]), Load<uint32_t>(&before[(8 * 64 + 8) * 4]));
    EXPECT_EQ(Load<uint32_t>(&texels[(4 * 64 + 63) * 4]), Load<uint32_t>(&before[(4 * 64 + 63) * 4]));
}

// Each slice is a draw of its own, whose depth buffer starts at that slice and counts the slices from it to the end.
TEST_F(DepthStencilClearTest, ADrawnClearDrawsEachSliceFromItselfOn)
{
    const auto depth = sim::Texture(device, {.format = DxgiFormat::D32_FLOAT,
                                             .width = 64,
                                             .height = 32,
                                             .depthOrArraySize = 3,
                                             .flags = ResourceFlag::AllowDepthStencil});
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    // A rectangle smaller than the view keeps this clear off the depth operation, so it has to be
    // drawn.
    Run([&](sim::CommandList& list) { Clear(list, view, 1, 0.5f, 0, {{0, 0, 8, 8}}); });
    ASSERT_EQ(executed.draws.size(), 3u);
    for (uint32_t slice = 0; slice < 3; ++slice) {
        const auto surface = executed.draws[slice].state.Get<DepthSurfaceCommand>();
        EXPECT_EQ(surface.Get(DepthSurfaceCommand::FirstArrayElement), slice);
        // For three slices the expected pairs of first slice and remaining count minus one are 0
        // and 2, 1 and 1, 2 and 0.
        EXPECT_EQ(surface.Get(DepthSurfaceCommand::DepthMinusOne), 2 - slice);
        EXPECT_EQ(Load<float>(&depth.Texels({.slice = slice})[size_t{7 * 64 + 7} * 4]), 0.5f) << slice;
    }
}

// A drawn clear writes depth and stencil whatever they held, on every sample that the buffer has; a two-sample
// buffer takes the four-sample coverage mask.
TEST_F(DepthStencilClearTest, ADrawnClearWritesBothPlanesOfEverySample)
{
    for (const auto& [samples, mask] : {std::pair{1u, 0x1u}, {2u, 0xFu}, {4u, 0xFu}}) {
        SCOPED_TRACE(samples);
        const auto depth = DepthBuffer(samples, DxgiFormat::D24_UNORM_S8_UINT);
        const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
        // Flags 3 ask for both planes, and a single draw has to write them together.
        Run([&](sim::CommandList& list) { Clear(list, view, 3, 0.5f, 0x5A, {{0, 0, 8, 8}}); });
        ASSERT_EQ(executed.draws.size(), 1u);
        const sim::GpuState& state = executed.draws[0].state;
        EXPECT_EQ(state.Get<CoverageMaskCommand>().Get(CoverageMaskCommand::SampleMask), mask);
        // Depth writes always pass; stencil tests always pass and replace all 8 bits with the value.
        const auto tests = state.Get<DepthStencilTestCommand>();
        // The header is skipped. The last word carries the stencil value 0x5A in bits 8 to 15,
        // hence 0x00005A00.
        EXPECT_THAT(std::span(tests.dwords).subspan(1), ElementsAre(0x0100000Du, 0x00FF0000u, 0x00005A00u));
    }
}

// A buffer of several mips keeps no clear value in memory. Its drawn clear carries the value in the vertices alone and
// leaves the clear-value register at zero, marked valid because the buffer has a hierarchy.
TEST_F(DepthStencilClearTest, ADrawnClearWithoutAStoredValueLeavesTheRegisterAtZero)
{
    const auto depth = DepthBuffer(1, DxgiFormat::D32_FLOAT, 2);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    // The test depends on this zero address; with a stored value the register expectation below
    // would not apply.
    ASSERT_EQ(DsvDescriptor::At(view).clearValueAddress, 0u);
    Run([&](sim::CommandList& list) { Clear(list, view, 1, 0.5f, 0, {{0, 0, 8, 8}}); });
    ASSERT_EQ(executed.draws.size(), 1u);
    EXPECT_THAT(executed.draws[0].state.Get<DepthClearValueCommand>().dwords, ElementsAre(0x78040001u, 0u, 1u));
    EXPECT_EQ(Load<float>(&depth.Texels()[(7 * 640 + 7) * 4]), 0.5f);
}

// The depth operation and its store of the clear value run only where the application's predicate lets its work run.
TEST_F(DepthStencilClearTest, ADepthOperationClearFollowsTheApplicationsPredicate)
{
    const auto depth = DepthBuffer(1);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    const float clearValue = ObjectOrNull(depth.Get())->clearValue.depthStencil.depth;
    // The predicate value is zero, so EqualZero suppresses the work that follows and NotEqualZero
    // lets it run.
    const auto zero = sim::Buffer(device, Bytes(64));
    for (const auto& [operation, runs] :
         {std::pair{PredicationOperation::EqualZero, false}, {PredicationOperation::NotEqualZero, true}}) {
        SCOPED_TRACE(runs);
        // This list runs without a predicate and leaves 0.75 behind, which makes a skipped clear
        // visible in the texels. It is a separate Run so that the counts below cover the
        // predicated list alone.
        Run([&](sim::CommandList& list) { Clear(list, view, 1, 0.75f); });
        Run([&](sim::CommandList& list) {
            list.Call<ListSlot::SetPredication>(zero.Get(), uint64_t{0}, operation);
            Clear(list, view, 1, clearValue);
        });
        EXPECT_EQ(Operations().size(), runs ? 1u : 0u);
        // The one immediate write is the store of the clear value. It must vanish together with
        // the operation, or memory would name a value that the buffer was never cleared to.
        EXPECT_EQ(std::ranges::count(executed.Names(), "MemoryWriteImm"), runs ? 1 : 0);
        const Bytes texels = depth.Texels();
        EXPECT_EQ(Load<float>(&texels[texels.size() - 4]), runs ? clearValue : 0.75f);
    }
}

// A skipped clear skips its store of the clear value, but never the jump to the next segment of the list: the writes
// before the clears move the ends of the segments over the stores, and the write behind them still lands.
TEST(DepthClearUnderPredication, ThatIsSkippedLeavesTheRestOfTheListToRun)
{
    for (const DxgiFormat format : {DxgiFormat::D32_FLOAT, DxgiFormat::D16_UNORM}) {
        for (uint32_t pad = 0; pad < 24; ++pad) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << ", pad " << pad);
            // Fresh segments for each pad, so that the pad alone says where they end.
            const TestQueue t;
            t.gpu.Settings().log = false;
            sim::ResourceExtras extras;
            // The clears below use the same 0.5, which makes them eligible for the depth operation
            // and its store of the clear value.
            extras.clearValue = ClearValue{.format = format, .depthStencil = {0.5f, 0}};
            const sim::Resource depth = sim::Resource::Committed(
                t.device,
                sim::TextureDesc{.format = format, .width = 64, .height = 64, .flags = ResourceFlag::AllowDepthStencil},
                sim::GpuOnlyHeap, extras);
            const sim::DescriptorHeap heap{t.device, DescriptorHeapType::Dsv, 1};
            const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
            ASSERT_NE(DsvDescriptor::At(view).clearValueAddress, 0u);
            const auto predicate = sim::Buffer(t.device, Bytes(8));
            const auto marker = sim::Buffer(t.device, Bytes(8));
            t.Run([&](sim::CommandList& list) {
                // The transition goes from the common state, 0, to depth write, 0x10, for all
                // subresources.
                const BarrierRecordV2 toDepthWrite{.type = BarrierType::Transition,
                                                   .transition = {depth, AllSubresources, 0, 0x10}};
                list.Call<ListSlot::ResourceBarrierV2>(1, &toDepthWrite);
                for (uint32_t i = 0; i < pad; ++i) {
                    // The padding goes to the second word of the marker, so it cannot produce the
                    // value that is checked in the first.
                    list.WriteImmediate(marker.GpuAddress() + 4, i);
                }
                // Each round sets the predicate, clears and removes the predicate with a null
                // buffer. The repetition makes the list long enough to run over segment ends,
                // while the padding shifts where in a round those ends fall.
                for (uint32_t i = 0; i < 200; ++i) {
                    list.Call<ListSlot::SetPredication>(predicate.Get(), uint64_t{0}, PredicationOperation::EqualZero);
                    list.Call<ListSlot::ClearDepthStencilView>(view, 1u, 0.5f, 0u, 0u, nullptr);
                    list.Call<ListSlot::SetPredication>(ResourceHandle{}, uint64_t{0}, PredicationOperation::EqualZero);
                }
                list.WriteImmediate(marker.GpuAddress(), 0xC0FFEE);
            });
            // This write is recorded last, so it lands only if execution followed every jump up to
            // the end of the list.
            ASSERT_EQ(Load<uint32_t>(marker.Bytes().data()), 0xC0FFEEu);
        }
    }
}

// Whether by the depth operation (the whole view, at the clear value) or drawn, a stencil clear of a buffer that has
// no stencil writes nothing.
TEST_F(DepthStencilClearTest, AStencilClearOfABufferWithoutStencilLeavesItsDepth)
{
    const auto depth = DepthBuffer(1);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    const float clearValue = ObjectOrNull(depth.Get())->clearValue.depthStencil.depth;
    // The view without rectangles expects one operation and no draw, the small rectangle no
    // operation and one draw. The clear is thus still issued on both routes.
    for (const auto& [rectangles, operations, draws] :
         std::initializer_list<std::tuple<std::vector<ClearRect>, size_t, size_t>>{{{}, 1, 0},
                                                                                   {{{0, 0, 8, 8}}, 0, 1}}) {
        SCOPED_TRACE(rectangles.size());
        // The depth is set to 0.75 beforehand, and the texel checked afterwards lies inside the
        // area of both cases, so a stencil clear that touched depth would show.
        Run([&](sim::CommandList& list) { Clear(list, view, 1, 0.75f); });
        Run([&](sim::CommandList& list) { Clear(list, view, 2, clearValue, 9, rectangles); });
        EXPECT_EQ(Operations().size(), operations);
        EXPECT_EQ(executed.draws.size(), draws);
        const Bytes texels = depth.Texels();
        EXPECT_EQ(Load<float>(&texels[0]), 0.75f);
    }
}

// The stencil value reaches the whole view by the depth operation, and each rectangle when drawn.
TEST_F(DepthStencilClearTest, StencilIsClearedByTheDepthOperationAndByDrawing)
{
    const auto depth = DepthBuffer(1, DxgiFormat::D24_UNORM_S8_UINT);
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureDsv(depth));
    const float clearValue = ObjectOrNull(depth.Get())->clearValue.depthStencil.depth;
    // The footprint describes 12 one-byte texels in a single row, with a pitch of 256 because
    // texture rows in buffers are aligned to that.
    const CopyFootprint row{DxgiFormat::R8_TYPELESS, 12, 1, 1, 256, 256};
    // Reading the row back runs a list of its own and so replaces executed. Operations and draws
    // have to be checked before this is called.
    const auto firstRow = [&] {
        const auto buffer = sim::Buffer(device, row.slicePitch);
        // With one mip and one slice, subresource 0 is the depth plane and subresource 1 the
        // stencil plane.
        Run([&](sim::CommandList& list) { sim::CopyTextureRegion(list, {buffer, 0, row}, {}, {depth, 1}); });
        const Bytes bytes = buffer.Bytes();
        std::vector<uint8_t> values;
        // Only the first 12 bytes are texels; the rest of the 256 is row padding.
        for (const std::byte value : std::span(bytes).first(row.width)) {
            values.push_back(static_cast<uint8_t>(value));
        }
        return values;
    };
    Run([&](sim::CommandList& list) { Clear(list, view, 2, clearValue, 0x5A); });
    EXPECT_EQ(Operations().size(), 1u);
    EXPECT_THAT(firstRow(), testing::Each(0x5A));
    // In the top row the rectangles cover columns 0 to 3, after clamping the left edge from -2,
    // and column 6. Those become 0x44 and the others keep 0x5A from the first clear. Both
    // rectangles share one draw.
    Run([&](sim::CommandList& list) { Clear(list, view, 3, 0.25f, 0x44, {{-2, 0, 4, 4}, {6, 0, 7, 1}}); });
    EXPECT_EQ(executed.draws.size(), 1u);
    EXPECT_THAT(firstRow(), ElementsAre(0x44, 0x44, 0x44, 0x44, 0x5A, 0x5A, 0x44, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A));
}

} // namespace
} // namespace NUVRA
