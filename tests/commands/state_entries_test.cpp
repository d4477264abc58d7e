/*
 * Records short command lists, has the test queue execute them, and checks both the raw command
 * dwords and the state captured at each draw. A test sets state through the list's setters inside
 * a Run callback, may look into the list's internals with Inside while it records, and afterwards
 * reads the execution log in `executed` or the draws that Run returns. The log holds the latest
 * Run, so results must be read or copied before the next one. Many setters write their commands at
 * once, while scissors and marked restorations wait for the draw, which is why most callbacks set
 * a pipeline and draw. Further tests feed the setters bad handles, counts and addresses and check
 * that the earlier state survives.
 */
#include "commands/command_list.h"
#include "hw/dynamic_state.h"
#include "hw/memory_commands.h"
#include "hw/stage_commands.h"
#include "hw/vertex_commands.h"
#include "sim/common/faults.h"
#include "sim/rla/rla.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/driver_call.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"
#include "tests/support/guarded_array.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_clears.h>
#include <velna/ddi_tiles.h>

namespace NUVRA {
namespace {

using enum ResourceFlag;
using testing::ElementsAre;
using DepthStencilTest = DepthStencilTestCommand;
using Buffer = StreamOutputBufferCommand;

/// The dwords of each command that ran whose header starts with `header` in its high 16 bits.
std::vector<std::vector<uint32_t>> CommandsLike(const sim::ExecutionLog& log, uint32_t header)
{
    std::vector<std::vector<uint32_t>> found;
    for (const sim::FetchedCommand& command : log.commands) {
        // The low half of the header varies with the command's length and so is left out: asking
        // for 0x78080000 finds 0x7808000B with its 13 dwords as well as 0x78080003 with its 5.
        // Emptiness is tested first because such a command has no header to read.
        if (!command.dwords.empty() && (command.dwords[0] & 0xFFFF0000) == (header & 0xFFFF0000)) {
            found.push_back(command.dwords);
        }
    }
    return found;
}

// Shares one device, root signature and plain pipeline among the tests, along with descriptor
// heaps for them to fill. Members are built in declaration order, so the signature must stay above
// the pipeline that takes it.
class StateEntriesTest : public QueueTest {
protected:
    const sim::RootSignature signature = sim::MakeRootSignature(device);
    const sim::GraphicsPipeline plain{device, signature};
    // Ten slots, two more than can be bound at once, leave room for a call that names too many
    // targets.
    sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 10};
    sim::DescriptorHeap depths{device, DescriptorHeapType::Dsv, 1};
    // The size of 100 by 100 sets the scissor clamp in several tests: the last coordinate inside
    // is 99.
    const sim::Resource depth100 = sim::Texture(
        device, {.format = DxgiFormat::D32_FLOAT, .width = 100, .height = 100, .flags = AllowDepthStencil});
};

// The setters run before any pipeline is bound, and their commands still reach the log in call
// order, one per call, with no repeat or superseded value dropped.
TEST_F(StateEntriesTest, InputAssemblyWritesItsCommandsAsGiven)
{
    // Bit 47 is set in this address, which makes its sign extension visible in the upper address
    // dword of the command.
    const IndexBufferView words{.address = 0x8000'0000'1000, .size = 600, .format = 57};
    const IndexBufferView none{.address = 0x1000, .size = 600, .format = 0};
    const IndexBufferView dwords{.address = 0x2000, .size = 64, .format = 42};
    const IndexBufferView bytes{.address = 0x3000, .size = 32, .format = 62};
    // The middle view has no size and a stride wider than 12 bits, and the last one has a stride
    // of 2048, which still fits in them.
    const VertexBufferView views[] = {{.address = 0x4000, .size = 96, .stride = 12},
                                      {.address = 0x5000, .size = 0, .stride = 0x1010},
                                      {.address = 0x6000, .size = 4096, .stride = 2048}};
    Run([&](sim::CommandList& list) {
        list.SetTopology(36);
        list.SetTopology(0);
        list.SetTopology(11);
        list.SetIndexBuffer(&words);
        list.SetIndexBuffer(nullptr);
        list.SetIndexBuffer(&none);
        list.SetIndexBuffer(&dwords);
        list.SetIndexBuffer(&bytes);
        // Starting at slot 2 leaves slot 0 alone, so the saved copy, kept for slot 0, must still
        // be empty below.
        list.SetVertexBuffers(2, {views[0], views[1], views[2]});
        EXPECT_EQ(Inside(list).currentTopology, 11u);
        EXPECT_EQ(Inside(list).saved.vertexBuffer0.address, 0u);
        // The mark is planted by hand. A new binding of slot 0 replaces what would have been
        // restored, so the setter has to take the mark away; otherwise the next draw would write
        // the buffer a second time.
        Inside(list).restoreMask.Set(Restore::VertexBuffer0);
        list.SetVertexBuffers(0, {views[0]});
        EXPECT_TRUE(Inside(list).restoreMask.Empty());
        EXPECT_EQ(Inside(list).saved.vertexBuffer0.size, 96u);
        // A null array with a count of one unbinds the slot instead of failing.
        list.Call<ListSlot::IaSetVertexBuffers>(0u, 1u, nullptr);
        list.SetPipelineState(plain);
        list.Draw(3);
    });

    // The three topologies set, 36, 0 and 11, come out as 35, 1 and 10.
    EXPECT_THAT(CommandsLike(executed, 0x784B0000),
                ElementsAre(ElementsAre(0x784B0000, 35), ElementsAre(0x784B0000, 1), ElementsAre(0x784B0000, 10)));
    const uint32_t indexPolicy = sim::CachePolicyOf(RlaUsage::VertexBuffer);
    // The low address dword is 0x1000 and the high one 0xFFFF8000, because bit 47 is copied into
    // the bits above it. The index size sits from bit 8 up: 1 for 16-bit, 2 for 32-bit and 0 for
    // 8-bit indices. A null view and a view of format 0 both give a command of zeros, even though
    // the latter has an address and a size.
    EXPECT_THAT(CommandsLike(executed, 0x780A0003),
                ElementsAre(ElementsAre(0x780A0003, 1 << 8 | indexPolicy, 0x1000, 0xFFFF8000, 600),
                            ElementsAre(0x780A0003, 0, 0, 0, 0), ElementsAre(0x780A0003, 0, 0, 0, 0),
                            ElementsAre(0x780A0003, 2 << 8 | indexPolicy, 0x2000, 0, 64),
                            ElementsAre(0x780A0003, indexPolicy, 0x3000, 0, 32)));
    const uint32_t vertexPolicy = sim::CachePolicyOf(RlaUsage::InternalVertices) << 16;
    // One call gives one command with four dwords per slot, and the slot number goes in from bit
    // 26. The empty view keeps its address but gains bit 13, and its stride of 0x1010 is cut to
    // the low 12 bits, 0x010. In the last command 0x6000 is bits 14 and 13 together, not the
    // address of the third view: an unbound slot carries neither policy nor stride.
    EXPECT_THAT(CommandsLike(executed, 0x78080000),
                ElementsAre(ElementsAre(0x7808000B, 2u << 26 | 1 << 14 | vertexPolicy | 12, 0x4000, 0, 96,
                                        3u << 26 | 1 << 14 | 1 << 13 | vertexPolicy | 0x010, 0x5000, 0, 0,
                                        4u << 26 | 1 << 14 | vertexPolicy | 2048, 0x6000, 0, 4096),
                            ElementsAre(0x78080003, 1 << 14 | vertexPolicy | 12, 0x4000, 0, 96),
                            ElementsAre(0x78080003, 0x6000, 0, 0, 0)));
}

// Each array a setter is handed ends where memory the application cannot read begins: the setters read only the
// elements they are told of.
TEST_F(StateEntriesTest, SettersReadNoElementPastTheCountTheyAreGiven)
{
    // The arrays hold exactly as many elements as the calls below name, so reading one more would
    // fault while the list records.
    const GuardedArray<VertexBufferView> vertices{{.address = 0x4000, .size = 96, .stride = 12},
                                                  {.address = 0x5000, .size = 48, .stride = 16}};
    const GuardedArray<Viewport> viewports{{0, 0, 64, 32, 0, 1}, {8, 8, 16, 16, 0, 1}};
    const GuardedArray<Rect> rectangles{{1, 2, 30, 20}, {0, 0, 8, 8}};
    const GuardedArray<StreamOutputBufferView> outputs{{.address = 0x10000, .size = 64, .filledSizeAddress = 0x20000}};
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.Call<ListSlot::IaSetVertexBuffers>(2u, 2u, vertices.data());
                            list.Call<ListSlot::RsSetViewports>(2u, viewports.data());
                            list.Call<ListSlot::RsSetScissorRects>(2u, rectangles.data());
                            list.Call<ListSlot::SoSetTargets>(3u, 1u, outputs.data());
                            list.SetPipelineState(plain);
                            list.Draw(3);
                        }).draws;

    // One captured draw shows that recording got past all four setters.
    ASSERT_EQ(draws.size(), 1u);
    const uint32_t vertexPolicy = sim::CachePolicyOf(RlaUsage::InternalVertices) << 16;
    // Two slots make nine dwords, hence the length field of 7, and the elements land in slots 2
    // and 3, counted from the start slot.
    EXPECT_THAT(CommandsLike(executed, 0x78080000),
                ElementsAre(ElementsAre(0x78080007, 2u << 26 | 1 << 14 | vertexPolicy | 12, 0x4000, 0, 96,
                                        3u << 26 | 1 << 14 | vertexPolicy | 16, 0x5000, 0, 48)));
}

