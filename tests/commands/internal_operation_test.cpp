/*
 * Checks that an operation the driver inserts into an application's command list leaves no mark on
 * it. Constructing an InternalOperationFrame switches the list to its internal bindings, and
 * destroying it puts back the application's bindings, pipeline, heaps and thread counters, which
 * is why the tests enclose it in a scope of its own. Some tests look at the list right after that
 * scope closes, and others at the commands that were executed, where the order of saving, syncing
 * and restoring can be seen.
 */
#include "commands/command_list.h"
#include "commands/heap_bindings.h"
#include "commands/internal_operation.h"
#include "commands/query_heap.h"
#include "entry/device.h"
#include "hw/context_commands.h"
#include "hw/flow_commands.h"
#include "memory/device_pools.h"
#include "platform/handles.h"
#include "resources/descriptor_heap.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/root_signature.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_queries.h>

namespace NUVRA {
namespace {

using Words = std::vector<uint32_t>;
using Bases = StateBasesCommand;

/// Register copies and tags as they stand, and each sync by its second dword.
std::vector<Words> Outline(const sim::ExecutionLog& log)
{
    std::vector<Words> outline;
    for (const sim::FetchedCommand& command : log.commands) {
        const Words& dwords = command.dwords;
        // A no-operation whose dword is zero is dropped, so that those with a tag, such as the 7
        // emitted below, mark a place in the sequence. The outline keeps the order of execution,
        // which lets a test compare a run of it directly.
        if (dwords[0] == 0x15000001 || (command.Is<NoOperationCommand>() && dwords[0] != 0)) {
            outline.push_back(dwords);
        } else if (dwords[0] == 0x7A000004) {
            outline.push_back({dwords[1]});
        }
    }
    return outline;
}

class InternalOperationTest : public QueueTest {
protected:
    // Both heaps have the same type and size, so a mix-up between them shows in the address and
    // not in the size field.
    const sim::DescriptorHeap views{device, DescriptorHeapType::CbvSrvUav, 64, sim::ShaderVisible};
    const sim::DescriptorHeap internalViews{device, DescriptorHeapType::CbvSrvUav, 64, sim::ShaderVisible};
};

TEST_F(InternalOperationTest, HidesTheThreadsOfTheOperationAndMakesItsWritesVisible)
{
    // The list that prefers the GPGPU pipeline leaves it selected, so it runs last.
    for (const auto& [computePath, flush] : {std::pair{false, 0x10101021u}, {true, 0x00100020u}}) {
        SCOPED_TRACE(computePath);
        const std::byte* expectedImmediate = nullptr;
        Run([&](sim::CommandList& client) {
            CommandList& list = Inside(client);
            list.pipelineChoice = computePath;
            {
                const InternalOperationFrame frame(list);
                EXPECT_EQ(list.Mode(), computePath ? PipelineMode::Gpgpu : PipelineMode::Graphics);
                EXPECT_FALSE(list.bindings.ApplicationIsActive());
                list.CurrentStream().Emit(NoOperationCommand(7));
            }
            EXPECT_TRUE(list.bindings.ApplicationIsActive());
            // The sync is followed by the two register copies.
            expectedImmediate = list.CurrentStream().Reserve(0).cpuPointer - 24 - 24;
        });

        const std::vector<Words> outline = Outline(executed);
        const auto frame = std::ranges::find(outline, Words{0x15000001, 0x2290, 0x2618});
        ASSERT_NE(frame, outline.end());
        // The last two copies have the operands of the first two swapped, so what was put aside
        // before the operation comes back after it. Both syncs stand between the tagged work and
        // those copies: threads still running after the registers were put back would be counted
        // as the application's.
        EXPECT_EQ(std::vector(frame, frame + 7), (std::vector<Words>{{0x15000001, 0x2290, 0x2618},
                                                                     {0x15000001, 0x2294, 0x261C},
                                                                     {7},
                                                                     {0x00000C0C},
                                                                     {flush | 1u << 14},
                                                                     {0x15000001, 0x2618, 0x2290},
                                                                     {0x15000001, 0x261C, 0x2294}}));

        const auto syncs = executed.All<PipelineSyncCommand>();
        const auto written = std::ranges::find_if(syncs, [](const PipelineSyncCommand& sync) {
            return sync.Get(PipelineSyncCommand::PostSyncOperation) == 1;
        });
        ASSERT_NE(written, syncs.end());
        // The address of the write is a page that belongs to the device's pools, not memory of the
        // application.
        const uint64_t scratch = ObjectOf(device.Get()).Pools().postSyncPage.Address();
        EXPECT_EQ(written->dwords[2], Low32(scratch));
        EXPECT_EQ(written->dwords[3], High32(scratch));
        EXPECT_EQ(written->Immediate(), reinterpret_cast<uintptr_t>(expectedImmediate));
    }
}

TEST_F(InternalOperationTest, TheApplicationCountsOnlyItsOwnThreadsAndDispatchesWithItsOwnPipeline)
{
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)}, {});
    const sim::ComputePipeline application{device, signature};
    const sim::ComputePipeline internal{device, signature};
    const auto heap =
        device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                      DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::PipelineStatistics, 1, 1});
    // Records the same query with or without an internal dispatch in the middle and returns the
    // invocation count. The buffer is read after Run, when the resolve has been executed.
    const auto invocationsCounted = [&](bool withOperation) {
        const sim::Resource results = sim::Buffer(device, 88);
        Run([&](sim::CommandList& list) {
            list.SetComputeRootSignature(signature);
            list.SetPipelineState(application);
            list.Call<ListSlot::BeginQuery>(heap.Get(), QueryType::PipelineStatistics, 0u);
            list.Dispatch(2);
            if (withOperation) {
                const InternalOperationFrame frame(Inside(list));
                list.SetComputeRootSignature(signature);
                list.SetPipelineState(internal);
                list.Dispatch(7);
            }
            // No pipeline is set again before this dispatch, so it depends on the frame having put
            // the application's back.
            list.Dispatch(2);
            list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::PipelineStatistics, 0u);
            list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::PipelineStatistics, 0u, 1u, results.Get(),
                                                  uint64_t{0});
        });
        const std::vector<std::byte> bytes = results.Bytes();
        // Pipeline statistics are eleven 64-bit counters, 88 bytes in total, and the compute
        // shader invocations are the last, at byte 80.
        return Load<uint64_t>(bytes.data() + 10 * sizeof(uint64_t));
    };

    const uint64_t alone = invocationsCounted(false);
    EXPECT_NE(alone, 0u);
    // The run with the operation has to come last, because the launches examined below are those
    // of the latest Run: the application's, the internal one and the application's again.
    EXPECT_EQ(invocationsCounted(true), alone);
    ASSERT_EQ(executed.launches.size(), 3u);
    const auto kernelOf = [&](size_t launch) { return executed.launches[launch].kernelAddress; };
    EXPECT_NE(kernelOf(1), kernelOf(0));
    EXPECT_EQ(kernelOf(2), kernelOf(0)) << "the application's pipeline is in force again";
}

