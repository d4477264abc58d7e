/*
 * Feeds barrier records to a simulated command list and checks what comes out: the sync commands
 * written into the list's stream, the commands that run, or the resolve and depth-hierarchy
 * operations a barrier asks for. Records reach the code under test either through the list's own
 * entry slots or through a `BarrierBatch` applied directly, and several tests hold the one against
 * the other. Syncs are measured as the bytes between two stream positions, while requested
 * operations are caught by a logging table that takes the place of the real one. Many cases
 * overwrite fields of live resource objects to reach a given path, and put them back wherever the
 * object serves another case.
 */
#include "blit/resource_operations.h"
#include "commands/resource_barrier.h"
#include "hw/depth_commands.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "sim/runtime/resource.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_barriers.h>

#include <type_traits>

namespace NUVRA {
namespace {

using State = ResourceState;

// Names all subresources, so a test that needs a single one has to build a `Barrier` itself.
// `flags` are raw bits; a value of 1 makes the begin-only barriers used below.
BarrierRecordV2 Transition(ResourceHandle resource, State before, State after, uint32_t flags = 0)
{
    return {.type = BarrierType::Transition,
            .flags = flags,
            .transition = {resource, AllSubresources, static_cast<uint32_t>(before), static_cast<uint32_t>(after)}};
}

// A batch keeps a reference to its operations table, so a temporary one would be gone before the batch reads it.
static_assert(!std::is_constructible_v<BarrierBatch, CommandList&, BarrierForm, ResourceOperations&&>);
// Keeps the assertion above meaningful: if the constructor's parameters changed, a temporary table
// would be refused for that reason alone, and only this line would fail.
static_assert(std::is_constructible_v<BarrierBatch, CommandList&, BarrierForm, const ResourceOperations&>);

// The handle goes into the transition body whatever the type is, which is also where
// `ApplyEachOnTheGeneralRoad` looks for it. Without a handle the record names no resource at all,
// and both states stay zero.
BarrierRecordV2 OfType(BarrierType type, ResourceHandle resource = {})
{
    return {.type = type, .transition = {.resource = resource}};
}

/// The flags of each sync that a step writes into the list's stream. It must write nothing else.
std::vector<uint32_t> SyncsWrittenBy(CommandList& list, const std::function<void()>& step)
{
    CommandStream& stream = list.CurrentStream();
    // Reserving zero bytes yields the current write position without using any space. This only
    // works as a start mark if the stream already has memory and the step stays within the same
    // block, since the two positions are later compared as plain pointers.
    const std::byte* start = stream.Reserve(0).cpuPointer;
    step();
    const std::byte* end = list.CurrentStream().Reserve(0).cpuPointer;
    std::vector<uint32_t> syncs;
    // Walks in strides of one sync, so a foreign command in between would show up as a wrong
    // header. A step that writes nothing leaves both marks equal and gives an empty list.
    for (const std::byte* at = start; at < end; at += sizeof(PipelineSyncCommand)) {
        const auto sync = Load<PipelineSyncCommand>(at);
        // Has to be an EXPECT: GoogleTest's ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_EQ(sync.dwords[0], PipelineSyncCommand::Header);
        syncs.push_back(sync.dwords[1]);
    }
    return syncs;
}

/// The dwords of every command that ran but the jumps, whose targets are wherever a stream's memory happens to lie.
std::vector<uint32_t> DwordsBesideJumps(const sim::ExecutionLog& log)
{
    std::vector<uint32_t> dwords;
    for (const sim::FetchedCommand& command : log.commands) {
        // Two runs that record the same work may still place their streams at different addresses.
        // With the jumps dropped, the remaining dwords can be compared one by one.
        if (!command.Is<BatchJumpCommand>()) {
            dwords.insert(dwords.end(), command.dwords.begin(), command.dwords.end());
        }
    }
    return dwords;
}

/// Each record through `Apply`, the road that every barrier can take.
template <class Record>
void ApplyEachOnTheGeneralRoad(CommandList& list, BarrierForm form, const std::vector<Record>& records)
{
    // One batch takes all the records, just as one entry call would. Flushes are merged within a
    // batch, so a batch for each record would write repeats that the entry leaves out.
    BarrierBatch batch(list, form, BlitResourceOperations);
    for (const Record& record : records) {
        const TransitionBarrier& body = record.transition;
        // Both record forms name their fields alike, which lets one template serve them. The batch
        // gets the resolved object and, apart from it, whether a handle was given at all.
        batch.Apply({.type = record.type,
                     .flags = Flags<BarrierFlag>(record.flags),
                     .hasHandle = static_cast<bool>(body.resource),
                     .resource = ObjectOrNull(body.resource),
                     .subresource = body.subresource,
                     .before = Flags<ResourceState>(body.before),
                     .after = Flags<ResourceState>(body.after)});
    }
}

// Inherits the constructors of `QueueTest`, so that a derived fixture can hand over an adapter
// record of its own.
class ResourceBarrierTest : public QueueTest {
protected:
    using QueueTest::QueueTest;

    std::vector<uint32_t> SyncsOfCall(const std::vector<BarrierRecordV2>& records)
    {
        // Filled inside the recording callback and returned after the run. All records go into a
        // single call, because merging of flushes is judged per call.
        std::vector<uint32_t> syncs;
        Run([&](sim::CommandList& list) {
            syncs = SyncsWrittenBy(
                Inside(list), [&] { list.Call<ListSlot::ResourceBarrierV2>(Low32(records.size()), records.data()); });
        });
        return syncs;
    }

