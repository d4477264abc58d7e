#include "commands/command_list.h"
#include "commands/command_queue.h"
#include "diagnostics/diagnostic_hooks.h"
#include "platform/handles.h"

#include <algorithm>

namespace NUVRA {
namespace {

/// The extension value that has the kernel driver told about each submission.
constexpr uint32_t MarkSubmissions = 0xFF;

uint64_t RequiredPagingValue(std::span<const CommandListHandle> lists)
{
    uint64_t value = 0;
    for (const CommandListHandle list : lists) {
        value = std::max(value, ObjectOf(list).requiredPagingValue);
    }
    return value;
}

/// Returns the list at the head of the chain; null when none has work.
const CommandList* LinkCommandLists(std::span<const CommandListHandle> lists)
{
    CommandList* first = nullptr;
    ClosingSlot previous;
    for (const CommandListHandle handle : lists) {
        CommandList& list = ObjectOf(handle);
        const SectionChain& sections = list.streams.ExecutionOrder();
        if (sections.Empty()) {
            continue;
        }
        if (first) {
            previous.JumpTo(sections.First().StartAddress());
            first->metaCommandRecorded |= list.metaCommandRecorded;
        } else {
            first = &list;
        }
        previous = sections.LastSlot();
    }
    if (previous) {
        // The slot may still hold the jump of an earlier call.
        previous.EndBatch();
    }
    return first;
}

} // namespace

void CommandQueue::ExecuteCommandLists(std::span<const CommandListHandle> lists)
{
    const uint64_t requiredPagingValue = RequiredPagingValue(lists);
    RequireDistinct(lists);
    GatherListMarkers(lists);
    const CommandList* const first = LinkCommandLists(lists);
    ReportToToolHooks(lists);

    for (const CommandListHandle handle : lists) {
        const CommandList& list = ObjectOf(handle);
        Require(!list.IsBundle());
        if (&list == first) {
            SubmitCommandList(list, requiredPagingValue);
        }
    }
    SignalToolHookFence();
    Diagnostics::OnExecuteCommandLists();
}

// A list has one closing slot, so a chain through it twice would never end.
void CommandQueue::RequireDistinct(std::span<const CommandListHandle> lists)
{
    if (lists.size() > 1) {
        sortedLists_.resize(lists.size());
        std::ranges::transform(lists, sortedLists_.begin(), ObjectOrNull<CommandList>);
        std::ranges::sort(sortedLists_);
        Require(std::ranges::adjacent_find(sortedLists_) == sortedLists_.end());
    }
}

void CommandQueue::SubmitCommandList(const CommandList& list, uint64_t requiredPagingValue)
{
    const PagingQueue& paging = services_.memory.Paging();
    if (paging.CompletedValue() < requiredPagingValue) {
        context_->WaitFromGpu(paging.Fence(), requiredPagingValue);
    }

    SubmissionRecord record;
    if (list.metaCommandRecorded) {
        record.workload = SubmissionRecord::MetaCommandWork;
    }
    record.flags.Set(SubmissionFlag::ExtensionMarked, extensionValue == MarkSubmissions);
    const std::optional<SubmissionMarkers> markers = MarkersOf(list);
    context_->Submit(list.streams.ExecutionOrder().First(), record, markers ? &*markers : nullptr);
}

void CommandQueue::ReportToToolHooks(std::span<const CommandListHandle> lists)
{
    ToolHooks& hooks = services_.adapter.toolHooks;
    if (!hooks.enabled || !hooks.OnExecute) {
        return;
    }
    std::vector<RuntimeCommandListHandle> runtimeLists;
    for (const CommandListHandle list : lists) {
        runtimeLists.push_back(ObjectOf(list).Identity().runtimeHandle);
    }
    hooks.OnExecute(&services_.device, id_, runtimeLists.data(), Low32(lists.size()), id_, hooks.NextFenceValue(id_));
}

void CommandQueue::SignalToolHookFence()
{
    services_.adapter.toolHooks.AdvanceFence(
        id_, [this](KernelHandle fence, uint64_t value) { context_->SignalFromGpu(fence, value); });
}

} // namespace NUVRA
