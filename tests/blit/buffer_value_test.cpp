/*
 * Checks how a command list copies eight-byte and four-byte values, predicates those copies and
 * writes immediates, by running recorded lists on a simulated queue and examining both the bytes
 * left in memory and the headers of the executed commands. The shared helpers work on one 24-byte
 * buffer: Prepare fills it before a run, Copy and Predicate record against fixed offsets in it,
 * and Copied and Headers read the outcome after Run. Prepare also zeroes the copy's destination,
 * so calling it between lists keeps an earlier result from passing for a new one. Calls that
 * should be refused go through Try, which hands back their HRESULT.
 */
#include "base/bytes.h"
#include "commands/command_list.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "sim/runtime/extension.h"
#include "sim/runtime/resource.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using enum PredicationOperation;

// All eight bytes differ, so a copy of the wrong width or from the wrong half shows: four bytes
// from offset 0 give 0x55667788, never the full value.
constexpr uint64_t Value = 0x1122'3344'5566'7788;

/// A buffer with a value at byte 0, a predicate at byte 8, and room for a copy at byte 16.
struct Values : TestQueue {
    using TestQueue::TestQueue;

    void Prepare(uint64_t predicate = 0) const { buffer.Write(BytesOf(std::array<uint64_t, 3>{Value, predicate, 0})); }
    uint64_t Copied() const { return Load<uint64_t>(buffer.Bytes().data() + 16); }

    // For sizes up to 8 the destination, bytes 16 to 23, overlaps neither the source nor the
    // predicate, so a copy can be repeated without changing its own input.
    void Copy(const sim::CommandList& list, uint32_t size) const
    {
        list.Call<ListSlot::AtomicCopyBuffer>(buffer, 16u, buffer, 0u, size);
    }
    void Predicate(const sim::CommandList& list, PredicationOperation operation) const
    {
        list.Call<ListSlot::SetPredication>(buffer, 8u, operation);
    }

    /// Without the list's first command and its end.
    std::vector<uint32_t> Headers() const
    {
        std::vector<uint32_t> headers;
        // Comparing i + 1 with the size, rather than i with size - 1, keeps the unsigned
        // arithmetic from wrapping when no command was executed; the result is then empty.
        for (size_t i = 1; i + 1 < executed.commands.size(); ++i) {
            headers.push_back(executed.commands[i].dwords[0]);
        }
        return headers;
    }

    const sim::Resource buffer = sim::Buffer(device, 24);
};

// Both bases have a member named Run, since testing::Test declares a private one of its own. The
// using-declaration settles the lookup in favour of the queue's Run; without it the name would be
// ambiguous in the tests.
class BufferValueTest : public testing::Test, public Values {
protected:
    using Values::Run;
};

TEST(AtomicCopy, MovesFourOrEightBytes)
{
    struct Case {
        uint32_t size;
        bool readBack;
        uint64_t copied;
        std::vector<uint32_t> headers;
    };
    // The flag matters to the four-byte rows: the same copy ends with one more command,
    // 0x14800002, when it is set. A size of 2 is accepted but records no command, so the
    // destination keeps the zero from Prepare.
    const Case cases[] = {
        {8, true, Value, {0x178F2709, 0x15000001, 0x15000001, 0x178A2409}},
        {4, false, Low32(Value), {0x17870709, 0x15000001, 0x12000002}},
        {4, true, Low32(Value), {0x17870709, 0x15000001, 0x12000002, 0x14800002}},
        {2, false, 0, {}},
    };
    for (const Case& c : cases) {
        // The queue is built anew for each case because the adapter record is passed to its
        // constructor. That is why this test makes its own Values instead of using the fixture.
        const Values t(sim::DefaultAdapterRecord().Set({968, 53}, c.readBack));
        t.Prepare();
        t.Run([&](sim::CommandList& list) { t.Copy(list, c.size); });
        EXPECT_EQ(t.Copied(), c.copied);
        EXPECT_EQ(t.Headers(), c.headers);
    }
}

TEST_F(BufferValueTest, ACopyNeedsBothBuffers)
{
    const sim::CommandList list(allocator);
    // An empty handle is refused on either side, though the offset and size would fit the buffer
    // on the other side.
    EXPECT_EQ(list.Try<ListSlot::AtomicCopyBuffer>(buffer, 0u, ResourceHandle{}, 0u, 8u), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::AtomicCopyBuffer>(ResourceHandle{}, 0u, buffer, 0u, 8u), E_INVALIDARG);
}

