/*
 * Checks how markers set on command lists reach the runtime, and how the timestamps beside them
 * are stored, patched and reported. A test records lists through the fixture, executes them on a
 * simulated queue, then compares three views: the arguments logged by the runtime callback, the
 * chunk memory that the recorder filled, and the commands that the simulated GPU executed. Lists
 * of one call can be linked into a chain, where the head takes the start timestamp and the last
 * list sends its end timestamp to the head's slot. Patching happens at execution, so what a test
 * wants to compare with the recorded state is read before it or taken from the recorder's saved
 * copies.
 */
#include "commands/command_list.h"
#include "entry/adapter.h"
#include "hw/register_commands.h"
#include "platform/handles.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_caps.h>
#include <velna/ddi_queries.h>

#include <numeric>
#include <set>

namespace NUVRA {
namespace {

using sim::CommandList;
using sim::ReportedMarkers;

// Timing adds the start and end slots and the commands that write them. A list with one marker
// then counts 4 slots: 3 at the start plus 2 for the marker, less the end slot.
constexpr CommandListDesc Timed{.instrumentationFlags = Instrumentation::Timing};
// Under this flag a list has slots for its markers but no start or end of its own, so one marker
// gives a count of 2 and there is no timing command to patch.
constexpr CommandListDesc MarkersOnly{.instrumentationFlags = Instrumentation::Markers};

// The high 32 bits of a marker are reported once for the list and the low 32 bits become its id,
// so the markers given to one list here share their high word. For example, 0x500000007 is
// reported as high word 5 and id 7.
void SetMarkers(const CommandList& list, std::initializer_list<uint64_t> markers)
{
    for (const uint64_t marker : markers) {
        list.Call<ListSlot::SetMarker>(marker);
    }
}

// Adds access to the recorder inside a list and to the markers of the last submission. The
// constructors are inherited so that a derived fixture can pass another adapter record.
class MarkerTest : public QueueTest {
protected:
    using QueueTest::QueueTest;

    // Sets the flag straight in the adapter's context instead of going through the caps query. The
    // fixture's queue exists by then, which matters for the sequence numbers: a queue made after
    // the request starts its count differently.
    void RequestMarkerLists() const { ObjectOf(adapter.Get()).Context().markerListsRequested = true; }

    // Reads the markers out of the newest Submit callback. Without any submission it returns
    // version ~0u, so that a test expecting version 0, a submission that carries no markers, can't
    // pass because nothing was submitted.
    ReportedMarkers LastLegacyMarkers() const
    {
        const auto submissions = log.ArgsOf<sim::Submission>(Callback::Submit);
        return submissions.empty() ? ReportedMarkers{.version = ~0u} : submissions.back().markers;
    }

    // The recorder is optional and is dereferenced unchecked, so the list must have been recorded
    // with one of the instrumentation flags.
    static const MarkerRecorder& RecorderOf(const CommandList& list) { return *Inside(list).markerRecorder; }