TEST_F(StateEntriesTest, EveryTopologyHasTheCodeOfItsKind)
{
    // Lists and strips keep their numbers up to 5, the adjacency kinds move down by one, patch lists of n control
    // points take 31 + n, and every kind the hardware cannot draw falls back to points.
    std::vector<uint32_t> expected;
    // Worked through: 5 stays 5, 10 becomes 9, 13 becomes 12, 33 becomes 32 and 64 becomes 63. The
    // rest, 0, 1, 6 to 9 and 14 to 32, give 1. The loop ends at 64 because a larger value is
    // refused.
    for (uint32_t topology = 0; topology <= 64; ++topology) {
        const bool kept = topology >= 2 && topology <= 5;
        const bool movesDown = (topology >= 10 && topology <= 13) || topology >= 33;
        expected.push_back(kept ? topology : movesDown ? topology - 1 : 1);
    }
    // A command is expected for each of the 65 calls, also where neighbours share a code, as 0 and
    // 1 do. A setter that skipped unchanged values would shift the whole list of codes.
    Run([&](sim::CommandList& list) {
        for (uint32_t topology = 0; topology <= 64; ++topology) {
            list.SetTopology(topology);
        }
        list.SetPipelineState(plain);
        list.Draw(3);
    });

    std::vector<uint32_t> codes;
    for (const std::vector<uint32_t>& command : CommandsLike(executed, 0x784B0000)) {
        // Asserted rather than expected, since the second dword is read right after.
        ASSERT_EQ(command.size(), 2u);
        EXPECT_EQ(command[0], 0x784B0000u);
        codes.push_back(command[1]);
    }
    EXPECT_EQ(codes, expected);
}

TEST_F(StateEntriesTest, TheFirstRenderTargetsMoveTheSurfaceHeapBeforeTheirTable)
{
    const sim::Resource texture = sim::Texture(device, {.flags = AllowRenderTarget});
    const CpuDescriptorHandle target = targets.Write(0, sim::TextureRtv(texture));
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetRenderTargets({target});
                            list.SetPipelineState(plain);
                            list.Draw(3);
                        }).draws;

    const std::vector<std::string_view> names = executed.Names();
    // The sequence is looked for from the first sync onward, so commands that open the list before
    // it do not matter.
    const auto first = std::ranges::find(names, "PipelineSync");
    ASSERT_LE(first + 5, names.end());
    EXPECT_THAT(std::vector(first, first + 5),
                ElementsAre("PipelineSync", "PipelineSync", "PipelineSync", "StateBases", "SurfaceTablePool"));
    const std::vector<uint32_t> syncs = SyncsOf(executed);
    // The order of the three syncs counts as much as their flags: they come before the new state
    // bases, and the table pool follows those.
    EXPECT_THAT(std::span(syncs).first(3), ElementsAre(0x00001002, 0x00100000, 0x00100404));

    ASSERT_EQ(draws.size(), 1u);
    const sim::CapturedSurfaceTable& table = draws[0].pixelTable;
    // Entries 0 to 7 belong to the render targets and entry 8 to the pipeline's sample count, so
    // ten entries cover both and one more.
    ASSERT_GE(table.entries.size(), 10u);
    EXPECT_EQ(table.entries[0], 5u) << "behind the five null surfaces";
    // Zero is itself an index, that of the first null surface, so an unbound slot still points at
    // something that can be read.
    EXPECT_THAT(std::span(table.entries).subspan(1, 9), testing::Each(0u));
    EXPECT_EQ(table.surfaces.at(0), RtvDescriptor::At(target).surface);
    // No depth view was passed, and that is written out as a null depth surface rather than left
    // as it was.
    EXPECT_EQ(draws[0].state.Get<DepthSurfaceCommand>(), DepthSurfaceCommand::Null());

    // The target is compressed, and its clear state learns that it is bound.
    const RtvDescriptor descriptor = RtvDescriptor::At(target);
    // Without an address of its own for the clear value the view would cause no tracking writes,
    // and the offsets below would have no base.
    ASSERT_NE(descriptor.clearValueAddress, 0u);
    const auto writes = executed.All<MemoryWriteImmCommand>();
    // Exactly two writes are expected, in this order: a 1 at offset 132 of the clear state, then
    // the first dword of the surface description at offset 64.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Get(MemoryWriteImmCommand::Address), descriptor.clearValueAddress + 132);
    EXPECT_EQ(writes[0].Get(MemoryWriteImmCommand::Value), 1u);
    EXPECT_EQ(writes[1].Get(MemoryWriteImmCommand::Address), descriptor.clearValueAddress + 64);
    EXPECT_EQ(writes[1].Get(MemoryWriteImmCommand::Value), descriptor.surface.dwords[0]);
}

TEST_F(StateEntriesTest, MoreThanEightTargetsBindAndSaveTheFirstEight)
{
    const sim::Resource texture = sim::Texture(device, {.flags = AllowRenderTarget});
    for (uint32_t i = 0; i < 10; ++i) {
        // Alternating the format makes neighbouring surfaces differ, so a saved entry taken from
        // the slot beside it would not compare equal.
        targets.Write(i, sim::TextureRtv(texture, 0, i % 2 ? DxgiFormat::R8G8B8A8_UNORM : DxgiFormat::B8G8R8A8_UNORM));
    }
    const CpuDescriptorHandle first = targets.Cpu(0);
    const auto& draws = Run([&](sim::CommandList& list) {
                            // With the third argument set, the single handle is the start of a run
                            // of consecutive descriptors. Asking for ten is cut down to eight
                            // here, not refused.
                            list.Call<ListSlot::OmSetRenderTargets>(10u, &first, 1u, nullptr);
                            const SavedApplicationState& saved = Inside(list).saved;
                            EXPECT_EQ(saved.renderTargetCount, 8u);
                            for (uint32_t i = 0; i < 8; ++i) {
                                EXPECT_EQ(saved.renderTargets[i].surface, RtvDescriptor::At(targets.Cpu(i)).surface);
                            }
                            // Passing no depth view is saved as well, as a null surface, so that a
                            // later restoration unbinds depth too.
                            EXPECT_FALSE(saved.depthStencilPresent);
                            EXPECT_EQ(saved.depthStencil.depth, DepthSurfaceCommand::Null());
                            list.SetPipelineState(plain);
                            list.Draw(3);
                        }).draws;
    const std::vector<SurfaceTableEntry>& table = draws.at(0).pixelTable.entries;
    ASSERT_GE(table.size(), 10u);
    // The eight surfaces follow the five null ones, hence 5 to 12. Entries 8 and 9 stay zero, so
    // the ninth and tenth targets have not spilled into what lies behind the target slots.
    EXPECT_THAT(std::span(table).first(8), ElementsAre(5, 6, 7, 8, 9, 10, 11, 12));
    EXPECT_THAT(std::span(table).subspan(8, 2), ElementsAre(0, 0));
}

