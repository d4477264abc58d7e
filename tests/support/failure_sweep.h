#pragma once

#include "sim/runtime/device.h"

#include <functional>

namespace NUVRA {

/// Runs a scenario again and again, failing its first fault point, then its second, and so on until a run meets
/// none. Each run must end in a `sim::DriverError` or pass the scenario's own checks, and must leak nothing.
void SweepFailures(const std::function<void()>& scenario);

/// The same on a fresh device for each run, whose own creation does not fail.
void SweepFailures(const std::function<void(sim::Device&)>& scenario,
                   const AdapterRecord& record = sim::DefaultAdapterRecord(),
                   InterfaceVersion version = Interface::C0050Build92);

} // namespace NUVRA
