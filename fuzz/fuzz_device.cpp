/*
 * Holds the shared harness of the fuzz targets: running an input, running command lists, writing
 * seeds and reading input bytes. FuzzAdapter::Run makes a device, calls the target's action and
 * then Settle, which clears state that could reach the next input. DispatchWith and DrawWith
 * supply only the recording and leave the queue, allocator and submission to RunList. BytesOf and
 * TakeByte work on views, so the input is never copied.
 */
#include "fuzz/fuzz_device.h"

#include "platform/extension_request.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace NUVRA::fuzz {

FuzzAdapter::FuzzAdapter(const AdapterRecord& record) : adapter(record)
{
    // Its log would keep every access of the run.
    adapter.shaderCache.logging = false;
}

void FuzzAdapter::Settle(sim::Device& device)
{
    // A request that no call consumed must not outlive the input whose block holds it.
    ExtensionRequestSlot::Clear();
    // Runs the queued background work while the device still exists; Run destroys it right after
    // this returns.
    device.runtime.background.RunAll();
}

// Starts from the default record and replaces only these values. The counts fit together: 96 units
// of 7 threads make 672, and 6 subslices of 16 units make 96.
AdapterRecord MetaCommandAdapter()
{
    AdapterRecord record = sim::DefaultAdapterRecord();
    record.Set(AdapterValue::Platform, {.product = 1270, .coreGeneration = 15});
    record.Set(AdapterValue::LocalMemorySize, 65536);
    record.Set(AdapterValue::HardwareUnitCount, 96).Set(AdapterValue::HardwareThreadCount, 672);
    record.Set(AdapterValue::SubsliceCount, 6);
    return record;
}

// Strides count elements, with the last dimension varying fastest: a size of {2, 3, 4, 5} gives
// {60, 20, 5, 1}.
MetaCommandTensorDesc Packed(TensorExtents size)
{
    return {TensorDataType::Float32,
            TensorFlags::None,
            4,
            size,
            {size[1] * size[2] * size[3], size[2] * size[3], size[3], 1},
            {1, 1, 1, 1, 1},
            4};
}

namespace {

// Target, viewport and scissor share this side, so that a draw can reach the whole target.
constexpr uint32_t Side = 16;

} // namespace

void RunList(const sim::Device& device, const std::function<void(const sim::CommandList&)>& record)
{
    const sim::CommandQueue queue(device);
    const sim::CommandAllocator allocator(device);
    const sim::CommandList list(allocator);
    // The callback only records; closing and submitting happen here, so it must not close the list
    // itself.
    record(list);
    list.Close();
    queue.Execute({list});
}

void DispatchWith(const sim::Device& device, RootSignatureHandle rootSignature, PipelineStateHandle pipeline)
{
    RunList(device, [&](const sim::CommandList& list) {
        list.SetComputeRootSignature(rootSignature);
        list.SetPipelineState(pipeline);
        list.Dispatch(2, 1, 1);
    });
}

void DrawWith(const sim::Device& device, RootSignatureHandle rootSignature, PipelineStateHandle pipeline,
              uint32_t topology)
{
    // The target and its heap are locals that stay alive until RunList has returned, so the view
    // is valid while the list is recorded and submitted.
    const sim::Resource target =
        sim::Texture(device, {.width = Side, .height = Side, .flags = ResourceFlag::AllowRenderTarget});
    const sim::DescriptorHeap targets(device, DescriptorHeapType::Rtv, 1);
    const CpuDescriptorHandle view = targets.Write(0, sim::TextureRtv(target));
    RunList(device, [&](const sim::CommandList& list) {
        list.SetRenderTargets({view});
        list.SetViewports({{0, 0, Side, Side, 0, 1}});
        list.SetScissorRects({{0, 0, Side, Side}});
        list.SetTopology(topology);
        list.SetGraphicsRootSignature(rootSignature);
        list.SetPipelineState(pipeline);
        list.Draw(3);
    });
}

void WriteSeedsIfAsked(const std::function<std::vector<Bytes>()>& seeds)
{
    const char* folder = std::getenv("VELNA_FUZZ_SEEDS");
    if (folder == nullptr) {
        return;
    }
    std::filesystem::create_directories(folder);
    size_t number = 0;
    for (const Bytes& seed : seeds()) {
        // The stream is a temporary that closes at the end of the statement, so each file is
        // complete before std::exit below. Names count up from seed0, and number ends as the total
        // that the message prints.
        std::ofstream(std::filesystem::path(folder) / ("seed" + std::to_string(number++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::fprintf(stderr, "%zu seeds in %s\n", number, folder);
    std::exit(0);
}

Input BytesOf(const uint8_t* data, size_t size)
{
    // The result points into the caller's memory and must not outlive it.
    return {reinterpret_cast<const std::byte*>(data), size};
}

uint8_t TakeByte(Input& input)
{
    // An exhausted input yields zeros, so a target can keep asking for bytes without checking the
    // length.
    if (input.empty()) {
        return 0;
    }
    const auto byte = static_cast<uint8_t>(input.front());
    input = input.subspan(1);
    return byte;
}

} // namespace NUVRA::fuzz
