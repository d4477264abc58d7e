/*
 * Implements the timing that the benchmarks share. The `Measure` functions and `MeasureAgainst`
 * all lead to `MeasureInTurn`, which runs a workload and, where given, its counterpart through
 * `SecondsFor` and reports medians as counters. `CopyFloor` builds the usual counterpart, a loop
 * of indirect calls that copy bytes between two `FloorBuffers` areas.
 */
#include "benchmarks/floor.h"

#include "base/align.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace NUVRA {

double SecondsFor(const Workload& workload)
{
    workload.prepare();
    const auto start = std::chrono::steady_clock::now();
    workload.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return workload.countedSeconds ? workload.countedSeconds() : seconds;
}

// Takes a copy because `nth_element` reorders it. The vector must not be empty. For an even count
// this is the upper of the two middle values, so {4, 1, 3, 2} gives 3.
double Median(std::vector<double> times)
{
    const auto middle = times.begin() + std::ssize(times) / 2;
    std::ranges::nth_element(times, middle);
    return *middle;
}

namespace {

// Alternates the two within each iteration, so that a change in the machine's speed affects both.
// Only the workload's time goes to the library as the iteration time. Without a `floor` no ratio
// is reported.
void MeasureInTurn(benchmark::State& state, size_t calls, const Workload& workload, const Workload* floor,
                   const char* ratioName = "x_floor")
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
        state.counters[ratioName] = Median(times) / Median(floorTimes);
    }
}

/// The driver's own buffers are aligned to 64 bytes at least.
constexpr size_t PageSize = 4096;
constexpr size_t PlaceInPage = 64;

/// The floor's source and target, laid in one block at places that do not depend on where the allocator puts it. The
/// library's copy slows down many times over when its target lies a few bytes ahead of its source modulo the page.
class FloorBuffers {
public:
    // For a source of 24 bytes the target starts at 4096 + 64 = 4160, so both lie 64 bytes into a
    // page.
    FloorBuffers(size_t sourceSize, size_t targetSize)
        : sourceSize_(sourceSize), targetOffset_(AlignUp(PlaceInPage + sourceSize, PageSize) + PlaceInPage),
          block_(new(std::align_val_t{PageSize}) std::byte[targetOffset_ + targetSize]{})
    {}

    std::span<const std::byte> Source() const { return {block_.get() + PlaceInPage, sourceSize_}; }
    std::byte* Target() const { return block_.get() + targetOffset_; }

private:
    // Memory from the aligned `new` has to go back through the `delete` of the same alignment,
    // which the default deleter would not call.
    struct AlignedDelete {
        void operator()(std::byte* bytes) const { ::operator delete[](bytes, std::align_val_t{PageSize}); }
    };
    size_t sourceSize_;
    // Has to stay declared before `block_`, whose initializer uses it for the size.
    size_t targetOffset_;
    std::unique_ptr<std::byte[], AlignedDelete> block_;
};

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

void MeasureAgainst(benchmark::State& state, size_t calls, const Workload& workload, const Workload& other)
{
    // The separate name also keeps this ratio out of the warning in main.cpp, which looks for
    // `x_floor`.
    MeasureInTurn(state, calls, workload, &other, "x_direct");
}

Workload CopyFloor(size_t calls, size_t bytesPerCall)
{
    // `std::function` needs a callable that can be copied, and the buffers cannot be, so copies of
    // the workload share them.
    return {[calls, buffers = std::make_shared<const FloorBuffers>(bytesPerCall, calls * bytesPerCall)] {
        // Being volatile, the pointer is read again for each call, so the compiler cannot inline
        // the copy or merge the calls.
        auto* const volatile append = Append;
        // Each run starts over at the front, and the target has room for exactly `calls` appends.
        std::byte* cursor = buffers->Target();
        const std::span<const std::byte> source = buffers->Source();
        for (size_t call = 0; call < calls; ++call) {
            append(cursor, source.data(), source.size());
        }
    }};
}

} // namespace NUVRA
