/*
 * Checks query heaps, the recording of queries and the resolving of their results by running
 * command lists on a simulated queue. Tests either write begin and end values straight into the
 * heap's mapped memory or let the recorded commands take them, then resolve into a buffer and
 * compare its 64-bit values. A resolve of 19 queries runs without a compute launch and one of 20
 * or more uses a kernel, so several tests pick their counts for one path or the other. After a
 * kernel resolve the 3D pipeline and the application's own compute state have to be back in place.
 * Invalid calls must return E_INVALIDARG and leave the stream and the destination as they were.
 */
#include "commands/command_list.h"
#include "commands/query_heap.h"
#include "hw/compute_commands.h"
#include "hw/register_commands.h"
#include "platform/handles.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/root_signature.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_queries.h>

#include <cstring>

namespace NUVRA {
namespace {

using sim::CommandList;

// The helpers are public because a plain TEST further down, which builds its own queue, uses Heap
// and Qwords as well.
class QueryTest : public QueueTest {
public:
    using Heap = sim::Object<QueryHeap>;

    Heap MakeHeap(QueryHeapType type, uint32_t count) const
    {
        return device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                             DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{type, count, 1});
    }

    static const QueryHeap& Inner(const Heap& heap) { return ObjectOf(heap.Get()); }

    /// The heap's memory as 64-bit values.
    static std::span<uint64_t> Slots(const Heap& heap)
    {
        // The span looks into the heap's own memory, so values written through it are what a later
        // resolve reads, and it must not outlive the heap. It covers whole pages and is thus often
        // longer than the queries. An occlusion query takes two values, begin then end, and a
        // timestamp one.
        const GpuAllocation& memory = Inner(heap).Allocation();
        return {reinterpret_cast<uint64_t*>(memory.cpuAddress), memory.size / sizeof(uint64_t)};
    }

    // Writes to the start of the destination; tests of offsets or of refused calls use Call or Try
    // directly.
    static void Resolve(const CommandList& list, const Heap& heap, QueryType type, uint32_t start, uint32_t count,
                        const sim::Resource& destination)
    {
        list.Call<ListSlot::ResolveQueryData>(heap.Get(), type, start, count, destination.Get(), uint64_t{0});
    }

    /// Records with a compute pipeline and its root signature bound.
    void RunWithComputePipeline(const Recording& recording) const
    {
        // Signature and pipeline are locals that live until Run has returned, so they outlast both
        // the recording and the execution.
        const sim::RootSignature signature = sim::MakeRootSignature(device);
        const sim::ComputePipeline pipeline(device, signature);
        Run([&](CommandList& list) {
            list.SetComputeRootSignature(signature);
            list.SetPipelineState(pipeline);
            recording(list);
        });
    }

    /// The results as 64-bit values.
    static std::vector<uint64_t> Qwords(const sim::Resource& buffer)
    {
        const std::vector<std::byte> bytes = buffer.Bytes();
        // A tail of fewer than eight bytes would be dropped by the division.
        std::vector<uint64_t> values(bytes.size() / sizeof(uint64_t));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(uint64_t));
        return values;
    }
};

TEST_F(QueryTest, OcclusionResolvesToTheDifferenceOrToWhetherThereIsOne)
{
    const Heap heap = MakeHeap(QueryHeapType::Occlusion, 2);
    // Query 0 holds 10 and 25, query 1 holds 7 and 7. The counts are then 15 and 0, and the binary
    // results 1 and 0.
    std::ranges::copy(std::vector<uint64_t>{10, 25, 7, 7}, Slots(heap).begin());
    const sim::Resource counts = sim::Buffer(device, 16);
    const sim::Resource binary = sim::Buffer(device, 16);
    const sim::Resource predicate = sim::Buffer(device, 8);

    Run([&](CommandList& list) {
        Resolve(list, heap, QueryType::Occlusion, 0, 2, counts);
        // The second query compares equal, which would clear the predicate result.
        Inside(list).CurrentStream().Emit(RegisterWriteImmCommand(Register::PredicateResult, 5));
        Resolve(list, heap, QueryType::BinaryOcclusion, 0, 2, binary);
        Inside(list).CurrentStream().Emit(RegisterToMemoryCommand(Register::PredicateResult, predicate.GpuAddress()));
    });

    EXPECT_THAT(Qwords(counts), ElementsAre(15, 0));
    EXPECT_THAT(Qwords(binary), ElementsAre(1, 0));
    // The buffer is read as one 64-bit value, of which the low 32 bits are compared. The 5 must
    // survive the binary resolve, because the application's predication may depend on that
    // register.
    EXPECT_EQ(Qwords(predicate)[0] & 0xFFFFFFFF, 5u);
}

