#pragma once

#include "pipelines/binding_map.h"
#include "pipelines/command_blocks.h"
#include "pipelines/draw_plan.h"
#include "pipelines/fixed_function_state.h"
#include "pipelines/graphics_pipeline_desc.h"
#include "pipelines/graphics_program.h"
#include "pipelines/pipeline_blob.h"
#include "pipelines/pipeline_state.h"

namespace NUVRA {

/// Everything that a draw needs of a pipeline, worked out once. Command lists copy from it.
class GraphicsPipelineState final : public PipelineState {
public:
    static constexpr PipelineKind OwnKind = PipelineKind::Graphics;

    GraphicsPipelineState(const PipelineContext& context, const GraphicsPipelineDesc& desc);

    /// Rebuilt from a stored pipeline, which decides everything but the objects and the view locations of `desc`.
    GraphicsPipelineState(const PipelineContext& context, const GraphicsPipelineDesc& desc,
                          StoredGraphicsPipeline stored);

    /// With the sample description that is in effect, and the pipeline's own copy of the view locations.
    const GraphicsPipelineDesc& Desc() const { return desc_; }

    const GraphicsProgram& Program() const { return program_; }
    const FixedFunctionState& FixedFunction() const { return fixed_; }
    const DepthStencilCommands& DepthStencil() const { return depthStencil_; }
    const DrawPlan& Plan() const { return plan_; }

    /// What binds this pipeline after `previous`, which is null when no graphics pipeline came before.
    const PipelineTransition& TransitionFrom(const GraphicsPipelineState* previous) const
    {
        return previous ? blockMap_.TransitionFrom(previous->blockMap_) : blockMap_.CreationList();
    }

    /// The commands that bind it again when a list returns to the 3D pipeline.
    ByteSpan ReplayCommands() const { return blockMap_.ReplayList(); }

    /// That of the root signature which the kernels were built with.
    uint32_t StaticSamplerValue() const { return staticSamplerValue_; }

    /// The pipeline only adds to its render targets, so the order of its draws does not matter.
    bool AdditiveOnly() const { return additiveOnly_; }

    const PipelineBindingMaps& BindingMaps() const { return bindingMaps_; }

private:
    const std::vector<ViewInstanceLocation> viewLocations_;
    const GraphicsPipelineDesc desc_;
    const GraphicsProgram program_;
    const FixedFunctionState fixed_;
    const DepthStencilCommands depthStencil_;
    const DrawPlan plan_;
    const CommandBlockMap blockMap_;
    const uint32_t staticSamplerValue_;
    const bool additiveOnly_;
    const PipelineBindingMaps bindingMaps_;
    const BackgroundBuildHandle build_;
};

} // namespace NUVRA