    // GoogleTest builds a new fixture object for each test, so these two are fresh every time. A
    // field that a test overwrites therefore matters only until that test ends.
    const sim::Resource first = sim::Buffer(device, 256);
    const sim::Resource second = sim::Buffer(device, 256);
};

// These values are compared with the whole second dword of a sync, so one extra or missing bit
// fails a test. This one already contains the `Stall` bit: 0x00100000 | 0x5021.
constexpr uint32_t TargetFlush = 0x00105021;
// Equals `TargetFlush` with bit 28 added, so the two differ only in 0x10000000.
constexpr uint32_t FullFlush = 0x10105021;
constexpr uint32_t Stall = 0x00100000;
constexpr uint32_t InvalidateReads = 0x00000C0C;
// Contains the `Stall` bit as well: 0x00100000 | 0x420. It is still a sync of its own, and does
// not replace a separate `Stall` where reads have to be invalidated.
constexpr uint32_t UnorderedAccessSync = 0x00100420;

// Number and order of the syncs both count. Records in one call share a flush where they can: in
// "unordered access twice" the first record writes `UnorderedAccessSync`, and the transition out
// of unordered access adds only `Stall`, `InvalidateReads` and `TargetFlush`.
TEST_F(ResourceBarrierTest, WritesEachKindOfFlushOncePerCall)
{
    struct Case {
        const char* name;
        std::vector<BarrierRecordV2> records;
        std::vector<uint32_t> syncs;
    };
    // Sharing has limits that the table pins down. Two render targets in a row give one
    // `TargetFlush`, but target, depth, target gives three. Two transitions to indirect arguments
    // share one `Stall` and `InvalidateReads`, yet each gets its own `FullFlush`.
    for (const Case& test : std::initializer_list<Case>{
             {"nothing", {}, {}},
             {"two targets to reading",
              {Transition(first, State::RenderTarget, State::PixelShaderResource),
               Transition(second, State::RenderTarget, State::PixelShaderResource)},
              {TargetFlush}},
             {"reading to target",
              {Transition(first, State::PixelShaderResource, State::RenderTarget)},
              {Stall, InvalidateReads}},
             {"unordered access twice",
              {OfType(BarrierType::UnorderedAccess), Transition(first, State::UnorderedAccess, State::CopySource)},
              {UnorderedAccessSync, Stall, InvalidateReads, TargetFlush}},
             {"copy to vertex data",
              {Transition(first, State::CopyDest, State::VertexAndConstantBuffer)},
              {TargetFlush}},
             {"shading-rate source to target",
              {Transition(first, State::ShadingRateSource, State::RenderTarget)},
              {Stall, InvalidateReads}},
             {"common to vertex data",
              {Transition(first, State::Common, State::VertexAndConstantBuffer)},
              {Stall, InvalidateReads, 0x10}},
             {"index data to a copy's destination",
              {Transition(first, State::IndexBuffer, State::CopyDest)},
              {Stall, InvalidateReads, 0x10}},
             {"target, then depth, then target again",
              {Transition(first, State::RenderTarget, State::CopySource),
               Transition(second, State::DepthWrite, State::CopySource),
               Transition(first, State::RenderTarget, State::CopySource)},
              {TargetFlush, TargetFlush, TargetFlush}},
             {"to indirect arguments",
              {Transition(first, State::StreamOut, State::IndirectArgument)},
              {Stall, InvalidateReads, FullFlush}},
             {"two to indirect arguments",
              {Transition(first, State::StreamOut, State::IndirectArgument),
               Transition(second, State::StreamOut, State::IndirectArgument)},
              {Stall, InvalidateReads, FullFlush, FullFlush}},
             {"depth, a whole resource between two of the same, then target",
              {Transition(first, State::DepthWrite, State::CopySource), OfType(BarrierType::WholeResource, second),
               Transition(first, State::DepthWrite, State::CopySource),
               Transition(second, State::RenderTarget, State::CopySource)},
              {TargetFlush, Stall, InvalidateReads, FullFlush, TargetFlush}},
             {"aliasing", {OfType(BarrierType::Aliasing, first)}, {}},
             {"begin-only without a resource", {Transition({}, State::Common, State::CopyDest, 1)}, {}},
             {"whole resource", {OfType(BarrierType::WholeResource, first)}, {Stall, InvalidateReads, FullFlush}},
         }) {
        // The table's rows have no line of their own in a failure message, so the name tells which
        // one failed.
        SCOPED_TRACE(test.name);
        EXPECT_THAT(SyncsOfCall(test.records), ElementsAreArray(test.syncs));
    }
}

// The entry takes a transition of a resource without auxiliary data, into any state but the common one, on a lighter
// road than the one that every barrier can take. Calls on either side of that line, and mixes of both, must write
// what the general road writes for them alone.
TEST_F(ResourceBarrierTest, PlainTransitionsWriteWhatTheGeneralRoadWrites)
{
    constexpr uint32_t BeginOnly = 1;
    // With no auxiliary data on `second`, the first call stays on the lighter road throughout.
    // Once `second` is given the embedded flag, the same call becomes a mix: `first` goes by the
    // light road and `second` by the general one. Calls with a transition to the common state are
    // mixed from the start.
    const std::vector<std::vector<BarrierRecordV2>> calls{
        {Transition(first, State::RenderTarget, State::PixelShaderResource),
         Transition(second, State::RenderTarget, State::PixelShaderResource)},
        {Transition(first, State::RenderTarget, State::Common),
         Transition(second, State::RenderTarget, State::PixelShaderResource)},
        {Transition(first, State::UnorderedAccess, State::CopySource, BeginOnly),
         Transition(second, State::UnorderedAccess, State::CopySource)},
        {Transition(first, State::Common, State::CopyDest),
         Transition(second, State::CopyDest, State::VertexAndConstantBuffer)},
        {Transition(first, State::StreamOut, State::IndirectArgument),
         Transition(second, State::DepthWrite, State::PixelShaderResource)},
        {OfType(BarrierType::UnorderedAccess), Transition(first, State::UnorderedAccess, State::RenderTarget),
         Transition(second, State::Common, State::IndexBuffer)},
        {Transition(first, State::Common, State::Common),
         Transition(second, State::RenderTarget, State::PixelShaderResource)},
        {Transition(first, State::DepthWrite, State::CopySource),
         Transition(second, State::RenderTarget, State::CopySource),
         Transition(first, State::CopyDest, State::IndirectArgument),
         Transition(second, State::CopyDest, State::IndirectArgument)},
    };
    // Auxiliary data of a kind that asks for no resolve puts the resource on the general road and changes nothing else.
    for (const AuxFlags secondAux : {AuxFlags{}, AuxFlags{AuxFlag::Embedded}}) {
        SCOPED_TRACE(secondAux.Value());
        // The flags are changed on the live object, so both the entry and the general road see
        // them. The old value is kept because the loop comes back to the same resource.
        const AuxFlags kept = std::exchange(ObjectOf(second.Get()).auxFlags, secondAux);
        for (size_t index = 0; const auto& records : calls) {
            SCOPED_TRACE(index++);
            std::vector<uint32_t> general;
            // The expected syncs come from the general road itself and not from a table, so this
            // test shows only that the two roads agree. The absolute values are pinned by the test
            // before it.
            Run([&](sim::CommandList& list) {
                general = SyncsWrittenBy(Inside(list),
                                         [&] { ApplyEachOnTheGeneralRoad(Inside(list), BarrierForm::Later, records); });
            });
            EXPECT_THAT(SyncsOfCall(records), ElementsAreArray(general));
        }
        ObjectOf(second.Get()).auxFlags = kept;
    }
}

// A call can be the first work of a list, which it then gives a mode, also where it writes no sync at all, and a
// list may prefer the GPGPU pipeline. What reaches the GPU must be what the general road records, in both forms.
TEST(PlainTransitions, AFreshListRunsWhatTheGeneralRoadRecords)
{
    // `slot` and `record` are passed for their types alone: `decltype` picks the entry to call and
    // the record form to build, and their values are never read.
    const auto compare = [](InterfaceVersion version, auto slot, auto record) {
        using Record = decltype(record);
        const TestQueue t(version);
        const sim::Resource first = sim::Buffer(t.device, 256);
        const sim::Resource second = sim::Buffer(t.device, 256);
        // The helper of the same name at the top builds only the later record form, while this one
        // builds whichever form is being compared.
        const auto transition = [](const sim::Resource& resource, State before, State after) {
            return Record{
                .type = BarrierType::Transition,
                .transition = {resource, AllSubresources, static_cast<uint32_t>(before), static_cast<uint32_t>(after)}};
        };
        const std::vector<std::vector<Record>> calls{
            {transition(first, State::IndexBuffer, State::PixelShaderResource)},
            {transition(first, State::RenderTarget, State::PixelShaderResource), Record{.type = BarrierType::Aliasing},
             transition(second, State::UnorderedAccess, State::CopySource)},
            // Written writes read next as indirect arguments are flushed again for each, unless the list flushes none.
            {transition(first, State::CopyDest, State::IndirectArgument),
             transition(second, State::CopyDest, State::IndirectArgument),
             transition(second, State::CopySource, State::StreamOut),
             transition(first, State::CopySource, State::StreamOut)},
        };
        // The form has to match the record type, because the forms treat aliasing differently. The
        // second call holds an aliasing record, for which the older form flushes everything and
        // the later form writes nothing.
        const BarrierForm form = std::is_same_v<Record, BarrierRecord> ? BarrierForm::Older : BarrierForm::Later;
        for (const bool gpgpu : {false, true}) {
            for (size_t index = 0; const std::vector<Record>& records : calls) {
                SCOPED_TRACE(testing::Message()
                             << "form " << static_cast<int>(form) << ", gpgpu " << gpgpu << ", call " << index++);
                // Compares what was executed and not the bytes between two stream positions. A
                // list that has not taken a mode yet may have no stream memory to mark a start in,
                // which `SyncsWrittenBy` needs.
                const std::vector<uint32_t> general = DwordsBesideJumps(t.Run([&](sim::CommandList& list) {
                    // Must be set before the first barrier, since the first work is what gives the
                    // list its mode. Both runs set it, or they would compare lists of different
                    // modes.
                    Inside(list).pipelineChoice = gpgpu;
                    ApplyEachOnTheGeneralRoad(Inside(list), form, records);
                }));
                const std::vector<uint32_t> entry = DwordsBesideJumps(t.Run([&](sim::CommandList& list) {
                    Inside(list).pipelineChoice = gpgpu;
                    list.Call<decltype(slot)>(Low32(records.size()), records.data());
                }));
                EXPECT_EQ(entry, general);
            }
        }
    };
    // Each interface is paired with the record form that its barrier entry accepts: the short
    // records here, the longer ones with flags below.
    compare(Interface::C000A, ListSlot::ResourceBarrier{}, BarrierRecord{});
    compare(Interface::C0050Build92, ListSlot::ResourceBarrierV2{}, BarrierRecordV2{});
}

// In the default mode, leaving a render target and leaving unordered access both bring a
// `TargetFlush`. Here neither does: what remains is the invalidation of reads and, last, the sync
// for unordered access.
TEST_F(ResourceBarrierTest, AListThatPrefersTheGpgpuPipelineFlushesNoWrites)
{
    const std::vector records{Transition(first, State::RenderTarget, State::PixelShaderResource),
                              Transition(second, State::UnorderedAccess, State::CopySource)};
    std::vector<uint32_t> syncs;
    Run([&](sim::CommandList& list) {
        // Comes before the stream is first asked for, so that the filler command lands in the same
        // stream as the barriers that are measured afterwards.
        Inside(list).pipelineChoice = true;
        // The stream of that mode has no memory until it is first written.
        Inside(list).CurrentStream().Emit(NoOperationCommand(1));
        syncs = SyncsWrittenBy(Inside(list),
                               [&] { list.Call<ListSlot::ResourceBarrierV2>(Low32(records.size()), records.data()); });
    });
    EXPECT_THAT(syncs, ElementsAre(Stall, InvalidateReads, UnorderedAccessSync));
}

TEST_F(ResourceBarrierTest, AFailedCallLeavesNoMarksForTheNext)
{
    // The first record is valid and would earn a `TargetFlush`; the second names no resource and
    // makes the whole call fail.
    const std::vector records{Transition(first, State::RenderTarget, State::PixelShaderResource),
                              Transition({}, State::RenderTarget, State::PixelShaderResource)};
    const std::vector again{Transition(second, State::RenderTarget, State::PixelShaderResource)};
    std::vector<uint32_t> syncs;
    Run([&](sim::CommandList& list) {
        // Made outside `SyncsWrittenBy`, so whatever this call wrote before failing is not
        // counted. If it left its flush marked as done, the next call, which needs the very same
        // kind, would write nothing and the final check would fail.
        EXPECT_EQ(list.Try<ListSlot::ResourceBarrierV2>(2, records.data()), E_INVALIDARG);
        syncs = SyncsWrittenBy(Inside(list), [&] { list.Call<ListSlot::ResourceBarrierV2>(1, again.data()); });
    });
    EXPECT_THAT(syncs, ElementsAre(TargetFlush));
}

TEST_F(ResourceBarrierTest, ACountWithoutRecordsIsRefusedAndNotCounted)
{
    const std::vector again{Transition(second, State::RenderTarget, State::PixelShaderResource)};
    std::vector<uint32_t> refused;
    std::vector<uint32_t> syncs;
    Run([&](sim::CommandList& list) {
        // Null records are refused for a count of three but accepted for a count of zero. Neither
        // call may write a sync, which is why both are measured together.
        refused = SyncsWrittenBy(Inside(list), [&] {
            EXPECT_EQ(list.Try<ListSlot::ResourceBarrierV2>(3u, static_cast<const BarrierRecordV2*>(nullptr)),
                      E_INVALIDARG);
            // No records are needed for none.
            list.Call<ListSlot::ResourceBarrierV2>(0u, static_cast<const BarrierRecordV2*>(nullptr));
        });
        // Two calls were made and one is counted: the empty one, which succeeded. The check has to
        // stand before the next call, which is a valid one too.
        EXPECT_EQ(Inside(list).counters.barrierCalls, 1u);
        syncs = SyncsWrittenBy(Inside(list), [&] { list.Call<ListSlot::ResourceBarrierV2>(1, again.data()); });
    });
    EXPECT_THAT(refused, IsEmpty());
    EXPECT_THAT(syncs, ElementsAre(TargetFlush));
}

// The first aliasing barrier writes all three syncs, and the second one and the whole-resource
// barrier find them written. In the later form an aliasing barrier writes none.
TEST_F(ResourceBarrierTest, OlderFormFlushesEverythingForAliasing)
{
    std::vector<uint32_t> syncs;
    Run([&](sim::CommandList& list) {
        CommandList& inside = Inside(list);
        syncs = SyncsWrittenBy(inside, [&] {
            // A named object, because the batch only refers to its table. It can stay empty as
            // none of these barriers carries a resource to operate on.
            const ResourceOperations none{};
            BarrierBatch batch(inside, BarrierForm::Older, none);
            batch.Apply({.type = BarrierType::Aliasing});
            batch.Apply({.type = BarrierType::Aliasing});
            batch.Apply({.type = BarrierType::WholeResource});
        });
    });
    EXPECT_THAT(syncs, ElementsAre(Stall, InvalidateReads, FullFlush));
}

// The older form reaches the batch through its own entry here. The transition gives the
// `TargetFlush`, and the aliasing record then adds `Stall`, `InvalidateReads` and `FullFlush`,
// although a flush of the targets has just been written.
TEST(OlderBarrierForm, TheFirstInterfacesPassTheShortRecords)
{
    const TestQueue t(Interface::C000A);
    const sim::Resource buffer = sim::Buffer(t.device, 256);
    const BarrierRecord records[] = {
        {.type = BarrierType::Transition,
         .transition = {buffer, AllSubresources, static_cast<uint32_t>(State::RenderTarget),
                        static_cast<uint32_t>(State::PixelShaderResource)}},
        {.type = BarrierType::Aliasing},
    };
    std::vector<uint32_t> syncs;
    t.Run([&](sim::CommandList& list) {
        // The refusal of missing records holds for this entry as well. The call stays outside the
        // measured step.
        EXPECT_EQ(list.Try<ListSlot::ResourceBarrier>(2u, static_cast<const BarrierRecord*>(nullptr)), E_INVALIDARG);
        syncs = SyncsWrittenBy(Inside(list), [&] { list.Call<ListSlot::ResourceBarrier>(2u, records); });
    });
    EXPECT_THAT(syncs, ElementsAre(TargetFlush, Stall, InvalidateReads, FullFlush));
}

// Without the field, leaving a render target and leaving depth write would give a `TargetFlush`
// each. With it set on both resources, one `FullFlush` covers the two, whatever state each of them
// leaves.
TEST_F(ResourceBarrierTest, ResourcesThatFlushEverythingShareOneFlush)
{
    ObjectOf(first.Get()).flushAllOnBarrier = ObjectOf(second.Get()).flushAllOnBarrier = true;
    EXPECT_THAT(SyncsOfCall({Transition(first, State::RenderTarget, State::CopySource),
                             Transition(second, State::DepthWrite, State::CopySource)}),
                ElementsAre(FullFlush));
}

// A transition just like the one before it in a call finds its flushes written, but only if its resource flushes
// its writes in the same way.
TEST_F(ResourceBarrierTest, ARepeatedTransitionIsFlushedAgainForAResourceThatFlushesEverything)
{
    // Only the middle record's resource is changed. The first record writes `TargetFlush`, and the
    // second has the same states but needs a `FullFlush`, so it may not be skipped as a repeat.
    // The third then writes nothing more.
    ObjectOf(second.Get()).flushAllOnBarrier = true;
    EXPECT_THAT(SyncsOfCall({Transition(first, State::RenderTarget, State::CopySource),
                             Transition(second, State::RenderTarget, State::CopySource),
                             Transition(first, State::RenderTarget, State::CopySource)}),
                ElementsAre(TargetFlush, FullFlush));
}

// Runs the barrier tests' fixture on an adapter whose record has one more flag set; everything
// else is as in the default adapter.
class OuterCacheBarrierTest : public ResourceBarrierTest {
protected:
    // Static because it supplies the base constructor's argument, at a time when no part of the
    // object exists yet.
    static AdapterRecord Record()
    {
        AdapterRecord record = sim::DefaultAdapterRecord();
        record.Set(AdapterFlag::BarrierFlushesOuterCache);
        return record;
    }

