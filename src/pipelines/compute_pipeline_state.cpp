#include "pipelines/compute_pipeline_state.h"

#include "pipelines/kernel_reports.h"
#include "pipelines/pipeline_context.h"

namespace NUVRA {
namespace {

/// A provisional pipeline whose complete kernel was not in the cache gets it built in the background.
BackgroundBuildHandle CompleteBuild(const PipelineContext& context, const ComputePipelineDesc& desc,
                                    const ComputeProgram& program)
{
    if (program.Mode() == CompileMode::Complete || context.background == nullptr || desc.shader == nullptr) {
        return {};
    }
    ComputePipelineDesc complete = desc;
    complete.mode = CompileMode::Complete;
    return {*context.background, [&context, complete]() -> std::unique_ptr<PipelineState> {
                return std::make_unique<ComputePipelineState>(context, complete);
            }};
}

} // namespace

ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc)
    : ComputePipelineState(context, desc, CompileComputeKernel(context, desc))
{}

ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc,
                                           ComputeKernel kernel)
    : PipelineState(OwnKind, desc.mode, desc.specialization != nullptr), desc_(desc),
      program_(context, std::move(kernel), desc.shader), build_(CompleteBuild(context, desc, program_))
{
    ReportKernelsToToolHooks(context, Id(), program_.Kernel());
}

} // namespace NUVRA
