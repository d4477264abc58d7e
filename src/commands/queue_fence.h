#pragma once

#include "base/pinned.h"
#include "platform/runtime_callbacks.h"

#include <atomic>

namespace NUVRA {

/// Owns a fence that a queue signals on the GPU and whose progress the CPU can read.
class QueueFence : Pinned {
public:
    explicit QueueFence(const RuntimeCallbacks& callbacks, uint64_t firstValue = 0)
        : value(firstValue), callbacks_(callbacks), fence_(callbacks.CreateMonitoredFence())
    {}
    ~QueueFence() { callbacks_.DestroyFence(fence_.handle); }

    KernelHandle SyncObject() const { return fence_.handle; }
    /// A fence whose value the CPU has no address for has only reached the value it started from: once signalled,
    /// what it guards counts as busy for good, since the GPU may still be reading it.
    bool Reached() const
    {
        if (!fence_.valueAddress) {
            return value == 0;
        }
        return std::atomic_ref(*fence_.valueAddress).load(std::memory_order_acquire) >= value;
    }

    /// The last value that the queue signalled or is about to.
    uint64_t value;

private:
    const RuntimeCallbacks& callbacks_;
    const MonitoredFence fence_;
};

} // namespace NUVRA
