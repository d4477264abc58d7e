/*
 * Writes pipeline state into a list's streams and keeps the list's own record of it in step. A
 * bind writes the difference from the pipeline bound before, while a return to the 3D pipeline
 * replays the whole state. The stencil reference belongs to the list and not to the pipeline, so
 * each depth-stencil command written here is first matched to the list's current reference. What
 * is bound also goes into the active binding record, from which mode switches and later reference
 * changes read it.
 */
#include "commands/pipeline_application.h"

#include "commands/command_list.h"
#include "hw/dynamic_state.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"

namespace NUVRA {
namespace {

using DepthStencilTest = DepthStencilTestCommand;

// Remembers the command and also derives from its front reference the choice that
// WithCurrentReference uses for later pipelines. Both must change together when the reference
// itself changes.
void KeepDepthStencilTest(CommandList& list, const DepthStencilTest& command)
{
    list.lastDepthStencilTest = command;
    list.stencilReference = StencilReferenceChoice::Of(command.Get<uint8_t>(DepthStencilTest::Front.reference));
}

inline void EmitDepthStencilTest(CommandList& list, const DepthStencilTest& command, CommandStream& stream)
{
    stream.Emit(command);
    KeepDepthStencilTest(list, command);
}

// Picks the form of the pipeline's test that carries the list's reference, so a bind doesn't reset
// what OmSetStencilRef has set.
inline DepthStencilTest WithCurrentReference(const CommandList& list, const DepthStencilCommands& commands)
{
    return commands.For(list.stencilReference);
}

/// The stages are pointed at their constants again at the next draw.
inline void BindStageConstants(CommandList& list, const GraphicsPipelineState& pipeline, StageMask previousStages)
{
    // The driver constants are written again only when the new plan changes them.
    if (list.stageConstants.ChangeOnBind(pipeline.Plan())) [[unlikely]] {
        WriteStageDriverConstants(list, pipeline);
    }
    list.stageConstants.previousStages = previousStages;
    list.graphicsArguments.MarkDirty();
}

void EmitBlendState(CommandList& list, const BlendStateRecord& record, CommandStream& stream)
{
    const BlockLocation location = list.arenas.dynamicState.Place(record, BlendStateRecord::Alignment);
    stream.Emit(BlendTablePointerCommand(location.heapAddress));
}

void ApplyGraphics(CommandList& list, const GraphicsPipelineState& pipeline)
{
    // Null when there is no earlier graphics pipeline to compare with; the transition then starts
    // from nothing, and all stages count as previously used.
    const auto* const previous = PipelineAs<GraphicsPipelineState>(list.currentPipeline);
    const DrawPlan& plan = pipeline.Plan();
    const FixedFunctionState& fixed = pipeline.FixedFunction();
    CommandStream& stream = list.Stream3d();

    // In any other mode, the switch back divides the cache.
    if (list.Mode() == PipelineMode::Graphics) {
        list.selector.EmitL3Config(list.Services().select3d, stream);
    }
    const PipelineTransition& transition = pipeline.TransitionFrom(previous);
    const DepthStencilTest depthStencil = WithCurrentReference(list, pipeline.DepthStencil());
    // If the constant space already covers the pipeline's stages, both pieces go out in one call.
    // Otherwise the space is extended between the transition and the depth-stencil test.
    if (list.constantSpace.Covers(plan.stages)) [[likely]] {
        stream.EmitBytesThen(transition.commands, depthStencil);
    } else {
        stream.EmitBytes(transition.commands);
        list.constantSpace.Extend(plan.stages, list.Services().adapter.record, stream);
        stream.Emit(depthStencil);
    }
    // The first test that a list writes carries the reference of the pipeline's own command from then on.
    if (list.stencilReference.command == StencilReferenceChoice::None) [[unlikely]] {
        KeepDepthStencilTest(list, depthStencil);
    } else {
        // Only the command is replaced here. The reference choice stays, because this command was
        // built from it.
        list.lastDepthStencilTest.emplace(depthStencil);
    }

    BindStageConstants(list, pipeline, previous ? previous->Plan().stages : StageConstants::AllStages);
    if (transition.changesBlendRecord) {
        EmitBlendState(list, fixed.blend.record, stream);
    }

    list.pixelInvocationQueryFlag = plan.usesAlternatePixelCounter;
    // This flag accumulates over all binds of the list, whereas the flags around it follow the
    // pipeline bound last.
    list.samplePositionsChanged |= fixed.raster.centerPattern;
    list.surfaceTableEntry8Stale = pipeline.Desc().sampleDesc.count > 1;
    list.RequirePaging(pipeline.Program().Memory().PagingFence());
    list.bindings.Active().graphicsPipeline = &pipeline;
}

void ApplyCompute(CommandList& list, const ComputePipelineState& pipeline)
{
    // Outside the GPGPU mode the cache isn't divided here, as the short circuit skips
    // EmitL3Config. When the division does change, the full compute state is due again.
    if (list.Mode() == PipelineMode::Gpgpu &&
        list.selector.EmitL3Config(list.Services().selectGpgpu, list.StreamGpgpu())) {
        list.compute.fullStateDue = true;
    }
    EmitComputeState(list, pipeline.Program().Commands());
    list.RequirePaging(pipeline.Program().Memory().PagingFence());

    PipelineBindingRecord& binding = list.bindings.Active();
    // The arguments must be prepared anew for the new pipeline, even if their values stay the
    // same.
    binding.computeArguments.MarkDirty();
    binding.computePipeline = &pipeline;
}

} // namespace

void ApplyPipelineState(CommandList& list, const PipelineState& pipeline)
{
    // Pipelines are compared by address, so binding the same object twice writes nothing.
    if (&pipeline == list.currentPipeline) {
        return;
    }
    if (pipeline.Kind() == PipelineKind::Graphics) {
        ApplyGraphics(list, static_cast<const GraphicsPipelineState&>(pipeline));
    } else {
        ApplyCompute(list, static_cast<const ComputePipelineState&>(pipeline));
    }
    // Set last, because ApplyGraphics reads the former value as the base of its transition.
    list.currentPipeline = &pipeline;
}

void EmitCommandBlocks(CommandList& list, const GraphicsPipelineState& pipeline, CommandStream& stream)
{
    const FixedFunctionState& fixed = pipeline.FixedFunction();
    // The replay assumes nothing about the state in place, so the stage constants are bound as if
    // all stages had been in use, and blend and depth-stencil state are written without a
    // comparison.
    stream.EmitBytes(pipeline.ReplayCommands());
    BindStageConstants(list, pipeline, StageConstants::AllStages);
    EmitBlendState(list, fixed.blend.record, stream);
    EmitDepthStencilTest(list, WithCurrentReference(list, pipeline.DepthStencil()), stream);
}

void OmSetStencilRef(CommandList& list, uint32_t reference)
{
    // Only the low 8 bits count: 0x1FF becomes 0xFF.
    const auto value = static_cast<uint8_t>(reference);
    const GraphicsPipelineState* const pipeline = list.bindings.Active().graphicsPipeline;
    // With no graphics pipeline bound, the reference goes into the last test written, or into a
    // default one if there was none. A later bind picks it up through the choice that
    // EmitDepthStencilTest stores.
    const DepthStencilTest command =
        pipeline ? pipeline->DepthStencil().WithStencilReference(value)
                 : list.lastDepthStencilTest.value_or(DepthStencilTest{}).SetStencilReference(value);
    EmitDepthStencilTest(list, command, list.Stream3d());
}

} // namespace NUVRA
