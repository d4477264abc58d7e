#include "commands/command_queue.h"
#include "entry/ddi_tables.h"

namespace NUVRA::DdiCommandQueue {
namespace {

void ExecuteCommandLists(CommandQueue& queue, uint32_t count, const CommandListHandle* lists)
{
    if (count != 0) {
        queue.ExecuteCommandLists({&Required(lists), count});
    }
}

void QueryScheduling(CommandQueue&, QueueSchedulingInfo* info)
{
    constexpr uint32_t AnyEngine = ~0u;
    Required(info).engineMask = AnyEngine;
}

} // namespace

TableRows SubmissionEntries()
{
    static const TableRow rows[] = {
        Entry<QueueSlot::ExecuteCommandLists, ExecuteCommandLists>(),
        Entry<QueueSlot::QueryScheduling, QueryScheduling>(),
        BareEntry<QueueSlot::NotifyScheduling>([](CommandQueueHandle) {}),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandQueue
