/*
 * Times the recording of a matrix multiplication metacommand against a floor of the bytes that
 * each launch is counted to write. The metacommand, its views and its arguments are made once, and
 * each run then records 1000 executions with them. The list is not submitted, so the matrices need
 * no contents and their views may overlap.
 */
#include "benchmarks/floor.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"

#include <velna/metacommand_descs.h>

namespace NUVRA {
namespace {

// Describes a matrix as a packed, row-major tensor of four dimensions, with strides counted in
// elements. Matrix(64, 32) has the strides {2048, 2048, 32, 1}: the next row is 32 elements on.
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
    // A 64 by 32 matrix times a 32 by 100 one gives the 64 by 100 output. The third input and the
    // activation are marked as null.
    const GemmDesc desc{
        Matrix(64, 32), Matrix(32, 100), {.isNull = 1}, Matrix(64, 100), {.alpha = 1, .activation = {.isNull = 1}}};
    const auto gemm = sim::MetaCommand::From(bench.device, MetaCommandId::Gemm, desc);
    const sim::CommandAllocator allocator(bench.device);
    const sim::CommandList list(allocator);

    // The matrices' views, which are all of one buffer that holds the largest.
    const sim::Resource buffer = sim::Buffer(bench.device, 64 * 100 * sizeof(float));
    const sim::DescriptorHeap views(bench.device, DescriptorHeapType::CbvSrvUav, 3, sim::ShaderVisible);
    for (uint32_t i = 0; i < 3; ++i) {
        views.Write(i, sim::RawBufferUav(buffer));
    }

    const GemmExecuteArgs args{.a = views.Gpu(0), .b = views.Gpu(1), .output = views.Gpu(2)};
    const Workload workload{.run =
                                [&, execute = list.Entry<ListSlot::ExecuteMetaCommand>()] {
                                    // This belongs to the run because the list is reset before
                                    // each one. Its cost is spread over the 1000 calls.
                                    list.SetDescriptorHeaps({views});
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
