#include "pipelines/async_meta.h"

#include "pipelines/pipeline_state.h"

namespace NUVRA {

void AsyncMeta::Schedule(const std::shared_ptr<AsyncMeta>& build, BackgroundTaskQueue& queue,
                         BackgroundPriority priority)
{
    if (build->state_.load(std::memory_order_acquire) != State::Waiting ||
        build->scheduled_[static_cast<size_t>(priority)].exchange(true)) {
        return;
    }
    if (!queue.Push({.run = [build] { build->Run(); }, .cancel = [build] { build->Cancel(); }}, priority)) {
        build->Cancel();
    }
}

void AsyncMeta::Detach()
{
    const std::lock_guard lock(mutex_);
    attached_ = false;
}

void AsyncMeta::Run()
{
    const std::lock_guard lock(mutex_);
    if (!attached_ || state_.load(std::memory_order_relaxed) != State::Waiting) {
        return;
    }
    state_.store(State::Building, std::memory_order_relaxed);
    try {
        built_ = make_();
        state_.store(State::Built, std::memory_order_release);
    } catch (...) {
        // The provisional pipeline stays in use for good.
        state_.store(State::Cancelled, std::memory_order_relaxed);
    }
}

void AsyncMeta::Cancel()
{
    const std::lock_guard lock(mutex_);
    if (state_.load(std::memory_order_relaxed) == State::Waiting) {
        state_.store(State::Cancelled, std::memory_order_relaxed);
    }
}

BackgroundBuildHandle::BackgroundBuildHandle(BackgroundTaskQueue& queue, AsyncMeta::Make make)
    : queue_(&queue), build_(std::make_shared<AsyncMeta>(std::move(make)))
{}

BackgroundBuildHandle::~BackgroundBuildHandle()
{
    if (build_) {
        build_->Detach();
    }
}

const PipelineState& BackgroundBuildHandle::ResolveProvisional(const PipelineState& pipeline) const
{
    if (const PipelineState* built = build_->Built()) {
        return *built;
    }
    AsyncMeta::Schedule(build_, *queue_);
    return pipeline;
}

} // namespace NUVRA
