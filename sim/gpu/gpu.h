#pragma once

#include "sim/gpu/execution_log.h"
#include "sim/gpu/gpu_fault.h"

#include <functional>
#include <mutex>

namespace NUVRA::sim {

struct GpuSettings {
    bool execute = true; ///< Off, a submission costs nothing and does nothing.
    bool log = true;
    uint64_t maxCommands = 1'000'000; ///< A submission that takes more is held to be endless.
    uint64_t pixelsPerPrimitive = 1;  ///< What the counters assume that a draw covers.
};

/// Carries out work for which the GPU has no instruction set. It is shown all work of its kind that runs, passes over
/// what is not its own, and throws `GpuFault` for what is wrong.
template <class Work>
using Executor = std::function<void(const Work&, GpuContext&, const GpuBus&)>;

/// Executes command buffers. It knows nothing of the driver's objects, and it is strict: a fault ends the submission
/// and is reported as a violation, with the commands that led to it.
///
/// Submissions from several threads run one after the other. Use the other members while none is running.
class Gpu {
public:
    /// Starts with the executors for the driver's internal draws and depth operations.
    explicit Gpu(const GpuMemory& memory);

    /// Runs from the address to the outermost `BatchEndCommand`.
    void Execute(GpuContext& context, uint64_t address);

    void OnDraw(Executor<GpuDraw> executor) { drawExecutors_.push_back(std::move(executor)); }
    void OnLaunch(Executor<GpuLaunch> executor) { launchExecutors_.push_back(std::move(executor)); }
    void OnDepthOperation(Executor<GpuDepthOperation> executor) { depthExecutors_.push_back(std::move(executor)); }

    GpuSettings& Settings() { return settings_; }
    ExecutionLog& Log() { return log_; }
    const ExecutionLog& Log() const { return log_; }
    const GpuBus& Bus() const { return bus_; }

private:
    class Submission;

    GpuBus bus_;
    GpuSettings settings_;
    ExecutionLog log_;
    std::vector<Executor<GpuDraw>> drawExecutors_;
    std::vector<Executor<GpuLaunch>> launchExecutors_;
    std::vector<Executor<GpuDepthOperation>> depthExecutors_;
    uint64_t clock_ = 0; ///< The latest timestamp of any context.
    std::mutex mutex_;
};

} // namespace NUVRA::sim
