/*
 * Checks whether the cost of submitting a list depends on its length, by submitting one of 10,000
 * immediate writes and one of a single write 1000 times each. With execution turned off, an
 * `x_floor` near 1 means that length hardly matters.
 */
#include "benchmarks/floor.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/resource.h"

namespace NUVRA {
namespace {

void SubmitLongList(benchmark::State& state)
{
    constexpr size_t Calls = 1000;
    const BenchDevice bench;
    const sim::CommandQueue queue(bench.device);
    const sim::CommandAllocator allocator(bench.device);
    bench.device.runtime.Scheduler().gpu.Settings().execute = false;
    // An immediate write goes only where a heap holds its address.
    const sim::Resource target = sim::Buffer(bench.device, 4);

    const auto record = [&](uint32_t commands) {
        sim::CommandList list(allocator);
        for (uint32_t i = 0; i < commands; ++i) {
            list.WriteImmediate(target.GpuAddress(), i);
        }
        // Both lists use one allocator, so the first is closed before the second starts to record.
        list.Close();
        return list;
    };
    const auto submit = [&](CommandListHandle list) {
        // The handle is copied into the workload, but the list that it names must stay alive in
        // the caller.
        return Workload{[list, &queue, execute = queue.Entry<QueueSlot::ExecuteCommandLists>()] {
            for (size_t call = 0; call < Calls; ++call) {
                execute(queue, 1, &list);
            }
        }};
    };
    const sim::CommandList longList = record(10'000);
    const sim::CommandList shortList = record(1);
    Measure(state, Calls, submit(longList), submit(shortList));
}
BENCHMARK(SubmitLongList)->UseManualTime();

} // namespace
} // namespace NUVRA