TEST_F(StateEntriesTest, AHandleThatNamesNoTargetOrDepthViewIsRefusedAndLeavesTheBindingAsItWas)
{
    const sim::Resource texture = sim::Texture(device, {.flags = AllowRenderTarget});
    const CpuDescriptorHandle first = targets.Write(0, sim::TextureRtv(texture));
    const CpuDescriptorHandle view = depths.Write(0, sim::TextureDsv(depth100));
    const CpuDescriptorHandle none = nullptr;
    const CpuDescriptorHandle last = targets.Cpu(9);
    // Lies off the descriptor grid of the heap while its address still falls inside the heap.
    const CpuDescriptorHandle misaligned = first + 1;
    const std::array<CpuDescriptorHandle, 3> withHole{first, nullptr, first};
    const std::array<CpuDescriptorHandle, 2> withDepth{first, view};
    const auto& draws =
        Run([&](sim::CommandList& list) {
            list.SetPipelineState(plain);
            // This valid binding of one target and a depth view is what the refused calls must
            // leave standing.
            list.SetRenderTargets({first}, view);
            CommandStream& stream = Inside(list).Stream3d();
            // Reserving nothing returns the current write position without moving it. Comparing it
            // after the refused calls proves that they emitted no command, not even a partial one
            // before they found the bad handle.
            const std::byte* before = stream.Reserve(0).cpuPointer;
            // In turn: a null in the middle of a list of handles, a run that starts at null, a
            // null depth handle, a depth view among the targets, a run of two from the last of ten
            // slots, a misaligned handle, and a target given as depth view.
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(3u, withHole.data(), 0u, nullptr), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(2u, &none, 1u, nullptr), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(0u, nullptr, 0u, &none), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(2u, withDepth.data(), 0u, nullptr), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(2u, &last, 1u, nullptr), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(1u, &misaligned, 0u, nullptr), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::OmSetRenderTargets>(1u, &first, 0u, &first), E_INVALIDARG);
            EXPECT_EQ(stream.Reserve(0).cpuPointer, before);
            const SavedApplicationState& saved = Inside(list).saved;
            EXPECT_EQ(saved.renderTargetCount, 1u);
            EXPECT_TRUE(saved.depthStencilPresent);
            list.Draw(3);
            // Past the eighth, a handle is never read.
            std::array<CpuDescriptorHandle, 9> nine{};
            // Nine handles with a null in the last place succeed, since the count is cut to eight
            // before the handles are looked at. The same null among the first eight would be
            // refused.
            nine.fill(first);
            nine[8] = nullptr;
            list.Call<ListSlot::OmSetRenderTargets>(9u, nine.data(), 0u, nullptr);
            list.Draw(3);
        }).draws;
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].state.Get<DepthSurfaceCommand>(), DsvDescriptor::At(view).depth);
    EXPECT_NE(draws[0].pixelTable.entries.at(0), 0u);
    // Several of the refused calls named two or three targets. A zero in the second entry shows
    // that none of them got as far as the table.
    EXPECT_EQ(draws[0].pixelTable.entries.at(1), 0u);
    // The eighth target is bound by the second call, so that call took effect in spite of its
    // ninth handle.
    EXPECT_NE(draws[1].pixelTable.entries.at(7), 0u);
}

// What comes back after an internal operation is the last binding whole: fewer targets and no depth buffer.
TEST_F(StateEntriesTest, TheTargetsThatComeBackAreTheLastOnesBound)
{
    const sim::Resource texture = sim::Texture(device, {.flags = AllowRenderTarget});
    const CpuDescriptorHandle first = targets.Write(0, sim::TextureRtv(texture));
    const CpuDescriptorHandle second = targets.Write(1, sim::TextureRtv(texture));
    const CpuDescriptorHandle view = depths.Write(0, sim::TextureDsv(depth100));
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(plain);
                            list.SetRenderTargets({first, second}, view);
                            list.SetRenderTargets({first});
                            // Stands in for an internal operation: the marks alone make the draw
                            // write the saved targets and depth again.
                            Inside(list).restoreMask |= Restore::RenderTargets | Restore::DepthStencil;
                            list.Draw(3);
                        }).draws;
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].state.Get<DepthSurfaceCommand>(), DepthSurfaceCommand::Null());
    const std::vector<SurfaceTableEntry>& table = draws[0].pixelTable.entries;
    ASSERT_GE(table.size(), 2u);
    EXPECT_NE(table[0], 0u);
    // The second target belonged to the earlier binding. Had the restoration merged the two
    // bindings, this entry would name its surface and the depth buffer would be back as well.
    EXPECT_EQ(table[1], 0u);
}

TEST_F(StateEntriesTest, RenderTargetsMarkTheScissorsAndBindDepthOnlyForTheApplication)
{
    // Binding clears bits 0 and 1 of the mask and sets bit 2. So 0x7D loses bit 0 and keeps the
    // rest, 0x00 gains 0x04, and 0x03 turns into 0x04. The scissors have to be written again
    // because their clamp depends on the targets and the depth buffer.
    for (const auto& [before, after] : {std::pair{0x7Du, 0x7Cu}, {0x00u, 0x04u}, {0x03u, 0x04u}}) {
        SCOPED_TRACE(before);
        Run([&](sim::CommandList& list) {
            Inside(list).restoreMask = Flags<Restore>(before);
            list.SetRenderTargets({});
            EXPECT_EQ(Inside(list).restoreMask.Value(), after);
        });
    }
    // With the internal bindings active, the same call writes its table pointer but leaves the
    // depth surface alone. The application's bindings are made active again before the list ends.
    Run([&](sim::CommandList& list) {
        Inside(list).bindings.ActivateInternal();
        list.SetRenderTargets({});
        Inside(list).bindings.ActivateApplication();
    });
    EXPECT_THAT(CommandsLike(executed, 0x782A0000), testing::SizeIs(1));
    EXPECT_THAT(CommandsLike(executed, DepthSurfaceCommand::Header), testing::IsEmpty());
}

TEST_F(StateEntriesTest, ScissorsReachTheDrawClampedToTheDepthBuffer)
{
    const CpuDescriptorHandle view = depths.Write(0, sim::TextureDsv(depth100));
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetRenderTargets({}, view);
                            list.SetPipelineState(plain);
                            list.SetScissorRects({{0, 0, 200, 50}, {10, 10, 10, 20}});
                            // Setting the same rectangles twice before the draw must still give a
                            // single scissor command, which the order of names below confirms.
                            list.SetScissorRects({{0, 0, 200, 50}, {10, 10, 10, 20}});
                            list.Draw(3);
                            list.SetScissorRects({{-5, -5, 20000, 20000}});
                            list.Draw(3);
                            // An empty set does not wait for the draw: it is written at once and
                            // leaves no mark, so the third draw finds it already in place.
                            list.SetScissorRects({});
                            EXPECT_FALSE(Inside(list).restoreMask.HasAny(Restore::Scissors)) << "written at once";
                            list.Draw(3);
                        }).draws;
    ASSERT_EQ(draws.size(), 3u);
    // With no rectangles given, the unused slots all hold the default record.
    EXPECT_THAT(draws[2].dynamic.scissors, testing::Each(ScissorRectRecord{}));

    // The application's scissors are written once, at the draw, however often they were set before it.
    std::vector<std::string_view> order;
    for (const std::string_view name : executed.Names()) {
        if (name == "DepthSurface" || name == "ScissorRectsPointer" || name == "Primitive") {
            order.push_back(name);
        }
    }
    // One pointer per draw: the doubled call before the first draw adds none, and the empty set's
    // pointer sits before the third draw.
    EXPECT_THAT(order, ElementsAre("DepthSurface", "ScissorRectsPointer", "Primitive", "ScissorRectsPointer",
                                   "Primitive", "ScissorRectsPointer", "Primitive"));
    // The records hold inclusive edges, so a right edge of 200 is clamped to 99 and a bottom edge
    // of 50 becomes 49. A rectangle without width gets the special empty record, because inclusive
    // edges cannot express it by subtracting one. The slot after it was never given and holds the
    // default.
    EXPECT_EQ(draws[0].dynamic.scissors[0], (ScissorRectRecord{0, 0, 99, 49}));
    EXPECT_EQ(draws[0].dynamic.scissors[1], ScissorRectRecord::Empty());
    EXPECT_EQ(draws[0].dynamic.scissors[2], ScissorRectRecord{});
    // Both ends are clamped: -5 rises to 0 and 20000 falls to 99.
    EXPECT_EQ(draws[1].dynamic.scissors[0], (ScissorRectRecord{0, 0, 99, 99}));

    // The buffer keeps its clear value in its own memory, from where the GPU copies it into the command.
    const DsvDescriptor descriptor = DsvDescriptor::At(view);
    ASSERT_NE(descriptor.clearValueAddress, 0u);
    // The command itself is needed, not just its dwords, because the copy below is aimed at the
    // place where it was fetched from.
    const auto clear = std::ranges::find_if(
        executed.commands, [](const sim::FetchedCommand& command) { return command.Is<DepthClearValueCommand>(); });
    ASSERT_NE(clear, executed.commands.end());
    // The copy writes into the command stream: its destination is the dword behind the clear
    // command's header, so it has to run before that command is fetched.
    EXPECT_THAT(executed.All<MemoryCopyCommand>(),
                ElementsAre(MemoryCopyCommand(clear->address + sizeof(uint32_t), descriptor.clearValueAddress)));
    // The value is filled in by the GPU and left open here. The final 1 is there just as when the
    // value is known while recording.
    EXPECT_THAT(clear->dwords, ElementsAre(DepthClearValueCommand::Header, testing::_, 1));
    EXPECT_EQ(draws[0].state.Get<DepthSurfaceCommand>(), descriptor.depth);
}

