// Opens the adapter, says what it offers, creates a device, runs a small command list on the simulated GPU and
// shows what the GPU executed.

#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/device.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/resource.h"

#include <velna/ddi_caps.h>

#include <cstdio>
#include <cstring>

using namespace NUVRA;

namespace {

/// Asks a capability whose reply is one word.
uint32_t WordCap(const sim::Adapter& adapter, CapsType type)
{
    // The reply lands in this word through the pointer in the query, and the size beside it has to
    // match what the pointer leads to.
    uint32_t word = 0;
    const GetCapsArgs query{.type = type, .output = &word, .outputSize = sizeof word};
    adapter.Call<AdapterSlot::GetCaps>(&query);
    return word;
}

} // namespace

int main()
{
    const sim::Adapter adapter;

    std::array<InterfaceVersion, 16> versions{};
    uint32_t count = 0;
    adapter.Call<AdapterSlot::GetSupportedVersions>(&count, versions.data());
    for (const InterfaceVersion version : std::span(versions).first(count)) {
        // The build is the upper half of the version word: 0x00030001 prints as build 3.
        std::printf("interface 0x%X, build %u\n", InterfaceOf(version), VersionWordOf(version) >> 16);
    }

    std::printf("pipeline level %u\n", WordCap(adapter, CapsType::PipelineLevel));
    std::printf("GPU address bits %u\n", WordCap(adapter, CapsType::GpuAddressBits));
    std::printf("queue priorities 0x%X\n", WordCap(adapter, CapsType::QueuePriorities));

    // The reply structure carries a pointer to the count, so the answer arrives in models, while
    // outputSize is the size of the structure and not of the count.
    uint32_t models = 0;
    ShaderModelsReply modelQuery{.count = &models};
    const GetCapsArgs modelCaps{.type = CapsType::ShaderModels, .output = &modelQuery, .outputSize = sizeof modelQuery};
    adapter.Call<AdapterSlot::GetCaps>(&modelCaps);
    std::printf("%u shader models\n", models);

    // The device is created with the last version that the adapter listed, so the list must hold
    // at least one.
    sim::Device device(adapter, versions[count - 1]);
    std::printf("device created with %zu allocations\n", device.runtime.memory.Live().size());

    {
        // The inner scope releases the queue, allocator, buffer and list before the device is
        // destroyed below, so the last count of allocations does not include theirs.
        const sim::CommandQueue queue(device);
        const sim::CommandAllocator allocator(device);
        const sim::Resource target = sim::Buffer(device, 8);
        const sim::CommandList list(allocator);
        list.WriteImmediate(target.GpuAddress(), 0x600D);
        // The second word starts four bytes in and fills the rest of the 8-byte buffer.
        list.WriteImmediate(target.GpuAddress() + 4, 0xCAFE, WriteImmediateMode::MarkerOut);
        list.Close();

        sim::ExecutionLog& executed = device.runtime.Scheduler().gpu.Log();
        // Clearing the log first limits the listing to what this submission runs.
        executed.Clear();
        queue.Execute({list});
        std::printf("the GPU ran:\n%s", executed.Listing().c_str());
        std::array<uint32_t, 2> values{};
        std::memcpy(values.data(), target.Bytes().data(), sizeof values);
        std::printf("the buffer holds 0x%X and 0x%X\n", values[0], values[1]);
    }

    // Destroying the device explicitly, instead of at the end of the scope, leaves its runtime
    // readable for the count that follows.
    device.Destroy();
    std::printf("device destroyed, %zu left\n", device.runtime.memory.Live().size());
}