TEST_F(QueryTest, LongRangesAreResolvedByOneLaunchWithTheSameResults)
{
    const Heap occlusion = MakeHeap(QueryHeapType::Occlusion, 40);
    const Heap timestamps = MakeHeap(QueryHeapType::Timestamp, 40);
    std::vector<uint64_t> differences;
    for (uint32_t i = 0; i < 40; ++i) {
        // The values straddle 32 bits. For i = 4 the query begins at 0xFFFFFFF4 and ends 13 later
        // at 0x100000001, so a subtraction by 32-bit halves is right only if it carries the
        // borrow.
        const uint64_t begin = 0xFFFF'FFF0 + i;
        Slots(occlusion)[2 * i] = begin;
        Slots(occlusion)[2 * i + 1] = begin + 3 * i + 1;
        // The upper half is not zero, so a copy that moved just the low 32 bits would be noticed.
        Slots(timestamps)[i] = 0x1234'0000'0000 + i;
        differences.push_back(3 * i + 1);
    }

    // 19 is the longest range resolved without a launch, and 33 is long enough to need a second
    // group.
    for (const uint32_t count : {19u, 33u}) {
        SCOPED_TRACE(count);
        const sim::Resource counts = sim::Buffer(device, 8 * 40);
        const sim::Resource times = sim::Buffer(device, 8 * 40);
        Run([&](CommandList& list) {
            // Starting at query 1 here and at 2 below makes a source address that ignores the
            // start show up as shifted results.
            Resolve(list, occlusion, QueryType::Occlusion, 1, count, counts);
            Resolve(list, timestamps, QueryType::Timestamp, 2, count, times);
        });

        // Two resolves of 33 queries make two launches. With 19 there are none, and the loop below
        // has nothing to check.
        EXPECT_EQ(executed.launches.size(), count < 20 ? 0u : 2u);
        for (const sim::GpuLaunch& launch : executed.launches) {
            EXPECT_EQ(launch.GroupCount(), 2u);
        }
        const std::vector<uint64_t> resolved = Qwords(counts);
        const std::vector<uint64_t> copied = Qwords(times);
        for (uint32_t j = 0; j < 40; ++j) {
            // Results from count on must still be zero: for 33 queries the second group has to
            // stop after its last valid one. Result 0 comes from query 1, so it is differences[1],
            // which is 4.
            EXPECT_EQ(resolved[j], j < count ? differences[1 + j] : 0) << j;
            EXPECT_EQ(copied[j], j < count ? 0x1234'0000'0002 + j : 0) << j;
        }
    }
    // The pipeline is left as the 3D stream expects it.
    EXPECT_EQ(executed.All<PipelineModeCommand>().back(), PipelineModeCommand(GpuPipeline::Graphics));
}

// A kernel that takes its groups along Y gets the count there, and one group along X and Z.
TEST_F(QueryTest, AKernelResolveCountsItsGroupsWhereTheKernelAsks)
{
    sim::CompilerProbe compiler;
    // The hook marks each compute kernel as it is linked, so it has to be in place before the
    // resolve kernel is built.
    compiler.onComputeLink = [](ComputeKernelHead& head) { head.swapsAxes = 1; };
    const Heap heap = MakeHeap(QueryHeapType::Timestamp, 40);
    const sim::Resource times = sim::Buffer(device, 8 * 40);
    Run([&](CommandList& list) { Resolve(list, heap, QueryType::Timestamp, 0, 33, times); });

    // 33 timestamps make two groups, as in the test above, now expected along Y.
    ASSERT_EQ(executed.launches.size(), 1u);
    const ComputeLaunchCommand& launch = executed.launches[0].command;
    EXPECT_EQ(launch.Get(ComputeLaunchCommand::GroupsX), 1u);
    EXPECT_EQ(launch.Get(ComputeLaunchCommand::GroupsY), 2u);
    EXPECT_EQ(launch.Get(ComputeLaunchCommand::GroupsZ), 1u);
}

TEST(UpperHalfQueryTest, AKernelResolveIsHandedTheHeapsAddressInItsCanonicalForm)
{
    // The kernel is handed the heap's address in its canonical form.
    const UpperHalfAddresses upperHalf;
    // The address setting has to exist before the queue, whose allocations are meant to be placed
    // by it.
    const TestQueue test;
    const QueryTest::Heap heap =
        test.device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                           DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Timestamp, 24, 1});
    // Without bit 47 the canonical form would equal the plain address and the test would prove
    // nothing.
    ASSERT_NE(ObjectOf(heap.Get()).GpuAddress() & uint64_t{1} << 47, 0u);
    const GpuAllocation& memory = ObjectOf(heap.Get()).Allocation();
    const std::span<uint64_t> slots{reinterpret_cast<uint64_t*>(memory.cpuAddress), 24};
    for (uint32_t i = 0; i < 24; ++i) {
        slots[i] = 0x5000 + i;
    }
    const sim::Resource times = sim::Buffer(test.device, 8 * 24);
    test.Run([&](CommandList& list) {
        // 22 queries are enough for the kernel path, and the start of 2 moves the source address
        // 16 bytes into the heap.
        list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::Timestamp, 2u, 22u, times.Get(), uint64_t{0});
    });

    ASSERT_EQ(test.executed.launches.size(), 1u);
    // In canonical form bits 48 to 63 repeat bit 47. A heap at 0x0000800000001000 would give
    // 0xFFFF800000001010 for its third slot.
    const uint64_t source = (ObjectOf(heap.Get()).GpuAddress() + 8 * 2) | 0xFFFF'0000'0000'0000;
    const sim::CapturedRange& arguments = test.executed.launches[0].data;
    bool handed = false;
    // Looks at each aligned 64-bit value of the launch data, so the test does not depend on where
    // the kernel keeps this argument.
    for (size_t offset = 0; offset + 8 <= arguments.bytes.size(); offset += 8) {
        handed |= arguments.At<uint64_t>(offset) == source;
    }
    EXPECT_TRUE(handed) << "the kernel gets " << std::hex << source;
    std::vector<uint64_t> expected;
    for (uint32_t i = 2; i < 24; ++i) {
        expected.push_back(0x5000 + i);
    }
    // The 22 resolved values are followed by two zeros for the part of the buffer that the resolve
    // must not touch.
    expected.resize(24);
    EXPECT_EQ(QueryTest::Qwords(times), expected);
}