    // Reads one 32-bit word of the first chunk's header as it stands in memory now. Word 0 holds
    // the sequence number of the last submission and word 1 the slot count; the slots themselves
    // begin at byte 16. FirstChunkHeader() gives the header as recorded, so comparing the two
    // shows whether execution patched it.
    static uint32_t ChunkWord(const MarkerRecorder& recorder, size_t index)
    {
        return Load<uint32_t>(recorder.FirstChunk()->allocation.cpuAddress + 4 * index);
    }
};

TEST_F(MarkerTest, MarkersReachTheRuntimeWithTheirHighWordAndTheirIds)
{
    const CommandList list = Record([](const CommandList& l) { SetMarkers(l, {0x500000007, 0x500000008}); }, Timed);
    Execute({list});

    const ReportedMarkers markers = LastLegacyMarkers();
    EXPECT_EQ(markers.version, 1u);
    EXPECT_EQ(markers.markerHigh, 5u);
    EXPECT_THAT(markers.markerIds, ElementsAre(7, 8));
    ASSERT_EQ(markers.timestampHandles.size(), 1u);
    EXPECT_EQ(markers.timestampHandles[0], RecorderOf(list).FirstChunk()->allocation.handle);
    EXPECT_EQ(ChunkWord(RecorderOf(list), 0), markers.sequence);

    // Start, end and second start, then two slots for each marker; the end slot is not counted.
    EXPECT_EQ(ChunkWord(RecorderOf(list), 1), 6u);
    // The first slot follows the 16 bytes of header, so the start timestamp lies at byte 16.
    EXPECT_NE(Load<uint64_t>(RecorderOf(list).FirstChunk()->allocation.cpuAddress + 16), 0u) << "start timestamp";
}

TEST_F(MarkerTest, AListWithoutInstrumentationKeepsNoMarkers)
{
    // Switching the pipeline mode gives the list something to execute, since the marker alone
    // leaves nothing behind here.
    const CommandList plain = Record([](const CommandList& l) {
        SetMarkers(l, {0x500000007});
        Inside(l).SetPipelineMode(PipelineMode::Graphics);
    });
    EXPECT_FALSE(Inside(plain).markerRecorder.has_value());
    Execute({plain});
    EXPECT_EQ(LastLegacyMarkers().version, 0u);
    EXPECT_TRUE(LastLegacyMarkers().timestampHandles.empty());
}

// With marker lists requested, three timed lists in one call are measured as one span. The start
// commands of lists 1 and 2 and the end commands of lists 0 and 1 are overwritten, and the end
// command of list 2 is pointed at list 0.
TEST_F(MarkerTest, InListMarkersOnlyTheFirstListStartsAndOnlyTheLastEndsTheChain)
{
    RequestMarkerLists();
    std::vector<CommandList> lists;
    for (uint64_t i = 0; i < 3; ++i) {
        // The high word is the index of the list, so the reported values 0, 1 and 2 show which
        // list each entry came from, while the id is 1 in all three.
        lists.push_back(Record([&](const CommandList& l) { SetMarkers(l, {0x100000000 * i + 1}); }, Timed));
    }
    Execute({lists[0], lists[1], lists[2]});

    // Reads the command as it now stands in the command buffer.
    const auto bytes = [](const SavedCommand& command, size_t size) {
        return std::vector<std::byte>(command.location.cpuPointer, command.location.cpuPointer + size);
    };
    // Reads the copy of the command's first bytes that the recorder kept. It equals the bytes in
    // the buffer as long as the command has not been patched.
    const auto saved = [](const SavedCommand& command) {
        return std::vector<std::byte>(command.head.begin(), command.head.end());
    };
    const std::vector<std::byte> zeros(24);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MarkerRecorder& recorder = RecorderOf(lists[i]);
        const bool first = i == 0;
        // The comparison yields a bool that has to equal "first": the head's start commands must
        // match their saved copies, and those of the later lists must not.
        EXPECT_EQ(bytes(recorder.StartCommandLow(), 16) == saved(recorder.StartCommandLow()), first);
        EXPECT_EQ(bytes(recorder.StartCommandHigh(), 16) == saved(recorder.StartCommandHigh()), first);
        // An end command takes 24 bytes, 16 in the saved head and 8 in the tail. In every list but
        // the last they are zeroed whole, so no end timestamp is written in the middle of the
        // chain.
        EXPECT_EQ(bytes(recorder.EndCommand(), 24) == zeros, i != 2);
        if (!first) {
            // The later lists lose their start, so their headers count two slots fewer than
            // recorded. Two slots of 8 bytes make 16, the value that word 2 then holds.
            EXPECT_EQ(ChunkWord(recorder, 1), Load<uint32_t>(recorder.FirstChunkHeader().data() + 4) - 2);
            EXPECT_EQ(ChunkWord(recorder, 2), 16u);
        }
    }
    // The last list's end is written into the slot of the first list, so the head's buffer holds
    // both ends of the span.
    const auto end = Load<PipelineSyncCommand>(RecorderOf(lists[2]).EndCommand().location.cpuPointer);
    EXPECT_EQ(end.Get(PipelineSyncCommand::Address), TruncatedAddress(RecorderOf(lists[0]).EndSlot()));

    const ReportedMarkers markers = LastLegacyMarkers();
    EXPECT_EQ(markers.version, 3u);
    ASSERT_EQ(markers.lists.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(markers.lists[i].runtimeList, reinterpret_cast<uint64_t>(lists[i].RuntimeHandle()));
        EXPECT_EQ(markers.lists[i].markerHigh, i);
        EXPECT_THAT(markers.listMarkers[i], ElementsAre(1));
        // The number in the report also stands in each list's buffer, which ties the buffer's
        // contents to this submission.
        EXPECT_EQ(ChunkWord(RecorderOf(lists[i]), 0), markers.sequence);
    }
    EXPECT_EQ(markers.timestampHandles.size(), 3u);

