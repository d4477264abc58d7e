#pragma once

#include "sim/common/faults.h"
#include "sim/rla/rla.h"

#include <atomic>
#include <mutex>

namespace NUVRA::sim {

extern std::atomic<RlaProbe*> activeProbe;
extern std::mutex probeMutex;

/// Runs `action` on the probe, if a test has one.
template <class Action>
void WithProbe(Action&& action)
{
    if (RlaProbe* probe = activeProbe.load()) {
        const StandInScope scope;
        const std::lock_guard lock(probeMutex);
        action(*probe);
    }
}

} // namespace NUVRA::sim
