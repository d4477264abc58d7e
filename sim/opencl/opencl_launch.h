#pragma once

#include "sim/gpu/gpu.h"

#include <optional>

namespace NUVRA::sim {

/// A launch of a kernel that the OmniBridge stand-in built, read from the GPU's memory.
struct OpenClLaunch {
    /// Nothing for any other kernel. Faults when the kernel's payload is not in the launch's data.
    static std::optional<OpenClLaunch> Decode(const GpuLaunch& launch, const GpuBus& bus);

    std::string source; ///< With any zeros at its end.
    std::string options;
    std::vector<uint32_t> arguments; ///< More than the kernel has; only its source says how many count.
};

/// The offset, in the bound heap, of the descriptor that a buffer argument names.
constexpr uint32_t DescriptorOffsetOf(uint32_t argument)
{
    return argument >> 6;
}

/// An executor that runs such launches on the host's OpenCL platform, which starts at the first of them.
void RunOpenClLaunch(const GpuLaunch& launch, GpuContext& context, const GpuBus& bus);

} // namespace NUVRA::sim
