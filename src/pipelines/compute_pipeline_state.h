#pragma once

#include "pipelines/binding_map.h"
#include "pipelines/compute_program.h"
#include "pipelines/pipeline_state.h"

namespace NUVRA {

/// Everything that a dispatch needs of a pipeline, worked out once. Command lists copy from it.
class ComputePipelineState final : public PipelineState {
public:
    static constexpr PipelineKind OwnKind = PipelineKind::Compute;

    ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc);

    /// With a kernel that was not compiled for it, such as a stored one.
    ComputePipelineState(const PipelineContext& context, const ComputePipelineDesc& desc, ComputeKernel kernel);

    const ComputePipelineDesc& Desc() const { return desc_; }
    const ComputeProgram& Program() const { return program_; }

    /// Dispatches with such a pipeline are skipped.
    bool NoShader() const { return desc_.shader == nullptr; }

    const PipelineBindingMaps& BindingMaps() const { return bindingMaps_; }

private:
    const ComputePipelineDesc desc_;
    const ComputeProgram program_;
    const PipelineBindingMaps bindingMaps_;
    const BackgroundBuildHandle build_;
};

} // namespace NUVRA