TEST_F(QueryTest, AKernelResolveInA3dSectionLeavesThe3dPipelineWhateverStateIsBound)
{
    const Heap heap = MakeHeap(QueryHeapType::Occlusion, 20);
    const sim::Resource counts = sim::Buffer(device, 8 * 20);
    RunWithComputePipeline([&](CommandList& list) {
        Inside(list).SetPipelineMode(PipelineMode::Graphics);
        Resolve(list, heap, QueryType::Occlusion, 0, 20, counts);
        // Checked while recording: if the selector took the list to be still on GPGPU, later 3D
        // work would be recorded for the wrong pipeline.
        EXPECT_EQ(Inside(list).selector.CurrentPipeline(), GpuPipeline::Graphics);
        list.Dispatch(1);
    });

    ASSERT_EQ(executed.launches.size(), 2u);
    // The first pair of switches encloses the resolve. The second is the switch for Dispatch and
    // the return to 3D when the list is closed.
    EXPECT_THAT(executed.All<PipelineModeCommand>(),
                ElementsAre(PipelineModeCommand(GpuPipeline::Gpgpu), PipelineModeCommand(GpuPipeline::Graphics),
                            PipelineModeCommand(GpuPipeline::Gpgpu), PipelineModeCommand(GpuPipeline::Graphics)));
}

TEST_F(QueryTest, AKernelResolveAmongTheDriversOwnOperationsLeavesThe3dPipelineToo)
{
    const Heap heap = MakeHeap(QueryHeapType::Timestamp, 20);
    const sim::Resource times = sim::Buffer(device, 8 * 20);
    RunWithComputePipeline([&](CommandList& list) {
        // Internal operations run on the 3D pipeline too, so the resolve has to switch away and
        // back here just as in a Graphics section.
        Inside(list).SetPipelineMode(PipelineMode::Internal);
        Resolve(list, heap, QueryType::Timestamp, 0, 20, times);
        EXPECT_EQ(Inside(list).selector.CurrentPipeline(), GpuPipeline::Graphics);
    });
    ASSERT_EQ(executed.launches.size(), 1u);
    EXPECT_EQ(executed.All<PipelineModeCommand>().back(), PipelineModeCommand(GpuPipeline::Graphics));
}

TEST_F(QueryTest, ADispatchAfterAKernelResolveRunsTheApplicationsKernel)
{
    const Heap heap = MakeHeap(QueryHeapType::Timestamp, 20);
    const sim::Resource times = sim::Buffer(device, 8 * 20);
    RunWithComputePipeline([&](CommandList& list) {
        list.Dispatch(1);
        Resolve(list, heap, QueryType::Timestamp, 0, 20, times);
        list.Dispatch(2);
    });

    // Launch 0 is the first dispatch, launch 1 the resolve and launch 2 the second dispatch. The
    // kernel of the resolve must differ from the application's, or the comparisons below would
    // show nothing.
    ASSERT_EQ(executed.launches.size(), 3u);
    EXPECT_NE(executed.launches[1].kernelAddress, executed.launches[0].kernelAddress);
    EXPECT_EQ(executed.launches[2].kernelAddress, executed.launches[0].kernelAddress);
    EXPECT_EQ(executed.launches[2].GroupCount(), 2u);
    // The same data address means that the second dispatch goes on using the root arguments
    // uploaded for the first. The group count is the one thing the application changed.
    EXPECT_EQ(executed.launches[2].data.address, executed.launches[0].data.address);
    EXPECT_THAT(executed.launches[2].state.Differences(executed.launches[0].state), IsEmpty());
}

