#pragma once

#include "shaders/compiler_output.h"
#include "shaders/compute_binding_info.h"
#include "shaders/kernel_builder.h"
#include "shaders/kernel_sizes.h"

#include <velna/shader_cache_callbacks.h>
#include <velna/zxsc.h>

#include <memory>
#include <optional>

namespace NUVRA {

struct PipelineContext;
struct Specialization;

/// What a compute pipeline is built from. The objects are borrowed and outlive the pipeline; either may be null.
struct ComputePipelineDesc {
    const Shader* shader = nullptr;
    const RootSignature* rootSignature = nullptr;

    ShaderCacheHandle cacheHandle = nullptr;
    CompileMode mode = CompileMode::Complete;
    const Specialization* specialization = nullptr;
};

/// The kernel of one compute pipeline. Nothing in it is shared with the shader, which other pipelines use too.
struct ComputeKernel {
    CompiledKernel<ComputeKernelHead> unlinked; ///< Empty unless the kernel was compiled; `output` may point into it.
    CompiledKernel<ComputeKernelOutput> output;
    ComputeBindingInfo binding;
    ComputeKernelSizes sizes;
    CompileMode mode = CompileMode::Complete;
    std::shared_ptr<const ApplicationKernel> applicationKernel; ///< Owns what `output` points at, if it was built.
};

/// Takes the kernel from the shader cache, or compiles and stores it. A provisional kernel turns out complete when
/// there is nothing to gain from waiting for the complete one.
ComputeKernel CompileComputeKernel(const PipelineContext& context, const ComputePipelineDesc& desc);

/// The kernel of a pipeline made from a stored record: the record's, or the complete one that the shader cache holds
/// for a provisional pipeline. Nothing is compiled or stored.
ComputeKernel StoredComputeKernel(const PipelineContext& context, const ComputePipelineDesc& desc,
                                  CompiledKernel<ComputeKernelOutput> stored);

} // namespace NUVRA