    OuterCacheBarrierTest() : ResourceBarrierTest(Record()) {}
};

// The same two records give one `TargetFlush` on the default adapter. Here the adapter flag turns
// it into the value with bit 28 added, and the two records still share it.
TEST_F(OuterCacheBarrierTest, TargetFlushAlsoFlushesTheOuterCache)
{
    EXPECT_THAT(SyncsOfCall({Transition(first, State::RenderTarget, State::PixelShaderResource),
                             Transition(second, State::RenderTarget, State::PixelShaderResource)}),
                ElementsAre(FullFlush));
}

TEST_F(ResourceBarrierTest, LeavingUnorderedAccessTellsTheStateRecordThatTheDataIsCompressedBeforeTheResolve)
{
    const auto texture = sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget});
    const Resource& resource = ObjectOf(texture.Get());
    // The path under test depends on this flag, so the test stops here if the texture was created
    // without it.
    ASSERT_TRUE(resource.auxFlags.Has(AuxFlag::CompressedColor));
    const uint64_t record = resource.clearValueSurface.gpuAddress;
    // The checks below look at offsets 64 and 132 from this address, which would mean nothing if
    // the resource had no such surface.
    ASSERT_NE(record, 0u);
    const std::vector records{Transition(texture, State::UnorderedAccess, State::Common)};
    Run([&](sim::CommandList& list) {
        // Puts a known wrong value in place, so that finding the description there after the run
        // proves that the list wrote it.
        gpu.Bus().Write(record + 64, uint32_t{0xDEADBEEF});
        list.Call<ListSlot::ResourceBarrierV2>(1, records.data());
    });
    // Tile mode, alignments, format and type of the resource's layout.
    constexpr uint32_t Description = 3 << 12 | 1 << 14 | 1 << 16 | 0xC7 << 18 | 1 << 29;
    std::vector<std::pair<uint64_t, uint32_t>> writes;
    // Collected in the order of execution, because the order of the first two writes is part of
    // what is checked.
    for (const MemoryWriteImmCommand& write : executed.All<MemoryWriteImmCommand>()) {
        writes.emplace_back(write.Get(MemoryWriteImmCommand::Address), write.Get(MemoryWriteImmCommand::Value));
    }
    // Guards the next check: taking two elements from a shorter vector would run past its end.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_THAT(std::vector(writes.begin(), writes.begin() + 2),
                ElementsAre(std::pair(record + 132, 1u), std::pair(record + 64, Description)));
    // The shifts and ors above add up to 0x231D7000, which must have replaced the 0xDEADBEEF.
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 64), Description);
    // The barrier first writes 1 to this dword, so the 0 found at the end shows that the resolve
    // came after that write and cleared it again.
    EXPECT_EQ(gpu.Bus().Read<uint32_t>(record + 132), 0u) << "the whole resolve that follows is done";
    EXPECT_EQ(executed.draws.size(), 1u);
}