TEST_F(StateEntriesTest, AVertexKernelCanKeepTheScissorsUnclamped)
{
    // The wish not to clamp comes with the vertex kernel of the pipeline, so switching pipelines
    // changes how later scissors are written.
    const sim::GraphicsPipeline unclamped(device, signature,
                                          {.vertex = sim::KernelFeatures{.forbidsScissorClamp = true}});
    const CpuDescriptorHandle view = depths.Write(0, sim::TextureDsv(depth100));
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetRenderTargets({}, view);
                            list.SetPipelineState(unclamped);
                            list.SetScissorRects({{0, 0, 200, 50}, {16384, 0, 16500, 10}, {-5, -5, 20000, 20000}});
                            list.Draw(3);
                            // Looked at after the draw, since the scissors are written there and
                            // not in the setter.
                            EXPECT_FALSE(Inside(list).raster.scissorsClamped);
                            list.SetPipelineState(plain);
                            list.SetScissorRects({{0, 0, 200, 50}});
                            list.Draw(3);
                            EXPECT_TRUE(Inside(list).raster.scissorsClamped);
                        }).draws;
    ASSERT_EQ(draws.size(), 2u);
    // The depth buffer no longer limits the edges, so 200 gives 199. What remains is the
    // coordinate range that ends at 16383: a rectangle starting at 16384 is empty, and one
    // reaching to 20000 stops at 16383.
    EXPECT_EQ(draws[0].dynamic.scissors[0], (ScissorRectRecord{0, 0, 199, 49}));
    EXPECT_EQ(draws[0].dynamic.scissors[1], ScissorRectRecord::Empty()) << "starts past the last coordinate";
    EXPECT_EQ(draws[0].dynamic.scissors[2], (ScissorRectRecord{0, 0, 16383, 16383}));
    EXPECT_EQ(draws[1].dynamic.scissors[0], (ScissorRectRecord{0, 0, 99, 49}));
}

TEST_F(StateEntriesTest, WithoutADepthBufferScissorsAreClampedToTheMipOfTheFirstTarget)
{
    const sim::Resource texture =
        sim::Texture(device, {.width = 64, .height = 32, .mipLevels = 2, .flags = AllowRenderTarget});
    // The view selects mip 1 of a 64 by 32 texture, which is 32 by 16. Clamping to the whole
    // texture would give 63 and 31 instead of the 31 and 15 expected below.
    const CpuDescriptorHandle target = targets.Write(0, sim::TextureRtv(texture, 1));
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetRenderTargets({target});
                            list.SetPipelineState(plain);
                            list.SetScissorRects({{0, 0, 100, 100}, {4, 4, 20, 10}});
                            list.Draw(3);
                        }).draws;
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].dynamic.scissors[0], (ScissorRectRecord{0, 0, 31, 15}));
    // This one lies inside the mip and just has its right and bottom edges made inclusive.
    EXPECT_EQ(draws[0].dynamic.scissors[1], (ScissorRectRecord{4, 4, 19, 9}));
}

TEST_F(StateEntriesTest, ViewportsAndBlendFactorLandInDynamicState)
{
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(plain);
                            // The first viewport covers x from 10 to 110 and y from 20 to 70. The
                            // second has no width and a negative height, so it covers y from 20 to
                            // 40.
                            list.SetViewports({{10, 20, 100, 50, 0.25f, 0.75f}, {0, 40, 0, -20, 0, 1}});
                            list.SetBlendFactor({0.5f, 0.25f, 1, 0});
                            list.Draw(3);
                        }).draws;
    const sim::CapturedDynamicState& dynamic = draws.at(0).dynamic;
    const ViewportRecord& first = dynamic.viewports[0];
    using Floats = std::vector<float>;
    // Scale is half the extent and offset the centre: 100 / 2 = 50 and 10 + 50 = 60 for x, 50 / 2
    // = 25 and 20 + 25 = 45 for y. The y scale is negative because clip space points up while rows
    // count down. Depth maps to 0.25 plus 0.5 times z.
    EXPECT_EQ((Floats{first.scaleX, first.scaleY, first.scaleZ, first.offsetX, first.offsetY, first.offsetZ}),
              (Floats{50.0f, -25.0f, 0.5f, 60.0f, 45.0f, 0.25f}));
    // The guard band is the limit of 32768 brought back into clip space by undoing offset and
    // scale. As the y scale is negative, the positive limit yields the minimum in y.
    EXPECT_EQ(first.guardBandMaxX, (32768 - 60.0f) / 50);
    EXPECT_EQ(first.guardBandMinY, (32768 - 45.0f) / -25);
    EXPECT_EQ((Floats{first.minX, first.maxX, first.minY, first.maxY}), (Floats{10.0f, 109.0f, 20.0f, 69.0f}));

    const ViewportRecord& flat = dynamic.viewports[1];
    // Dividing by a zero scale is avoided by falling back to a guard band from -1 to 1.
    EXPECT_EQ((Floats{flat.guardBandMinX, flat.guardBandMaxX}), (Floats{-1.0f, 1.0f})) << "no width";
    // The bounds are put in ascending order: 40 and 40 - 20 = 20 become 20 to 39.
    EXPECT_EQ((Floats{flat.minY, flat.maxY}), (Floats{20.0f, 39.0f})) << "negative height";
    // Slots that were not given still hold usable values: no scale, a guard band of 1 and the full
    // depth range.
    for (size_t i = 2; i < 16; ++i) {
        EXPECT_EQ(dynamic.viewports[i].guardBandMaxY, 1.0f);
        EXPECT_EQ(dynamic.viewports[i].scaleX, 0.0f);
        EXPECT_EQ((Floats{dynamic.depthRanges[i].minDepth, dynamic.depthRanges[i].maxDepth}), (Floats{0.0f, 1.0f}));
    }
    EXPECT_EQ(dynamic.depthRanges[0].maxDepth, 0.75f);
    EXPECT_EQ(dynamic.blendConstants.alphaReference, 127u);
    EXPECT_EQ(dynamic.blendConstants.blendFactor, (std::array{0.5f, 0.25f, 1.0f, 0.0f}));
}

