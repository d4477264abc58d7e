#pragma once

#include "sim/runtime/device.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace NUVRA {

/// One batch of calls. Only `run` is timed.
struct Workload {
    std::function<void()> run;
    std::function<void()> prepare = [] {};
    /// Where set, the time that counts is what this returns after a run, in seconds, and not that of the whole run.
    std::function<double()> countedSeconds = {};
};

/// Prepares and runs the workload once, and returns the time that counts, in seconds.
double SecondsFor(const Workload& workload);

double Median(std::vector<double> times);

/// Times the workload, which makes `calls` calls, and reports the time of one as `ns_call`.
/// Register the case with `UseManualTime()`.
void Measure(benchmark::State& state, size_t calls, const Workload& workload);

/// Times the workload and its floor in turn, and also reports the ratio of their median times as `x_floor`. A floor is
/// the least that the work can cost, so a ratio below `LeastFloorRatio` says that the floor measures something else,
/// and the run prints a warning.
void Measure(benchmark::State& state, size_t calls, const Workload& workload, const Workload& floor);

/// Times the workload and another way of doing the same work in turn, and reports the ratio of their median times as
/// `x_direct`. Unlike a floor, the other way may well cost more.
void MeasureAgainst(benchmark::State& state, size_t calls, const Workload& workload, const Workload& other);

constexpr double LeastFloorRatio = 0.8;

/// The least that recording can cost: calls through a function pointer, each appending `bytesPerCall` to a buffer.
Workload CopyFloor(size_t calls, size_t bytesPerCall);

/// A device whose stand-ins keep no log.
struct BenchDevice {
    BenchDevice() { device.runtime.log.enabled = false; }

    sim::Adapter adapter;
    sim::Device device{adapter};
};

} // namespace NUVRA
