/*
 * Times the recording of buffer copies, texture copies, render target clears and barriers, each
 * against a floor that appends as many bytes as the call is counted to write. Each case creates
 * its resources, reads the function pointer for its call and passes a small callable to
 * `MeasureCopies`, which owns the list and makes the calls. The lists are closed and reset but not
 * submitted, so the times are those of recording alone.
 */
#include "benchmarks/floor.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_clears.h>

namespace NUVRA {
namespace {

constexpr size_t Calls = 1000;

/// What a copy of one rectangle writes: four syncs, the blocks of its template, the dynamic state, two surface states,
/// their table and three vertices.
constexpr size_t BytesPerCopy = 4 * 24 + 984 + 256 + 128 + 64 + 96;

// Calls `recordCopy` 1000 times per run on a list of its own, which is emptied before each run so
// that the commands of earlier runs don't pile up. `recordCopy` gets only the list's handle, so
// whatever else it uses must stay alive in the caller until this returns. `bytesPerCall` sets the
// size of the floor, by default the 1624 bytes of a copy.
template <class RecordCopy>
void MeasureCopies(benchmark::State& state, const sim::Device& device, RecordCopy recordCopy,
                   size_t bytesPerCall = BytesPerCopy)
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
    Measure(state, Calls, {run, prepare}, CopyFloor(Calls, bytesPerCall));
}

void CopyBufferRegion(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource source = sim::Buffer(bench.device, 4096), target = sim::Buffer(bench.device, 4096);
    // The list that gives the entry is a temporary, gone after this statement. The pointer is then
    // called on the list in `MeasureCopies`, so the code relies on both lists of the device having
    // the same function for this slot.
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
    // Mip 2 of a 256 by 256 texture is 64 by 64. At 4 bytes a texel a row takes 256 bytes, so the
    // 64 rows fill the buffer exactly.
    const sim::TextureLocation to(texture, 2), from(buffer, 0, {DxgiFormat::R8G8B8A8_UNORM, 64, 64, 1, 256, 64 * 256});
    const auto copy = sim::CommandList(bench.device).Entry<ListSlot::CopyTextureRegion>();
    MeasureCopies(state, bench.device, [&](CommandListHandle list) {
        copy(list, &to.location, to.Placement(), 0, 0, 0, &from.location, from.Placement(), nullptr);
    });
}
BENCHMARK(CopyTextureRegion)->UseManualTime();

/// A clear of one rectangle writes its template's blocks, a sync, the dynamic state, a surface state, its table and
/// three vertices.
constexpr size_t BytesPerClear = 792 + 96 + 100 + 4 + 24 + 256 + 64 + 64 + 96;

void ClearRenderTarget(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource texture = sim::Texture(
        bench.device, {.width = 256, .height = 256, .mipLevels = 9, .flags = ResourceFlag::AllowRenderTarget});
    const sim::DescriptorHeap heap(bench.device, DescriptorHeapType::Rtv, 1);
    // The view is a handle into `heap`, which therefore has to outlive the measurement.
    const CpuDescriptorHandle view = heap.Write(0, sim::TextureRtv(texture, 1));
    const auto clear = sim::CommandList(bench.device).Entry<ListSlot::ClearRenderTargetView>();
    static constexpr std::array<float, 4> Color{0.25f, 0.5f, 0.75f, 1};
    static constexpr ClearRect Rectangle{8, 8, 100, 60};
    MeasureCopies(
        state, bench.device, [&](CommandListHandle list) { clear(list, view, Color.data(), 1, &Rectangle); },
        BytesPerClear);
}
BENCHMARK(ClearRenderTarget)->UseManualTime();

void Barrier(benchmark::State& state)
{
    const BenchDevice bench;
    const sim::Resource first = sim::Buffer(bench.device, 4096), second = sim::Buffer(bench.device, 4096);
    const std::array<BarrierRecordV2, 2> barriers{
        BarrierRecordV2{.type = BarrierType::Transition, .transition = {first.Get(), AllSubresources, 0x4, 0x80}},
        BarrierRecordV2{.type = BarrierType::Transition, .transition = {second.Get(), AllSubresources, 0x4, 0x80}}};
    const auto barrier = sim::CommandList(bench.device).Entry<ListSlot::ResourceBarrierV2>();
    // Both transitions go into one call, and the floor counts 24 bytes for it, the size of a
    // single sync in `BytesPerCopy`.
    MeasureCopies(state, bench.device, [&](CommandListHandle list) { barrier(list, 2, barriers.data()); }, 24);
}
BENCHMARK(Barrier)->UseManualTime();

} // namespace
} // namespace NUVRA