TEST_F(StateEntriesTest, AnInternalDrawIsFollowedByTheApplicationsStateAgainInOrder)
{
    const sim::Resource texture = sim::Texture(device, {.flags = AllowRenderTarget});
    const CpuDescriptorHandle target = targets.Write(0, sim::TextureRtv(texture));
    const sim::Resource buffer = sim::Buffer(device, 4096);
    // At four bytes per texel, 128 by 128 is 65536 bytes, one tile, which is also the size of the
    // buffer that takes the copy.
    const sim::Resource tiled = sim::Texture(device, {.format = DxgiFormat::R32_UINT, .width = 128, .height = 128});
    const sim::Resource tiles = sim::Buffer(device, 65536);
    const TileCoordinate tile{};
    const TileRegionSize oneTile{.tileCount = 1};
    const VertexBufferView vertices{.address = 0x4000, .size = 96, .stride = 12};
    const float color[4] = {1, 0, 0, 1};
    using Operation = std::function<void(sim::CommandList&)>;
    const std::pair<std::string_view, Operation> operations[] = {
        {"marked",
         [](sim::CommandList& list) {
             // What an internal draw overwrites, and what it then asks to be written again.
             CommandList& inside = Inside(list);
             inside.restoreMask |= Restore::AfterInternalDraw | Restore::DepthStencil;
             // Really overwrites the topology, so the second draw's value of 5 can come from
             // nowhere but a restoration.
             inside.Stream3d().Emit(PrimitiveTopologyCommand(Topology::RectangleList));
         }},
        {"clear",
         [&](sim::CommandList& list) { list.Call<ListSlot::ClearRenderTargetView>(target, color, 0u, nullptr); }},
        {"copy", [&](sim::CommandList& list) { sim::CopyBufferRegion(list, buffer, 0, buffer, 2048, 64); }},
        // Its compute shaders overwrite none of it, but it leaves the same marks as the drawn copy.
        {"computed tile copy",
         [&](sim::CommandList& list) {
             // Set for this one call, so that the tile copy runs as compute work, and put back
             // right after. The launches checked below tell whether it did.
             Inside(list).pipelineChoice = true;
             list.Call<ListSlot::CopyTiles>(tiled.Get(), &tile, &oneTile, tiles.Get(), uint64_t{0},
                                            static_cast<uint32_t>(TileCopyFlag::TiledToLinear));
             Inside(list).pipelineChoice = false;
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        Run([&](sim::CommandList& list) {
            list.SetPipelineState(plain);
            list.SetTopology(5);
            list.SetVertexBuffers(0, {vertices});
            list.SetRenderTargets({target});
            list.SetViewports({{0, 0, 64, 32, 0, 1}});
            list.SetScissorRects({{1, 2, 30, 20}});
            list.SetBlendFactor({0.5f, 1, 1, 1});
            list.Draw(3);
            operation(list);
            // Without a mark left by the operation, the second draw would have nothing to restore
            // and the comparisons below would prove little.
            EXPECT_FALSE(Inside(list).restoreMask.Empty());
            list.Draw(3);
            // The draw clears the marks it has served, so a third draw would not write the same
            // state again.
            EXPECT_TRUE(Inside(list).restoreMask.Empty());
            EXPECT_EQ(Inside(list).saved.topology, 5u) << "a re-issue keeps the saved state";
        });
        // Compute launches are expected from the computed tile copy and from none of the other
        // operations.
        EXPECT_EQ(executed.launches.empty(), name != "computed tile copy");

        // The last of what is written before the application's draw.
        static constexpr std::array Restored{"PrimitiveTopology",
                                             "VertexBufferBind",
                                             "SurfaceTablePointer(pixel)",
                                             "ScissorRectsPointer",
                                             "ViewportTransformPointer",
                                             "BlendConstantsPointer",
                                             "Primitive"};
        std::vector<std::string_view> names = executed.Names();
        // Internal operations issue commands of the same names for their own work. Comparing just
        // the tail of the filtered list singles out the restoration before the last draw.
        std::erase_if(names, [](std::string_view n) { return std::ranges::find(Restored, n) == Restored.end(); });
        ASSERT_GE(names.size(), Restored.size());
        EXPECT_THAT(std::vector(names.end() - Restored.size(), names.end()), testing::ElementsAreArray(Restored));

        std::vector<sim::GpuDraw> draws = executed.draws;
        // Internal draws use rectangle lists and are dropped, which leaves the application's draw
        // before the operation and the one after it to be compared.
        std::erase_if(draws, [](const sim::GpuDraw& draw) { return draw.topology == Topology::RectangleList; });
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[1].state.Get<PrimitiveTopologyCommand>().dwords[1], 5u);
        EXPECT_EQ(draws[1].state.VertexBuffer(0), draws[0].state.VertexBuffer(0));
        EXPECT_EQ(draws[1].pixelTable.surfaces, draws[0].pixelTable.surfaces);
        // Compares all viewport slots at once, the unused ones included.
        EXPECT_EQ(
            std::memcmp(&draws[1].dynamic.viewports, &draws[0].dynamic.viewports, sizeof draws[0].dynamic.viewports),
            0);
        EXPECT_EQ(draws[1].dynamic.scissors[0], (ScissorRectRecord{1, 2, 29, 19}));
        EXPECT_EQ(draws[1].dynamic.blendConstants.blendFactor, (std::array{0.5f, 1.0f, 1.0f, 1.0f}));
    }
}

TEST_F(StateEntriesTest, APartThatFailsToComeBackIsReportedAndTriedAgainAtTheNextDraw)
{
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(plain);
                            list.SetViewports({{0, 0, 64, 32, 0, 1}});
                            list.SetBlendFactor({1, 1, 1, 1});
                            CommandList& inside = Inside(list);
                            // Leave no room for a set of viewports in the dynamic state, so that writing them again
                            // needs new memory.
                            RecordingArena& arena = inside.arenas.dynamicState;
                            // Small aligned pieces are taken until a full set of viewports no
                            // longer fits. The smaller blend constants can still succeed, which
                            // separates the two parts.
                            while (arena.Fits(MaxViewports * sizeof(ViewportRecord), ViewportRecord::Alignment)) {
                                arena.Allocate(ViewportRecord::Alignment, ViewportRecord::Alignment);
                            }
                            // Assigned rather than added, so that just these two parts are at
                            // stake.
                            inside.restoreMask = Restore::Viewports | Restore::BlendFactor;
                            // Armed directly before the restoration, so that the first place able
                            // to fail is inside it.
                            sim::Faults::Arm(0);
                            RestoreApplicationState(inside);
                            // Must report that the fault struck; if it had not, the checks after
                            // it would say nothing about a failed restoration.
                            EXPECT_TRUE(sim::Faults::Disarm());
                            EXPECT_EQ(sim::TakeReportedError(), E_OUTOFMEMORY);
                            // A failed part keeps its mark and does not stop the parts after it.
                            // Clearing the mask as a whole would lose the viewports for good.
                            EXPECT_EQ(inside.restoreMask, Flags<Restore>(Restore::Viewports))
                                << "the blend factor came back";
                            // The flag that a restoration is under way has to drop on failure too,
                            // or later setter calls would be taken for part of one.
                            EXPECT_FALSE(inside.reissuingApplicationState);
                            // Memory can be had again, so the draw completes what failed, and the
                            // first viewport's right edge is 64 - 1 = 63.
                            list.Draw(3);
                            EXPECT_TRUE(inside.restoreMask.Empty());
                        }).draws;
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].dynamic.viewports[0].maxX, 63.0f);
    EXPECT_EQ(draws[0].dynamic.blendConstants.blendFactor, (std::array{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(StateEntriesTest, StreamOutputBuffersPrecedeEveryDraw)
{
    // The sizes are picked around one dword: four bytes are the smallest buffer, three are too
    // few, and 4096 is an ordinary one.
    const StreamOutputBufferView views[] = {{.address = 0x10000, .size = 4, .filledSizeAddress = 0x20000},
                                            {.address = 0x30000, .size = 3, .filledSizeAddress = 0x20004},
                                            {.address = 0x40000, .size = 4096, .filledSizeAddress = 0x20008}};
    const uint32_t policy = sim::CachePolicyOf(RlaUsage::StreamOutput) << 22;
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(plain);
        list.SetStreamOutputTargets(0, {views[0], views[1], views[2]});
        // Bits 0 and 2 stand for the two usable buffers. Slot 1 is left out and gets a command
        // that disables it.
        EXPECT_EQ(Inside(list).targets.streamOutputMask, 0b101) << "three bytes are no buffer";
        list.Draw(3);
        // One empty view unbinds slot 0 and leaves the slots behind it bound.
        list.SetStreamOutputTargets(0, {{}});
        list.Draw(3);
    });
    const uint32_t enabled = 1u << 31 | 1 << 21 | 1 << 20 | policy;
    const auto buffers = CommandsLike(executed, Buffer::Header);
    // Three commands from the first call, two repeated before its draw, one that unbinds slot 0,
    // and one repeated before the second draw. Disabled slots are not repeated.
    ASSERT_EQ(buffers.size(), 3u + 2 + 1 + 1);
    // The size is stored in dwords less one, so 4 bytes give 0 and 4096 bytes give 1023. A
    // disabled slot keeps its slot number and cache policy and has zeros everywhere else.
    EXPECT_THAT(buffers[0], ElementsAre(Buffer::Header, enabled, 0x10000, 0, 0, 0x20000, 0, 0xFFFFFFFF));
    EXPECT_THAT(buffers[1], ElementsAre(Buffer::Header, 1u << 29 | policy, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(buffers[2], ElementsAre(Buffer::Header, enabled | 2u << 29, 0x40000, 0, 1023, 0x20008, 0, 0xFFFFFFFF));
    EXPECT_EQ(buffers[3], buffers[0]);
    EXPECT_EQ(buffers[4], buffers[2]);
    EXPECT_THAT(buffers[5], ElementsAre(Buffer::Header, policy, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(buffers[6], buffers[2]) << "slot 2 stays bound";

    // Each draw finds its buffers behind a stall of the command streamer, right before its own command.
    std::vector<std::vector<uint32_t>> ran;
    for (const sim::FetchedCommand& command : executed.commands) {
        // Zero dwords are padding and would come between the commands whose neighbours are
        // compared below.
        if (!command.dwords.empty() && command.dwords[0] != 0) {
            ran.push_back(command.dwords);
        }
    }
    size_t draws = 0;
    // Starts at 2 because the body looks two commands back.
    for (size_t i = 2; i < ran.size(); ++i) {
        if ((ran[i][0] & 0xFFFF0000) == 0x7B000000) {
            ++draws;
            EXPECT_THAT(ran[i - 1], ElementsAre(0x7A000004, 0x00100000, 0, 0, 0, 0));
            EXPECT_EQ(ran[i - 2][0], Buffer::Header);
        }
    }
    // Keeps the loop from passing merely because it met no draw.
    EXPECT_EQ(draws, 2u);
}

TEST_F(StateEntriesTest, StreamOutputSlotsCountFromTheStartSlot)
{
    const StreamOutputBufferView views[] = {{.address = 0x10000, .size = 64, .filledSizeAddress = 0x20000},
                                            {.address = 0x30000, .size = 128, .filledSizeAddress = 0x20004}};
    const uint32_t enabled = 1u << 31 | 1 << 21 | 1 << 20 | sim::CachePolicyOf(RlaUsage::StreamOutput) << 22;
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(plain);
        list.SetStreamOutputTargets(2, {views[0], views[1]});
        // The mask counts real slots, not positions in the array: starting at 2, the two views set
        // bits 2 and 3.
        EXPECT_EQ(Inside(list).targets.streamOutputMask, 0b1100);
        list.Draw(3);
    });
    const auto buffers = CommandsLike(executed, Buffer::Header);
    ASSERT_EQ(buffers.size(), 4u);
    // The first view goes to slot 2 and the second to slot 3, with sizes 64 / 4 - 1 = 15 and 128 /
    // 4 - 1 = 31.
    EXPECT_THAT(buffers[0], ElementsAre(Buffer::Header, enabled | 2u << 29, 0x10000, 0, 15, 0x20000, 0, 0xFFFFFFFF));
    EXPECT_THAT(buffers[1], ElementsAre(Buffer::Header, enabled | 3u << 29, 0x30000, 0, 31, 0x20004, 0, 0xFFFFFFFF));
    EXPECT_EQ(buffers[2], buffers[0]);
    EXPECT_EQ(buffers[3], buffers[1]);
}

/// A run of slots, for the calls that take a start slot and a count.
struct Slots {
    uint32_t start;
    uint32_t count;
};

/// Calls that name more than the state has room for, however their sums wrap, each with arrays large enough for them.
struct OversizedArrays {
    static constexpr uint32_t Most = UINT32_MAX;

    /// Makes every call and expects each to fail.
    void Refuse(const sim::CommandList& list) const
    {
        for (const uint32_t topology : {65u, Most}) {
            EXPECT_EQ(list.Try<ListSlot::IaSetTopology>(topology), E_INVALIDARG) << topology;
        }
        for (const uint32_t count : {17u, Most}) {
            EXPECT_EQ(list.Try<ListSlot::RsSetViewports>(count, viewports.data()), E_INVALIDARG) << count;
            EXPECT_EQ(list.Try<ListSlot::RsSetScissorRects>(count, rectangles.data()), E_INVALIDARG) << count;
        }
        // There are 64 slots, so these are too many from the start, a start just past the end, and
        // a range that straddles the end. In the last two the 32-bit sum wraps: UINT32_MAX + 2 is
        // 1 and 1 + UINT32_MAX is 0, so a check of the sum alone would let them through.
        for (const auto [start, count] : {Slots{0, 65}, {64, 1}, {63, 2}, {Most, 2}, {1, Most}}) {
            EXPECT_EQ(list.Try<ListSlot::IaSetVertexBuffers>(start, count, vertices.data()), E_INVALIDARG) << start;
        }
        // The same pattern for four slots, with 2 + 3 = 5 as the range that straddles the end.
        for (const auto [start, count] : {Slots{0, 5}, {4, 1}, {2, 3}, {Most, 2}, {1, Most}}) {
            EXPECT_EQ(list.Try<ListSlot::SoSetTargets>(start, count, outputs.data()), E_INVALIDARG) << start;
        }
    }

    // Topologies, then two counts for each of two setters, then the vertex and the stream output
    // ranges, 16 in all. It has to change with the loops above, because the tests compare it with
    // the number of errors reported.
    static constexpr size_t Calls = 2 + 4 + 5 + 5;

    // Each array is one element longer than the state can hold, so the calls that are over by one
    // have real elements behind them.
    std::vector<Viewport> viewports = std::vector<Viewport>(17, Viewport{0, 0, 64, 32, 0, 1});
    std::vector<Rect> rectangles = std::vector<Rect>(17, Rect{1, 2, 30, 20});
    std::vector<VertexBufferView> vertices =
        std::vector<VertexBufferView>(65, VertexBufferView{.address = 0x4000, .size = 96, .stride = 12});
    std::vector<StreamOutputBufferView> outputs =
        std::vector<StreamOutputBufferView>(5, {.address = 0x10000, .size = 64, .filledSizeAddress = 0x20000});
};

TEST_F(StateEntriesTest, RefusesWhatTheFixedArraysCannotHoldAndKeepsTheLastState)
{
    const OversizedArrays oversized;
    // Sixteen viewports and rectangles fill the arrays to the brim, and slots 63 and 3 below are
    // the last valid ones. Accepting these and refusing one more pins the limits from both sides.
    const std::vector<Viewport> sixteen(16, Viewport{0, 0, 64, 32, 0, 1});
    const std::vector<Rect> rectangles(16, Rect{1, 2, 30, 20});
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(plain);
                            list.SetTopology(4);
                            list.SetViewports(sixteen);
                            list.SetScissorRects(rectangles);
                            list.SetVertexBuffers(63, {oversized.vertices[0]});
                            list.SetStreamOutputTargets(3, {oversized.outputs[0]});
                            const size_t errors = runtime.errors.size();
                            oversized.Refuse(list);
                            // One error per refused call: none goes unreported and none is
                            // reported twice.
                            EXPECT_EQ(runtime.errors.size(), errors + OversizedArrays::Calls);
                            const SavedApplicationState& saved = Inside(list).saved;
                            EXPECT_EQ(saved.topology, 4u);
                            EXPECT_EQ(saved.viewportCount, 16u);
                            EXPECT_EQ(saved.scissorCount, 16u);
                            // The buffer in slot 63 is bound but not saved, and the refused calls
                            // that began at slot 0 left nothing here.
                            EXPECT_EQ(saved.vertexBuffer0.address, 0u);
                            EXPECT_EQ(Inside(list).targets.streamOutputMask, 0b1000);
                            list.Draw(3);
                        }).draws;

    ASSERT_EQ(draws.size(), 1u);
    // The accepted topology is the only one in the stream, so the refused values wrote no command.
    EXPECT_THAT(CommandsLike(executed, 0x784B0000), ElementsAre(ElementsAre(0x784B0000, 4)));
    const uint32_t vertexPolicy = sim::CachePolicyOf(RlaUsage::InternalVertices) << 16;
    EXPECT_THAT(CommandsLike(executed, 0x78080000),
                ElementsAre(ElementsAre(0x78080003, 63u << 26 | 1 << 14 | vertexPolicy | 12, 0x4000, 0, 96)));
    const auto buffers = CommandsLike(executed, Buffer::Header);
    ASSERT_EQ(buffers.size(), 2u) << "set once, and again before the draw";
    // Bits 29 and 30 hold the slot number, here the last one.
    EXPECT_EQ(buffers[0][1] >> 29 & 3, 3u);
    EXPECT_EQ(buffers[1], buffers[0]);
    EXPECT_THAT(draws[0].dynamic.scissors, testing::Each(ScissorRectRecord{1, 2, 29, 19}));
    for (const ViewportRecord& viewport : draws[0].dynamic.viewports) {
        // Half of the width of 64, in all sixteen slots.
        EXPECT_EQ(viewport.scaleX, 32.0f);
    }
}

// A bundle keeps its calls and plays them when executed, so bad counts must be caught as the call
// is recorded, before the arguments are stored.
TEST_F(StateEntriesTest, ABundleRefusesWhatTheFixedArraysCannotHoldAsItKeepsTheCall)
{
    const OversizedArrays oversized;
    size_t errors = runtime.errors.size();
    const sim::CommandList bundle = Record(
        [&](sim::CommandList& list) {
            list.SetTopology(4);
            oversized.Refuse(list);
        },
        {.listType = ListType::Bundle});
    EXPECT_EQ(runtime.errors.size(), errors + OversizedArrays::Calls);
    // Of all the calls made, just the accepted topology is kept for the replay.
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 1u);

    // Counted afresh, so that errors from recording and from the replay are told apart.
    errors = runtime.errors.size();
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(plain);
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
        list.Draw(3);
    });
    EXPECT_EQ(runtime.errors.size(), errors) << "a refused call is reported once";
    EXPECT_THAT(CommandsLike(executed, 0x784B0000), ElementsAre(ElementsAre(0x784B0000, 4)));
}

