/*
 * Holds the queue's table entries for submitting command lists, answering a scheduling query and
 * accepting a scheduling notification without acting on it. A submission is checked first, then
 * reported to the tool, then executed. The report carries the handle that SetToolHandle stored on
 * the queue.
 */
#include "commands/command_queue.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"
#include "entry/pmx_entries.h"

#include <algorithm>

namespace NUVRA::DdiCommandQueue {
namespace {

void ExecuteCommandLists(CommandQueue& queue, uint32_t count, const CommandListHandle* lists)
{
    // With a count of zero the list pointer is not looked at, so it may be null.
    if (count != 0) {
        const std::span<const CommandListHandle> submitted(&Required(lists), count);
        // The tool hears only of a call whose lists are all there.
        Require(std::ranges::all_of(submitted, ObjectOrNull<CommandList>));
        queue.Services().device.Pmx().OnExecuteCommandLists(queue.toolHandle);
        queue.ExecuteCommandLists(submitted);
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

namespace NUVRA::DdiCommandQueuePMX::Body {

HRESULT SetToolHandle(CommandQueue& queue, const uint64_t* toolHandle)
{
    // Comes before the pointer check, so without an active tool the stored handle stays as it was.
    Require(queue.Services().device.Pmx().active != 0, E_ACCESSDENIED);
    queue.toolHandle = Required(toolHandle);
    return S_OK;
}

} // namespace NUVRA::DdiCommandQueuePMX::Body
