#include "benchmarks/floor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace NUVRA {
namespace {

double SecondsFor(const Workload& workload)
{
    workload.prepare();
    const auto start = std::chrono::steady_clock::now();
    workload.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return workload.countedSeconds ? workload.countedSeconds() : seconds;
}

double Median(std::vector<double> times)
{
    const auto middle = times.begin() + std::ssize(times) / 2;
    std::ranges::nth_element(times, middle);
    return *middle;
}

void MeasureInTurn(benchmark::State& state, size_t calls, const Workload& workload, const Workload* floor)
{
    SecondsFor(workload); // Warms the pools and the caches.
    std::vector<double> times;
    std::vector<double> floorTimes;
    for ([[maybe_unused]] auto iteration : state) {
        state.SetIterationTime(times.emplace_back(SecondsFor(workload)));
        if (floor) {
            floorTimes.push_back(SecondsFor(*floor));
        }
    }
    state.counters["ns_call"] = Median(times) * 1e9 / static_cast<double>(calls);
    if (floor) {
        state.counters["x_floor"] = Median(times) / Median(floorTimes);
    }
}

void Append(std::byte*& cursor, const std::byte* bytes, size_t size)
{
    std::memcpy(cursor, bytes, size);
    cursor += size;
}

} // namespace

void Measure(benchmark::State& state, size_t calls, const Workload& workload)
{
    MeasureInTurn(state, calls, workload, nullptr);
}

void Measure(benchmark::State& state, size_t calls, const Workload& workload, const Workload& floor)
{
    MeasureInTurn(state, calls, workload, &floor);
}

Workload CopyFloor(size_t calls, size_t bytesPerCall)
{
    return {[calls, source = std::vector<std::byte>(bytesPerCall),
             target = std::vector<std::byte>(calls * bytesPerCall)]() mutable {
        auto* const volatile append = Append;
        std::byte* cursor = target.data();
        for (size_t call = 0; call < calls; ++call) {
            append(cursor, source.data(), source.size());
        }
    }};
}

} // namespace NUVRA