TEST_F(StateEntriesTest, AChannelsHostMemoryIsRefusedWhereTheGpuWouldReadOrWriteAnAddress)
{
    const auto channel = sim::ExtensionChannel(device, 256);
    const uint64_t host = channel.GpuAddress();
    const auto buffer = sim::Buffer(device, 256);
    const uint64_t placed = buffer.GpuAddress();
    // One parameter for each kind of root view, bound for graphics and compute alike, so that the
    // root view calls below have parameters to aim at.
    const sim::RootSignature views = sim::MakeRootSignature(
        device, {sim::RootView(RootParameterType::ConstantBuffer), sim::RootView(RootParameterType::ShaderResource),
                 sim::RootView(RootParameterType::UnorderedAccess)});
    // The inside of the channel, its last byte, and a range that starts in GPU memory of the application's and runs
    // into the channel.
    const VertexBufferView intoChannel{.address = host - 16, .size = 32, .stride = 4};
    const std::vector<VertexBufferView> vertices{
        {.address = host, .size = 64, .stride = 4}, {.address = host + 255, .size = 1, .stride = 1}, intoChannel};
    const std::vector<IndexBufferView> indices{{.address = host + 64, .size = 32, .format = 57},
                                               {.address = host - 8, .size = 16, .format = 42}};
    // A stream output view names two addresses that the GPU writes, the data and the filled size.
    // Each view has one of them in the channel and the other in ordinary memory.
    const std::vector<StreamOutputBufferView> outputs{{.address = host, .size = 64, .filledSizeAddress = placed},
                                                      {.address = placed, .size = 64, .filledSizeAddress = host + 128}};
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(plain);
        list.SetGraphicsRootSignature(views);
        list.SetComputeRootSignature(views);
        list.SetVertexBuffers(0, {{.address = placed, .size = 64, .stride = 4}});
        list.SetStreamOutputTargets(0, {{.address = placed, .size = 64, .filledSizeAddress = placed + 128}});
        const size_t errors = runtime.errors.size();
        // Three vertex, two index and two stream output views, plus four calls at three parameters
        // with two addresses each: 7 + 24 = 31.
        const size_t refused = vertices.size() + indices.size() + outputs.size() + size_t{3} * 2 * 4;
        for (const VertexBufferView& view : vertices) {
            EXPECT_EQ(list.Try<ListSlot::IaSetVertexBuffers>(0u, 1u, &view), E_INVALIDARG) << view.address;
        }
        for (const IndexBufferView& view : indices) {
            EXPECT_EQ(list.Try<ListSlot::IaSetIndexBuffer>(&view), E_INVALIDARG) << view.address;
        }
        for (const StreamOutputBufferView& view : outputs) {
            EXPECT_EQ(list.Try<ListSlot::SoSetTargets>(1u, 1u, &view), E_INVALIDARG) << view.address;
        }
        // The calls are tried at all three parameters, whatever kind of view the parameter was
        // declared with; the address alone is reason enough to refuse.
        for (const uint32_t parameter : {0u, 1u, 2u}) {
            for (const uint64_t address : {host, host + 200}) {
                EXPECT_EQ(list.Try<ListSlot::SetGraphicsRootConstantBufferView>(parameter, address), E_INVALIDARG);
                EXPECT_EQ(list.Try<ListSlot::SetComputeRootShaderResourceView>(parameter, address), E_INVALIDARG);
                EXPECT_EQ(list.Try<ListSlot::SetGraphicsRootUnorderedAccessView>(parameter, address), E_INVALIDARG);
                EXPECT_EQ(list.Try<ListSlot::SetComputeRootUnorderedAccessView>(parameter, address), E_INVALIDARG);
            }
        }
        EXPECT_EQ(runtime.errors.size(), errors + refused);
        const SavedApplicationState& saved = Inside(list).saved;
        // The refused views were aimed at this very slot, and the earlier buffer is still the one
        // saved. The refused stream output went to slot 1, whose bit stays clear.
        EXPECT_EQ(saved.vertexBuffer0.address, placed);
        EXPECT_EQ(Inside(list).targets.streamOutputMask, 0b1);

        // The application's own addresses, and the null view, stay its own to name.
        const VertexBufferView justBefore{.address = host - 16, .size = 16, .stride = 4};
        EXPECT_EQ(list.Try<ListSlot::IaSetVertexBuffers>(0u, 1u, &justBefore), S_OK);
        const IndexBufferView nullIndices{};
        EXPECT_EQ(list.Try<ListSlot::IaSetIndexBuffer>(&nullIndices), S_OK);
        // Address 0, a buffer of the application's, and the first byte behind the 256 of the
        // channel, which pins the upper end of the refused range.
        for (const uint64_t address : {uint64_t{0}, placed, host + 256}) {
            EXPECT_EQ(list.Try<ListSlot::SetGraphicsRootUnorderedAccessView>(2u, address), S_OK) << address;
            EXPECT_EQ(list.Try<ListSlot::SetComputeRootUnorderedAccessView>(2u, address), S_OK) << address;
        }
        EXPECT_EQ(runtime.errors.size(), errors + refused);
    });
}

