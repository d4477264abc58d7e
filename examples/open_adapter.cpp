// Opens the adapter, says what it offers, and creates and destroys a device.

#include "sim/runtime/device.h"

#include <velna/ddi_caps.h>

#include <cstdio>

using namespace NUVRA;

namespace {

/// Asks a capability whose reply is one word.
uint32_t WordCap(const sim::Adapter& adapter, CapsType type)
{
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
        std::printf("interface 0x%X, build %u\n", InterfaceOf(version), VersionWordOf(version) >> 16);
    }

    std::printf("pipeline level %u\n", WordCap(adapter, CapsType::PipelineLevel));
    std::printf("GPU address bits %u\n", WordCap(adapter, CapsType::GpuAddressBits));
    std::printf("queue priorities 0x%X\n", WordCap(adapter, CapsType::QueuePriorities));

    uint32_t models = 0;
    ShaderModelsReply modelQuery{.count = &models};
    const GetCapsArgs modelCaps{.type = CapsType::ShaderModels, .output = &modelQuery, .outputSize = sizeof modelQuery};
    adapter.Call<AdapterSlot::GetCaps>(&modelCaps);
    std::printf("%u shader models\n", models);

    sim::Device device(adapter, versions[count - 1]);
    std::printf("device created with %zu allocations\n", device.runtime.memory.Live().size());
    device.Destroy();
    std::printf("device destroyed, %zu left\n", device.runtime.memory.Live().size());
}
