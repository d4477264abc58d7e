/*
 * Checks how the cost of creating and destroying a buffer grows with the number alive, by
 * comparing a device that holds 10,000 with one that holds 100. An `x_floor` near 1 means that the
 * number hardly matters.
 */
#include "benchmarks/floor.h"
#include "sim/runtime/resource.h"

namespace NUVRA {
namespace {

constexpr size_t Calls = 100;

/// A device on which many buffers stay alive while others come and go.
class Population {
public:
    explicit Population(size_t alive)
    {
        while (buffers_.size() < alive) {
            buffers_.push_back(NewBuffer());
        }
    }

    // The workload keeps a pointer to this object, which must outlive it.
    Workload Churn() const
    {
        return {[this] {
            for (size_t call = 0; call < Calls; ++call) {
                // The result is discarded, so the buffer is destroyed before the next is created.
                NewBuffer();
            }
        }};
    }

private:
    sim::Resource NewBuffer() const
    {
        constexpr uint64_t Size = 65536;
        return sim::Buffer(bench_.device, Size, {.byteSize = Size, .cpuPageProperty = CpuPageProperty::WriteCombine});
    }

    // Declared before the buffers, so that they are destroyed while the device still exists.
    BenchDevice bench_;
    std::vector<sim::Resource> buffers_;
};

void ResourceChurn(benchmark::State& state)
{
    const Population crowded(10'000);
    const Population sparse(100);
    Measure(state, Calls, crowded.Churn(), sparse.Churn());
}
BENCHMARK(ResourceChurn)->UseManualTime();

} // namespace
} // namespace NUVRA
