#include "shaders/background_queue.h"

#include "platform/runtime_callbacks.h"

#include <algorithm>

namespace NUVRA {
namespace {

bool Refuses(uint32_t mode)
{
    return mode == 2 || mode == 3;
}

} // namespace

void BackgroundQueue::SetMode(uint32_t mode)
{
    const std::lock_guard lock(mutex_);
    mode_ = mode;
}

bool BackgroundQueue::Accepts() const
{
    const std::lock_guard lock(mutex_);
    return !Refuses(mode_);
}

bool BackgroundQueue::Push(Item item)
{
    uint64_t sequence = 0;
    {
        const std::lock_guard lock(mutex_);
        if (Refuses(mode_)) {
            return false;
        }
        sequence = ++lastSequence_;
        items_.emplace_back(sequence, std::move(item));
    }
    if (callbacks_.Core<CoreLayer::pfnQueueBackgroundWorkCb>(RunOne, CancelOne, this) == S_OK) {
        return true;
    }

    std::optional<Item> unasked;
    {
        const std::lock_guard lock(mutex_);
        const auto own = std::ranges::find(items_, sequence, &std::pair<uint64_t, Item>::first);
        if (own != items_.end()) {
            items_.erase(own);
            return false;
        }
        // A call for an earlier item took this one, so the runtime will ask for one item fewer than are queued.
        // This one has run, and the newest of the rest will never be asked for.
        if (!items_.empty()) {
            unasked = std::move(items_.back().second);
            items_.pop_back();
        }
    }
    if (unasked && unasked->cancel) {
        unasked->cancel();
    }
    return true;
}

std::optional<BackgroundQueue::Item> BackgroundQueue::TakeOldest()
{
    const std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return {};
    }
    Item item = std::move(items_.front().second);
    items_.pop_front();
    return item;
}

void BackgroundQueue::RunOne(void* queue)
{
    if (const auto item = static_cast<BackgroundQueue*>(queue)->TakeOldest(); item && item->run) {
        item->run();
    }
}

void BackgroundQueue::CancelOne(void* queue)
{
    if (const auto item = static_cast<BackgroundQueue*>(queue)->TakeOldest(); item && item->cancel) {
        item->cancel();
    }
}

} // namespace NUVRA
