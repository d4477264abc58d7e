#pragma once

#include "sim/gpu/gpu.h"
#include "sim/runtime/page_tables.h"

#include <velna/submission_callbacks.h>

#include <deque>
#include <map>

namespace NUVRA::sim {

class Runtime;

/// The kernel driver's scheduler. Each context's submissions, waits and signals run in order, as soon as they can:
/// usually before the callback that queued them returns.
class GpuScheduler {
public:
    explicit GpuScheduler(Runtime& runtime);

    void AddContext(KernelContextHandle context);
    /// What the context has not run yet is dropped.
    void RemoveContext(KernelContextHandle context);

    HardwareQueueHandle AddHardwareQueue(KernelContextHandle context);
    /// Null, with a violation, for a handle that names no hardware queue.
    KernelContextHandle ContextOf(HardwareQueueHandle hwQueue) const;

    void Submit(KernelContextHandle context, uint64_t address);
    void Wait(KernelContextHandle context, KernelHandle fence, uint64_t value);
    void Signal(KernelContextHandle context, KernelHandle fence, uint64_t value);

    /// Page-table work of the kernel driver: it waits for the fence to reach `value`, and then signals the next value.
    void UpdatePageTables(KernelHandle fence, uint64_t value, std::vector<PageTableUpdate> updates);

    /// While the GPU is held, nothing runs.
    void Hold();
    void Release();

    GpuContext& StateOf(KernelContextHandle context) { return contexts_.at(context).state; }

    GpuAddressSpace addressSpace;
    Gpu gpu{addressSpace};

private:
    /// Returns false when it cannot be done yet.
    using Step = std::function<bool()>;

    struct Context {
        GpuContext state;
        HardwareQueueHandle hwQueue = 0;
        std::deque<Step> pending;
    };

    void Enqueue(KernelContextHandle context, Step step);
    void Run();
    bool Reached(KernelHandle fence, uint64_t value);
    void SetFence(KernelHandle fence, uint64_t value);

    Runtime& runtime_;
    std::map<KernelContextHandle, Context> contexts_;
    std::deque<Step> pageTableUpdates_;
    bool held_ = false;
};

} // namespace NUVRA::sim
