/*
 * Records queries into the slots of a query heap and resolves them into a buffer. A begin and an
 * end each take a snapshot in their own half of the slot, and a resolve later writes the
 * difference, or for binary occlusion whether the two differ; a timestamp has a single value,
 * which is copied. The table of query kinds gives both sides the same layout, so the offsets used
 * for recording and resolving must change together. Each entry point checks type, heap and range
 * before it writes a command.
 */
#include "commands/queries.h"

#include "base/align.h"
#include "base/exception.h"
#include "commands/command_list.h"
#include "commands/query_heap.h"
#include "commands/query_resolve_kernels.h"
#include "commands/register_store.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "resources/resource.h"

#include <array>
#include <span>

namespace NUVRA {
namespace {

using enum Register;

/// Longer ranges of occlusion and timestamp queries are resolved by a kernel.
constexpr uint32_t KernelResolveThreshold = 20;

constexpr Flags<Sync> CountPixels = Sync::StallDepth;
// Used before slots are read that post-sync operations fill, so that those writes have landed.
constexpr Flags<Sync> WaitForPostSyncs = Sync::FlushPipelineSyncs | Sync::Stall;

/// The statistics in the order of the runtime's result record. The three further fields of the second form have no
/// counter, and store register 0.
constexpr std::array<Register, 14> StatisticsCounters{
    InputVertices,      InputPrimitives,   VertexInvocations, GeometryInvocations, GeometryPrimitives,
    ClipperInvocations, ClipperPrimitives, PixelInvocations,  HullInvocations,     DomainInvocations,
    ComputeInvocations, Register::None,    Register::None,    Register::None,
};
// The place of PixelInvocations in StatisticsCounters; the two must move together.
constexpr uint32_t PixelInvocationsField = 7;

// The two occlusion families record the same snapshots and differ only when they are resolved.
enum class Family { None, Occlusion, BinaryOcclusion, Timestamp, Statistics, StreamOutput };

/// How one type of query lays out its slots and its results.
struct QueryKind {
    Family family = Family::None;
    uint32_t slotSize = 0;
    uint32_t half = 0; ///< Where the end snapshot lies in the slot.
    // The 64-bit values in one snapshot that reach the result; the second pixel-shader counter
    // isn't among them.
    uint32_t counters = 0;
    // The bytes that one query's result takes in the destination buffer.
    uint32_t resultStride = 0;
    /// The heap whose slots are laid out so; a timestamp fits that of the copy queue as well.
    QueryHeapType heap{};
};

constexpr QueryKind Statistics(uint32_t counters, QueryHeapType heap)
{
    // With 11 counters, a half is 8 * 11 + 8 = 96 bytes, the slot 192 and the result 88. With 14
    // they are 120, 240 and 112.
    const uint32_t half = 8 * counters + 8; // the counters, then the second pixel-shader counter
    return {Family::Statistics, 2 * half, half, counters, 8 * counters, heap};
}

// Each 16-byte half holds the primitives written and then the storage needed, and the result has
// the same two values.
constexpr QueryKind StreamOutputKind{Family::StreamOutput, 32, 16, 2, 16, QueryHeapType::StreamOutputStatistics};

/// By query type; type 9 has none.
constexpr std::array<QueryKind, 11> QueryKinds{{
    {Family::Occlusion, 16, 8, 1, 8, QueryHeapType::Occlusion},
    {Family::BinaryOcclusion, 16, 8, 1, 8, QueryHeapType::Occlusion},
    {Family::Timestamp, 8, 0, 1, 8, QueryHeapType::Timestamp},
    Statistics(11, QueryHeapType::PipelineStatistics),
    StreamOutputKind,
    StreamOutputKind,
    StreamOutputKind,
    StreamOutputKind,
    {.family = Family::None, .heap = QueryHeapType::VideoDecodeStatistics},
    {},
    Statistics(14, QueryHeapType::PipelineStatistics1),
}};

/// Fails with E_INVALIDARG unless `count` queries of the type from `first` on have their slots in the heap: a type
/// with slots of another size would write past them, and a query past the heap's count into whatever follows it.
const QueryKind& KindWithin(const QueryHeap& heap, QueryType type, uint64_t first, uint64_t count)
{
    // The index is checked before the table is read. Type 8 passes with the family None, so
    // recording or resolving it writes no commands.
    const auto index = static_cast<uint32_t>(type);
    Require(index < QueryKinds.size() && index != 9);
    const QueryKind& kind = QueryKinds[index];
    // The copy queue's timestamp heap is accepted too, but for timestamps only.
    const bool copyTimestamp = kind.family == Family::Timestamp && heap.Type() == QueryHeapType::CopyQueueTimestamp;
    Require((heap.Type() == kind.heap || copyTimestamp) && RangeWithin(first, count, heap.Count()));
    return kind;
}

uint32_t StreamOf(QueryType type)
{
    // Valid only for the stream output types, which follow one another: the first gives stream 0,
    // the next stream 1. A lower type would wrap around.
    return static_cast<uint32_t>(type) - static_cast<uint32_t>(QueryType::StreamOutputStatistics0);
}

uint64_t SlotOf(const QueryHeap& heap, const QueryKind& kind, uint32_t index)
{
    // Widened before the multiplication, so a large index can't overflow 32 bits. Slot 3 of an
    // 11-counter statistics heap lies 3 * 192 = 576 bytes in.
    return heap.GpuAddress() + uint64_t{kind.slotSize} * index;
}

void StoreCounter(CommandStream& stream, Register counter, uint64_t address)
{
    // A 64-bit counter is stored as two dwords, the low half at the address and the high half 4
    // bytes on.
    stream.Emit(RegisterToMemoryCommand(counter, address), RegisterToMemoryCommand(HighHalf(counter), address + 4));
}

// Stores the counters of one snapshot at `address`, which is already the begin or the end half of
// the slot. Stream output reads the two counters of its own stream and leaves early; statistics
// follow the table and add the second pixel-shader counter.
void WriteSnapshot(CommandList& list, QueryType type, const QueryKind& kind, uint64_t address)
{
    CommandStream& stream = list.CurrentStream();
    stream.Emit(PipelineSyncCommand(Sync::FlushWriteCaches));
    if (kind.family == Family::StreamOutput) {
        StoreCounter(stream, StreamOutputPrimitivesWritten(StreamOf(type)), address);
        StoreCounter(stream, StreamOutputStorageNeeded(StreamOf(type)), address + 8);
        return;
    }
    for (uint32_t k = 0; k < kind.counters; ++k) {
        StoreCounter(stream, StatisticsCounters[k], address + uint64_t{8} * k);
    }
    const AdapterRecord& record = list.Services().adapter.record;
    // The second pixel-shader counter goes right behind the others: at byte 88 of a 96-byte half
    // with 11 counters. ResolveDifferences looks for it there.
    const uint64_t alternate = address + uint64_t{8} * kind.counters;
    EmitRegisterStore(stream, record, AlternatePixelInvocations, alternate);
    EmitRegisterStore(stream, record, HighHalf(AlternatePixelInvocations), alternate + sizeof(uint32_t));
}

void RecordQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index, bool end)
{
    const QueryKind& kind = KindWithin(heap, type, index, 1);
    // The begin snapshot lies at the start of the slot, the end snapshot `half` bytes on. For a
    // timestamp `half` is 0, so its one value fills the slot.
    const uint64_t slot = SlotOf(heap, kind, index) + (end ? kind.half : 0);
    switch (kind.family) {
    case Family::None: return;
    case Family::Occlusion:
    case Family::BinaryOcclusion:
        // The pixel count is written by the sync itself, as a post-sync operation, and not by a
        // register store.
        list.CurrentStream().Emit(PipelineSyncCommand(CountPixels, PostSync::WritePixelCount, slot));
        return;
    case Family::Timestamp: {
        // A timestamp is taken at the end only, so a begin is refused.
        Require(end);
        const bool stall = list.Services().adapter.record.Has(AdapterFlag::TimestampNeedsStall);
        list.CurrentStream().Emit(
            PipelineSyncCommand(stall ? Flags<Sync>(Sync::Stall) : Flags<Sync>(), PostSync::WriteTimestamp, slot));
        return;
    }
    // Statistics and stream output both take their snapshot from registers.
    default: return WriteSnapshot(list, type, kind, slot);
    }
}

/// `out` = `end` - `begin`, in 64 bits.
void WriteDifference(CommandStream& stream, uint64_t begin, uint64_t end, uint64_t out)
{
    // The begin value goes into General0 and the end value into General1, and the difference comes
    // out in General2. All three registers are overwritten, so a caller can't keep a value in
    // them.
    stream.Emit(MemoryToRegisterCommand(General0, begin), MemoryToRegisterCommand(HighHalf(General0), begin + 4),
                MemoryToRegisterCommand(General1, end), MemoryToRegisterCommand(HighHalf(General1), end + 4),
                RegisterMathCommand(MathOperation::Subtract), RegisterToMemoryCommand(General2, out),
                RegisterToMemoryCommand(HighHalf(General2), out + 4));
}

/// `out` = 1 when the two values differ, else 0, as a 64-bit value.
void WriteNotEqual(CommandStream& stream, uint64_t begin, uint64_t end, uint64_t out)
{
    // The predicate result is one dword, so the upper half of the output is cleared separately.
    // PredicateResult is overwritten, and a caller that needs it must save it first.
    stream.Emit(MemoryToRegisterCommand(PredicateSource0, end),
                MemoryToRegisterCommand(HighHalf(PredicateSource0), end + 4),
                MemoryToRegisterCommand(PredicateSource1, begin),
                MemoryToRegisterCommand(HighHalf(PredicateSource1), begin + 4),
                PredicateCompareCommand(PredicateTest::NotEqual), MemoryWriteImmCommand(out + 4, 0),
                RegisterToMemoryCommand(PredicateResult, out));
}

void ResolveWithKernel(CommandList& list, QueryResolveKernels::Kind kernel, uint64_t source, uint64_t destination,
                       uint32_t count)
{
    // The kernel reads the slots from memory, so the post-sync writes of the queries must have
    // landed before it is dispatched.
    list.CurrentStream().Emit(PipelineSyncCommand(WaitForPostSyncs));
    list.Services().queryResolve.Dispatch(list, kernel, source, destination, count);
}

// Resolves statistics and stream output queries, one subtraction per counter. Slots and results
// advance by their own strides, since a slot holds two snapshots and a result only one set of
// values.
void ResolveDifferences(CommandList& list, const QueryKind& kind, uint64_t first, uint32_t count, uint64_t out)
{
    CommandStream& stream = list.CurrentStream();
    // The snapshots must be in memory before the commands below load them.
    stream.Emit(PipelineSyncCommand(Sync::FlushWriteCaches));
    for (uint32_t j = 0; j < count; ++j) {
        const uint64_t slot = first + uint64_t{kind.slotSize} * j;
        const uint64_t result = out + uint64_t{kind.resultStride} * j;
        for (uint32_t k = 0; k < kind.counters; ++k) {
            // A pipeline that counts its pixel shader's invocations in the second counter has them there.
            const bool alternate =
                kind.family == Family::Statistics && k == PixelInvocationsField && list.pixelInvocationQueryFlag;
            // With 11 counters, field 7 normally lies at byte 56 of each half. In the alternate
            // case it is read at 88, so the begin value comes from byte 88 of the slot and the end
            // value from 96 + 88 = 184. The result still goes to byte 56, where the runtime's
            // record has the field.
            const uint64_t at = alternate ? uint64_t{8} * kind.counters : uint64_t{8} * k;
            WriteDifference(stream, slot + at, slot + kind.half + at, result + uint64_t{8} * k);
        }
    }
}

} // namespace

void BeginQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index)
{
    RecordQuery(list, heap, type, index, false);
}

void EndQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index)
{
    RecordQuery(list, heap, type, index, true);
}

void ResolveQueryData(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count,
                      const Resource& buffer, uint64_t offset)
{
    // Checks the slots first, so the addresses computed below stay within the heap.
    const QueryKind& kind = KindWithin(heap, type, start, count);
    // The whole result range must fit the buffer: three results of 112 bytes at offset 16 need a
    // width of at least 352. The product is taken in 64 bits, so a large count can't wrap around
    // and pass.
    Require(buffer.IsBuffer() && RangeWithin(offset, uint64_t{count} * kind.resultStride, buffer.width));
    const uint64_t destination = buffer.GpuAddress() + offset;
    const uint64_t first = SlotOf(heap, kind, start);
    CommandStream& stream = list.CurrentStream();
    switch (kind.family) {
    case Family::None: return;
    case Family::Occlusion:
        // From 20 queries on a kernel does the work; 19 are still resolved by commands in the
        // stream, whose number grows with the count.
        if (count >= KernelResolveThreshold) {
            return ResolveWithKernel(list, QueryResolveKernels::Occlusion, first, destination, count);
        }
        stream.Emit(PipelineSyncCommand(WaitForPostSyncs));
        for (uint32_t j = 0; j < count; ++j) {
            // A slot is 16 bytes, with begin at 0 and end at 8, and a result is 8. These numbers
            // repeat the occlusion row of the table and must change with it.
            WriteDifference(stream, first + uint64_t{16} * j, first + uint64_t{16} * j + 8,
                            destination + uint64_t{8} * j);
        }
        return;
    case Family::BinaryOcclusion:
        stream.Emit(PipelineSyncCommand(Sync::FlushWriteCaches));
        for (uint32_t j = 0; j < count; ++j) {
            // The comparison goes through the predicate, which the list may be using.
            stream.Emit(RegisterToRegisterCommand(PredicateResult, General3));
            WriteNotEqual(stream, first + uint64_t{16} * j, first + uint64_t{16} * j + 8,
                          destination + uint64_t{8} * j);
            // Puts the list's predicate back after each query, so predicated work after the
            // resolve still obeys it. General3 can hold it because WriteNotEqual touches no
            // general register.
            stream.Emit(RegisterToRegisterCommand(General3, PredicateResult));
        }
        return;
    case Family::Timestamp:
        if (count >= KernelResolveThreshold) {
            return ResolveWithKernel(list, QueryResolveKernels::Timestamps, first, destination, count);
        }
        // The timestamps come from post-sync writes, so they must have landed before the copies
        // read them.
        stream.Emit(PipelineSyncCommand(WaitForPostSyncs));
        for (uint32_t j = 0; j < count; ++j) {
            // A timestamp has no second snapshot to subtract, so its 8 bytes are copied as they
            // are, one dword at a time.
            stream.Emit(MemoryCopyCommand(destination + uint64_t{8} * j, first + uint64_t{8} * j),
                        MemoryCopyCommand(destination + uint64_t{8} * j + 4, first + uint64_t{8} * j + 4));
        }
        return;
    default: return ResolveDifferences(list, kind, first, count, destination);
    }
}

} // namespace NUVRA
