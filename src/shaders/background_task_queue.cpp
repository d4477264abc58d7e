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

void BackgroundTaskQueue::SetMode(uint32_t mode)
{
    const std::lock_guard lock(mutex_);
    mode_ = mode;
}

bool BackgroundTaskQueue::Accepts() const
{
    const std::lock_guard lock(mutex_);
    return !Refuses(mode_);
}

bool BackgroundTaskQueue::Push(BackgroundTask item, BackgroundPriority priority)
{
    auto& queue = queues_[static_cast<size_t>(priority)];
    uint64_t sequence = 0;
    {
        const std::lock_guard lock(mutex_);
        if (Refuses(mode_)) {
            return false;
        }
        sequence = ++lastSequence_;
        queue.emplace_back(sequence, std::move(item));
    }
    if (callbacks_.Core<CoreLayer::pfnQueueBackgroundWorkCb>(RunOne, CancelOne, this) == S_OK) {
        return true;
    }

    std::optional<BackgroundTask> unasked;
    {
        const std::lock_guard lock(mutex_);
        const auto own = std::ranges::find(queue, sequence, &std::pair<uint64_t, BackgroundTask>::first);
        if (own != queue.end()) {
            queue.erase(own);
            return false;
        }
        // A call for an earlier item took this one, so the runtime will ask for one item fewer than are queued.
        // This one has run, and the newest of the rest, of the least urgent kind, will never be asked for.
        for (auto& rest : queues_) {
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

std::optional<BackgroundTask> BackgroundTaskQueue::TakeOldest()
{
    const std::lock_guard lock(mutex_);
    for (auto& queue : queues_ | std::views::reverse) {
        if (!queue.empty()) {
            BackgroundTask item = std::move(queue.front().second);
            queue.pop_front();
            return item;
        }
    }
    return {};
}

void BackgroundTaskQueue::RunOne(void* queue)
{
    if (const auto item = static_cast<BackgroundTaskQueue*>(queue)->TakeOldest(); item && item->run) {
        item->run();
    }
}

void BackgroundTaskQueue::CancelOne(void* queue)
{
    if (const auto item = static_cast<BackgroundTaskQueue*>(queue)->TakeOldest(); item && item->cancel) {
        item->cancel();
    }
}

} // namespace NUVRA
