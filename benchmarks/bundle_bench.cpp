/*
 * Compares replaying a bundle with making the same calls on the list itself. The bundle, recorded
 * once outside the timed runs, holds a root signature, a pipeline and 100 draws that each follow a
 * change of constants. One workload executes it ten times, and the other makes its calls ten times
 * through function pointers read from the list. Both record into the same list and share one
 * `prepare`, and the ratio of their times comes out as `x_direct`.
 */
#include "benchmarks/floor.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/pipeline.h"

#include <array>

namespace NUVRA {
namespace {

constexpr size_t Draws = 100;
constexpr size_t Executions = 10;
/// A signature, a pipeline, and a change of constants before each draw.
constexpr size_t CallsPerExecution = 2 + 2 * Draws;

void ExecuteBundle(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Device& device = bench.device;
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
    const sim::GraphicsPipeline pipeline(device, signature);
    const sim::CommandAllocator allocator(device);

    const sim::CommandList bundle(allocator, {.listType = ListType::Bundle});
    bundle.SetGraphicsRootSignature(signature);
    bundle.SetPipelineState(pipeline);
    for (uint32_t draw = 0; draw < Draws; ++draw) {
        bundle.SetGraphicsRootConstants(0, {draw, draw + 1, draw + 2, draw + 3});
        bundle.Draw(3);
    }
    bundle.Close();

    const sim::CommandList list(allocator);
    // The list is open when this starts and open again when it ends, so the workloads can take
    // turns on it and neither adds to what the other recorded.
    const auto prepare = [&] {
        list.Close();
        allocator.Reset();
        list.Reset(allocator);
    };
    const auto execute = list.Entry<ListSlot::ExecuteBundle>();
    const Workload replayed{[&, execute] {
                                for (size_t time = 0; time < Executions; ++time) {
                                    execute(list, bundle);
                                }
                            },
                            prepare};
    // Straight through the table, as a runtime would call it.
    const Workload direct{[&, setSignature = list.Entry<ListSlot::SetGraphicsRootSignature>(),
                           setPipeline = list.Entry<ListSlot::SetPipelineState>(),
                           setConstants = list.Entry<ListSlot::SetGraphicsRoot32BitConstants>(),
                           draw = list.Entry<ListSlot::DrawInstanced>()] {
                              for (size_t time = 0; time < Executions; ++time) {
                                  setSignature(list, signature);
                                  setPipeline(list, pipeline);
                                  for (uint32_t index = 0; index < Draws; ++index) {
                                      // These must match what the bundle records for the same
                                      // draw, such as {1, 2, 3, 4} for draw 1, or the two ways
                                      // would do different work.
                                      const std::array<uint32_t, 4> values{index, index + 1, index + 2, index + 3};
                                      setConstants(list, 0, 4, values.data(), 0);
                                      draw(list, 3, 1, 0, 0);
                                  }
                              }
                          },
                          prepare};
    // With 10 * 202 = 2020 calls, `ns_call` is the time per replayed call, not per bundle.
    MeasureAgainst(state, Executions * CallsPerExecution, replayed, direct);
}
BENCHMARK(ExecuteBundle)->UseManualTime();

} // namespace
} // namespace NUVRA
