/*
 * Tests how a command stream grows through GPU memory segments and how it rewinds, discards a
 * section and recovers from failed allocations. Reserve returns a place in the current segment or
 * moves on to another, and leaves a jump behind in the old one. The tests follow this through the
 * returned addresses, the segment list and the sizes requested from CoreAllocate. Segment numbers
 * in chunkIndex start at 1.
 */
#include "commands/command_stream.h"
#include "entry/device.h"
#include "hw/flow_commands.h"
#include "platform/handles.h"
#include "sim/common/faults.h"
#include "tests/support/test_device.h"

#include <ranges>

namespace NUVRA {
namespace {

using JumpDwords = std::array<uint32_t, 3>;

class CommandStreamTest : public DeviceTest {
protected:
    std::vector<uint64_t> RequestedSizes() const
    {
        std::vector<uint64_t> sizes;
        for (const auto& allocation : log.ArgsOf<sim::Allocation>(Callback::CoreAllocate)) {
            sizes.push_back(allocation.request.width);
        }
        return sizes;
    }

    // The stream holds a pointer to the pool, so the pool is declared first and destroyed last.
    GpuMemoryPool pool{ObjectOf(device.Get()).Memory(), BatchBufferPool};
    CommandStream stream{&pool};
};

TEST_F(CommandStreamTest, SegmentsDoubleUpToALimitUnlessOneWriteNeedsMore)
{
    stream.Emit(PipelineSyncCommand{});
    while (stream.Segments().size() < 6) {
        stream.Reserve(100);
    }
    stream.Reserve(200'000);
    // A write of n bytes asks for at least 2 * (n + 4120): the first is 2 * (48 + 4120) = 8336,
    // the last 2 * (200000 + 4120) = 408240. In between, the size doubles from 24576 and stops at
    // 131072.
    EXPECT_THAT(RequestedSizes(), ElementsAre(2 * 48 + 8240, 24576, 49152, 98304, 131072, 131072, 408'240));
}

TEST_F(CommandStreamTest, EveryFailureOfAGrowthIsTheDriversOutOfMemory)
{
    // A pool that lists what it hands out has one more thing to allocate.
    GpuMemoryPool tracked{ObjectOf(device.Get()).Memory(), BatchBufferPool, {.trackLive = true}};
    CommandStream grown{&tracked};
    grown.Emit(PipelineSyncCommand{});
    bool struck = true;
    // Each round lets one more allocation pass before the fault strikes. The loop ends with the
    // first round that meets no fault, and that is the one in which the growth succeeds.
    for (uint64_t passing = 0; struck; ++passing) {
        SCOPED_TRACE(passing);
        const sim::DriverScope scope;
        sim::Faults::Arm(passing);
        try {
            grown.Reserve(20'000);
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Code(), E_OUTOFMEMORY);
        }
        struck = sim::Faults::Disarm();
    }
    // One segment from the first write and one from the successful growth: the failed rounds left
    // none behind.
    EXPECT_EQ(grown.Segments().size(), 2u);
}

TEST_F(CommandStreamTest, ADiscardedSectionGivesBackItsSegments)
{
    stream.Emit(PipelineSyncCommand{});
    static_cast<void>(stream.CloseSection());
    const BlockLocation start = stream.Reserve(4);
    while (stream.Segments().size() < 3) {
        stream.Reserve(4000);
    }
    stream.DiscardOpenSection();

    // The first segment goes back to where the open section began, not to 0, because the closed
    // section before it must survive.
    EXPECT_EQ(stream.Segments().front().used, start.chunkOffset);
    for (const ArenaChunk& later : stream.Segments() | std::views::drop(1)) {
        EXPECT_EQ(later.used, 0u);
    }
    EXPECT_EQ(stream.Reserve(4).heapAddress, start.heapAddress);
}

TEST_F(CommandStreamTest, ASegmentEndsInAJumpAsSoonAsItsSpareBytesWouldBeTouched)
{
    CommandStream secondLevel(&pool, CommandStream::Chaining::SecondLevel);
    for (const auto& [tested, header] : {std::pair{&stream, 0x18800101u}, {&secondLevel, 0x18C00101u}}) {
        const BlockLocation first = tested->Reserve(4);
        // 4 + 8164 = 8168 = 12288 - 4120 fills the first segment exactly and still stays in it.
        // The next 4 bytes would touch the spare part, so they open segment 2, and the jump is
        // written at offset 8168.
        EXPECT_EQ(tested->Reserve(12288 - 4120 - 4).chunkIndex, 1u);
        const BlockLocation next = tested->Reserve(4);

        EXPECT_EQ(std::tuple(first.chunkOffset, next.chunkOffset, next.chunkIndex), std::tuple(0, 0, 2));
        EXPECT_EQ(Load<JumpDwords>(first.cpuPointer + 12288 - 4120),
                  (JumpDwords{header, Low32(next.heapAddress), High32(next.heapAddress)}));
    }
}

TEST_F(CommandStreamTest, ARewoundStreamReusesTheSegmentsThatAreLargeEnough)
{
    const uint64_t start = stream.Reserve(4).heapAddress;
    stream.Reserve(8000);
    const uint64_t second = stream.Reserve(8000).heapAddress;
    log.Clear();

    stream.Rewind();
    EXPECT_EQ(stream.Reserve(4).heapAddress, start);
    // 24576 - 4120 = 20456 is the most that the second segment can hold, so it is reused without a
    // callback.
    EXPECT_EQ(stream.Reserve(24576 - 4120).heapAddress, second);
    EXPECT_THAT(log.Calls(), IsEmpty());

    stream.Rewind();
    // One byte more no longer fits. The second segment is freed and replaced by one of 2 * (20457
    // + 4120) = 2 * 24577 bytes.
    EXPECT_EQ(stream.Reserve(24576 - 4120 + 1).chunkIndex, 2u);
    EXPECT_EQ(log.Count(Callback::CoreDeallocate), 1u);
    EXPECT_THAT(RequestedSizes(), ElementsAre(2 * 24577));
}

TEST_F(CommandStreamTest, AFailedWriteLeavesTheStreamAsItWas)
{
    const BlockLocation first = stream.Reserve(4);
    log.Answer(Callback::CoreAllocate, {E_FAIL});
    EXPECT_EQ(ThrownBy([&] { stream.Reserve(20'000); }), E_OUTOFMEMORY);
    // The next write follows directly on the first, so the failed one neither used up space nor
    // left the segment.
    EXPECT_EQ(stream.Reserve(4).cpuPointer, first.cpuPointer + 4);
}

TEST_F(CommandStreamTest, AFailedReplacementOfASmallSegmentGoesOnInTheCurrentOne)
{
    const BlockLocation first = stream.Reserve(4);
    stream.Reserve(8000);
    ASSERT_EQ(stream.Reserve(8000).chunkIndex, 2u);
    stream.Rewind();
    stream.Reserve(4);
    log.Answer(Callback::CoreAllocate, {E_FAIL});
    // 30000 bytes exceed the 20456 of the second segment, so it is dropped before the request for
    // a larger one fails.
    EXPECT_EQ(ThrownBy([&] { stream.Reserve(30'000); }), E_OUTOFMEMORY);

    // The segment that was too small is gone; the stream writes on where it stood.
    EXPECT_EQ(stream.Segments().size(), 1u);
    EXPECT_EQ(stream.Reserve(4).cpuPointer, first.cpuPointer + 4);
    // The failure was answered only once, so the same write now succeeds and its new segment takes
    // the second place again.
    EXPECT_EQ(stream.Reserve(30'000).chunkIndex, 2u);
    EXPECT_EQ(stream.Segments().size(), 2u);
}

} // namespace
} // namespace NUVRA