    // Executed again, the lists report the same buffers under the next sequence number.
    Execute({lists[0], lists[1], lists[2]});
    EXPECT_EQ(LastLegacyMarkers().sequence, markers.sequence + 1);
    EXPECT_EQ(LastLegacyMarkers().timestampHandles, markers.timestampHandles);
}

// The request is made here through the caps query, the way the runtime makes it, and before the
// queue is created. The new queue reports its first submission as 1, whereas the fixture's older
// queue starts at 0 once lists are requested.
TEST_F(MarkerTest, AQueueMadeAfterTheRuntimeAskedForMarkerListsCountsFromOne)
{
    uint32_t answer = 0;
    const GetCapsArgs question{CapsType::MarkerLists, nullptr, &answer, sizeof(answer)};
    ASSERT_EQ(adapter.Try<AdapterSlot::GetCaps>(&question), S_OK);
    const sim::CommandQueue later(device);
    const CommandList list = Record([](const CommandList& l) { SetMarkers(l, {0x100000002}); }, Timed);
    later.Execute({list});

    // The log takes in the submissions of every queue on the device, so the last one is that of
    // the new queue.
    const ReportedMarkers markers = LastLegacyMarkers();
    EXPECT_EQ(markers.version, 3u);
    EXPECT_EQ(markers.sequence, 1u);
    EXPECT_EQ(ChunkWord(RecorderOf(list), 0), 1u);
}

TEST_F(MarkerTest, AListWithoutTimingCommandsIsListedButNotPatched)
{
    RequestMarkerLists();
    const CommandList markersOnly = Record([](const CommandList& l) { SetMarkers(l, {0x200000003}); }, MarkersOnly);
    const CommandList timed = Record([](const CommandList& l) { SetMarkers(l, {0x200000004}); }, Timed);
    // Both values are taken before execution, because patching would change the memory they are
    // compared with.
    const uint32_t slots = ChunkWord(RecorderOf(markersOnly), 1);
    const SavedCommand end = RecorderOf(timed).EndCommand();
    Execute({markersOnly, timed});

    EXPECT_EQ(slots, 2u);
    EXPECT_EQ(ChunkWord(RecorderOf(markersOnly), 1), slots) << "its header was left as it was";
    // Nothing points the end of the chain at a list that has no slot for it.
    EXPECT_EQ(std::memcmp(end.location.cpuPointer, end.head.data(), end.head.size()), 0);
    const ReportedMarkers markers = LastLegacyMarkers();
    ASSERT_EQ(markers.lists.size(), 2u);
    EXPECT_THAT(markers.listMarkers[0], ElementsAre(3));
    EXPECT_THAT(markers.listMarkers[1], ElementsAre(4));
}

// Here the head is followed by a timed list that has no markers and by a list that has markers but
// no timing commands. Neither can carry the end of the chain, so the chain ends with the head
// itself.
TEST_F(MarkerTest, TheChainEndsWithItsLastListThatCanTakeTheEndTimestamp)
{
    RequestMarkerLists();
    const CommandList head = Record([](const CommandList& l) { SetMarkers(l, {0x200000001}); }, Timed);
    const CommandList unmarked =
        Record([](const CommandList& l) { Inside(l).SetPipelineMode(PipelineMode::Graphics); }, Timed);
    const CommandList markersOnly = Record([](const CommandList& l) { SetMarkers(l, {0x200000002}); }, MarkersOnly);
    Execute({head, unmarked, markersOnly});

    // Neither later list moves its end to the head, so the head keeps its own.
    const SavedCommand end = RecorderOf(head).EndCommand();
    // The saved command is split in two: the bytes in "head" and the last 8 in "tail". Both have
    // to be back in the buffer for the command to be whole.
    EXPECT_EQ(std::memcmp(end.location.cpuPointer, end.head.data(), end.head.size()), 0);
    EXPECT_EQ(Load<uint64_t>(end.location.cpuPointer + end.head.size()), end.tail);
    EXPECT_EQ(ChunkWord(RecorderOf(head), 1), Load<uint32_t>(RecorderOf(head).FirstChunkHeader().data() + 4));
    const SavedCommand unmarkedEnd = RecorderOf(unmarked).EndCommand();
    EXPECT_EQ(std::memcmp(unmarkedEnd.location.cpuPointer, unmarkedEnd.head.data(), unmarkedEnd.head.size()), 0);
    // The head's end slot was written by the GPU.
    const ArenaChunk& chunk = *RecorderOf(head).FirstChunk();
    // EndSlot() is an address on the GPU's side. Taking the chunk's heapOffset from it gives the
    // offset in the chunk, which also holds for the CPU mapping.
    const uint64_t endSlot = RecorderOf(head).EndSlot();
    EXPECT_NE(Load<uint64_t>(chunk.allocation.cpuAddress + (endSlot - chunk.allocation.heapOffset)), 0u);
    // Putting the end back leaves the commands in front of it whole: every timestamp store of the head runs, two
    // pairs at the start and one for the marker.
    const auto intoHead = [&](const RegisterToMemoryCommand& store) {
        return store.Get(RegisterToMemoryCommand::Destination) - TruncatedAddress(chunk.allocation.heapOffset) <
               chunk.allocation.size;
    };
    EXPECT_EQ(std::ranges::count_if(executed.All<RegisterToMemoryCommand>(), intoHead), 6);
}

// When the head reports no markers there is no reported buffer for a shared span, so the lists
// behind it must keep their own start and end commands. Two kinds of such heads are tried in front
// of the same two lists.
TEST_F(MarkerTest, AHeadListWithoutMarkersLeavesEachReportedListItsOwnTiming)
{
    RequestMarkerLists();
    const CommandList unmarked =
        Record([](const CommandList& l) { Inside(l).SetPipelineMode(PipelineMode::Graphics); }, Timed);
    // Nor does a head without instrumentation, though it has no commands and the chain would start after it.
    const CommandList plainEmpty = Record([](const CommandList&) {});
    const CommandList second = Record([](const CommandList& l) { SetMarkers(l, {0x200000001}); }, Timed);
    const CommandList third = Record([](const CommandList& l) { SetMarkers(l, {0x200000002}); }, Timed);
    // The start slot, and the end slot next to it.
    const auto slots = [](const CommandList& list) {
        const MarkerRecorder& recorder = RecorderOf(list);
        const ArenaChunk& chunk = *recorder.FirstChunk();
        return reinterpret_cast<uint64_t*>(chunk.allocation.cpuAddress +
                                           (recorder.EndSlot() - chunk.allocation.heapOffset)) -
               1;
    };
    for (const CommandList* head : {&unmarked, &plainEmpty}) {
        SCOPED_TRACE(head == &unmarked ? "timed head" : "plain empty head");
        for (const CommandList* list : {&second, &third}) {
            // The same two lists run once with each head, so their slots are cleared first. A
            // value found afterwards must come from this round and not from the one before.
            slots(*list)[0] = slots(*list)[1] = 0;
        }
        Execute({*head, second, third});

        const ReportedMarkers markers = LastLegacyMarkers();
        // The head's buffer must be missing from the report, even though the unmarked head was
        // recorded with timing.
        EXPECT_THAT(markers.timestampHandles, ElementsAre(RecorderOf(second).FirstChunk()->allocation.handle,
                                                          RecorderOf(third).FirstChunk()->allocation.handle));
        for (const CommandList* list : {&second, &third}) {
            EXPECT_NE(slots(*list)[0], 0u) << "start";
            EXPECT_NE(slots(*list)[1], 0u) << "end";
            // Each first chunk keeps the header that it was recorded with: no slots are taken out of it.
            const MarkerRecorder& recorder = RecorderOf(*list);
            EXPECT_EQ(ChunkWord(recorder, 1), Load<uint32_t>(recorder.FirstChunkHeader().data() + 4));
            EXPECT_EQ(ChunkWord(recorder, 2), Load<uint32_t>(recorder.FirstChunkHeader().data() + 8));
        }
    }
}

// The queue raises its counter before it fills in the report, so the first submission is 1 and not
// 0. Executing the same list again rewrites word 0 of its chunk with the new number.
TEST_F(MarkerTest, EachListSubmissionCountsOnBeforeItIsReported)
{
    const CommandList list = Record([](const CommandList& l) { SetMarkers(l, {0x500000007}); }, Timed);
    Execute({list});
    EXPECT_EQ(LastLegacyMarkers().sequence, 1u);
    EXPECT_EQ(ChunkWord(RecorderOf(list), 0), 1u);
    Execute({list});
    EXPECT_EQ(LastLegacyMarkers().sequence, 2u);
    EXPECT_EQ(ChunkWord(RecorderOf(list), 0), 2u);
}

// The adapter flag has to be in the record from which the device is made, so this test builds its
// own queue instead of using the fixture.
TEST(TimingWorkaroundTest, EveryTimestampStoreIsReadBackWhereTheAdapterNeedsIt)
{
    const TestQueue t(RecordWithBits({AdapterFlag::RegisterStoreNeedsReadBack}));
    t.Run([](const CommandList& l) { SetMarkers(l, {1}); }, Timed);

    std::vector<uint64_t> stored;
    // Stores and loads are gathered in the order of execution. Comparing the two vectors at the
    // end therefore checks the order as well as the addresses, and fails if a store has no load or
    // a load reads elsewhere.
    for (const RegisterToMemoryCommand& store : t.executed.All<RegisterToMemoryCommand>()) {
        stored.push_back(store.Get(RegisterToMemoryCommand::Destination));
    }
    std::vector<uint64_t> readBack;
    for (const MemoryToRegisterCommand& load : t.executed.All<MemoryToRegisterCommand>()) {
        EXPECT_EQ(load.Get(MemoryToRegisterCommand::Destination), static_cast<uint32_t>(Register::StoreReadBack));
        readBack.push_back(load.Get(MemoryToRegisterCommand::Source));
    }
    // Two pairs at the start and one for the marker.
    EXPECT_EQ(stored.size(), 6u);
    EXPECT_EQ(readBack, stored);
}

// Runs on an adapter with hardware queues. Submissions then reach the log as SubmitToHwQueue and
// the markers through a callback of their own, so these tests read the log directly instead of
// calling LastLegacyMarkers().
class HwQueueMarkerTest : public MarkerTest {
protected:
    HwQueueMarkerTest() : MarkerTest(RecordWithBits({AdapterFlag::HardwareQueues})) {}
};

TEST_F(HwQueueMarkerTest, AHardwareQueueIsToldOfTheMarkersBeforeTheSubmission)
{
    const CommandList list = Record([](const CommandList& l) { SetMarkers(l, {0x500000007, 0x500000008}); }, Timed);
    log.Clear();
    Execute({list});

    const auto reports = log.ArgsOf<sim::HwQueueMarkers>(Callback::ReportHwQueueMarkers);
    ASSERT_EQ(reports.size(), 1u);
    const auto submission = log.ArgsOf<sim::Submission>(Callback::SubmitToHwQueue).back();
    // The report and the submission are separate callbacks, and the equal fence value is what
    // links them.
    EXPECT_EQ(reports[0].progressFenceValue, submission.progressFenceValue);
    EXPECT_EQ(reports[0].recordSize, 36u);
    EXPECT_EQ(reports[0].markers.markerHigh, 5u);
    EXPECT_THAT(reports[0].markers.markerIds, ElementsAre(7, 8));
    const ArenaChunk& chunk = *RecorderOf(list).FirstChunk();
    // The buffer is named here by its CPU address and its size, not by an allocation handle as in
    // a legacy submission.
    EXPECT_THAT(reports[0].markers.timestampAddresses,
                ElementsAre(reinterpret_cast<uint64_t>(chunk.allocation.cpuAddress)));
    EXPECT_THAT(reports[0].markers.timestampSizes, ElementsAre(chunk.allocation.size));
}

// The list without instrumentation stands between the two others to show that it leaves no gap:
// the report has two entries, and index 1 is list b.
TEST_F(HwQueueMarkerTest, AHardwareQueueIsToldOfEveryListOfTheCallAndAllTheirBuffers)
{
    RequestMarkerLists();
    const CommandList a = Record([](const CommandList& l) { SetMarkers(l, {0x300000001}); }, Timed);
    const CommandList plain = Record([](const CommandList& l) { Inside(l).SetPipelineMode(PipelineMode::Graphics); });
    const CommandList b = Record([](const CommandList& l) { SetMarkers(l, {0x300000002, 0x300000003}); }, Timed);
    // The first call only moves the sequence on. The log is cleared after it, so the single report
    // that is checked belongs to the second call.
    Execute({a, plain, b});
    log.Clear();
    Execute({a, plain, b});
    const auto reports = log.ArgsOf<sim::HwQueueMarkers>(Callback::ReportHwQueueMarkers);
    ASSERT_EQ(reports.size(), 1u);
    const ReportedMarkers& m = reports[0].markers;
    EXPECT_EQ(m.version, 3u);
    // The queue was made before the runtime asked for the lists, so it counted the first call as 0.
    EXPECT_EQ(m.sequence, 1u);
    EXPECT_EQ(ChunkWord(RecorderOf(a), 0), 1u);
    EXPECT_EQ(ChunkWord(RecorderOf(b), 0), 1u);
    ASSERT_EQ(m.lists.size(), 2u);
    EXPECT_EQ(m.lists[0].runtimeList, reinterpret_cast<uint64_t>(a.RuntimeHandle()));
    EXPECT_EQ(m.lists[1].runtimeList, reinterpret_cast<uint64_t>(b.RuntimeHandle()));
    EXPECT_THAT(m.listMarkers[1], ElementsAre(2, 3));
    EXPECT_EQ(m.lists[1].markerHigh, 3u);
    EXPECT_THAT(m.timestampAddresses,
                ElementsAre(reinterpret_cast<uint64_t>(RecorderOf(a).FirstChunk()->allocation.cpuAddress),
                            reinterpret_cast<uint64_t>(RecorderOf(b).FirstChunk()->allocation.cpuAddress)));
    EXPECT_THAT(m.timestampSizes,
                ElementsAre(RecorderOf(a).FirstChunk()->allocation.size, RecorderOf(b).FirstChunk()->allocation.size));
    const auto submission = log.ArgsOf<sim::Submission>(Callback::SubmitToHwQueue).back();
    EXPECT_EQ(reports[0].progressFenceValue, submission.progressFenceValue);
}

// A refused report stops the submission before the queue is reached. The sequence number is spent
// all the same, but the fence value is not, so the next call reports the following sequence with
// the same fence value.
TEST_F(HwQueueMarkerTest, ASubmissionWhoseMarkersAreRefusedIsNotMadeButStillCounts)
{
    const CommandList list = Record([](const CommandList& l) { SetMarkers(l, {0x500000007}); }, Timed);
    log.Clear();
    // The refusal applies to the first report alone; the second execution below goes through.
    log.Answer(Callback::ReportHwQueueMarkers, {E_ACCESSDENIED});
    EXPECT_EQ(sim::ResultOf([&] { Execute({list}); }), E_ACCESSDENIED);
    EXPECT_EQ(log.Count(Callback::SubmitToHwQueue), 0u);

    Execute({list});
    const auto reports = log.ArgsOf<sim::HwQueueMarkers>(Callback::ReportHwQueueMarkers);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].markers.sequence, reports[0].markers.sequence + 1);
    EXPECT_EQ(reports[1].progressFenceValue, reports[0].progressFenceValue);
    EXPECT_EQ(log.Count(Callback::SubmitToHwQueue), 1u);
}

