/*
 * Builds the state of a compute pipeline from a description and a kernel. The shorter constructor
 * takes the kernel from the cache or the compiler and delegates to the longer one, which also
 * accepts a kernel that already exists. The program then places the kernel in GPU memory, and both
 * the binding maps and the background build are derived from that program. A provisional result
 * queues a complete build of the same description.
 */
#include "pipelines/compute_pipeline_state.h"

#include "pipelines/kernel_reports.h"
#include "pipelines/pipeline_context.h"
#include "shaders/shader.h"

namespace NUVRA {
namespace {

/// A provisional pipeline whose complete kernel was not in the cache gets it built in the background.
BackgroundBuildHandle CompleteBuild(const PipelineContext& context, const ComputePipelineDesc& desc,
                                    const ComputeProgram& program)
{
    // The mode is that of the kernel obtained, not the one requested, so a provisional request
    // that was answered with a complete kernel queues nothing.
    if (program.Mode() == CompileMode::Complete || context.background == nullptr || desc.shader == nullptr) {
        return {};
    }
    // The lambda owns this copy because the caller's description may be gone when it runs; the
    // context is captured by reference and must outlive the build. With the old mode, the build
    // would ask for a provisional kernel again.
    ComputePipelineDesc complete = desc;
    complete.mode = CompileMode::Complete;
    return {*context.background, [&context, complete]() -> std::unique_ptr<PipelineState> {
                return std::make_unique<ComputePipelineState>(context, complete);
            }};
}

/// Pipeline variants have none: they are the result of what the map of their pipeline saw.
PipelineBindingMaps BuildBindingMaps(const PipelineContext& context, const ComputePipelineDesc& desc,
                                     const ComputeProgram& program)
{
    PipelineBindingMaps result;
    if (context.bindingMaps != nullptr && desc.specialization == nullptr && desc.shader != nullptr) {
        const ComputeKernelHead& head = program.Kernel();
        result.Add(*context.bindingMaps,
                   {.stage = static_cast<uint32_t>(ShaderStage::Compute),
                    .usage = {head.info.usage.data, head.info.usage.count},
                    .shaderHash = desc.shader->Source().hash,
                    .shaderKey = reinterpret_cast<uintptr_t>(desc.shader)},
                   desc.rootSignature);
    }
    return result;
}

} // namespace

ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc)
    : ComputePipelineState(context, desc, CompileComputeKernel(context, desc))
{}

// Members are initialised in the order of their declaration: the kernel is moved into the program,
// so the maps and the build read it from there. The base receives `build_` before it is
// constructed and must not read it in its constructor.
ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc,
                                           ComputeKernel kernel)
    : PipelineState(OwnKind, desc.mode, desc.specialization != nullptr, build_), desc_(desc),
      program_(context, std::move(kernel), desc.shader), bindingMaps_(BuildBindingMaps(context, desc, program_)),
      build_(CompleteBuild(context, desc, program_))
{
    ReportKernelsToToolHooks(context, Id(), program_.Kernel());
}

} // namespace NUVRA