TEST_F(QueryTest, ATimestampIsTakenAtItsEndOnly)
{
    const Heap heap = MakeHeap(QueryHeapType::Timestamp, 4);
    const CommandList list(allocator);
    // A timestamp has no begin, so the call is refused, yet the list stays usable and can still be
    // closed and executed.
    EXPECT_EQ(list.Try<ListSlot::BeginQuery>(heap.Get(), QueryType::Timestamp, 3u), E_INVALIDARG);
    list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::Timestamp, 3u);
    list.Close();
    Execute({list});

    // Query 3 lies at byte 24, as a timestamp takes 8 bytes.
    const uint64_t slot = Inner(heap).GpuAddress() + 24;
    std::vector<uint32_t> timestampSyncs;
    for (const PipelineSyncCommand& sync : executed.All<PipelineSyncCommand>()) {
        // Both sides are truncated, so the comparison holds whether or not an address carries its
        // canonical upper bits.
        if (TruncatedAddress(sync.Get(PipelineSyncCommand::Address)) == TruncatedAddress(slot)) {
            timestampSyncs.push_back(sync.dwords[1]);
        }
    }
    // Exactly one sync writes to the slot, which also shows that the refused begin recorded none.
    EXPECT_THAT(timestampSyncs, ElementsAre(0x0000C000));
    EXPECT_NE(Slots(heap)[3], 0u);
}

TEST_F(QueryTest, ThePerformanceToolCountsEndsAndResolves)
{
    const Heap heap = MakeHeap(QueryHeapType::Occlusion, 2);
    const sim::Resource results = sim::Buffer(device, 16);
    const CommandList list(allocator);
    list.Call<ListSlot::BeginQuery>(heap.Get(), QueryType::Occlusion, 0u);
    list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::Occlusion, 0u);
    Resolve(list, heap, QueryType::Occlusion, 0, 1, results);
    EXPECT_EQ(list.Try<ListSlot::EndQuery>(QueryHeapHandle{}, QueryType::Occlusion, 0u), E_INVALIDARG);
    // The two are the accepted end and the resolve. Neither the begin nor the end with a null heap
    // is counted.
    EXPECT_EQ(Inside(list).tool.operations, 2u);
}

TEST(TimestampQueryTest, WaitsForTheCommandStreamerWhereTheAdapterAsks)
{
    const TestQueue t(RecordWithBits({AdapterFlag::TimestampNeedsStall}));
    const auto heap = t.device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                                      DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Timestamp, 1, 1});
    t.Run([&](const CommandList& list) { list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::Timestamp, 0u); });
    // The flags are those of the plain timestamp sync, 0x0000C000, with bit 20 added for the
    // stall.
    EXPECT_THAT(SyncsOf(t.executed), testing::Contains(0x0010C000));
}

TEST_F(QueryTest, StatisticsResultsFollowTheRuntimesRecord)
{
    for (const auto& [type, heapType, counters] :
         {std::tuple{QueryType::PipelineStatistics, QueryHeapType::PipelineStatistics, 11u},
          {QueryType::PipelineStatistics1, QueryHeapType::PipelineStatistics1, 14u}}) {
        for (const bool alternate : {false, true}) {
            SCOPED_TRACE(counters + alternate);
            const Heap heap = MakeHeap(heapType, 2);
            const std::span<uint64_t> slots = Slots(heap);
            // A query consists of a begin half and an end half, and each half keeps one counter
            // more than the runtime's record has. With 11 counters a half is 12 values and a query
            // 24, or 192 bytes.
            const size_t half = counters + 1;
            for (size_t j = 0; j < 2; ++j) {
                for (size_t k = 0; k <= counters; ++k) {
                    slots[2 * half * j + k] = 1000 * j + k;
                    // Makes the difference of counter k in query j equal to (k + 1) * (j + 1), so
                    // a mixed-up counter or query gives a wrong number.
                    slots[2 * half * j + half + k] = 1000 * j + k + (k + 1) * (j + 1);
                }
            }
            const sim::Resource results = sim::Buffer(device, 2 * 8 * counters);
            Run([&](CommandList& list) {
                Inside(list).pixelInvocationQueryFlag = alternate;
                Resolve(list, heap, type, 0, 2, results);
            });

            const std::vector<uint64_t> values = Qwords(results);
            for (size_t j = 0; j < 2; ++j) {
                for (size_t k = 0; k < counters; ++k) {
                    // With the flag set, field 7 must come from the extra counter at the end of
                    // the half. For 11 counters and query 1 that gives 12 * 2 = 24 instead of 8 *
                    // 2 = 16.
                    const size_t counter = alternate && k == 7 ? counters : k;
                    EXPECT_EQ(values[counters * j + k], (counter + 1) * (j + 1)) << j << " " << k;
                }
            }
            // Compute-shader invocations are the eleventh field of each 88-byte record.
            EXPECT_EQ(values[counters + 10], 22u);
        }
    }
}

/// The low halves of the pipeline-statistics counters, in the order of the runtime's record.
constexpr uint32_t StatisticsCounters[] = {0x2310, 0x2318, 0x2320, 0x2328, 0x2330, 0x2338,
                                           0x2340, 0x2348, 0x2300, 0x2308, 0x2290};

