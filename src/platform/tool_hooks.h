#pragma once

#include "platform/runtime_callbacks.h"

#include <mutex>
#include <unordered_map>

namespace NUVRA {

/// What a tool is told about one kernel.
struct KernelReport {
    enum class Kind : uint32_t { Hull = 1, Domain, Vertex, Pixel, Compute, Geometry };

    Kind kind;
    uint32_t dispatchWidth;
    const std::byte* code;
    uint64_t codeSize;
    uint64_t hash;
    uint64_t kernelId;
    uint64_t pipelineId;
    uint64_t reserved = 0;
    const char* name = "";
    uint64_t symbols;
    uint64_t sourceMap;
    uint32_t sourceMapSize;
};
static_assert(sizeof(KernelReport) == 88 && offsetof(KernelReport, name) == 56);

/// Lets an analysis tool follow an adapter's devices, kernels, draws and submissions. Nothing in the shipped library
/// enables it. To the tool, a `Device*` is only a name.
class ToolHooks {
public:
    /// A monitored fence that every submission to a queue signals, so that the tool sees how far the queue has run.
    struct TrackedQueue {
        KernelHandle fence;
        uint64_t* fenceValueAddress;
        uint64_t nextValue = 1;
        /// The device runtime that made the fence, and the only one that can end it.
        const RuntimeCallbacks* owner = nullptr;
    };

    bool enabled = false;
    /// The tool's message to the shader compiler, passed on with every graphics compile.
    uint64_t compilerWord = 0;

    void (*OnDeviceCreate)(Device*) = nullptr;
    void (*OnDeviceDestroy)(Device*) = nullptr;
    void (*OnKernelReport)(Device*, const KernelReport*) = nullptr;
    void (*OnKernelStart)(Device*, uint64_t kernelId, uint64_t pipelineId, uint32_t reserved, uint64_t listId,
                          uint32_t drawCount, uint32_t* kernelStart) = nullptr;
    void (*OnDrawOrDispatch)(Device*, uint64_t pipelineId, uint64_t listId, uint32_t drawCount) = nullptr;
    void (*OnExecute)(Device*, uint64_t queueId, const RuntimeCommandListHandle* lists, uint32_t listCount,
                      uint64_t trackedQueueId, uint64_t nextFenceValue) = nullptr;

    /// A tool that does not follow devices to their end is told nothing about kernels and draws either.
    bool ReportsKernels() const { return enabled && OnDeviceDestroy && OnKernelReport; }
    bool ReportsDraws() const { return enabled && OnDeviceDestroy && OnDrawOrDispatch; }

    void AttachDevice(Device* device) const;

    /// Tells the tool, and destroys the tracked fences that the device's queues were given. The fences of the
    /// adapter's other devices stay: their runtimes own them, and their queues are still tracked.
    void DetachDevice(Device* device, const RuntimeCallbacks& callbacks);

    /// Keeps the first fence given for a queue.
    void Track(uint64_t queueId, const TrackedQueue& queue);

    /// Gives the queue its fence, if a tool is listening. Throws the runtime's failure.
    void AttachQueue(uint64_t queueId, const RuntimeCallbacks& callbacks);

    /// 1 for a queue that is not tracked.
    uint64_t NextFenceValue(uint64_t queueId);

    /// Has `signal(fence, value)` give a tracked queue's fence its next value.
    template <class Signal>
    void AdvanceFence(uint64_t queueId, Signal signal)
    {
        if (!enabled) {
            return;
        }
        const std::lock_guard lock(mutex_);
        if (const auto found = trackedQueues_.find(queueId); found != trackedQueues_.end()) {
            signal(found->second.fence, found->second.nextValue);
            ++found->second.nextValue;
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint64_t, TrackedQueue> trackedQueues_;
};

} // namespace NUVRA