TEST_F(InternalOperationTest, RestoresTheApplicationsHeapsWithTheSurfaceStatesInUse)
{
    uint64_t grownChunk = 0;
    std::array<uint32_t, 22> recordedImage{}, imageAfterwards{};
    Run([&](sim::CommandList& client) {
        CommandList& list = Inside(client);
        // An allocation gives the list a surface state chunk before the heaps are bound, which
        // accounts for the first of the four state base commands expected at the end.
        list.arenas.surfaceStates.Allocate(64, 64);
        client.SetDescriptorHeaps({views});
        // Taken before the frame opens, this location names the application's command. The bytes
        // there are loaded again after the frame to show that restoring writes a new command and
        // does not patch the recorded one.
        const BlockLocation image = list.heaps.stateBasesLocation;
        recordedImage = Load<Bases>(image.cpuPointer).dwords;
        const ApplicationBindings application = CaptureApplicationBindings(list);
        {
            const InternalOperationFrame frame(list);
            SetDescriptorHeaps(list, std::array{internalViews.Get()});
            // As a blit does that runs out of surface states.
            list.arenas.surfaceStates.Grow(1 << 20);
            list.SetPipelineMode(PipelineMode::Gpgpu);
            grownChunk = list.arenas.surfaceStates.Current().allocation.heapOffset;
        }
        imageAfterwards = Load<Bases>(image.cpuPointer).dwords;
        EXPECT_EQ(list.heaps.viewHeapAddress, application.viewHeapAddress);
        EXPECT_EQ(list.heaps.viewHeapMemory.data(), application.viewHeapMemory.data());
        EXPECT_TRUE(list.bindings.Active().needsReapply);

        list.CurrentStream().Emit(NoOperationCommand(9));
        // The frame has already put the heaps back, so restoring from the captured bindings must
        // not add a fifth state base command.
        RestoreApplicationBindingState(list, application);
    });

    EXPECT_EQ(imageAfterwards, recordedImage) << "a command that has been recorded stays as it is";
    const std::vector<Bases> bases = executed.All<Bases>();
    ASSERT_EQ(bases.size(), 4u) << "the list's first, the application's, the internal heap's and the copy";
    const Bases& copy = bases[3];
    EXPECT_EQ(copy.Get(Bases::Address(StateBase::BindlessSurface)), ObjectOf(views.Get()).Storage().heapOffset);
    // The copy is not identical to the recorded image: its surface base points to the chunk the
    // arena grew into during the operation. With the old base, surface states allocated from the
    // new chunk would be looked up in the wrong place.
    EXPECT_EQ(copy.Get(Bases::Address(StateBase::Surface)), grownChunk);
    EXPECT_EQ(copy.dwords[4] & 1, 1u);
    EXPECT_EQ(copy.dwords[18], recordedImage[18]);
}

TEST_F(InternalOperationTest, WithoutHeapsRestoresTheBindingsAlone)
{
    Run([&](sim::CommandList& client) {
        CommandList& list = Inside(client);
        const PipelineState* const before = list.currentPipeline;
        {
            const InternalOperationFrame frame(list);
            // The address of the frame serves merely as a pointer that differs from the earlier
            // one. It must not be followed, so no draw or dispatch is recorded while it is set.
            list.currentPipeline = reinterpret_cast<const PipelineState*>(&frame);
        }
        EXPECT_EQ(list.currentPipeline, before);
        EXPECT_TRUE(list.bindings.Active().needsReapply);
    });
    EXPECT_TRUE(executed.All<Bases>().empty());
}

TEST_F(InternalOperationTest, AStateHeapImageAloneIsWrittenAgainAsItWas)
{
    Run([&](sim::CommandList& client) {
        CommandList& list = Inside(client);
        list.arenas.surfaceStates.Allocate(64, 64);
        // This frame lives until the lambda returns, so its restoring commands are the last that
        // the test records. The arena has not grown in the meantime, and the image can be repeated
        // dword for dword.
        const InternalOperationFrame frame(list);
        list.SetPipelineMode(PipelineMode::Gpgpu);
    });
    const std::vector<Bases> bases = executed.All<Bases>();
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(bases[1].dwords, bases[0].dwords);
}

} // namespace
} // namespace NUVRA
