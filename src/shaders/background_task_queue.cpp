#include "shaders/background_task_queue.h"

#include "platform/runtime_callbacks.h"

#include <algorithm>
#include <ranges>

namespace NUVRA {
namespace {

bool Refuses(uint32_t mode)
{
    return mode == 2 || mode == 3;
}

} // namespace

BackgroundTaskQueue::BackgroundTaskQueue(const RuntimeCallbacks& callbacks)
    : callbacks_(callbacks), backlog_(new Backlog)
{}

BackgroundTaskQueue::~BackgroundTaskQueue()
{
    {
        const std::lock_guard lock(backlog_->mutex);
        for (auto& queue : backlog_->queues) {
            queue.clear();
        }
    }
    backlog_->Release();
}

void BackgroundTaskQueue::SetMode(uint32_t mode)
{
    const std::lock_guard lock(backlog_->mutex);
    backlog_->mode = mode;
}

bool BackgroundTaskQueue::Accepts() const
{
    const std::lock_guard lock(backlog_->mutex);
    return !Refuses(backlog_->mode);
}

bool BackgroundTaskQueue::Push(BackgroundTask item, BackgroundPriority priority)
{
    Backlog& backlog = *backlog_;
    auto& queue = backlog.queues[static_cast<size_t>(priority)];
    uint64_t sequence = 0;
    {
        const std::lock_guard lock(backlog.mutex);
        if (Refuses(backlog.mode)) {
            return false;
        }
        sequence = ++backlog.lastSequence;
        queue.emplace_back(sequence, std::move(item));
    }
    // Held before the runtime is asked, since it may make its call at once on another thread.
    backlog.holds.fetch_add(1, std::memory_order_relaxed);
    if (callbacks_.Core<CoreLayer::pfnQueueBackgroundWorkCb>(RunOne, CancelOne, backlog_) == S_OK) {
        return true;
    }
    // The queue's own hold remains, so this is never the last.
    backlog.Release();

    std::optional<BackgroundTask> unasked;
    {
        const std::lock_guard lock(backlog.mutex);
        const auto own = std::ranges::find(queue, sequence, &std::pair<uint64_t, BackgroundTask>::first);
        if (own != queue.end()) {
            queue.erase(own);
            return false;
        }
        // A call for an earlier item took this one, so the runtime will ask for one item fewer than are queued.
        // This one has run, and the newest of the rest, of the least urgent kind, will never be asked for.
        for (auto& rest : backlog.queues) {
            if (!rest.empty()) {
                unasked = std::move(rest.back().second);
                rest.pop_back();
                break;
            }
        }
    }
    if (unasked && unasked->cancel) {
        unasked->cancel();
    }
    return true;
}

std::optional<BackgroundTask> BackgroundTaskQueue::Backlog::TakeOldest()
{
    const std::lock_guard lock(mutex);
    for (auto& queue : queues | std::views::reverse) {
        if (!queue.empty()) {
            BackgroundTask item = std::move(queue.front().second);
            queue.pop_front();
            return item;
        }
    }
    return {};
}

void BackgroundTaskQueue::Backlog::Release()
{
    if (holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

void BackgroundTaskQueue::RunOne(void* context)
{
    auto& backlog = *static_cast<Backlog*>(context);
    if (const auto item = backlog.TakeOldest(); item && item->run) {
        item->run();
    }
    backlog.Release();
}

void BackgroundTaskQueue::CancelOne(void* context)
{
    auto& backlog = *static_cast<Backlog*>(context);
    if (const auto item = backlog.TakeOldest(); item && item->cancel) {
        item->cancel();
    }
    backlog.Release();
}

} // namespace NUVRA
