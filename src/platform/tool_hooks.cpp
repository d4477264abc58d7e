/*
 * Passes device events to a tool and keeps a fence for each tracked queue, in a map that mutex_
 * guards. AttachQueue makes the fence and DetachDevice destroys it through the same callbacks
 * object, which therefore has to live until then.
 */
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
    // The hook runs with mutex_ held, so it must not call back into methods that lock it.
    if (enabled && OnDeviceDestroy) {
        OnDeviceDestroy(device);
    }
    std::erase_if(trackedQueues_, [&](const auto& entry) {
        const TrackedQueue& queue = entry.second;
        if (queue.owner != &callbacks) {
            return false;
        }
        if (queue.fence != 0) {
            callbacks.DestroyFence(queue.fence);
        }
        return true;
    });
}

void ToolHooks::Track(uint64_t queueId, const TrackedQueue& queue)
{
    const std::lock_guard lock(mutex_);
    trackedQueues_.try_emplace(queueId, queue);
}

void ToolHooks::AttachQueue(uint64_t queueId, const RuntimeCallbacks& callbacks)
{
    if (!enabled) {
        return;
    }
    const MonitoredFence fence = callbacks.CreateMonitoredFence();
    try {
        // Inserting into the map can throw, and then no entry exists through which DetachDevice
        // could destroy the fence.
        Track(queueId, {.fence = fence.handle, .fenceValueAddress = fence.valueAddress, .owner = &callbacks});
    } catch (...) {
        callbacks.DestroyFence(fence.handle);
        throw;
    }
}

uint64_t ToolHooks::NextFenceValue(uint64_t queueId)
{
    const std::lock_guard lock(mutex_);
    const auto found = trackedQueues_.find(queueId);
    return found != trackedQueues_.end() ? found->second.nextValue : 1;
}

} // namespace NUVRA
