#include "pipelines/compute_pipeline_state.h"

#include "pipelines/kernel_reports.h"

namespace NUVRA {

ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc)
    : ComputePipelineState(context, desc, CompileComputeKernel(context, desc))
{}

ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc,
                                           ComputeKernel kernel)
    : PipelineState(OwnKind, desc.mode, desc.specialization != nullptr), desc_(desc),
      program_(context, std::move(kernel), desc.shader)
{
    ReportKernelsToToolHooks(context, Id(), program_.Kernel());
}

} // namespace NUVRA
