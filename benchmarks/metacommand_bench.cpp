#include "benchmarks/floor.h"
#include "sim/runtime/metacommand.h"

#include <velna/metacommand_descs.h>

namespace NUVRA {
namespace {

MetaCommandTensorDesc Matrix(uint64_t rows, uint64_t columns)
{
    return {.dimensionCount = 4,
            .size = {1, 1, rows, columns},
            .stride = {rows * columns, rows * columns, columns, 1},
            .strideAlignment = {1, 1, 1, 1}};
}

void ExecuteGemm(benchmark::State& state)
{
    constexpr size_t Calls = 1000;
    // The kernel's data, its descriptor, the launch, and an eighth of the commands that eight launches share.
    constexpr size_t BytesPerCall = 160 + 32 + 60 + 84 / 8;

    const BenchDevice bench;
    const GemmDesc desc{
        Matrix(64, 32), Matrix(32, 100), {.isNull = 1}, Matrix(64, 100), {.alpha = 1, .activation = {.isNull = 1}}};
    const auto gemm = sim::MetaCommand::From(bench.device, MetaCommandId::Gemm, desc);
    const sim::CommandAllocator allocator(bench.device);
    const sim::CommandList list(allocator);

    const GemmExecuteArgs args{64, 128, 0, 192};
    const Workload workload{.run =
                                [&, execute = list.Entry<ListSlot::ExecuteMetaCommand>()] {
                                    for (size_t call = 0; call < Calls; ++call) {
                                        execute(list, gemm, &args, sizeof args);
                                    }
                                },
                            .prepare =
                                [&] {
                                    list.Close();
                                    list.Reset(allocator);
                                    allocator.Reset();
                                }};
    Measure(state, Calls, workload, CopyFloor(Calls, BytesPerCall));
}
BENCHMARK(ExecuteGemm)->UseManualTime();

} // namespace
} // namespace NUVRA
