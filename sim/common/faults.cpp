/*
 * Counts fault points down across all threads to fail one, and tracks per thread whose code runs.
 */
#include "sim/common/faults.h"

#include <atomic>
#include <utility>

namespace NUVRA::sim {
namespace {

std::atomic<bool> armed;
std::atomic<int64_t> pointsToPass;
thread_local bool driverRuns;

} // namespace

void Faults::Arm(uint64_t passing)
{
    pointsToPass = static_cast<int64_t>(passing);
    armed = true;
}

bool Faults::Disarm()
{
    return armed.exchange(false) && pointsToPass < 0;
}

bool Faults::Strike()
{
    // After Arm(2), calls see 2, 1, 0: the third fails and leaves -1, which Disarm tests.
    return armed.load(std::memory_order_relaxed) && pointsToPass-- == 0;
}

bool InsideDriver()
{
    return driverRuns;
}

ExecutionScope::ExecutionScope(bool insideDriver) : previous_(std::exchange(driverRuns, insideDriver)) {}

ExecutionScope::~ExecutionScope()
{
    // Not simply false, so that scopes can nest.
    driverRuns = previous_;
}

} // namespace NUVRA::sim