// A 16-byte buffer placed between others: a value is read and written only where it lies wholly within it.
TEST_F(BufferValueTest, AValueThatItsBufferDoesNotHoldIsRefused)
{
    // The largest 64-bit offset. Top - 3 plus 4 bytes, and Top - 7 plus 8, both wrap to exactly 0,
    // so a bounds check that compares offset + size with 16 would let them through.
    constexpr uint64_t Top = ~uint64_t{0};
    std::vector<std::byte> background(3 * 4096);
    // The period of 251 does not divide the page size: 4096 % 251 is 80, so the same offset in
    // neighbouring pages holds different bytes. A value read or written one page off would
    // therefore be noticed.
    for (size_t i = 0; i < background.size(); ++i) {
        background[i] = std::byte(i % 251);
    }
    const auto heap = sim::Buffer(device, background);
    // The buffer has only 16 bytes of its own, but the heap has memory on both sides. An access
    // past either end would hit real bytes instead of failing by itself, which is what the
    // comparison of the whole heap looks for.
    const auto values = sim::Resource::Placed(heap, 4096, sim::BufferDesc(16));
    const auto texture = sim::Texture(device, {.width = 4, .height = 4});
    struct Copy {
        ResourceHandle to;
        uint64_t toOffset;
        ResourceHandle from;
        uint64_t fromOffset;
        uint32_t size;
    };
    // The plain overruns miss by a little: 12 + 8 is 20 and 13 + 4 is 17, against a size of 16.
    // Destination and source are each tried past the end, with a wrapping offset and as a texture,
    // which is no buffer at all.
    for (const auto& [to, toOffset, from, fromOffset, size] : std::initializer_list<Copy>{
             {values, 16, values, 0, 4},
             {values, 12, values, 0, 8},
             {values, Top - 3, values, 0, 4},
             {values, 0, values, 13, 4},
             {values, 0, values, Top - 7, 8},
             {texture, 0, values, 0, 4},
             {values, 0, texture, 0, 8},
         }) {
        SCOPED_TRACE(testing::Message() << toOffset << " " << fromOffset << " " << size);
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::AtomicCopyBuffer>(to, toOffset, from, fromOffset, size);
        }));
    }
    // A predicate is eight bytes wide, so offset 8 is the last that fits: 9 + 8 is already 17.
    for (const auto& [predicate, offset] : std::initializer_list<std::pair<ResourceHandle, uint64_t>>{
             {values, 9}, {values, 16}, {values, Top - 7}, {texture, 0}}) {
        SCOPED_TRACE(offset);
        EXPECT_TRUE(RefusedWithoutTrace(
            [&](sim::CommandList& list) { return list.Try<ListSlot::SetPredication>(predicate, offset, EqualZero); }));
    }
    // A size that moves nothing reaches nothing, wherever it points.
    Run([&](sim::CommandList& list) { list.Call<ListSlot::AtomicCopyBuffer>(values, Top, values, Top, 2u); });
    EXPECT_EQ(heap.Bytes(), background);

    // The accepted limit: 8 + 8 is exactly 16, for the copy's destination and for the predicate.
    // The predicate is set after the copy and so has no say in whether the copy runs.
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::AtomicCopyBuffer>(values, 8u, heap, 0u, 8u);
        list.Call<ListSlot::SetPredication>(values, 8u, EqualZero);
    });
    std::ranges::copy(std::span(background).first(8), background.begin() + 4096 + 8);
    EXPECT_EQ(heap.Bytes(), background) << "a value at the end of the buffer is copied";
}

TEST_F(BufferValueTest, ACopyObeysThePredicateWhichEndsWithItsList)
{
    // The operation names the condition under which commands are skipped, so EqualZero with a
    // predicate of 0 copies nothing. The value 1 << 40 has a zero lower half and still counts as
    // nonzero, which shows that all 64 bits are compared.
    const std::tuple<PredicationOperation, uint64_t, bool> cases[] = {{EqualZero, 0, false},
                                                                      {EqualZero, 1, true},
                                                                      {EqualZero, 1ull << 40, true},
                                                                      {NotEqualZero, 0, true},
                                                                      {NotEqualZero, 1, false}};
    for (const auto& [operation, predicate, copies] : cases) {
        Prepare(predicate);
        Run([&, chosen = operation](sim::CommandList& list) {
            Predicate(list, chosen);
            Copy(list, 8);
        });
        EXPECT_EQ(Copied(), copies ? Value : 0);
        // The register reads the same after each list, whether its copy was skipped or not, so a
        // predicate leaves no state behind for the next list.
        EXPECT_EQ(queue.GpuState().registers.Read64(Register{0x2418}), 0x1'0000'0001u);
    }

    // The stored 0 would make EqualZero skip the copy, but the empty handle turns predication off
    // before anything depends on it. The copy lands, and no predicate command is executed at all.
    Prepare(0);
    Run([&](sim::CommandList& list) {
        Predicate(list, EqualZero);
        list.Call<ListSlot::SetPredication>(ResourceHandle{}, 0u, EqualZero);
        Copy(list, 8);
    });
    EXPECT_EQ(Copied(), Value);
    EXPECT_THAT(executed.All<PredicateModeCommand>(), IsEmpty());
}

