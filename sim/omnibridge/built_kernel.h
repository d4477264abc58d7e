#pragma once

#include "sim/omnibridge/kernel_image.h"
#include "sim/omnibridge/omnibridge_probe.h"

#include <string_view>

namespace NUVRA::sim::omnibridge {

/// The memory that the records of one compile point at. Nothing is translated: the code is a `KernelImageHeader`.
class BuiltKernel {
public:
    BuiltKernel(std::string_view program, std::string_view options, const OmniBridgeKernelTraits& traits);

    void Describe(ComputeKernelOutput& output, KernelArgumentLayout& layout) const;

private:
    void WriteCommands(ComputeKernelHead& head) const;

    const OmniBridgeKernelTraits traits_;
    KernelImageHeader header_{};
    std::string code_;
    std::vector<uint32_t> tokens_;
};

} // namespace NUVRA::sim::omnibridge
