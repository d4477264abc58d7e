#include "commands/command_list.h"
#include "hw/memory_commands.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using sim::FenceOperation;
using sim::Submission;

AdapterRecord WithHardwareQueues(bool on = true)
{
    return sim::DefaultAdapterRecord().Set(AdapterFlag::HardwareQueues, on);
}

/// Lists that each write their own number, so that the order in which they ran shows.
struct NumberedLists : TestQueue {
    using TestQueue::TestQueue;

    sim::CommandList Writing(uint32_t number) const
    {
        return Record([&](sim::CommandList& list) { list.WriteImmediate(target.GpuAddress(), number); });
    }

    std::vector<uint32_t> NumbersWrittenBy(std::initializer_list<CommandListHandle> lists) const
    {
        std::vector<uint32_t> numbers;
        for (const auto& write : Execute(lists).All<MemoryWriteImmCommand>()) {
            numbers.push_back(write.dwords[3]);
        }
        return numbers;
    }

    const sim::Resource target = sim::Buffer(device, 4);
};

class SubmissionTest : public testing::Test, public NumberedLists {
protected:
    /// Lets paging catch up as the lists are submitted; the values that the GPU waited for on the way.
    std::vector<uint64_t> PagingWaitsOf(std::initializer_list<CommandListHandle> lists)
    {
        runtime.paging.lags = false;
        log.Clear();
        Execute(lists);
        std::vector<uint64_t> values;
        for (const FenceOperation& wait : log.ArgsOf<FenceOperation>(Callback::WaitFromGpu)) {
            values.push_back(wait.value);
        }
        return values;
    }
};

TEST(Submission, ListsRunInOrderInOneSubmissionOnEveryPathAndInBothListModels)
{
    for (const bool hardwareQueues : {false, true}) {
        for (const InterfaceVersion version : {Interface::C001E, Interface::C0028, Interface::C0050Build92}) {
            SCOPED_TRACE(testing::Message() << hardwareQueues << " " << std::hex << InterfaceOf(version));
            NumberedLists t(WithHardwareQueues(hardwareQueues), version);
            const sim::CommandList idle = t.Record([](sim::CommandList&) {});

            EXPECT_THAT(t.NumbersWrittenBy({idle, t.Writing(1), t.Writing(2), t.Record([](auto&) {}), t.Writing(3)}),
                        ElementsAre(1, 2, 3));
            EXPECT_EQ(Load<uint32_t>(t.target.Bytes().data()), 3u);
            t.Execute({idle});

            const auto submissions =
                t.log.ArgsOf<Submission>(hardwareQueues ? Callback::SubmitToHwQueue : Callback::Submit);
            ASSERT_EQ(submissions.size(), 1u);
            EXPECT_EQ(submissions[0].context, t.queue.KernelContext());
            EXPECT_EQ(submissions[0].length, 36u + 20 + 12);
            const std::array<uint32_t, 46> record{0x00070842, 0, 4, 0, 0, 0, 0, 0x2000};
            EXPECT_EQ((Load<std::array<uint32_t, 46>>(&submissions[0].record)), record);
        }
    }
}

TEST_F(SubmissionTest, TheKernelIsToldTheLengthOfTheFirstSegmentOnlyWhereTheListOutgrewIt)
{
    const sim::CommandList list = Record([&](sim::CommandList& l) {
        for (uint32_t i = 0; i < 1000; ++i) {
            l.WriteImmediate(target.GpuAddress(), i);
        }
    });
    log.Clear();
    Execute({list});
    ASSERT_EQ(executed.All<MemoryWriteImmCommand>().size(), 1000u);
    const Submission submission = log.ArgsOf<Submission>(Callback::Submit).at(0);
    EXPECT_LT(submission.length, 1000u * sizeof(MemoryWriteImmCommand));
    // The segment ends with the jump to the next.
    const std::span bytes = runtime.memory.Translate(submission.address);
    ASSERT_GE(bytes.size(), submission.length);
    EXPECT_EQ(Load<uint32_t>(bytes.data() + submission.length - 12), 0x18800101u);
}

