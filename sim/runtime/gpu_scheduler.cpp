/*
 * Runs GPU work in software, on the thread that queues it. Submissions, waits and signals become
 * steps in their context's queue, and page-table updates go into a queue of their own. Each
 * addition calls Run, which goes round the queues until none can advance. Fences, kept in the
 * runtime, are what ties the queues together.
 */
#include "sim/runtime/gpu_scheduler.h"

#include "sim/common/violation.h"
#include "sim/runtime/runtime.h"

#include <atomic>

namespace NUVRA::sim {

GpuScheduler::GpuScheduler(Runtime& runtime) : addressSpace(runtime.memory), runtime_(runtime) {}

void GpuScheduler::AddContext(KernelContextHandle context)
{
    // Adding a context that already exists keeps its state and pending steps.
    contexts_.try_emplace(context);
}

void GpuScheduler::RemoveContext(KernelContextHandle context)
{
    contexts_.erase(context);
}

HardwareQueueHandle GpuScheduler::AddHardwareQueue(KernelContextHandle context)
{
    return contexts_.at(context).hwQueue = runtime_.NewHandle();
}

KernelContextHandle GpuScheduler::ContextOf(HardwareQueueHandle hwQueue) const
{
    for (const auto& [handle, context] : contexts_) {
        // Contexts without a hardware queue hold 0, so a lookup of 0 must not match them.
        if (hwQueue != 0 && context.hwQueue == hwQueue) {
            return handle;
        }
    }
    Violation("no hardware queue has the handle " + Hex(hwQueue));
    return nullptr;
}

void GpuScheduler::Submit(KernelContextHandle context, uint64_t address)
{
    Enqueue(context, [=, this] {
        // The state is looked up when the step runs, which may be long after Submit if an earlier
        // step is waiting.
        gpu.Execute(StateOf(context), address);
        return true;
    });
}

void GpuScheduler::Wait(KernelContextHandle context, KernelHandle fence, uint64_t value)
{
    Enqueue(context, [=, this] { return Reached(fence, value); });
}

void GpuScheduler::Signal(KernelContextHandle context, KernelHandle fence, uint64_t value)
{
    Enqueue(context, [=, this] {
        SetFence(fence, value);
        return true;
    });
}

// With value 7, the updates are applied once the fence has reached 7, and the fence is then set to
// 8, which lets waiters for 8 go on.
void GpuScheduler::UpdatePageTables(KernelHandle fence, uint64_t value, std::vector<PageTableUpdate> updates)
{
    pageTableUpdates_.push_back([=, this, updates = std::move(updates)] {
        if (!Reached(fence, value)) {
            return false;
        }
        for (const PageTableUpdate& update : updates) {
            Apply(update, runtime_.memory);
        }
        SetFence(fence, value + 1);
        return true;
    });
    Run();
}

void GpuScheduler::Hold()
{
    held_ = true;
}

void GpuScheduler::Release()
{
    held_ = false;
    Run();
}

void GpuScheduler::Enqueue(KernelContextHandle context, Step step)
{
    const auto found = contexts_.find(context);
    if (found == contexts_.end()) {
        return Violation("work is queued on a context that does not exist");
    }
    found->second.pending.push_back(std::move(step));
    Run();
}

void GpuScheduler::Run()
{
    // A pass that ran at least one step causes another, since a signal may have freed a queue
    // visited earlier. If context A waits for 5 and the later context B signals 5, A stalls in the
    // first pass and goes on in the second.
    for (bool progress = !held_; std::exchange(progress, false);) {
        const auto drain = [&](std::deque<Step>& steps) {
            // A step is removed only after it returns true. One that returns false stays in front,
            // holds back those behind it and is called again later, so it must not have changed
            // anything.
            for (; !steps.empty() && steps.front()(); steps.pop_front()) {
                progress = true;
            }
        };
        for (auto& [handle, context] : contexts_) {
            drain(context.pending);
        }
        drain(pageTableUpdates_);
    }
}

bool GpuScheduler::Reached(KernelHandle fence, uint64_t value)
{
    // Paging work counts as finished once issued, so its fence is brought up to the last issued
    // value before the comparison.
    if (fence == runtime_.paging.fence) {
        SetFence(fence, runtime_.paging.lastIssued);
    }
    // Nobody is left to wait for a fence that has been destroyed.
    const auto found = runtime_.fences.find(fence);
    return found == runtime_.fences.end() || std::atomic_ref(found->second.value) >= value;
}

void GpuScheduler::SetFence(KernelHandle fence, uint64_t value)
{
    // A signal to a destroyed fence is dropped.
    if (const auto found = runtime_.fences.find(fence); found != runtime_.fences.end()) {
        std::atomic_ref(found->second.value).store(value);
    }
}

} // namespace NUVRA::sim
