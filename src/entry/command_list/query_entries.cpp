#include "commands/command_list.h"
#include "commands/queries.h"
#include "commands/query_heap.h"
#include "entry/ddi_tables.h"
#include "resources/resource.h"

namespace NUVRA::DdiCommandList {
namespace {

template <void (*Record)(CommandList&, const QueryHeap&, QueryType, uint32_t)>
void RecordQuery(CommandList& list, QueryHeapHandle heap, QueryType type, uint32_t index)
{
    Record(list, ObjectOf(heap), type, index);
}

void ResolveQueryData(CommandList& list, QueryHeapHandle heap, QueryType type, uint32_t start, uint32_t count,
                      ResourceHandle destination, uint64_t destinationOffset)
{
    const QueryHeap& queries = ObjectOf(heap);
    NUVRA::ResolveQueryData(list, queries, type, start, count, ObjectOf(destination).GpuAddress() + destinationOffset);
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
        Entry<ListSlot::BeginQuery, RecordQuery<BeginQuery>>(),
        Entry<ListSlot::EndQuery, RecordQuery<EndQuery>>(),
        Entry<ListSlot::ResolveQueryData, ResolveQueryData>(),
        Entry<ListSlot::SetMarker, SetMarker>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
