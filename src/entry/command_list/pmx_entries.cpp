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

PmxInterface& Armed(CommandList& list)
{
    PmxInterface& pmx = ToolOf(list);
    Require(pmx.active != 0, E_ACCESSDENIED);
    return pmx;
}

PmxCommandRecord RecordFor(const PmxInterface& pmx, uint32_t operation)
{
    PmxCommandRecord record{};
    record.deviceToolValue = pmx.deviceToolValue;
    record.operation = operation;
    return record;
}

template <class T>
void Put(PmxCommandRecord& record, size_t recordOffset, T value)
{
    Store(record.payload + (recordOffset - offsetof(PmxCommandRecord, payload)), value);
}

void PutBuffer(PmxCommandRecord& record, size_t recordOffset, const PmxQueryHeap& heap)
{
    Put(record, recordOffset, heap.Buffer().heapOffset);
    Put(record, recordOffset + 8, reinterpret_cast<uint64_t>(heap.Buffer().cpuAddress));
}

uint32_t MarkerField(const PmxMarkerData& marker, size_t offset)
{
    return Load<uint32_t>(marker.bytes + offset);
}

/// Puts the list on the pipeline that its work takes, and names its engine.
PmxEngine OwnPipeline(CommandList& list)
{
    if (list.pipelineChoice) {
        list.SetPipelineMode(PipelineMode::Gpgpu);
        return PmxEngine::Gpgpu;
    }
    list.SetPipelineMode(PipelineMode::Graphics);
    return PmxEngine::Graphics;
}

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
    record.bufferValues[0] = heap.Buffer().heapOffset;
    record.bufferValues[1] = reinterpret_cast<uint64_t>(heap.Buffer().cpuAddress);
    Put(record, 56, heap.toolHandle);
    Put(record, 72, issue.index);
    Put(record, 80, list.tool.markerValue);
    Put(record, 104, uint8_t{begin});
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

    const PmxEngine engine = OwnPipeline(list);
    PmxCommandRecord record = RecordFor(pmx, CopyOperation);
    Put(record, 56, source.toolHandle);
    Put(record, 64, destination.toolHandle);
    PutBuffer(record, 72, source);
    PutBuffer(record, 96, destination);
    for (size_t i = 0; i < 3; ++i) {
        Put(record, 120 + 4 * i, copy.values[i]);
    }
    WriteToolCommands(pmx, list, engine, record);
}

void PMXSetMarker(CommandList& list, const PmxMarkerData* data)
{
    PmxInterface& pmx = Armed(list);
    const PmxMarkerData& marker = Required(data);
    ++list.tool.operations;
    const uint32_t kind = MarkerField(marker, 0);
    Require(kind <= 2);
    if (kind == 0) {
        list.tool.markerValue = Load<uint64_t>(marker.bytes + 8);
        return;
    }
    PmxEngine engine = PmxEngine::Graphics;
    PmxCommandRecord record = RecordFor(pmx, kind == 1 ? AddressMarker : FieldMarker);
    if (kind == 1) {
        if (list.pipelineChoice) {
            engine = OwnPipeline(list);
        }
        Put(record, 56, MarkerField(marker, 8) & ~0x7Fu);
    } else {
        constexpr uint32_t ComputeMarker = 4;
        if (MarkerField(marker, 12) == ComputeMarker) {
            list.SetPipelineMode(PipelineMode::Gpgpu);
            engine = PmxEngine::Gpgpu;
        }
        for (size_t i = 0; i < 5; ++i) {
            Put(record, 56 + i, static_cast<uint8_t>(MarkerField(marker, 8 + 4 * i)));
        }
        Put(record, 64, MarkerField(marker, 28) >> 7);
    }
    WriteToolCommands(pmx, list, engine, record);
}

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
    CommandList* const list = ObjectOrNull(handle);
    if (!list || !list->IsBundle()) {
        return;
    }
    try {
        list->bundleCalls.Append(entry, leading..., OwnedCopy<Data>(data, 1));
    } catch (...) {
        // A recorder has nobody to tell.
    }
}

} // namespace

void RecordPMXBeginQuery(CommandListHandle list, PmxQueryHeapHandle heap, const PmxIssueData* data) noexcept
{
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