TEST_F(QueryTest, AStatisticsQueryCountsWhatRanBetweenItsBeginAndItsEnd)
{
    const Heap heap = MakeHeap(QueryHeapType::PipelineStatistics, 1);
    const Heap streams = MakeHeap(QueryHeapType::StreamOutputStatistics, 1);
    const sim::Resource results = sim::Buffer(device, 88);
    const sim::Resource written = sim::Buffer(device, 16);
    Run([&](CommandList& list) {
        list.Call<ListSlot::BeginQuery>(heap.Get(), QueryType::PipelineStatistics, 0u);
        // Type 6 counts stream 2, which is why the write below goes to the counter of that stream.
        list.Call<ListSlot::BeginQuery>(streams.Get(), QueryType{6}, 0u);
        CommandStream& stream = Inside(list).CurrentStream();
        // The counters by their addresses, in the order of the runtime's record, so that a wrong name in the
        // driver's table does not cancel out against the same one here.
        for (size_t k = 0; k < std::size(StatisticsCounters); ++k) {
            // Sets the counters to 40, 41 and so on inside the query, so the end snapshot is known
            // while the begin snapshot stays whatever the simulated registers held.
            stream.Emit(RegisterWriteImmCommand(Register{StatisticsCounters[k]}, 40 + static_cast<uint32_t>(k)));
        }
        stream.Emit(RegisterWriteImmCommand(StreamOutputPrimitivesWritten(2), 12));
        list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::PipelineStatistics, 0u);
        list.Call<ListSlot::EndQuery>(streams.Get(), QueryType{6}, 0u);
        Resolve(list, heap, QueryType::PipelineStatistics, 0, 1, results);
        Resolve(list, streams, QueryType{6}, 0, 1, written);
    });

    const std::vector<uint64_t> values = Qwords(results);
    for (size_t k = 0; k < std::size(StatisticsCounters); ++k) {
        // The begin value is read back from the heap, as it is not fixed by the test. The expected
        // result is the known end value less that one.
        EXPECT_EQ(values[k], 40 + k - Slots(heap)[k]) << std::hex << StatisticsCounters[k];
    }
    EXPECT_EQ(Qwords(written)[0], 12 - Slots(streams)[0]);
}

TEST_F(QueryTest, HeapsWithoutQueriesOrOfUnknownTypesHaveNoMemory)
{
    // Creating such heaps succeeds all the same. They own no memory, so a later query into them
    // has to be refused and must not write anywhere.
    for (const auto& [type, count] :
         {std::pair{QueryHeapType::Occlusion, 0u}, {QueryHeapType{6}, 10u}, {QueryHeapType{8}, 10u}}) {
        const Heap heap = MakeHeap(type, count);
        EXPECT_TRUE(Inner(heap).Allocation().Empty());
    }
    EXPECT_EQ(device.Try<DeviceSlot::CreateQueryHeap>(nullptr, QueryHeapHandle{}), E_INVALIDARG);
}

