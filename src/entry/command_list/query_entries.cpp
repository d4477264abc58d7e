#include "commands/command_list.h"
#include "commands/queries.h"
#include "commands/query_heap.h"
#include "entry/ddi_tables.h"
#include "resources/gpu_reach.h"

namespace NUVRA::DdiCommandList {
namespace {

// Every slot and result that a query call names lies within its heap and its buffer before anything is recorded.

void BeginQuery(CommandList& list, QueryHeapHandle heap, QueryType type, uint32_t index)
{
    NUVRA::BeginQuery(list, ObjectOf(heap), type, index);
}

// The performance tool counts the ends and resolves of queries among its own operations on the list.

void EndQuery(CommandList& list, QueryHeapHandle heap, QueryType type, uint32_t index)
{
    const QueryHeap& queries = ObjectOf(heap);
    RequireQueries(queries, type, index, 1);
    ++list.tool.operations;
    NUVRA::EndQuery(list, queries, type, index);
}

void ResolveQueryData(CommandList& list, QueryHeapHandle heap, QueryType type, uint32_t start, uint32_t count,
                      ResourceHandle destination, uint64_t destinationOffset)
{
    const QueryHeap& queries = ObjectOf(heap);
    const Resource& buffer = ObjectOf(destination);
    RequireBufferRange(buffer, destinationOffset, ResolvedBytes(queries, type, start, count));
    ++list.tool.operations;
    NUVRA::ResolveQueryData(list, queries, type, start, count, buffer.GpuAddress() + destinationOffset);
}

/// Only an instrumented list keeps its markers.
void SetMarker(CommandList& list, uint64_t marker)
{
    ++list.counters.markers;
    if (list.IsInstrumented()) {
        list.SetPipelineMode(PipelineMode::Graphics);
        if (list.markerRecorder) {
            list.markerRecorder->WriteMarker(marker);
        }
    }
}

} // namespace

TableRows QueryEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::BeginQuery, BeginQuery>(),
        Entry<ListSlot::EndQuery, EndQuery>(),
        Entry<ListSlot::ResolveQueryData, ResolveQueryData>(),
        Entry<ListSlot::SetMarker, SetMarker>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
