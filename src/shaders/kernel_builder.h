#pragma once

#include "shaders/kernel_build_steps.h"
#include "shaders/vector_compute_compiler.h"

#include <velna/extension.h>

#include <optional>

namespace NUVRA {

/// A kernel that an application supplies in place of a compute shader.
struct KernelProgram {
    KernelProgramKind kind;
    ByteSpan program;
    std::string_view options;
};

/// The part of a root signature that such a kernel takes over.
struct KernelRootArguments {
    std::span<uint64_t> offsets; ///< Rewritten from parameter 1 on.
    uint64_t size = 0;           ///< Receives the size of the root-argument block.
    std::span<const uint32_t> staticSamplerValues;
};

/// The pointers in `head` live as long as the members behind it.
struct ApplicationKernel {
    ComputeKernelHead head{};
    ComputeBindingInfo binding;

    KernelBuild build;
    VectorComputeKernel vectorKernel{nullptr, nullptr};
};

namespace KernelBuilder {

/// A kind that no kernel compiler serves is DXGI_ERROR_UNSUPPORTED, even with an empty program. Nothing is built from
/// an empty program, and a build that gives no kernel is E_OUTOFMEMORY.
std::optional<ApplicationKernel> BuildKernel(ShaderContext& context, const KernelProgram& request,
                                             KernelRootArguments& root);

} // namespace KernelBuilder
} // namespace NUVRA