TEST_F(StateEntriesTest, ADepthBufferThatKeepsNoClearValueOfItsOwnGivesTheStoredOneAndIsNotTracked)
{
    const CpuDescriptorHandle tracked = depths.Write(0, sim::TextureDsv(depth100));
    DsvDescriptor plainDepth = DsvDescriptor::At(tracked);
    ASSERT_NE(plainDepth.clearValueAddress, 0u);
    // Copied before the field is zeroed, because the tracked address is compared against it later.
    const uint64_t trackedAddress = plainDepth.clearValueAddress;
    plainDepth.clearValueAddress = 0;
    // A stored value unlike the one the resource was made with shows which of the two the command
    // carries.
    plainDepth.clearValue.depthStencil.depth = 0.75f;
    // Bound views are descriptors of a heap, so the altered one goes into one.
    const sim::DescriptorHeap altered(device, DescriptorHeapType::Dsv, 1);
    plainDepth.StoreAt(altered.Cpu(0));
    const CpuDescriptorHandle untracked = altered.Cpu(0);
    Run([&](sim::CommandList& list) {
        list.SetRenderTargets({}, tracked);
        list.SetRenderTargets({}, untracked);
        ASSERT_TRUE(Inside(list).targets.trackedDepthStencil.has_value());
        // The second view has no clear state to track, and binding it leaves the first one
        // recorded.
        EXPECT_EQ(Inside(list).targets.trackedDepthStencil->clearValueAddress, trackedAddress);
    });
    // One copy, for the tracked view. The other view's depth goes into its command directly while
    // recording, so it can be compared to the bit.
    EXPECT_EQ(executed.All<MemoryCopyCommand>().size(), 1u);
    const auto values = CommandsLike(executed, DepthClearValueCommand::Header);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_THAT(values[1], ElementsAre(DepthClearValueCommand::Header, std::bit_cast<uint32_t>(0.75f), 1));
    EXPECT_EQ(executed.All<DepthSurfaceCommand>().back(), plainDepth.depth);
}

TEST_F(StateEntriesTest, SamplePositionsLastUntilTheListCloses)
{
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(plain);
                            list.SetSamplePositions(4, {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}});
                            list.Draw(3);
                            list.SetSamplePositions(1, {{7, -8}});
                            list.Draw(3);
                        }).draws;
    SamplePositionsCommand four = SamplePositionsCommand::Centered();
    // One byte per sample, x in the high half and y in the low, both moved up by 8: (-2, -6) gives
    // 0x62 and (6, -2) gives 0xE6. The first sample takes the lowest byte, so the four make
    // 0xAE2AE662.
    four.dwords[7] = 0xAE2AE662;
    EXPECT_EQ(draws.at(0).state.Get<SamplePositionsCommand>(), four);
    // The single sample (7, -8) becomes 0xF0 in the third byte. The 0x88 bytes below it are
    // positions left at the centre, (0, 0).
    EXPECT_EQ(draws.at(1).state.Get<SamplePositionsCommand>().dwords[8], 0x00F08888u);
    // Nobody asked for this last command: closing the list puts the standard positions back so
    // that they do not leak into the next list.
    EXPECT_EQ(executed.All<SamplePositionsCommand>().back(), SamplePositionsCommand::Standard());

    // Once the application has put the standard ones back itself, the list has nothing to restore at its end.
    const auto positionCommands = [&](bool standardAgain) {
        Run([&](sim::CommandList& list) {
            list.SetPipelineState(plain);
            list.SetSamplePositions(4, {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}});
            if (standardAgain) {
                // A count of zero asks for the standard positions again.
                list.SetSamplePositions(0, {});
            }
            list.Draw(3);
        });
        return executed.All<SamplePositionsCommand>().size();
    };
    // Both ways give the same number of commands: either the application restores the positions or
    // the end of the list does, but not both.
    EXPECT_EQ(positionCommands(true), positionCommands(false));
}