TEST_F(MarkerTest, SlotsThatFillAChunkGoOnInTheNext)
{
    // The ids run from 1 to 300 under a high word of 0. That many markers need 603 slots, which is
    // more than one chunk takes.
    std::vector<uint64_t> markers(300);
    std::iota(markers.begin(), markers.end(), 1);
    const CommandList list = Record(
        [&](const CommandList& l) {
            for (const uint64_t marker : markers) {
                l.Call<ListSlot::SetMarker>(marker);
            }
        },
        Timed);
    const MarkerRecorder& recorder = RecorderOf(list);
    ASSERT_NE(recorder.FirstChunk(), recorder.LastChunk());
    // Slot i lies at byte 16 + 8 * i and is taken if 24 bytes remain from there: its own 8 and 16
    // behind it. A capacity of 4096, for instance, would give (4096 - 40) / 8 + 1 = 508 slots.
    const uint32_t firstSlots = ChunkWord(recorder, 1);
    // A slot is taken while the chunk keeps room for a header's worth behind it.
    EXPECT_EQ(firstSlots, (recorder.FirstChunk()->capacity - 16 - 24) / 8 + 1);
    // The last chunk has a header of its own with its own count. For 300 markers the two counts
    // add up to 3 + 600 - 1 = 602.
    const uint32_t lastSlots = Load<uint32_t>(recorder.LastChunk()->allocation.cpuAddress + 4);
    // Three at the start and two for each marker; the end takes one off the last chunk's count.
    EXPECT_EQ(firstSlots + lastSlots, 3 + 2 * markers.size() - 1);
    Execute({list});
    EXPECT_EQ(LastLegacyMarkers().timestampHandles.size(), 2u);
    // Each marker and the end have a slot of their own.
    std::set<uint64_t> slots;
    // The set drops repeated addresses, so two syncs that wrote the same slot would bring the size
    // below 301, which is 300 markers and one end.
    for (const PipelineSyncCommand& sync : executed.All<PipelineSyncCommand>()) {
        if (sync.dwords[1] == 0x0000C000) {
            slots.insert(TruncatedAddress(sync.Get(PipelineSyncCommand::Address)));
        }
    }
    EXPECT_EQ(slots.size(), 301u);
}

} // namespace
} // namespace NUVRA