TEST_F(QueryTest, QueriesOutsideTheirHeapOrOfAnotherKindOfHeapAreRefusedAndRecordNothing)
{
    const Heap occlusion = MakeHeap(QueryHeapType::Occlusion, 2);
    const Heap empty = MakeHeap(QueryHeapType::Occlusion, 0);
    const Heap unknown = MakeHeap(QueryHeapType{8}, 4);
    const Heap copyStamps = MakeHeap(QueryHeapType::CopyQueueTimestamp, 2);
    const Heap statistics = MakeHeap(QueryHeapType::PipelineStatistics, 1);
    const sim::Resource results = sim::Buffer(device, 4096);
    struct Query {
        const Heap& heap;
        QueryType type;
        uint32_t index;
    };
    // An index equal to the count, here 2, is the first one outside. The other entries pair a
    // query type with a heap whose slots have another layout, or with a heap that has no memory.
    const std::vector<Query> queries{
        {occlusion, QueryType::Occlusion, 2},
        {occlusion, QueryType::Occlusion, 0xFFFFFFFF},
        {occlusion, QueryType::PipelineStatistics, 0},
        {occlusion, QueryType::StreamOutputStatistics0, 0},
        {occlusion, QueryType::PipelineStatistics1, 0},
        {empty, QueryType::Occlusion, 0},
        {unknown, QueryType::Occlusion, 0},
        {copyStamps, QueryType::Occlusion, 0},
        {statistics, QueryType::Occlusion, 0},
        {statistics, QueryType::PipelineStatistics1, 0},
    };
    struct Range {
        const Heap& heap;
        QueryType type;
        uint32_t start;
        uint32_t count;
        uint64_t offset = 0;
    };
    // Start and count are picked so that 32-bit sums mislead: 0xFFFFFFFF + 2 and 2 + 0xFFFFFFFF
    // both wrap to 1. The range of 40 is long enough for the kernel path, which must check its
    // limits as well. In the last entry the offset plus 8 bytes wraps to 4 in 64 bits.
    const std::vector<Range> ranges{
        {occlusion, QueryType::Occlusion, 1, 2},
        {occlusion, QueryType::Occlusion, 0xFFFFFFFF, 2},
        {occlusion, QueryType::Occlusion, 2, 0xFFFFFFFF},
        {occlusion, QueryType::Occlusion, 0, 40},
        {occlusion, QueryType::PipelineStatistics, 0, 1},
        {empty, QueryType::Occlusion, 0, 1},
        {unknown, QueryType::Timestamp, 0, 1},
        // Results that would reach past the end of the buffer, or start past it.
        {occlusion, QueryType::Occlusion, 0, 2, 4096 - 8},
        {occlusion, QueryType::BinaryOcclusion, 0, 1, 4096 - 4},
        {statistics, QueryType::PipelineStatistics, 0, 1, 4096 - 80},
        {occlusion, QueryType::Occlusion, 0, 0, 4097},
        {occlusion, QueryType::Occlusion, 0, 1, ~uint64_t{0} - 3},
    };
    Run([&](CommandList& list) {
        // Recorded before the position is noted, so the timestamp does not count as a trace of the
        // refused calls.
        list.Call<ListSlot::EndQuery>(copyStamps.Get(), QueryType::Timestamp, 1u);
        const CommandStream& stream = Inside(list).CurrentStream();
        // Reserving zero bytes yields the current write position. If it and the stream are
        // unchanged afterwards, the refused calls have recorded nothing there.
        const std::byte* before = Inside(list).CurrentStream().Reserve(0).cpuPointer;
        for (const Query& query : queries) {
            SCOPED_TRACE(static_cast<uint32_t>(query.type));
            EXPECT_EQ(list.Try<ListSlot::BeginQuery>(query.heap.Get(), query.type, query.index), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::EndQuery>(query.heap.Get(), query.type, query.index), E_INVALIDARG);
        }
        for (const Range& range : ranges) {
            SCOPED_TRACE(range.start);
            EXPECT_EQ(list.Try<ListSlot::ResolveQueryData>(range.heap.Get(), range.type, range.start, range.count,
                                                           results.Get(), range.offset),
                      E_INVALIDARG);
        }
        EXPECT_EQ(&Inside(list).CurrentStream(), &stream);
        EXPECT_EQ(Inside(list).CurrentStream().Reserve(0).cpuPointer, before);
        // An empty range at the end names no query, and a timestamp fits the copy queue's heap.
        Resolve(list, occlusion, QueryType::Occlusion, 2, 0, results);
        // Copies the timestamp taken at the top of this list to the start of the buffer, where it
        // is checked after the run.
        Resolve(list, copyStamps, QueryType::Timestamp, 1, 1, results);
        // The last results that the buffer can take.
        list.Call<ListSlot::ResolveQueryData>(statistics.Get(), QueryType::PipelineStatistics, 0u, 1u, results.Get(),
                                              uint64_t{4096 - 88});
        // An empty range may start at the very end of the buffer, at 4096, while 4097 was refused
        // above.
        list.Call<ListSlot::ResolveQueryData>(occlusion.Get(), QueryType::Occlusion, 2u, 0u, results.Get(),
                                              uint64_t{4096});
    });
    EXPECT_NE(Qwords(results)[0], 0u);
    // The line before rules out that both sides are zero because neither the timestamp nor the
    // copy ever happened.
    EXPECT_EQ(Qwords(results)[0], Slots(copyStamps)[1]);
}

TEST_F(QueryTest, ResolvingAVideoDecodeQueryWritesNothingAndATypeWithoutQueriesFails)
{
    const Heap heap = MakeHeap(QueryHeapType::VideoDecodeStatistics, 1);
    const CommandList list(allocator);
    // Ending a video decode query is accepted, while types 9 and 11 are refused on the same heap.
    list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::VideoDecodeStatistics, 0u);
    EXPECT_EQ(list.Try<ListSlot::EndQuery>(heap.Get(), QueryType{9}, 0u), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::EndQuery>(heap.Get(), QueryType{11}, 0u), E_INVALIDARG);
}