/// Records which resource operations a barrier asks for.
struct OperationLog {
    // Static because the table holds plain functions, which have no object to log into. It is
    // shared by all calls, so `OperationsFor` has to clear it each time.
    static inline std::vector<std::string> entries;

    static void Resolve(CommandList&, const Resource&, uint32_t subresource, bool full, bool partial)
    {
        // `full` and `partial` are independent, and each one that is set adds its word. A partial
        // resolve of subresource 3 reads "resolve 3 partial".
        entries.push_back("resolve " + std::to_string(subresource) + (full ? " full" : "") +
                          (partial ? " partial" : ""));
    }
    static void Hiz(CommandList&, const Resource&, uint32_t subresource, HizOperation operation)
    {
        // The operation is logged as its bare number after the subresource, so "hiz 5 8" is
        // operation 8 on subresource 5.
        entries.push_back("hiz " + std::to_string(subresource) + " " +
                          std::to_string(static_cast<uint32_t>(operation)));
    }
};

/// The resource operations that one barrier, alone in its call, asks for.
std::vector<std::string> OperationsFor(const TestQueue& t, const Barrier& barrier)
{
    // Entries from an earlier barrier would otherwise be taken for this one's.
    OperationLog::entries.clear();
    t.Run([&](sim::CommandList& list) {
        // Replaces the real operations, so a barrier's requests are only written down and nothing
        // is resolved. The table has a name because it must outlive the batch that refers to it.
        const ResourceOperations logged{OperationLog::Resolve, OperationLog::Hiz};
        BarrierBatch(Inside(list), BarrierForm::Later, logged).Apply(barrier);
    });
    return OperationLog::entries;
}

