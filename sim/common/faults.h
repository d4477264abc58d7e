#pragma once

#include <cstdint>

namespace NUVRA::sim {

/// Makes one chosen operation fail. The fault points are the runtime's callbacks, the stand-in libraries' creating
/// calls and, in the tests, the driver's heap allocations.
namespace Faults {

/// The fault point that comes after `passing` others will fail.
void Arm(uint64_t passing);

/// Returns whether the fault has struck since `Arm`.
bool Disarm();

/// A fault point: true when the caller is to fail.
bool Strike();

} // namespace Faults

/// Whether the code that runs on this thread is the driver's. Only then are heap allocations fault points.
bool InsideDriver();

/// Says whose code runs on this thread until the scope ends.
class ExecutionScope {
public:
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;

protected:
    explicit ExecutionScope(bool insideDriver);
    ~ExecutionScope();

private:
    bool previous_;
};

/// Surrounds a call into the driver.
struct DriverScope : ExecutionScope {
    DriverScope() : ExecutionScope(true) {}
};

/// Opens every stand-in function that the driver calls and that allocates.
struct StandInScope : ExecutionScope {
    StandInScope() : ExecutionScope(false) {}
};

} // namespace NUVRA::sim
