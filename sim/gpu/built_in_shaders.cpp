#include "sim/gpu/built_in_shaders.h"

#include "data/patch_dispatches.hlsl.h"
#include "data/patch_draws.hlsl.h"
#include "data/resolve_occlusion.hlsl.h"
#include "data/resolve_timestamps.hlsl.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/shader_shim.h"

#include <string>

// Each shader's C++ form is a class of its own, so that the names of one do not meet those of another. A new shader
// is included here as another class and gets a row of `KnownShaders`.
namespace NUVRA::sim::hlsl {
namespace {

struct ResolveOcclusion {
#include "data/resolve_occlusion.hlsl"
};

struct ResolveTimestamps {
#include "data/resolve_timestamps.hlsl"
};

struct PatchDispatches {
#include "data/patch_dispatches.hlsl"
};

struct PatchDraws {
#include "data/patch_draws.hlsl"
};

} // namespace
} // namespace NUVRA::sim::hlsl

namespace NUVRA::sim {
namespace {

thread_local const hlsl::LaunchBindings* currentBindings = nullptr;

using ShaderRun = void (*)(const GpuLaunch&, const hlsl::LaunchBindings&);

/// Every thread of every group that the launch covers.
template <class Shader>
void Run(const GpuLaunch& launch, const hlsl::LaunchBindings& bindings)
{
    currentBindings = &bindings;
    struct Reset {
        ~Reset() { currentBindings = nullptr; }
    } reset;
    Shader shader;
    currentBindings = nullptr;

    constexpr hlsl::uint3 size = Shader::threadCounts;
    for (uint32_t gz = launch.start[2]; gz < launch.groups[2]; ++gz) {
        for (uint32_t gy = launch.start[1]; gy < launch.groups[1]; ++gy) {
            for (uint32_t gx = launch.start[0]; gx < launch.groups[0]; ++gx) {
                for (uint32_t z = 0; z < size.z; ++z) {
                    for (uint32_t y = 0; y < size.y; ++y) {
                        for (uint32_t x = 0; x < size.x; ++x) {
                            shader.main(hlsl::uint3(gx * size.x + x, gy * size.y + y, gz * size.z + z));
                        }
                    }
                }
            }
        }
    }
}

struct KnownShader {
    std::string_view source;
    ShaderRun run;
};

const KnownShader KnownShaders[] = {
    {Embedded::ResolveOcclusionHlsl, Run<hlsl::ResolveOcclusion>},
    {Embedded::ResolveTimestampsHlsl, Run<hlsl::ResolveTimestamps>},
    {Embedded::PatchDrawsHlsl, Run<hlsl::PatchDraws>},
    {Embedded::PatchDispatchesHlsl, Run<hlsl::PatchDispatches>},
};

std::string NameOf(ShaderRegister slot)
{
    return static_cast<char>(slot.kind) + std::to_string(slot.index);
}

} // namespace

namespace hlsl {

const LaunchBindings& CurrentBindings()
{
    if (currentBindings == nullptr) {
        throw GpuFault("a shader's resource is made outside a launch");
    }
    return *currentBindings;
}

uint64_t LaunchBindings::AddressOf(const char* name) const
{
    const ShaderRegister slot{static_cast<uint32_t>(name[0]), static_cast<uint32_t>(std::stoul(name + 1))};
    for (const ShaderBinding& binding : bindings) {
        if (binding.slot == slot) {
            const uint64_t at = dataAddress + binding.offset;
            return binding.source == ShaderBinding::Source::InPlace ? at : TruncatedAddress(bus.Read<uint64_t>(at));
        }
    }
    throw GpuFault("nothing binds register " + NameOf(slot) + " of a built-in shader");
}

} // namespace hlsl

void RunBuiltInShader(const GpuLaunch& launch, GpuContext&, const GpuBus& bus)
{
    std::array<std::byte, sizeof(ShaderImageHeader)> bytes{};
    bus.ReadMapped(launch.kernelAddress, bytes);
    const auto image = FromBytes<ShaderImageHeader>(bytes);
    if (image.tag != ShaderImageHeader::Tag) {
        return;
    }
    for (const KnownShader& shader : KnownShaders) {
        if (SourceDigest(shader.source) == image.sourceDigest) {
            const hlsl::LaunchBindings bindings{
                bus,
                launch.data.address,
                {image.bindings.begin(),
                 image.bindings.begin() + std::min<size_t>(image.bindingCount, image.bindings.size())}};
            return shader.run(launch, bindings);
        }
    }
    throw GpuFault("a launch runs a built-in shader that the GPU does not know");
}

} // namespace NUVRA::sim
