#pragma once

// The values that the shader cache holds besides single stage records. The readers fail like `ReadKernel`.

#include "shaders/kernel_serialization.h"

namespace NUVRA {

/// The kernel of a compute pipeline or of a command signature's patch program.
StoredBytes WriteComputeValue(const ComputeKernelHead& head, uint64_t payloadSize);
CompiledKernel<ComputeKernelOutput> ReadComputeValue(ByteReader reader);

/// The five stages of a graphics pipeline that was compiled as a whole.
struct LoadedGraphicsKernels {
    GraphicsKernels kernels{};
    std::array<LoadedParts, 5> parts;
};
StoredBytes WriteGraphicsValue(const GraphicsKernels& kernels);
LoadedGraphicsKernels ReadGraphicsValue(ByteReader reader);

/// What the builder of an OpenCL or QX kernel returns beside the kernel and its argument layout.
struct [[gnu::packed]] KernelBuildTail {
    uint64_t identity;
    uint32_t status;
};

/// A kernel that was built from source or from a precompiled binary. It has no usage entries.
struct LoadedKernelBuild {
    CompiledKernel<ComputeKernelOutput> output;
    CompilerOutput<RootSignatureLayout> argumentLayout;
    KernelBuildTail tail;
};
StoredBytes WriteKernelBuildValue(const ComputeKernelOutput& output, const RootSignatureLayout& argumentLayout,
                                  KernelBuildTail tail = {});
LoadedKernelBuild ReadKernelBuildValue(ByteReader reader);

} // namespace NUVRA
