/*
 * Turns the calls of a measuring tool into records that WriteToolCommands puts into a command
 * list. The functions in Body check their arguments, settle the pipeline, fill a record and write
 * it; some only change the tool state of the list, which later queries read. The Record functions
 * serve bundles instead: they keep the Body function with a copy of its data among the bundle's
 * calls.
 */
#include "entry/pmx_entries.h"

#include "base/bytes.h"
#include "commands/command_list.h"
#include "commands/pmx_tool_commands.h"
#include "diagnostics/pmx_query_heap.h"
#include "entry/device.h"

namespace NUVRA::DdiCommandListPMX::Body {
namespace {

constexpr uint32_t QueryOperation = 20000;
constexpr uint32_t CopyOperation = 20002;
constexpr uint32_t OverrideOperation = 40002;
constexpr uint32_t AddressMarker = 50000;
constexpr uint32_t FieldMarker = 50001;

PmxInterface& ToolOf(CommandList& list)
{
    return list.Services().device.Pmx();
}

// Refuses with E_ACCESSDENIED while the tool interface is not active. Queries, heap copies and
// markers pass through here; PMXOverride takes ToolOf instead.
PmxInterface& Armed(CommandList& list)
{
    PmxInterface& pmx = ToolOf(list);
    Require(pmx.active != 0, E_ACCESSDENIED);
    return pmx;
}

PmxCommandRecord RecordFor(const PmxInterface& pmx, uint32_t operation)
{
    // The braces initialize the whole record, so an operation that puts no payload, as in
    // PMXOverride, carries no stray bytes.
    PmxCommandRecord record{};
    record.deviceToolValue = pmx.deviceToolValue;
    record.operation = operation;
    return record;
}

template <class Payload>
void Put(PmxCommandRecord& record, const Payload& payload)
{
    // A payload that outgrows the record fails the build instead of writing past its end.
    static_assert(sizeof payload <= sizeof record.payload);
    Store(record.payload, payload);
}

/// Puts the list on the pipeline that its work takes, and names its engine.
PmxEngine OwnPipeline(CommandList& list)
{
    // The mode is set before the caller writes its record, so that the commands land on the
    // pipeline of the engine returned.
    if (list.pipelineChoice) {
        list.SetPipelineMode(PipelineMode::Gpgpu);
        return PmxEngine::Gpgpu;
    }
    list.SetPipelineMode(PipelineMode::Graphics);
    return PmxEngine::Graphics;
}

// Shared by begin and end, which differ only in the flag of the payload. Everything is checked
// before the list changes, and the index has to be below the entry count: a heap of 8 entries
// takes 0 to 7.
void Query(CommandList& list, PmxQueryHeapHandle handle, const PmxIssueData* data, bool begin)
{
    const PmxQueryHeap& heap = ObjectOf(handle);
    PmxInterface& pmx = Armed(list);
    const PmxIssueData& issue = Required(data);
    Require(issue.index < heap.EntryCount());
    ++list.tool.operations;

    // A query stays on the GPGPU pipeline when the list is there already.
    const PmxEngine engine =
        !list.pipelineChoice && list.Mode() == PipelineMode::Gpgpu ? PmxEngine::Gpgpu : OwnPipeline(list);
    PmxCommandRecord record = RecordFor(pmx, QueryOperation);
    std::ranges::copy(heap.ToolBufferValues(), record.bufferValues);
    // The marker value is the one that the last marker of kind 0 left on the list, so a marker has
    // to come before the queries that are to carry it.
    Put(record, PmxQueryPayload{.heapToolHandle = heap.toolHandle,
                                .index = issue.index,
                                .markerValue = list.tool.markerValue,
                                .begin = uint8_t{begin}});
    WriteToolCommands(pmx, list, engine, record);
}

} // namespace

void PMXBeginQuery(CommandList& list, PmxQueryHeapHandle heap, const PmxIssueData* data)
{
    Query(list, heap, data, true);
}

void PMXEndQuery(CommandList& list, PmxQueryHeapHandle heap, const PmxIssueData* data)
{
    Query(list, heap, data, false);
}

void PMXQueryHeapCopy(CommandList& list, const PmxCopyData* data)
{
    const PmxCopyData& copy = Required(data);
    const PmxQueryHeap& source = ObjectOf(copy.source);
    const PmxQueryHeap& destination = ObjectOf(copy.destination);
    PmxInterface& pmx = Armed(list);
    ++list.tool.operations;

    // Unlike a query, a copy does not stay on the GPGPU pipeline just because the list is there;
    // without a pipeline choice it goes back to graphics.
    const PmxEngine engine = OwnPipeline(list);
    PmxCommandRecord record = RecordFor(pmx, CopyOperation);
    PmxCopyPayload payload{.sourceToolHandle = source.toolHandle, .destinationToolHandle = destination.toolHandle};
    std::ranges::copy(source.ToolBufferValues(), payload.sourceBufferValues);
    std::ranges::copy(destination.ToolBufferValues(), payload.destinationBufferValues);
    std::ranges::copy(copy.values, payload.values);
    Put(record, payload);
    WriteToolCommands(pmx, list, engine, record);
}

void PMXSetMarker(CommandList& list, const PmxMarkerData* data)
{
    PmxInterface& pmx = Armed(list);
    const PmxMarkerData& marker = Required(data);
    ++list.tool.operations;
    // The first four bytes tell how to read the rest. Kind 0 is a value that is only kept for
    // later queries and writes no commands, kind 1 is an address marker and kind 2 a field marker.
    const auto kind = Load<uint32_t>(marker.bytes);
    Require(kind <= 2);
    if (kind == 0) {
        list.tool.markerValue = Load<PmxValueMarker>(marker.bytes).value;
        return;
    }
    const auto fields = Load<PmxFieldMarker>(marker.bytes);
    // The default engine involves no switch of mode. Kind 1 switches only on a list with a
    // pipeline choice, kind 2 only when its second field asks for the compute engine.
    PmxEngine engine = PmxEngine::Graphics;
    PmxCommandRecord record = RecordFor(pmx, kind == 1 ? AddressMarker : FieldMarker);
    if (kind == 1) {
        if (list.pipelineChoice) {
            engine = OwnPipeline(list);
        }
        Put(record, PmxAddressMarkerPayload::Of(fields));
    } else {
        if (fields.fields[1] == PmxFieldMarker::ComputeEngine) {
            list.SetPipelineMode(PipelineMode::Gpgpu);
            engine = PmxEngine::Gpgpu;
        }
        Put(record, PmxFieldMarkerPayload::Of(fields));
    }
    WriteToolCommands(pmx, list, engine, record);
}

// Kind 0 only counts the operation, 31 writes a record without a payload, and 32 keeps a value on
// the list without writing commands. Other kinds are refused.
void PMXOverride(CommandList& list, const PmxOverrideData* data)
{
    const PmxOverrideData& override = Required(data);
    ++list.tool.operations;
    constexpr uint32_t None = 0;
    constexpr uint32_t Commands = 31;
    constexpr uint32_t Value = 32;
    Require(override.kind == None || override.kind == Commands || override.kind == Value);
    if (override.kind == Commands) {
        PmxInterface& pmx = ToolOf(list);
        PmxCommandRecord record = RecordFor(pmx, OverrideOperation);
        WriteToolCommands(pmx, list, PmxEngine::Graphics, record);
    } else if (override.kind == Value) {
        list.tool.overrideValue = override.value;
    }
}

} // namespace NUVRA::DdiCommandListPMX::Body

