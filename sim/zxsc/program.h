#pragma once

#include "sim/zxsc/bytecode.h"

namespace NUVRA::sim::zxsc {

/// What the compiler remembers of a shader's bytecode.
struct Program {
    Program() = default;
    explicit Program(const uint32_t* bytecode);

    uint64_t digest = 0;
    KernelFeatures features;
    std::vector<ResourceUsage> usage;
};

} // namespace NUVRA::sim::zxsc