TEST_F(SubmissionTest, NoJumpOfAnEarlierCallRemains)
{
    const sim::CommandList a = Writing(1), b = Writing(2);
    EXPECT_THAT(NumbersWrittenBy({a, b}), ElementsAre(1, 2));
    EXPECT_THAT(NumbersWrittenBy({a}), ElementsAre(1));
    EXPECT_THAT(NumbersWrittenBy({a, b}), ElementsAre(1, 2));
    EXPECT_THAT(NumbersWrittenBy({b, a}), ElementsAre(2, 1));
}

TEST_F(SubmissionTest, BadArraysAreRefusedBeforeAnythingRuns)
{
    const sim::CommandList a = Writing(1), b = Writing(2);
    EXPECT_EQ(sim::ResultOf([&] { Execute({a, b, a}); }), E_INVALIDARG);
    EXPECT_EQ(sim::ResultOf([&] { Execute({a, CommandListHandle{}}); }), E_INVALIDARG);
    EXPECT_EQ(queue.Try<QueueSlot::ExecuteCommandLists>(1u, nullptr), E_INVALIDARG);
    EXPECT_EQ(queue.Try<QueueSlot::ExecuteCommandLists>(0u, nullptr), S_OK);
    EXPECT_EQ(sim::TryDriver(queue.Entry<QueueSlot::ExecuteCommandLists>(), CommandQueueHandle{}, 1u, nullptr), S_OK);
    EXPECT_EQ(log.Count(Callback::Submit), 0u);
}

TEST_F(SubmissionTest, ABundleFailsTheCallButTheChainAroundItRuns)
{
    const sim::CommandList bundle(device, {.listType = ListType::Bundle});
    EXPECT_EQ(sim::ResultOf([&] { Execute({bundle, Writing(1)}); }), E_INVALIDARG);
    EXPECT_THAT(executed.commands, IsEmpty());
    EXPECT_EQ(sim::ResultOf([&] { Execute({Writing(1), bundle, Writing(2)}); }), E_INVALIDARG);
    EXPECT_EQ(executed.All<MemoryWriteImmCommand>().size(), 2u);
}

TEST_F(SubmissionTest, MetaCommandWorkAnywhereInTheChainMarksTheSubmission)
{
    const sim::CommandList a = Writing(1), b = Writing(2);
    Inside(b).metaCommandRecorded = true;
    Execute({a, b});
    EXPECT_EQ(log.ArgsOf<Submission>(Callback::Submit).at(0).record.workload, 0x00060842u);

    // The mark belongs to the call: the head list alone has none.
    Execute({a});
    EXPECT_EQ(log.ArgsOf<Submission>(Callback::Submit).at(1).record.workload, 0x00070842u);

    // Also when a list without it follows.
    Execute({b, a});
    EXPECT_EQ(log.ArgsOf<Submission>(Callback::Submit).at(2).record.workload, 0x00060842u);
}

TEST_F(SubmissionTest, TheGpuWaitsForPagingOnlyWhileItIsBehind)
{
    runtime.paging.lags = true;
    const sim::CommandList list = Writing(1);
    log.Clear();
    Execute({list});
    Execute({list});

    EXPECT_THAT(log.Calls(), ElementsAre(Callback::WaitFromGpu, Callback::Submit, Callback::Submit));
    const FenceOperation wait = log.ArgsOf<FenceOperation>(Callback::WaitFromGpu).at(0);
    EXPECT_EQ(wait.fence, runtime.paging.fence);
    EXPECT_EQ(wait.value, runtime.paging.lastIssued);
}