TEST_F(BufferValueTest, APredicateOutsideItsBufferIsRefusedAndPredicatesNothing)
{
    // With the predicate that the buffer holds, EqualZero would skip the copy.
    const sim::Resource texture = sim::Texture(device, {.width = 8, .height = 8});
    // Eight bytes at 17 end at 25, one past the buffer, and ~0 - 7 wraps to 0. The offset (1 <<
    // 32) + 8 would become 8, the valid predicate, if it were cut to 32 bits.
    const std::pair<ResourceHandle, uint64_t> cases[] = {
        {buffer, 24}, {buffer, 17}, {buffer, ~0ull - 7}, {buffer, (1ull << 32) + 8}, {texture, 0}};
    for (const auto& [resource, offset] : cases) {
        SCOPED_TRACE(offset);
        Prepare(0);
        Run([&](sim::CommandList& list) {
            EXPECT_EQ(list.Try<ListSlot::SetPredication>(resource, offset, EqualZero), E_INVALIDARG);
            Copy(list, 8);
        });
        EXPECT_EQ(Copied(), Value);
        EXPECT_THAT(executed.All<PredicateModeCommand>(), IsEmpty());
    }
}

// The predicate of 0 skips all the copies, yet the list has to run to its end. A jump between
// segments that fell under the predicate would not be taken, and the last write would never
// happen.
TEST(AtomicCopy, ThatIsSkippedNeverSkipsTheJumpToTheNextSegment)
{
    const Values t(RecordWithBits({{968, 53}}));
    t.Prepare(0);
    t.gpu.Settings().log = false;
    for (const uint32_t size : {4, 8}) {
        // Each extra write at the front moves the hundred copies further along the segment, so
        // that its end falls at different places within the sequence recorded for a copy.
        for (uint32_t shift = 0; shift < 8; ++shift) {
            t.Run([&](sim::CommandList& list) {
                t.Predicate(list, EqualZero);
                for (uint32_t i = 0; i < shift; ++i) {
                    list.WriteImmediate(t.buffer.GpuAddress(), 0);
                }
                for (uint32_t i = 0; i < 100; ++i) {
                    t.Copy(list, size);
                }
                // The mark changes from one run to the next, 4 to 11 for size 4 and then 8 to 15
                // for size 8, so one left by the previous list cannot pass. Copied reads eight
                // bytes, so an eight-byte copy that was not skipped would also show, in the upper
                // half.
                list.WriteImmediate(t.buffer.GpuAddress() + 16, shift + size);
            });
            EXPECT_EQ(t.Copied(), shift + size);
        }
    }
}

TEST_F(BufferValueTest, ImmediateWritesTakeTheFormOfTheirMode)
{
    using enum WriteImmediateMode;
    const uint64_t at = buffer.GpuAddress();
    // The second write is dropped because its address is below 256, without failing the call: its
    // 9 appears nowhere. Its mode is dropped with it, so the later writes must still be paired
    // with their own modes.
    const WriteImmediateParameter writes[] = {{at, 1}, {255, 9}, {at + 4, 2}, {at + 8, 3}};
    const WriteImmediateMode modes[] = {Default, MarkerOut, MarkerIn, MarkerOut};

    Run([&](sim::CommandList& list) { list.Call<ListSlot::WriteBufferImmediate>(4u, writes, modes); });
    EXPECT_THAT(Headers(), ElementsAre(0x10000002, 0, 0x10000002, 0, 0x17A40409));
    EXPECT_THAT((Load<std::array<uint32_t, 4>>(buffer.Bytes().data())), ElementsAre(1, 2, 3, 0));

    // Without parameters nothing is recorded, whatever the count. Without modes the write takes
    // the Default form: this same write had header 0x17A40409 above, as a MarkerOut.
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::WriteBufferImmediate>(4u, nullptr, modes);
        list.Call<ListSlot::WriteBufferImmediate>(1u, writes + 3, nullptr);
    });
    EXPECT_THAT(Headers(), ElementsAre(0x10000002, 0));
}