TEST_F(QueryTest, ResultsLandAtTheDestinationOffsetOverWhateverWasThere)
{
    const Heap heap = MakeHeap(QueryHeapType::Occlusion, 2);
    std::ranges::copy(std::vector<uint64_t>{10, 25, 7, 7}, Slots(heap).begin());
    const Heap streams = MakeHeap(QueryHeapType::StreamOutputStatistics, 1);
    // Filled with ones so that a result written in just 32 bits, or one written beside its place,
    // stays visible.
    const std::vector<uint64_t> garbage(6, ~uint64_t{0});
    const sim::Resource counts = sim::Buffer(device, std::as_bytes(std::span(garbage)));
    const sim::Resource binary = sim::Buffer(device, std::as_bytes(std::span(garbage)));
    const sim::Resource written = sim::Buffer(device, std::as_bytes(std::span(garbage)));
    Run([&](CommandList& list) {
        list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::Occlusion, 0u, 2u, counts.Get(), uint64_t{8});
        // Offset 16 puts the binary results into the third and fourth values. Their upper halves
        // must be overwritten with zeros, or the 1 would read as 0xFFFFFFFF00000001.
        list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::BinaryOcclusion, 0u, 2u, binary.Get(),
                                              uint64_t{16});
        list.Call<ListSlot::BeginQuery>(streams.Get(), QueryType{7}, 0u);
        CommandStream& stream = Inside(list).CurrentStream();
        // Type 7 counts stream 3. Its storage counter is set in two halves, 30 below and 2 above,
        // so the result depends on both having been captured.
        stream.Emit(RegisterWriteImmCommand(StreamOutputPrimitivesWritten(3), 12),
                    RegisterWriteImmCommand(StreamOutputStorageNeeded(3), 30),
                    RegisterWriteImmCommand(HighHalf(StreamOutputStorageNeeded(3)), 2));
        list.Call<ListSlot::EndQuery>(streams.Get(), QueryType{7}, 0u);
        list.Call<ListSlot::ResolveQueryData>(streams.Get(), QueryType{7}, 0u, 1u, written.Get(), uint64_t{8});
    });
    const uint64_t x = ~uint64_t{0};
    EXPECT_THAT(Qwords(counts), ElementsAre(x, 15, 0, x, x, x));
    EXPECT_THAT(Qwords(binary), ElementsAre(x, x, 1, 0, x, x));
    const std::span<uint64_t> s = Slots(streams);
    // The first result is the number of primitives written and the second the storage needed, each
    // less its begin value in the heap.
    EXPECT_THAT(Qwords(written), ElementsAre(x, 12 - s[0], (uint64_t{2} << 32 | 30) - s[1], x, x, x));
}

// Heaps of four queries and a buffer of 64 bytes placed between others. A query or result that either does not hold,
// however its numbers add up in 32 bits, is refused before anything is recorded; the last ones that fit are taken.
TEST_F(QueryTest, QueriesAndResultsOutsideTheirHeapOrBufferAreRefused)
{
    constexpr uint64_t Top = ~uint64_t{0};
    // The 64-byte buffer sits at the start of the middle one of three pages. A write before or
    // past it would change the pattern in its neighbours, which a buffer of its own could not
    // show.
    const std::vector<std::byte> background(3 * 4096, std::byte{0xA5});
    const sim::Resource memory = sim::Buffer(device, background);
    const sim::Resource results = sim::Resource::Placed(memory, 4096, sim::BufferDesc(64));
    const sim::Resource texture = sim::Texture(device, {});
    const Heap occlusion = MakeHeap(QueryHeapType::Occlusion, 4);
    const Heap timestamps = MakeHeap(QueryHeapType::Timestamp, 4);
    const Heap many = MakeHeap(QueryHeapType::Occlusion, 20);
    const auto end = [&](const Heap& heap, QueryType type, uint32_t index) {
        return RefusedWithoutTrace(
            [&](CommandList& list) { return list.Try<ListSlot::EndQuery>(heap.Get(), type, index); });
    };
    EXPECT_TRUE(end(occlusion, QueryType::Occlusion, 4));
    EXPECT_TRUE(end(timestamps, QueryType::Timestamp, ~0u));
    // Index 2 is below the heap's count of 4, but an occlusion query there would take bytes 32 to
    // 47 of a heap whose timestamps fill only 32.
    EXPECT_TRUE(end(timestamps, QueryType::Occlusion, 2)) << "an occlusion slot takes two timestamps";
    EXPECT_TRUE(end(occlusion, QueryType::PipelineStatistics, 0));
    EXPECT_TRUE(RefusedWithoutTrace(
        [&](CommandList& list) { return list.Try<ListSlot::BeginQuery>(occlusion.Get(), QueryType::Occlusion, 4u); }));
    struct Case {
        const Heap& heap;
        QueryType type;
        uint32_t start;
        uint32_t count;
        ResourceHandle destination;
        uint64_t offset;
    };
    // One step too far in each direction: one result at 57 ends at 65 of 64 bytes, four timestamps
    // at 40 end at 72, and Top - 3 plus 8 wraps to 4. The start of ~0 with a count of 1 wraps to
    // 0. Twenty results need 160 bytes and would take the kernel path, and a texture is no
    // destination for results.
    for (const auto& [heap, type, start, count, destination, offset] : std::initializer_list<Case>{
             {occlusion, QueryType::Occlusion, 3, 2, results, 0},
             {occlusion, QueryType::Occlusion, ~0u, 1, results, 0},
             {occlusion, QueryType::Occlusion, 1, ~0u, results, 0},
             {occlusion, QueryType::Occlusion, 0, 1, results, 57},
             {occlusion, QueryType::Occlusion, 0, 1, results, Top - 3},
             {timestamps, QueryType::Timestamp, 0, 4, results, 40},
             {many, QueryType::Occlusion, 0, 20, results, 0},
             {occlusion, QueryType::Occlusion, 0, 1, texture, 0},
         }) {
        SCOPED_TRACE(testing::Message() << start << " " << count << " " << offset);
        EXPECT_TRUE(RefusedWithoutTrace([&](CommandList& list) {
            return list.Try<ListSlot::ResolveQueryData>(heap.Get(), type, start, count, destination, offset);
        }));
    }
    EXPECT_EQ(memory.Bytes(), background);

    std::ranges::copy(std::vector<uint64_t>{1, 2, 3, 4}, Slots(timestamps).begin());
    // These sit exactly on the limits: the last query of the heap, an empty range at the end of
    // both heap and buffer, and four timestamps that fill bytes 32 to 63.
    Run([&](CommandList& list) {
        list.Call<ListSlot::EndQuery>(occlusion.Get(), QueryType::Occlusion, 3u);
        list.Call<ListSlot::ResolveQueryData>(occlusion.Get(), QueryType::Occlusion, 4u, 0u, results.Get(),
                                              uint64_t{64});
        list.Call<ListSlot::ResolveQueryData>(timestamps.Get(), QueryType::Timestamp, 0u, 4u, results.Get(),
                                              uint64_t{32});
    });
    std::vector<std::byte> expected = background;
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t value = i + 1;
        // The placed buffer starts at 4096 and the results 32 bytes into it. The rest of the three
        // pages must still match the pattern.
        std::memcpy(&expected[4096 + 32 + 8 * i], &value, sizeof value);
    }
    EXPECT_EQ(memory.Bytes(), expected);
}

