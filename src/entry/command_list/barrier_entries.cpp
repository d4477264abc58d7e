/*
 * Turns both versions of the resource-barrier call into one `BarrierBatch` run, with the barrier
 * form and record type fixed for each table slot at compile time.
 */
#include "blit/resource_operations.h"
#include "commands/resource_barrier.h"
#include "entry/ddi_tables.h"

namespace NUVRA::DdiCommandList {
namespace {

template <BarrierForm Form, class Record>
void ResourceBarrier(CommandList& list, uint32_t count, const Record* records)
{
    // A null array is accepted only with a count of 0, and such an empty call still raises the
    // counter.
    Require(records != nullptr || count == 0);
    ++list.counters.barrierCalls;
    BarrierBatch(list, Form, BlitResourceOperations).ApplyAll(records, count);
}

} // namespace

TableRows BarrierEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::ResourceBarrier, ResourceBarrier<BarrierForm::Older, BarrierRecord>>(),
        Entry<ListSlot::ResourceBarrierV2, ResourceBarrier<BarrierForm::Later, BarrierRecordV2>>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