TEST_F(SubmissionTest, TheGpuAlsoWaitsForThePagingOfTheListsStateArenas)
{
    using Arena = RecordingArena ListArenas::*;
    for (size_t i = 0; const Arena arena : {&ListArenas::surfaceStates, &ListArenas::bindingTables,
                                            &ListArenas::constantData, &ListArenas::dynamicState}) {
        SCOPED_TRACE(i++);
        // The arena's first chunk is the last memory that the list takes.
        const sim::CommandAllocator fresh(device);
        const sim::CommandList list(fresh);
        list.WriteImmediate(target.GpuAddress(), 1);
        runtime.paging.lags = true;
        (Inside(list).arenas.*arena).Allocate(64, 64);
        const uint64_t issued = runtime.paging.lastIssued;
        list.Close();
        EXPECT_THAT(PagingWaitsOf({list}), ElementsAre(issued));
    }

    // Of two arenas that wait for paging, the GPU waits for the later one, whichever the list looks at first; and
    // for the largest value of a call's lists, wherever that list stands.
    const sim::CommandList after = Writing(2);
    const sim::CommandAllocator fresh(device);
    const sim::CommandList list(fresh);
    list.WriteImmediate(target.GpuAddress(), 1);
    runtime.paging.lags = true;
    Inside(list).arenas.dynamicState.Allocate(64, 64);
    Inside(list).arenas.surfaceStates.Allocate(64, 64);
    const uint64_t issued = runtime.paging.lastIssued;
    list.Close();
    EXPECT_THAT(PagingWaitsOf({list, after}), ElementsAre(issued));
}

TEST_F(SubmissionTest, TheGpuWaitsForThePagingOfThePipelinesThatTheListSets)
{
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
    for (const bool compute : {false, true}) {
        SCOPED_TRACE(compute);
        const auto make = [&] {
            return compute ? std::unique_ptr<sim::Pipeline>(std::make_unique<sim::ComputePipeline>(device, signature))
                           : std::make_unique<sim::GraphicsPipeline>(device, signature);
        };
        // A first pipeline has the list take all the memory it needs; only the second one's is still being paged in.
        const std::unique_ptr<sim::Pipeline> first = make();
        const sim::CommandAllocator fresh(device);
        const sim::CommandList list(fresh);
        list.WriteImmediate(target.GpuAddress(), 1);
        list.SetPipelineState(first->Get());
        runtime.paging.lags = true;
        const std::unique_ptr<sim::Pipeline> pipeline = make();
        const uint64_t issued = runtime.paging.lastIssued;
        list.SetPipelineState(pipeline->Get());
        list.Close();
        ASSERT_EQ(runtime.paging.lastIssued, issued);
        EXPECT_THAT(PagingWaitsOf({list}), ElementsAre(issued));
    }
}

TEST(Submission, ProgressValuesCountOnFromTheFirstBatch)
{
    NumberedLists t(WithHardwareQueues());
    const sim::CommandQueue queue(t.device);
    queue.Execute({t.Writing(1)});
    queue.Execute({t.Writing(2)});
    EXPECT_THAT(t.log.ArgsOf<Submission>(Callback::SubmitToHwQueue),
                ElementsAre(testing::Field(&Submission::progressFenceValue, 1),
                            testing::Field(&Submission::progressFenceValue, 2),
                            testing::Field(&Submission::progressFenceValue, 3)));
}

TEST(Submission, SurvivesEveryFailure)
{
    const auto scenario = [](sim::Device& device) {
        const sim::CommandQueue queue(device);
        const sim::CommandAllocator allocator(device);
        const sim::Resource target = sim::Buffer(device, 4);
        const sim::CommandList first(allocator), second(allocator);
        first.Close();
        first.Reset(allocator);
        for (uint32_t value = 0; value < 300; ++value) {
            first.WriteImmediate(target.GpuAddress(), value);
        }
        second.WriteImmediate(target.GpuAddress(), 777);
        first.Close();
        second.Close();
        queue.Execute({first, second});
        EXPECT_EQ(Load<uint32_t>(target.Bytes().data()), 777u);
    };
    AdapterRecord elaborate = WithHardwareQueues().Set(AdapterFlag::SystemRoutine);
    elaborate.Set(AdapterValue::UnitCounts[0], 4).Set(AdapterValue::UnitCounts[2], 2);

    SweepFailures(scenario, elaborate);
    SweepFailures(scenario, sim::SharedAddressAdapterRecord(), Interface::C001E);
}

} // namespace
} // namespace NUVRA
