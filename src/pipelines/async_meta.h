#pragma once

#include "shaders/background_task_queue.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace NUVRA {

class PipelineState;

/// The complete replacement of a provisional pipeline, built at most once on a thread of the runtime's. The queued
/// work holds this, never the pipeline, so a pipeline can go while its build is queued.
class AsyncMeta {
public:
    using Make = std::function<std::unique_ptr<PipelineState>()>;

    explicit AsyncMeta(Make make) : make_(std::move(make)) {}

    /// The replacement once it is built; null before.
    const PipelineState* Built() const
    {
        return state_.load(std::memory_order_acquire) == State::Built ? built_.get() : nullptr;
    }

    /// Queues the build, unless it was queued with this priority before or can no longer happen. A refused build
    /// never happens. Of two queued items, the one that runs second finds the build done and does nothing.
    static void Schedule(const std::shared_ptr<AsyncMeta>& build, BackgroundTaskQueue& queue,
                         BackgroundPriority priority = BackgroundPriority::Normal);

    /// The pipeline goes. A build that has not started never will, and one that runs is waited for.
    void Detach();

private:
    /// The values of these are those of the stored form.
    enum class State : uint32_t { Waiting = 0, Building = 2, Built = 3, Cancelled = 4 };

    void Run();
    void Cancel();

    std::mutex mutex_; ///< Held for the whole build, and by `Detach`.
    bool attached_ = true;
    std::atomic<State> state_ = State::Waiting;
    std::array<std::atomic<bool>, 2> scheduled_{}; ///< By priority.
    std::unique_ptr<PipelineState> built_;         ///< Set once, before the state says so.
    Make make_;
};

/// A pipeline's own hold on its build. It is the pipeline's last member, so that it detaches before anything that a
/// running build reads is gone.
class BackgroundBuildHandle {
public:
    /// For a pipeline that is not provisional.
    BackgroundBuildHandle() = default;
    BackgroundBuildHandle(BackgroundTaskQueue& queue, AsyncMeta::Make make);
    ~BackgroundBuildHandle();
    BackgroundBuildHandle(const BackgroundBuildHandle&) = delete;
    BackgroundBuildHandle& operator=(const BackgroundBuildHandle&) = delete;

    /// What a command list binds for the pipeline: the replacement once it is built. Before, the pipeline itself,
    /// and the build is asked for. Most pipelines are not provisional, and every switch asks this.
    const PipelineState& Resolve(const PipelineState& pipeline) const
    {
        return build_ ? ResolveProvisional(pipeline) : pipeline;
    }

    /// The replacement once it is built; null before, and for a pipeline that is not provisional.
    const PipelineState* Built() const { return build_ ? build_->Built() : nullptr; }

private:
    const PipelineState& ResolveProvisional(const PipelineState& pipeline) const;

    BackgroundTaskQueue* queue_ = nullptr;
    std::shared_ptr<AsyncMeta> build_;
};

} // namespace NUVRA
