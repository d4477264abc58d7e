#include "platform/tool_hooks.h"

namespace NUVRA {

void ToolHooks::AttachDevice(Device* device) const
{
    if (enabled && OnDeviceCreate) {
        OnDeviceCreate(device);
    }
}

void ToolHooks::DetachDevice(Device* device, const RuntimeCallbacks& callbacks)
{
    const std::lock_guard lock(mutex_);
    if (enabled && OnDeviceDestroy) {
        OnDeviceDestroy(device);
    }
    for (const auto& [queueId, queue] : trackedQueues_) {
        if (queue.fence != 0) {
            callbacks.Kernel<KernelThunk::pfnDestroySynchronizationObjectCb>(
                DestroySynchronizationObjectArgs{queue.fence});
        }
    }
    trackedQueues_.clear();
}

void ToolHooks::Track(uint64_t queueId, const TrackedQueue& queue)
{
    const std::lock_guard lock(mutex_);
    trackedQueues_.try_emplace(queueId, queue);
}

} // namespace NUVRA