// The first pixel's positions are the ones used, however many pixels the call says that it gives.
TEST_F(StateEntriesTest, ABundleKeepsTheSamplePositionsThatItsReplayReads)
{
    const std::vector<SamplePosition> positions{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
    const auto recording = [&](sim::CommandList& list) {
        // A pixel count of zero is accepted, and the four positions are still used.
        list.Call<ListSlot::SetSamplePositions>(4u, 0u, positions.data());
        list.SetPipelineState(plain);
        list.Draw(3);
        // The array has four elements, so these counts must not be used to size a read or a copy.
        // A sample count that is not supported gives centred positions rather than an error.
        list.Call<ListSlot::SetSamplePositions>(UINT32_MAX, UINT32_MAX, positions.data());
        list.Draw(3);
    };
    const sim::CommandList bundle = Record(recording, {.listType = ListType::Bundle});
    // Copied, because the next Run replaces the log that its result refers to.
    const std::vector<sim::GpuDraw> direct = Run(recording).draws;
    const auto& replayed = Run([&](sim::CommandList& list) { list.Call<ListSlot::ExecuteBundle>(bundle.Get()); }).draws;

    SamplePositionsCommand four = SamplePositionsCommand::Centered();
    four.dwords[7] = 0xAE2AE662;
    ASSERT_EQ(direct.size(), 2u);
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(direct[0].state.Get<SamplePositionsCommand>(), four);
    EXPECT_EQ(replayed[0].state.Get<SamplePositionsCommand>(), four);
    // The bundle falls back to the centre for the absurd counts in the replay too, without having
    // stored that many positions.
    EXPECT_EQ(replayed[1].state.Get<SamplePositionsCommand>(), SamplePositionsCommand::Centered());
}

TEST_F(StateEntriesTest, TheSampleCountEntryIsWrittenOnceThereIsATable)
{
    const sim::Resource texture = sim::Texture(device, {.flags = AllowRenderTarget});
    const CpuDescriptorHandle target = targets.Write(0, sim::TextureRtv(texture));
    // The entry names the null surface of the pipeline's sample count: 1, 2, 4, 8, 16 samples at 0 to 4.
    const std::pair<uint32_t, uint32_t> cases[] = {{2, 1}, {4, 2}, {16, 4}};
    for (const auto& [samples, entry] : cases) {
        SCOPED_TRACE(samples);
        const sim::GraphicsPipeline multisampled(device, signature, {.sampleDesc = {samples, 0}});
        const auto& draws = Run([&](sim::CommandList& list) {
                                list.SetPipelineState(multisampled);
                                // No targets have been bound by this draw, so its table is not
                                // examined below.
                                list.Draw(3);
                                // Going back to the plain pipeline before binding the targets
                                // means that the table is first made for another sample count. The
                                // change after it must then mark entry 8 as stale and have it
                                // rewritten for the draw.
                                list.SetPipelineState(plain);
                                list.SetRenderTargets({target});
                                list.SetPipelineState(multisampled);
                                list.Draw(3);
                                // Bound after the pipeline, the targets' table gets the entry at once.
                                list.SetRenderTargets({target});
                                EXPECT_FALSE(Inside(list).surfaceTableEntry8Stale);
                                list.Draw(3);
                            }).draws;
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_EQ(draws[1].pixelTable.entries.at(8), entry);
        EXPECT_EQ(draws[2].pixelTable.entries.at(8), entry);
    }
}

TEST(DepthSurfaceTest, AdaptersThatAskForItSyncBeforeTheHierarchy)
{
    const TestQueue test(sim::DefaultAdapterRecord().Set(AdapterFlag::PreDrawSync));
    uint64_t scratch = 0;
    test.Run([&](sim::CommandList& list) {
        // Taken while recording, as the list leads to the page that the sync is expected to write
        // to.
        scratch = Inside(list).Services().pools.postSyncPage.Address();
        // Binding nothing still writes the null depth, stencil and hierarchy surfaces, which is
        // enough to see where the sync goes.
        list.SetRenderTargets({});
    });
    const std::vector<std::string_view> names = test.executed.Names();
    const auto stencil = std::ranges::find(names, "StencilSurface");
    ASSERT_LE(stencil + 3, names.end());
    EXPECT_THAT(std::vector(stencil, stencil + 3),
                ElementsAre("StencilSurface", "PipelineSync", "DepthHierarchySurface"));
    const PipelineSyncCommand sync = test.executed.All<PipelineSyncCommand>().back();
    // The sync writes to the scratch page, whose content does not matter; its place between the
    // two surfaces does.
    EXPECT_EQ(sync.dwords[1], 0x00004000u);
    EXPECT_EQ(sync.Get(PipelineSyncCommand::Address), scratch);
}

TEST(ViewportClampTest, KeepsViewportsInsideADepthBufferThatOnlyTheStencilTestUses)
{
    const TestQueue test(sim::DefaultAdapterRecord().Set(RecordFlag{976, 6}));
    const sim::RootSignature signature = sim::MakeRootSignature(test.device);
    DepthStencilDesc stencilOnly = sim::DefaultDepthStencil();
    // Turns depth testing off and leaves stencil testing on, the combination in which the
    // viewports are clamped.
    stencilOnly.depthEnable = false;
    stencilOnly.stencilEnable = stencilOnly.frontEnable = stencilOnly.backEnable = true;
    const sim::GraphicsPipeline stencilled(
        test.device, signature, {.depthStencil = stencilOnly, .depthStencilFormat = DxgiFormat::D24_UNORM_S8_UINT});
    const sim::GraphicsPipeline tested(test.device, signature, {.depthStencilFormat = DxgiFormat::D24_UNORM_S8_UINT});
    const sim::Resource depth = sim::Texture(
        test.device,
        {.format = DxgiFormat::D24_UNORM_S8_UINT, .width = 100, .height = 100, .flags = AllowDepthStencil});
    const sim::DescriptorHeap depths(test.device, DescriptorHeapType::Dsv, 1);
    const CpuDescriptorHandle view = depths.Write(0, sim::TextureDsv(depth));

    const auto& draws =
        test.Run([&](sim::CommandList& list) {
                list.SetRenderTargets({}, view);
                list.SetPipelineState(tested);
                // The first reaches past the right and bottom edges of the 100 by 100 buffer, the
                // second lies left of and above the origin, and the third begins beyond the far
                // corner.
                list.SetViewports({{10, 20, 200, 150, 0, 1}, {-100, -80, 50, 40, 0, 1}, {150, 120, 20, 20, 0, 1}});
                list.Draw(3);
                // The viewports are not set again: changing the pipeline alone must get them
                // clamped and rewritten for the next draw.
                list.SetPipelineState(stencilled);
                list.Draw(3);
                // Starting at 10, a width of 200 is cut to 100 - 10 = 90. Since the saved viewport
                // itself changes, going back to the first pipeline would not bring the old width
                // back.
                EXPECT_EQ(Inside(list).saved.viewports[0].width, 90.0f) << "the saved ones change";
                EXPECT_EQ(Inside(list).saved.viewports[2].width, 0.0f) << "wholly outside";
                EXPECT_EQ(Inside(list).saved.viewports[2].height, 0.0f);
                // An edge left of the origin is compared as an unsigned value, so it wraps.
                EXPECT_EQ(Inside(list).raster.largestViewportRight, uint32_t(-50));
            })
            .draws;
    ASSERT_EQ(draws.size(), 2u);
    // The unclamped right edge is 10 + 200 - 1 = 209, and after clamping 10 + 90 - 1 = 99.
    EXPECT_EQ(draws[0].dynamic.viewports[0].maxX, 209.0f) << "with depth testing on, nothing is clamped";
    EXPECT_EQ(draws[1].dynamic.viewports[0].maxX, 99.0f);
    EXPECT_EQ(draws[1].dynamic.viewports[0].maxY, 99.0f);
    const ViewportRecord& outside = draws[1].dynamic.viewports[1];
    // The viewport on the negative side keeps its size: -100 + 50 - 1 = -51 and -80 + 40 - 1 =
    // -41. Clamping acts on the far edges and does not move an origin up to zero.
    EXPECT_EQ((std::vector{outside.minX, outside.maxX, outside.minY, outside.maxY}),
              (std::vector{-100.0f, -51.0f, -80.0f, -41.0f}));
}

} // namespace
} // namespace NUVRA
