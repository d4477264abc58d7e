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

/// The lists of one call that have work, linked to run as one.
struct Chain {
    /// Null when no list has work.
    const CommandList* head = nullptr;
    /// Of the chain as linked by this call; a later call of the head alone has none of the others' work.
    bool metaCommandWork = false;
};

Chain LinkCommandLists(std::span<const CommandListHandle> lists)
{
    Chain chain;
    ClosingSlot previous;
    for (const CommandListHandle handle : lists) {
        const CommandList& list = ObjectOf(handle);
        const SectionChain& sections = list.streams.ExecutionOrder();
        if (sections.Empty()) {
            continue;
        }
        if (chain.head) {
            previous.JumpTo(sections.First().StartAddress());
        } else {
            chain.head = &list;
        }
        chain.metaCommandWork |= list.metaCommandRecorded;
        previous = sections.LastSlot();
    }
    if (previous) {
        // The slot may still hold the jump of an earlier call.
        previous.EndBatch();
    }
    return chain;
}

} // namespace

void CommandQueue::ExecuteCommandLists(std::span<const CommandListHandle> lists)
{
    const uint64_t requiredPagingValue = RequiredPagingValue(lists);
    RequireDistinct(lists);
    GatherListMarkers(lists);
    const Chain chain = LinkCommandLists(lists);
    ReportToToolHooks(lists);

    for (const CommandListHandle handle : lists) {
        const CommandList& list = ObjectOf(handle);
        Require(!list.IsBundle());
        if (&list == chain.head) {
            SubmitCommandList(list, requiredPagingValue, chain.metaCommandWork);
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

void CommandQueue::SubmitCommandList(const CommandList& list, uint64_t requiredPagingValue, bool metaCommandWork)
{
    const PagingQueue& paging = services_.memory.Paging();
    if (paging.CompletedValue() < requiredPagingValue) {
        context_->WaitFromGpu(paging.Fence(), requiredPagingValue);
    }

    SubmissionRecord record;
    if (metaCommandWork) {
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
