#pragma once

#include "sim/common/shader_image.h"
#include "sim/zxsc/bytecode.h"

#include <string>

namespace NUVRA::sim::zxsc {

/// What the compiler remembers of a shader's bytecode.
struct Program {
    Program() = default;
    explicit Program(const uint32_t* bytecode);

    uint64_t digest = 0;
    KernelFeatures features;
    std::vector<ResourceUsage> usage;
    /// Of a built-in shader, which comes as source text; empty otherwise.
    std::string source;
};

/// How a root signature's parameters bind the registers of a built-in shader. Descriptor tables bind nothing.
struct RootBinding {
    enum class Kind { Constants, Descriptor, TableEntry };

    ShaderRegister slot;
    Kind kind = Kind::Descriptor;
    /// In the root-argument block; for a table entry, its place among all table entries.
    uint32_t offset = 0;
    /// Of a table entry: where its table's argument lies in the root-argument block, and its place in that table.
    uint32_t tableOffset = 0;
    uint32_t tableIndex = 0;
};

} // namespace NUVRA::sim::zxsc