TEST(StatisticsSnapshotTest, TheSecondFormLiesInHalvesOf120BytesAndOnlyItsSecondPixelCounterIsReadBack)
{
    const TestQueue t(RecordWithBits({AdapterFlag::RegisterStoreNeedsReadBack}));
    const auto heap =
        t.device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                        DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::PipelineStatistics1, 2, 1});
    t.Run([&](CommandList& list) {
        CommandStream& stream = Inside(list).CurrentStream();
        // Known values go into the registers before the begin and new ones before the end, so the
        // snapshots can be checked directly without a resolve.
        stream.Emit(RegisterWriteImmCommand(Register::AlternatePixelInvocations, 5),
                    RegisterWriteImmCommand(Register::ComputeInvocations, 3));
        list.Call<ListSlot::BeginQuery>(heap.Get(), QueryType::PipelineStatistics1, 1u);
        Inside(list).CurrentStream().Emit(RegisterWriteImmCommand(Register::AlternatePixelInvocations, 9),
                                          RegisterWriteImmCommand(Register::ComputeInvocations, 4));
        list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::PipelineStatistics1, 1u);
    });
    const GpuAllocation& memory = ObjectOf(heap.Get()).Allocation();
    const auto* slots = reinterpret_cast<const uint64_t*>(memory.cpuAddress);
    // Query 1 starts at byte 240, its end at byte 360.
    EXPECT_EQ(slots[30 + 10], 3u);
    // A half holds 15 values, with compute invocations at index 10 and the extra pixel counter at
    // index 14. Query 1 therefore starts at value 30 and its end half at 45.
    EXPECT_EQ(slots[30 + 14], 5u);
    EXPECT_EQ(slots[45 + 10], 4u);
    EXPECT_EQ(slots[45 + 14], 9u);
    // Both halves of the second pixel counter, at the begin and at the end.
    size_t readBacks = 0;
    // Counts just the loads into the read-back register. With two stores of 32 bits per snapshot,
    // one counter read back at begin and end gives four; more would mean that other counters are
    // read back too.
    for (const MemoryToRegisterCommand& load : t.executed.All<MemoryToRegisterCommand>()) {
        readBacks += load.Get(MemoryToRegisterCommand::Destination) == static_cast<uint32_t>(Register::StoreReadBack);
    }
    EXPECT_EQ(readBacks, 4u);
}

TEST_F(QueryTest, AHeapTakesItsQueriesElementSizeForEachQuery)
{
    // Pool blocks come in whole pages.
    for (const auto& [type, size] : {std::pair{QueryHeapType::Occlusion, 16u},
                                     {QueryHeapType::Timestamp, 8u},
                                     {QueryHeapType::PipelineStatistics, 192u},
                                     {QueryHeapType::StreamOutputStatistics, 32u},
                                     {QueryHeapType::VideoDecodeStatistics, 64u},
                                     {QueryHeapType::CopyQueueTimestamp, 8u},
                                     {QueryHeapType::PipelineStatistics1, 240u}}) {
        // A thousand queries keep the page rounding from hiding a wrong element size: 16 bytes
        // each give 16000, rounded to 16384, while 8 bytes each give 8192. The temporary heap
        // lives until the end of the comparison, so its allocation can still be read.
        EXPECT_EQ(Inner(MakeHeap(type, 1000)).Allocation().size, AlignUp(uint64_t{size} * 1000, 4096))
            << static_cast<int>(type);
    }
}

} // namespace
} // namespace NUVRA