namespace NUVRA::DdiCommandListPMX {
namespace {

/// Keeps a call of `entry` on a bundle, with `data` copied.
template <class Function, class Data, class... Leading>
void Record(CommandListHandle handle, Function* entry, const Data* data, Leading... leading) noexcept
{
    // A list that is not a bundle is left alone, as is a handle without an object.
    CommandList* const list = ObjectOrNull(handle);
    if (!list || !list->IsBundle()) {
        return;
    }
    // The callers are noexcept, so an exception that got past this point would end the process. A
    // failed append drops the call instead.
    try {
        // The data is copied because the call runs later, when the caller's structure may be gone.
        // The leading arguments go before it, matching the parameter order of the Body functions.
        list->bundleCalls.Append(entry, leading..., OwnedCopy<Data>(data, 1));
    } catch (...) {
        // A recorder has nobody to tell.
    }
}

} // namespace

void RecordPMXBeginQuery(CommandListHandle list, PmxQueryHeapHandle heap, const PmxIssueData* data) noexcept
{
    // The heap is passed last because it fills the parameter pack, yet Record puts it back in
    // front of the data.
    Record(list, PMXBeginQuery, data, heap);
}

void RecordPMXEndQuery(CommandListHandle list, PmxQueryHeapHandle heap, const PmxIssueData* data) noexcept
{
    Record(list, PMXEndQuery, data, heap);
}

void RecordPMXQueryHeapCopy(CommandListHandle list, const PmxCopyData* data) noexcept
{
    Record(list, PMXQueryHeapCopy, data);
}

void RecordPMXSetMarker(CommandListHandle list, const PmxMarkerData* data) noexcept
{
    Record(list, PMXSetMarker, data);
}

void RecordPMXOverride(CommandListHandle list, const PmxOverrideData* data) noexcept
{
    Record(list, PMXOverride, data);
}

} // namespace NUVRA::DdiCommandListPMX