TEST_F(ResourceBarrierTest, ChangesOfUseAskForTheResourceOperations)
{
    // Two layers with two mip levels make 2 x 2 = 4 subresources for a plane. Numbers 0 to 3 thus
    // lie in the first plane, while 4 and 5 lie past it, where the cases expect operation 8 in
    // place of 1.
    const auto depth = sim::Texture(device, {.format = DxgiFormat::D32_FLOAT,
                                             .depthOrArraySize = 2,
                                             .mipLevels = 2,
                                             .flags = ResourceFlag::AllowDepthStencil});
    // A buffer's object serves as the colour resource. The cases write its auxiliary flags
    // directly, which is all they need to reach the colour paths.
    Resource& color = ObjectOf(first.Get());
    Resource& hierarchy = ObjectOf(depth.Get());
    ASSERT_TRUE(hierarchy.auxFlags.Has(AuxFlag::DepthHierarchy));
    struct Case {
        Resource& resource;
        AuxFlags aux;
        uint32_t subresource;
        State before;
        State after;
        std::vector<std::string> operations;
    };
    // With plain fast-clear data, going from rendering to a read asks for a partial resolve. If
    // compressed data is present as well, the same transition asks for a full one.
    const AuxFlags fastClear = AuxFlag::PlainColor, compressed = AuxFlag::CompressedColor;
    for (const Case& test : std::initializer_list<Case>{
             {hierarchy, AuxFlag::DepthHierarchy, 1, State::DepthWrite, State::PixelShaderResource, {"hiz 1 1"}},
             {hierarchy, AuxFlag::DepthHierarchy, 5, State::DepthWrite, State::PixelShaderResource, {"hiz 5 8"}},
             {hierarchy, AuxFlag::DepthHierarchy, 2, State::ResolveSource, State::DepthWrite, {"hiz 2 2"}},
             // The first plane has four subresources; the later plane's take no ambiguation.
             {hierarchy, AuxFlag::DepthHierarchy, 3, State::ResolveSource, State::DepthWrite, {"hiz 3 2"}},
             {hierarchy, AuxFlag::DepthHierarchy, 4, State::ResolveSource, State::DepthWrite, {}},
             {hierarchy, AuxFlag::DepthHierarchy, 4, State::DepthWrite, State::PixelShaderResource, {"hiz 4 8"}},
             {hierarchy, AuxFlag::DepthHierarchy, 3, State::DepthWrite, State::PixelShaderResource, {"hiz 3 1"}},
             {hierarchy, AuxFlag::DepthHierarchy, 2, State::PixelShaderResource, State::DepthWrite, {}},
             {hierarchy, AuxFlag::DepthHierarchy, 0, State::CopyDest, State::CopySource, {"hiz 0 2"}},
             {hierarchy, AuxFlag::DepthHierarchy, 4, State::CopyDest, State::CopySource, {}},
             {color, fastClear, 3, State::RenderTarget, State::PixelShaderResource, {"resolve 3 partial"}},
             {color, fastClear | compressed, 3, State::RenderTarget, State::PixelShaderResource, {"resolve 3 full"}},
             {color, fastClear | compressed, 3, State::UnorderedAccess, State::PixelShaderResource, {}},
             {color, fastClear, 3, State::CopySource, State::CopyDest, {}},
             // Fast-clear data is resolved only on the way from rendering to a read.
             {color, fastClear, 3, State::CopyDest, State::PixelShaderResource, {}},
             {color, fastClear, 3, State::RenderTarget, State::ResolveDest, {}},
             {color, fastClear, 3, State::RenderTarget, State::CopyDest, {"resolve 3 partial"}},
             {color, compressed, 0, State::CopySource, State::UnorderedAccess, {"resolve 0 full"}},
             {color, compressed, 0, State::PixelShaderResource, State::Common, {"resolve 0 full"}},
             {color, compressed, 0, State::UnorderedAccess, State::CopySource, {}},
         }) {
        SCOPED_TRACE(testing::Message() << test.subresource << " " << static_cast<uint32_t>(test.before) << " -> "
                                        << static_cast<uint32_t>(test.after));
        // The flags are swapped in for one case only. The same two objects serve the whole table,
        // so leftover flags would change the cases that follow.
        const AuxFlags kept = std::exchange(test.resource.auxFlags, test.aux);
        const std::vector<std::string> operations = OperationsFor(*this, {.type = BarrierType::Transition,
                                                                          .hasHandle = true,
                                                                          .resource = &test.resource,
                                                                          .subresource = test.subresource,
                                                                          .before = test.before,
                                                                          .after = test.after});
        test.resource.auxFlags = kept;
        EXPECT_EQ(operations, test.operations);
    }
}

