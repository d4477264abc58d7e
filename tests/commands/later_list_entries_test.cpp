/*
 * Exercises command list entries that came with later interface versions: shading rates, presents,
 * mesh and ray dispatches, and the entry table of bundles. Present outputs are written while
 * recording and can be read straight after the call, whereas shading rate commands, draws and
 * launches appear in executed after the list has run. Output blocks are often filled with 0xEE
 * first, so that a field left unwritten can be told from one set to zero.
 */
#include "commands/command_list.h"
#include "commands/command_queue.h"
#include "entry/device.h"
#include "hw/raster_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/runtime/resource.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_queries.h>

namespace NUVRA {
namespace {

using sim::CommandList;

class LaterListEntriesTest : public QueueTest {};

TEST_F(LaterListEntriesTest, AShadingRateIsWrittenOnlyWhenItChanges)
{
    Run([](CommandList& list) {
        // A rate is compared with the last one set, not with the initial state: the second 5 is
        // dropped, but the 0 after it is written although it equals the value the recording began
        // with.
        for (const uint32_t rate : {5u, 5u, 0u, 3u, 10u, 1u, 4u, 6u, 9u, 2u, 8u}) {
            list.Call<ListSlot::RSSetShadingRate>(ShadingRate{rate}, static_cast<const uint32_t*>(nullptr));
        }
        // The 3D stream runs once the list enters its mode.
        Inside(list).SetPipelineMode(PipelineMode::Graphics);
    });

    std::vector<uint32_t> rates;
    for (const ShadingRateStateCommand& command : executed.All<ShadingRateStateCommand>()) {
        EXPECT_EQ(command.dwords[0], 0x78220007u);
        rates.push_back(command.dwords[1]);
    }
    // The first is the one that every recording starts with.
    // 1x2, 2x1, 2x4 and 4x2 set their width and height bits apart; 2 and 8 are no rate and set neither, so the second
    // of them repeats the first and is not written.
    EXPECT_THAT(rates, ElementsAre(0x00801880, 0x01001900, 0x00801880, 0x00001800, 0x02001A00, 0x01001880, 0x00801900,
                                   0x02001900, 0x01001A00, 0x00001800));
}

TEST_F(LaterListEntriesTest, APresentReportsTheLastSourceOrNoneAndTheQueuesContext)
{
    const sim::Resource first = sim::Buffer(device, 64);
    const sim::Resource last = sim::Buffer(device, 64);
    const sim::Resource target = sim::Buffer(device, 64);
    const KernelHandle lastHandle = ObjectOf(last.Get()).allocationHandle;
    const KernelHandle targetHandle = ObjectOf(target.Get()).allocationHandle;
    ASSERT_NE(lastHandle, 0u);
    const HardwareContext& context = ObjectOf(queue.Get()).Context();
    const PresentSource sources[] = {{first.Get(), 0}, {first.Get(), 0}, {last.Get(), 0}};

    const CommandList list(allocator);
    // With a count of zero the source pointer is still set, so the count alone has to decide that
    // no source is reported.
    for (const uint32_t count : {3u, 0u}) {
        SCOPED_TRACE(count);
        const PresentBlock block{sources, count, target.Get()};
        PresentOutputV3 output;
        std::memset(&output, 0xEE, sizeof output);
        PresentContextOutput contextOutput{};
        // Filled, so that a hardware queue left unwritten does not read as none.
        PresentQueueOutput queueOutput;
        std::memset(&queueOutput, 0xEE, sizeof queueOutput);
        list.Call<ListSlot::PresentV3>(queue.Get(), &block, &output, &contextOutput, &queueOutput);

        EXPECT_EQ(output.source, count == 0 ? 0 : lastHandle);
        EXPECT_EQ(output.destination, targetHandle);
        EXPECT_EQ(output.resolved, 0u);
        // This form of present fills in its own fields and leaves the unused bytes as the caller
        // had them, unlike the older one tested below.
        EXPECT_EQ(output.unused[0], std::byte{0xEE});
        EXPECT_EQ(contextOutput.context, reinterpret_cast<uint64_t>(context.ContextHandle()));
        EXPECT_EQ(queueOutput.one, 1u);
        // A queue that runs on kernel contexts has no hardware queue to name.
        EXPECT_EQ(queueOutput.hwQueue, 0u);
    }
    EXPECT_EQ(ObjectOf(device.Get()).PresentCount(), 2u);
    EXPECT_EQ(Inside(list).counters.discards, 2u);

    // The missing queue is what gets this call refused. The two null outputs are allowed, as the
    // resolve test below passes them with a valid queue. A refused present must not raise the
    // counter of discards.
    const PresentBlock block{sources, 1, {}};
    PresentOutputV3 output{};
    EXPECT_EQ(list.Try<ListSlot::PresentV3>(CommandQueueHandle{}, &block, &output,
                                            static_cast<PresentContextOutput*>(nullptr),
                                            static_cast<PresentQueueOutput*>(nullptr)),
              E_INVALIDARG);
    EXPECT_EQ(Inside(list).counters.discards, 2u);
}

TEST_F(LaterListEntriesTest, TheOlderPresentClearsItsBlock)
{
    // The older entry needs a device opened with an older interface, so the test builds its own
    // queue, and the resource and list have to come from that one.
    const TestQueue older(Interface::C0028);
    const sim::Resource source = sim::Buffer(older.device, 64);
    const PresentSource sources[] = {{source.Get(), 0}};
    const PresentBlock block{sources, 1, {}};
    PresentOutputV2 output;
    std::memset(&output, 0xEE, sizeof output);
    const CommandList list(older.allocator);
    list.Call<ListSlot::PresentV2>(older.queue.Get(), &block, &output);

    EXPECT_EQ(output.source, ObjectOf(source.Get()).allocationHandle);
    EXPECT_EQ(output.destination, 0u);
    EXPECT_EQ(output.resolved, 0u);
    EXPECT_EQ(output.tail[7], std::byte{0});
    // Behind the two handles and the context, every byte is zero, the padding before the tail too.
    const auto* const bytes = reinterpret_cast<const std::byte*>(&output);
    // Two 4-byte handles and an 8-byte context make up the first 16 bytes. The rest is counted
    // bytewise, because a check of the named fields would miss padding that kept its 0xEE.
    EXPECT_EQ(std::count(bytes + 16, bytes + sizeof output, std::byte{0}), std::ptrdiff_t{sizeof output - 16});
}

TEST(PresentResolveTest, ASourceWithColourAuxDataIsResolvedOnlyWhereTheAdapterAsks)
{
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks);
        // The two passes differ in one bit of the adapter record. The adapter has to be chosen
        // before the device exists, which is why a new queue is made for each pass.
        const TestQueue t(asks ? RecordWithBits({{756, 1}}) : sim::DefaultAdapterRecord());
        const sim::Resource texture = sim::Texture(t.device, {.format = DxgiFormat::R8G8B8A8_UNORM,
                                                              .width = 64,
                                                              .height = 32,
                                                              .mipLevels = 2,
                                                              .flags = ResourceFlag::AllowRenderTarget});
        const AuxFlags aux = ObjectOf(texture.Get()).auxFlags;
        // Without colour aux data there would be nothing to resolve, and the pass that expects no
        // resolve would prove nothing.
        ASSERT_TRUE(aux.HasAny(AuxFlag::PlainColor | AuxFlag::CompressedColor));
        const sim::Resource buffer = sim::Buffer(t.device, 64);
        const PresentSource sources[] = {{texture.Get(), 0}};
        const PresentSource plain[] = {{buffer.Get(), 0}};
        const PresentBlock block{sources, 1, {}};
        const PresentBlock plainBlock{plain, 1, {}};
        PresentOutputV3 output{};
        PresentOutputV3 plainOutput{};
        t.Run([&](CommandList& list) {
            // The buffer is presented first and has no aux data, so it must report no resolve even
            // on the adapter that asks for one.
            list.Call<ListSlot::PresentV3>(t.queue.Get(), &plainBlock, &plainOutput,
                                           static_cast<PresentContextOutput*>(nullptr),
                                           static_cast<PresentQueueOutput*>(nullptr));
            list.Call<ListSlot::PresentV3>(t.queue.Get(), &block, &output, static_cast<PresentContextOutput*>(nullptr),
                                           static_cast<PresentQueueOutput*>(nullptr));
        });
        EXPECT_EQ(plainOutput.resolved, 0u);
        EXPECT_EQ(output.resolved, asks ? 1u : 0u);
        // Compressed data is resolved in every mip, a fast-clear colour only in the first. The GPU skips the draws
        // that the state record shows to be needless, but they are there.
        const size_t mips = aux.Has(AuxFlag::CompressedColor) ? 2 : 1;
        EXPECT_EQ(t.executed.draws.size() + t.executed.skippedDraws.size(), asks ? mips : 0u);
    }

