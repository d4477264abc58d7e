#include "benchmarks/floor.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/resource.h"

namespace NUVRA {
namespace {

constexpr size_t Calls = 1000;

/// What a copy of one rectangle writes: four syncs, the blocks of its template, the dynamic state, two surface states,
/// their table and three vertices.
constexpr size_t BytesPerCopy = 4 * 24 + 984 + 256 + 128 + 64 + 96;

template <class RecordCopy>
void MeasureCopies(benchmark::State& state, const sim::Device& device, RecordCopy recordCopy)
{
    const sim::CommandAllocator allocator(device);
    const sim::CommandList list(allocator);
    const auto run = [&] {
        const CommandListHandle handle = list.Get();
        for (size_t call = 0; call < Calls; ++call) {
            recordCopy(handle);
        }
    };
    const auto prepare = [&] {
        list.Close();
        allocator.Reset();
        list.Reset(allocator);
    };
    Measure(state, Calls, {run, prepare}, CopyFloor(Calls, BytesPerCopy));
}

void CopyBufferRegion(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource source = sim::Buffer(bench.device, 4096), target = sim::Buffer(bench.device, 4096);
    const auto copy = sim::CommandList(bench.device).Entry<ListSlot::CopyBufferRegion>();
    MeasureCopies(state, bench.device, [copy, to = target.Get(), from = source.Get()](CommandListHandle list) {
        copy(list, to, 256, from, 0, 1024);
    });
}
BENCHMARK(CopyBufferRegion)->UseManualTime();

void CopyTextureRegion(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource buffer = sim::Buffer(bench.device, 64 * 256);
    const sim::Resource texture = sim::Texture(bench.device, {.width = 256, .height = 256, .mipLevels = 9});
    const sim::TextureLocation to(texture, 2), from(buffer, 0, {DxgiFormat::R8G8B8A8_UNORM, 64, 64, 1, 256, 64 * 256});
    const auto copy = sim::CommandList(bench.device).Entry<ListSlot::CopyTextureRegion>();
    MeasureCopies(state, bench.device, [&](CommandListHandle list) {
        copy(list, &to.location, to.Placement(), 0, 0, 0, &from.location, from.Placement(), nullptr);
    });
}
BENCHMARK(CopyTextureRegion)->UseManualTime();

} // namespace
} // namespace NUVRA