// Which states read the depth buffer, and which need its hierarchy resolved first, depend on the sample count and on
// whether the depth has 24 bits.
TEST_F(ResourceBarrierTest, TheDepthStatesFollowTheSampleCountAndTheFormat)
{
    // Both state fields are bit masks over the states before the transition. `depthStates` marks
    // those that ask for operation 1 on the way to state 0, and `resolveStates` those that ask for
    // operation 2 on the way to 0x10. Of the six states tried below, each is in exactly one of the
    // two masks.
    struct Case {
        DxgiFormat format;
        uint32_t samples;
        uint32_t depthStates;
        uint32_t resolveStates;
    };
    for (const Case& test : {Case{DxgiFormat::D32_FLOAT, 1, 0x8F0, 0x3400},
                             {DxgiFormat::D32_FLOAT, 4, 0x30, 0x3CC0},
                             {DxgiFormat::D24_UNORM_S8_UINT, 1, 0xF0, 0x3C00},
                             {DxgiFormat::R24G8_TYPELESS, 1, 0xF0, 0x3C00},
                             {DxgiFormat::R24_UNORM_X8_TYPELESS, 1, 0xF0, 0x3C00},
                             {DxgiFormat::X24_TYPELESS_G8_UINT, 1, 0x8F0, 0x3400}}) {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(test.format) << " x" << test.samples);
        const auto texture = sim::Texture(
            device, {.format = test.format, .sampleCount = test.samples, .flags = ResourceFlag::AllowDepthStencil});
        Resource& resource = ObjectOf(texture.Get());
        const AuxFlags kept = resource.auxFlags;
        // Replaces all the flags, so the outcome depends on the format and sample count and not on
        // the auxiliary data the texture was created with.
        resource.auxFlags = AuxFlag::DepthHierarchy;
        // Depth write and depth read have rules of their own.
        for (const uint32_t state : {0x40u, 0x80u, 0x400u, 0x800u, 0x1000u, 0x2000u}) {
            SCOPED_TRACE(state);
            // Leaves the subresource at zero, which is why every expected entry begins with "hiz
            // 0".
            const auto operationsOf = [&](uint32_t before, uint32_t after) {
                return OperationsFor(*this, {.type = BarrierType::Transition,
                                             .hasHandle = true,
                                             .resource = &resource,
                                             .before = State{before},
                                             .after = State{after}});
            };
            using Operations = std::vector<std::string>;
            // State 0x400 is the exception: no row has it in `depthStates`, yet leaving it for
            // state 0 asks for operation 2. For the first row, 0x40 lies in 0x8F0 and gives "hiz 0
            // 1", 0x400 gives "hiz 0 2", and 0x1000 gives nothing.
            EXPECT_EQ(operationsOf(state, 0), (test.depthStates & state) != 0 || state == 0x400
                                                  ? Operations{(test.depthStates & state) != 0 ? "hiz 0 1" : "hiz 0 2"}
                                                  : Operations{});
            // In the first row 0x1000 lies in 0x3400 and gives "hiz 0 2", while 0x40 does not and
            // gives nothing. With four samples the mask is 0x3CC0, which holds both.
            EXPECT_EQ(operationsOf(state, 0x10),
                      (test.resolveStates & state) != 0 || state == 0x400 ? Operations{"hiz 0 2"} : Operations{});
        }
        resource.auxFlags = kept;
    }
}

