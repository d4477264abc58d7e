/*
 * Times the writing of descriptors, both by copying them between heaps and by creating constant
 * buffer and texture views. The function pointers and the device handle are read before the timed
 * loops, which then do little but call through them. Each run writes the same places of its heap
 * again, so the workloads need no `prepare`. The floors copy 64 bytes for each descriptor.
 */
#include "benchmarks/floor.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/views.h"

namespace NUVRA {
namespace {

constexpr uint32_t ViewSize = 64;

/// As many as stay in the first-level cache.
constexpr uint32_t ViewsPerBatch = 256;

/// Like the floor, it copies one source to consecutive places.
void CopyDescriptorsSimple(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    // Single copies need many calls to be measurable, while four calls of 1024 already write 4096
    // descriptors, or 256 KiB. The target heap has a separate place for each call's descriptors.
    const uint32_t calls = count == 1 ? ViewsPerBatch : 4;
    const BenchDevice bench;
    const sim::DescriptorHeap source(bench.device, DescriptorHeapType::CbvSrvUav, count);
    const sim::DescriptorHeap target(bench.device, DescriptorHeapType::CbvSrvUav, count * calls, sim::ShaderVisible);
    for (uint32_t i = 0; i < count; ++i) {
        source.Write(i, ConstantBufferViewArgs{});
    }

    const auto run = [&, copy = bench.device.Entry<DeviceSlot::CopyDescriptorsSimple>(), device = bench.device.Get()] {
        for (uint32_t call = 0; call < calls; ++call) {
            copy(device, count, target.Cpu(call * count), source.Cpu(), DescriptorHeapType::CbvSrvUav);
        }
    };
    // One call moves `count` descriptors, so `ns_call` for the 1024 case covers 1024 of them.
    Measure(state, calls, {run}, CopyFloor(calls, count * ViewSize));
}
BENCHMARK(CopyDescriptorsSimple)->Arg(1)->Arg(1024)->UseManualTime();

// `S` is the device slot of the function that creates the view, and `Args` must be the description
// which that function takes. The same description is written to 256 consecutive places.
template <class S, class Args>
void MeasureViews(benchmark::State& state, const sim::Device& device, const Args& view)
{
    const sim::DescriptorHeap heap(device, DescriptorHeapType::CbvSrvUav, ViewsPerBatch);
    const auto run = [&, create = device.Entry<S>(), handle = device.Get()] {
        for (uint32_t i = 0; i < ViewsPerBatch; ++i) {
            create(handle, &view, heap.Cpu(i));
        }
    };
    Measure(state, ViewsPerBatch, {run}, CopyFloor(ViewsPerBatch, ViewSize));
}

void ConstantBufferView(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource buffer = sim::Buffer(bench.device, 256);
    MeasureViews<DeviceSlot::CreateConstantBufferView>(state, bench.device,
                                                       ConstantBufferViewArgs{buffer.GpuAddress(), 256});
}
BENCHMARK(ConstantBufferView)->UseManualTime();

void TextureView(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource texture = sim::Texture(bench.device, {.width = 256, .height = 256, .mipLevels = 9});
    MeasureViews<DeviceSlot::CreateShaderResourceView>(state, bench.device, sim::TextureSrv(texture));
}
BENCHMARK(TextureView)->UseManualTime();

} // namespace
} // namespace NUVRA