    // The older entry follows the same rule, here with a texture for which one draw is expected
    // whichever kind of aux data it has.
    const TestQueue older(RecordWithBits({{756, 1}}), Interface::C0028);
    const sim::Resource texture = sim::Texture(
        older.device,
        {.format = DxgiFormat::R8G8B8A8_UNORM, .width = 16, .height = 16, .flags = ResourceFlag::AllowRenderTarget});
    const PresentSource sources[] = {{texture.Get(), 0}};
    const PresentBlock block{sources, 1, {}};
    PresentOutputV2 output;
    std::memset(&output, 0xEE, sizeof output);
    older.Run([&](CommandList& list) { list.Call<ListSlot::PresentV2>(older.queue.Get(), &block, &output); });
    EXPECT_EQ(output.resolved, 1u);
    EXPECT_EQ(output.unused[0], std::byte{0});
    EXPECT_EQ(older.executed.draws.size() + older.executed.skippedDraws.size(), 1u);
}

TEST_F(LaterListEntriesTest, RaysAndMeshesLaunchNothing)
{
    const CommandList list(allocator);
    // One zero among the group counts makes the dispatch empty, and an empty dispatch must not
    // even switch the pipeline mode.
    list.Call<ListSlot::DispatchMesh>(0u, 4u, 4u);
    EXPECT_EQ(Inside(list).Mode(), PipelineMode::None);
    list.Call<ListSlot::DispatchMesh>(1u, 1u, 1u);
    EXPECT_EQ(Inside(list).Mode(), PipelineMode::Graphics);
    // The state object is opaque to the list, which is expected to keep just its address. The null
    // one is refused below and must leave this address in place.
    const int stateObject = 0;
    list.Call<ListSlot::SetPipelineState1>(static_cast<const void*>(&stateObject));
    EXPECT_EQ(Inside(list).Mode(), PipelineMode::Graphics);
    EXPECT_EQ(list.Try<ListSlot::SetPipelineState1>(static_cast<const void*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(Inside(list).currentStateObject, &stateObject);
    list.Call<ListSlot::DispatchRays>(static_cast<const void*>(nullptr));
    EXPECT_EQ(Inside(list).Mode(), PipelineMode::Gpgpu);
    list.Call<ListSlot::CopyRaytracingAccelerationStructure>(uint64_t{0}, uint64_t{0}, 0u);
    // The counter follows recorded calls and not GPU work: it stands at two, yet no launch and no
    // draw is executed.
    EXPECT_EQ(Inside(list).counters.dispatches, 2u);
    list.Close();
    Execute({list});
    EXPECT_TRUE(executed.launches.empty());
    EXPECT_TRUE(executed.draws.empty());
}

TEST_F(LaterListEntriesTest, ABundleTakesTheShadingRateImageAndNoneOfTheOtherLaterEntries)
{
    // An entry that a bundle does not support is null in its table. SetPipelineState1 is looked up
    // in both tables to show that its absence is due to the bundle and not to the interface
    // version.
    const InterfaceVersion version = device.Version();
    EXPECT_NE(EntryOf<ListSlot::RSSetShadingRateImage>(device.bundle, version), nullptr);
    EXPECT_EQ(EntryOf<ListSlot::PresentV3>(device.bundle, version), nullptr);
    EXPECT_EQ(EntryOf<ListSlot::ResolveQueryData>(device.bundle, version), nullptr);
    EXPECT_EQ(EntryOf<ListSlot::DispatchRays>(device.bundle, version), nullptr);
    EXPECT_EQ(EntryOf<ListSlot::SetPipelineState1>(device.bundle, version), nullptr);
    EXPECT_NE(EntryOf<ListSlot::SetPipelineState1>(device.commandList, version), nullptr);
    EXPECT_EQ(EntryOf<ListSlot::Slot68>(device.bundle, version), nullptr);
}

} // namespace
} // namespace NUVRA