TEST_F(ResourceBarrierTest, TheKindOfDepthBufferDecidesWhichStatesNeedItsHierarchyDealtWith)
{
    const auto depth =
        sim::Texture(device, {.format = DxgiFormat::D32_FLOAT, .flags = ResourceFlag::AllowDepthStencil});
    Resource& resource = ObjectOf(depth.Get());
    ASSERT_TRUE(resource.auxFlags.Has(AuxFlag::DepthHierarchy));
    // The barrier holds a pointer to the resource, so a format or sample count that is changed
    // later still takes effect when the barrier is applied.
    const auto change = [&](State before, State after) {
        return Barrier{.type = BarrierType::Transition,
                       .hasHandle = true,
                       .resource = &resource,
                       .before = before,
                       .after = after};
    };
    // A whole-resource barrier asks for operation 2 only when it is marked as the end of a split
    // one. The unmarked `whole` below asks for nothing.
    const Barrier ended{
        .type = BarrierType::WholeResource, .flags = BarrierFlag::EndOnly, .hasHandle = true, .resource = &resource};
    const Barrier whole{.type = BarrierType::WholeResource, .hasHandle = true, .resource = &resource};
    constexpr DxgiFormat D32 = DxgiFormat::D32_FLOAT, D24 = DxgiFormat::D24_UNORM_S8_UINT;
    // Rows are best read in pairs that differ in one property. From a pixel shader read to a
    // copy's destination, one sample asks for operation 1 in both formats and four samples ask for
    // nothing. From a copy's source to depth write, only the 24-bit format asks for operation 2.
    const std::tuple<DxgiFormat, uint32_t, Barrier, std::vector<std::string>> cases[] = {
        {D32, 1, change(State::PixelShaderResource, State::CopyDest), {"hiz 0 1"}},
        {D24, 1, change(State::PixelShaderResource, State::CopyDest), {"hiz 0 1"}},
        {D32, 4, change(State::PixelShaderResource, State::CopyDest), {}},
        {D32, 4, change(State::PixelShaderResource, State::DepthWrite), {"hiz 0 2"}},
        {D32, 1, change(State::CopySource, State::DepthWrite), {}},
        {D24, 1, change(State::CopySource, State::DepthWrite), {"hiz 0 2"}},
        {D32, 1, change(State::CopySource, State::ResolveDest), {"hiz 0 1"}},
        {D24, 1, change(State::CopySource, State::ResolveDest), {}},
        {D32, 1, ended, {"hiz 0 2"}},
        {D32, 1, whole, {}},
    };
    for (size_t i = 0; const auto& [format, samples, barrier, expected] : cases) {
        SCOPED_TRACE(i++);
        // Only the fields of the one texture change, so its auxiliary data stays that of a D32
        // texture with a hierarchy. Both fields are put back before the check and the next row.
        const DxgiFormat keptFormat = std::exchange(resource.format, format);
        const uint32_t keptSamples = std::exchange(resource.sampleCount, samples);
        const std::vector<std::string> operations = OperationsFor(*this, barrier);
        resource.format = keptFormat;
        resource.sampleCount = keptSamples;
        EXPECT_EQ(operations, expected);
    }
}

