#include "benchmarks/floor.h"
#include "sim/runtime/pipeline.h"

namespace NUVRA {
namespace {

/// Creates and destroys a vertex and pixel pipeline whose kernels are both in the shader cache.
void CachedGraphicsPipeline(benchmark::State& state)
{
    constexpr size_t Calls = 256;
    BenchDevice bench;
    bench.adapter.shaderCache.logging = false;
    const auto rootSignature = sim::MakeRootSignature(bench.device, {sim::Constants(4)});
    const sim::GraphicsPipeline first(bench.device, rootSignature);

    Measure(state, Calls, {.run = [&] {
                for (size_t call = 0; call < Calls; ++call) {
                    sim::MakePipelineState(bench.device, first.Args());
                }
            }});
}
BENCHMARK(CachedGraphicsPipeline)->UseManualTime();

} // namespace
} // namespace NUVRA
