#include "pipelines/compute_pipeline_state.h"

#include "pipelines/kernel_reports.h"

namespace NUVRA {

ComputePipelineState::ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc)
    : PipelineState(OwnKind, desc.mode, desc.specialization != nullptr), desc_(desc),
      program_(context, CompileComputeKernel(context, desc), desc.shader)
{
    ReportKernelsToToolHooks(context, Id(), program_.Kernel());
}

} // namespace NUVRA