TEST(CompressedColorBarrier, DataStaysCompressedIntoTheCommonStateOnlyWhereEverythingAllowsIt)
{
    const auto survives = [](DxgiFormat format) {
        return GetSurfaceFormatCaps(DxgiFormatToSurfaceFormat(format)).Has(SurfaceFormatCap::CompressionSurvivesCommon);
    };
    DxgiFormat kept = DxgiFormat::UNKNOWN, resolved = DxgiFormat::UNKNOWN;
    // Searches for one format of each sort, so the test names none and does not depend on which
    // ones the capability table holds. The last match of each sort is the one used.
    for (uint32_t code = 1; code < 200; ++code) {
        const auto format = static_cast<DxgiFormat>(code);
        (survives(format) ? kept : resolved) = format;
    }
    // If either search came up empty, the cases below would be run with UNKNOWN and prove nothing.
    ASSERT_NE(kept, DxgiFormat::UNKNOWN);
    ASSERT_NE(resolved, DxgiFormat::UNKNOWN);

    // Four conditions must hold together for the data to stay compressed. The first row has them
    // all and expects no operation; each later row drops a single one and expects a full resolve.
    struct Case {
        bool adapterAllows;
        bool keepCompressed;
        bool embedded;
        DxgiFormat format;
        std::vector<std::string> operations;
    };
    const std::vector<std::string> full{"resolve 0 full"};
    for (const Case& test : std::initializer_list<Case>{
             {true, true, true, kept, {}},
             {false, true, true, kept, full},
             {true, false, true, kept, full},
             {true, true, false, kept, full},
             {true, true, true, resolved, full},
         }) {
        SCOPED_TRACE(testing::Message() << test.adapterAllows << test.keepCompressed << test.embedded
                                        << static_cast<uint32_t>(test.format));
        // The adapter flag belongs to the record the queue is built from, so every case needs a
        // queue and a buffer of its own, and nothing has to be restored.
        const TestQueue t(sim::DefaultAdapterRecord().Set(AdapterFlag::CompressionSurvivesCommon, test.adapterAllows));
        const sim::Resource buffer = sim::Buffer(t.device, 256);
        Resource& resource = ObjectOf(buffer.Get());
        resource.auxFlags = AuxFlag::CompressedColor;
        // Must follow the assignment above, which replaces the whole set of flags and would wipe
        // this one out.
        resource.auxFlags.Set(AuxFlag::Embedded, test.embedded);
        resource.keepCompressed = test.keepCompressed;
        resource.format = test.format;
        EXPECT_EQ(OperationsFor(t, {.type = BarrierType::Transition,
                                    .hasHandle = true,
                                    .resource = &resource,
                                    .before = State::PixelShaderResource,
                                    .after = State::Common}),
                  test.operations);
    }
}

// The transition asks for a full resolve on the newer interface, in line with the table of changes
// of use above, and for nothing on C0014. Only the interface differs between the two rounds, so
// the version alone decides the result.
TEST(CompressedColorBarrier, UnorderedAccessNeedsNoWholeResolveOnTheInterfaceThatKnowsNoBetter)
{
    for (const InterfaceVersion version : {Interface::C0014, Interface::C0050Build92}) {
        SCOPED_TRACE(testing::Message() << std::hex << InterfaceOf(version));
        const TestQueue t(version);
        const sim::Resource buffer = sim::Buffer(t.device, 256);
        Resource& resource = ObjectOf(buffer.Get());
        resource.auxFlags = AuxFlag::CompressedColor;
        EXPECT_EQ(OperationsFor(t, {.type = BarrierType::Transition,
                                    .hasHandle = true,
                                    .resource = &resource,
                                    .before = State::CopySource,
                                    .after = State::UnorderedAccess}),
                  version == Interface::C0014 ? std::vector<std::string>{}
                                              : std::vector<std::string>{"resolve 0 full"});
    }
}

} // namespace
} // namespace NUVRA