TEST_F(BufferValueTest, AnImmediateWriteThatNoLiveHeapHoldsIsRefusedWithTheWholeCall)
{
    using enum WriteImmediateMode;
    const sim::Resource heapSized = sim::Buffer(device, 65536);
    const sim::Resource channel = sim::ExtensionChannel(device);
    uint64_t gone = 0;
    {
        // The inner scope destroys the buffer and leaves only its address, which then belongs to
        // no live heap.
        const sim::Resource destroyed = sim::Buffer(device, 65536);
        gone = destroyed.GpuAddress();
    }
    const uint64_t end = heapSized.GpuAddress() + 65536;
    const struct {
        const char* name;
        uint64_t address;
    } refused[] = {
        {"at the end of the heap", end},
        {"the largest address", ~0ull - 3},
        {"one whose four bytes wrap", ~0ull - 1},
        {"a channel's host memory", channel.GpuAddress()},
        {"a heap that is gone", gone},
    };
    for (const auto& [name, address] : refused) {
        SCOPED_TRACE(name);
        for (const WriteImmediateMode mode : {Default, MarkerOut}) {
            Prepare(0);
            // The first write alone would land; the call is refused whole.
            const WriteImmediateParameter writes[] = {{buffer.GpuAddress() + 16, 7}, {address, 9}};
            const WriteImmediateMode modes[] = {mode, mode};
            Run([&](sim::CommandList& list) {
                EXPECT_EQ(list.Try<ListSlot::WriteBufferImmediate>(2u, writes, modes), E_INVALIDARG);
            });
            EXPECT_THAT(Headers(), IsEmpty());
            EXPECT_EQ(Copied(), 0u);
        }
    }
    // The last four bytes of the heap are written, also through an address within them, whose low bits the GPU drops.
    for (const uint64_t last : {end - 4, end - 1}) {
        // Zeroed before each pass, or the second address would pass on the value that the first
        // one wrote.
        heapSized.Write(BytesOf(uint32_t{0}), 65532);
        Run([&](sim::CommandList& list) { list.WriteImmediate(last, 0x5EED); });
        EXPECT_EQ(Load<uint32_t>(heapSized.Bytes().data() + 65532), 0x5EEDu);
    }
}

// A marker that waits for earlier work is written under the 3D pipeline, also after a metacommand. Other immediate
// writes and atomic copies stay in the section of the pipeline in use.
TEST_F(BufferValueTest, OnlyAMarkerOutLeavesAMetacommandsSection)
{
    using enum WriteImmediateMode;
    constexpr uint32_t Graphics = 0x69040300, Gpgpu = 0x69040302;
    const WriteImmediateParameter write{buffer.GpuAddress() + 16, 7};
    const auto writeIn = [&](WriteImmediateMode mode) {
        // The mode is captured by value because it is a parameter of writeIn and gone by the time
        // the recording runs. The write is a local of the test and outlives the recordings, so a
        // reference is enough.
        return [&, mode](sim::CommandList& list) { list.Call<ListSlot::WriteBufferImmediate>(1u, &write, &mode); };
    };
    struct Case {
        Recording recording;
        uint32_t header; ///< Of the command that moves the value.
        uint32_t pipeline;
        uint64_t copied;
    };
    const Case cases[] = {
        {writeIn(Default), 0x10000002, Gpgpu, 7},
        {writeIn(MarkerIn), 0x10000002, Gpgpu, 7},
        {writeIn(MarkerOut), 0x17A40409, Graphics, 7},
        {[&](sim::CommandList& list) { Copy(list, 4); }, 0x17870709, Gpgpu, Low32(Value)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << test.header);
        Prepare();
        Run([&](sim::CommandList& list) {
            // As a metacommand leaves the list, after work of the 3D pipeline.
            Inside(list).SetPipelineMode(PipelineMode::Graphics);
            Inside(list).SetPipelineMode(PipelineMode::MetaCommand);
            test.recording(list);
        });
        EXPECT_EQ(Copied(), test.copied);
        uint32_t pipeline = 0;
        // The search goes forward and stops at the command that moves the value, so the variable
        // ends up with the last pipeline switch before it. The mask drops the two low bits, in
        // which the two pipeline headers differ.
        const auto moved = std::ranges::find_if(executed.commands, [&](const sim::FetchedCommand& command) {
            if ((command.dwords[0] & ~3u) == PipelineModeCommand::Header) {
                pipeline = command.dwords[0];
            }
            return command.dwords[0] == test.header;
        });
        ASSERT_NE(moved, executed.commands.end());
        EXPECT_EQ(pipeline, test.pipeline);
    }
}

// Addresses below 256 are skipped; from 256 on, an address is written only where a live heap of the device holds it.
// Memory mapped there behind the driver's back is no heap's.
TEST_F(BufferValueTest, TheLowestAddressThatIsWrittenIs256WhereAHeapHoldsIt)
{
    // The address is backed by the buffer's own allocation, so a write has memory to land in. The
    // refusal must therefore come from the lookup of heaps, not from an unmapped address.
    runtime.memory.Map(256, *runtime.memory.Find(buffer.AllocationHandle()), 16, 8);
    const WriteImmediateParameter write{256, 5};
    Run([&](sim::CommandList& list) {
        EXPECT_EQ(list.Try<ListSlot::WriteBufferImmediate>(1u, &write, static_cast<const WriteImmediateMode*>(nullptr)),
                  E_INVALIDARG);
    });
    EXPECT_EQ(Copied(), 0u);
}

} // namespace
} // namespace NUVRA
