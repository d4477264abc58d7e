// Opens the adapter, says what it offers, and creates and destroys a device.

#include "sim/runtime/device.h"

#include <velna/ddi_caps.h>

#include <cstdio>

using namespace NUVRA;

int main()
{
    const sim::Adapter adapter;

    std::array<InterfaceVersion, 16> versions{};
    uint32_t count = 0;
    adapter.Call<AdapterSlot::GetSupportedVersions>(&count, versions.data());
    for (const InterfaceVersion version : std::span(versions).first(count)) {
        std::printf("interface 0x%X, build %u\n", InterfaceOf(version), VersionWordOf(version) >> 16);
    }

    uint32_t level = 0;
    const GetCapsArgs query{.type = CapsType::PipelineLevel, .output = &level, .outputSize = sizeof level};
    adapter.Call<AdapterSlot::GetCaps>(&query);
    std::printf("pipeline level %u\n", level);

    sim::Device device(adapter, versions[count - 1]);
    std::printf("device created with %zu allocations\n", device.runtime.memory.Live().size());
    device.Destroy();
    std::printf("device destroyed, %zu left\n", device.runtime.memory.Live().size());
}
