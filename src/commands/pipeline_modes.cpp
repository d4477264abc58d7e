/*
 * Moves a command list from one pipeline mode to another. SwitchPipelineMode is the entry: it
 * settles which state is due again, then has either the first-mode setup or the function for the
 * new mode write the commands. Those functions read Mode() as the mode being left, so the streams
 * enter the new mode only after them. State that a pipeline selection doesn't carry over is
 * replayed from the active binding record.
 */
#include "commands/command_list.h"
#include "commands/pipeline_application.h"
#include "commands/predication.h"
#include "hw/register_commands.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"

// The commands of a mode switch go into the stream of the mode that is left, so they run before the new mode's work.

namespace NUVRA {
namespace {

void EmitStateBases(CommandList& list, CommandStream& stream)
{
    const GpuAllocation& surfaceHeap = list.arenas.surfaceStates.Current().allocation;
    // The bases are written once per list, when a surface heap exists; the stored location marks
    // them as done and tells where the command lies.
    if (!surfaceHeap.Empty() && !list.stateBasesLocation.cpuPointer) {
        StateBasesCommand bases = list.Services().stateBases;
        list.stateBasesLocation = stream.EmitLocated(bases.SetBase(StateBase::Surface, surfaceHeap.heapOffset));
    }
}

void EnterFirstMode(CommandList& list, CommandStream& stream)
{
    if (list.Desc().engineKind == EngineKind::Copy) {
        EmitPredicateTrue(stream);
        list.Stream3d().Emit(list.shadingRate);
    }
    EmitStateBases(list, stream);
}

void Enter3d(CommandList& list, CommandStream& stream)
{
    list.SelectPipeline(GpuPipeline::Graphics, stream);
    if (const GraphicsPipelineState* pipeline = list.bindings.Active().graphicsPipeline) {
        // Replays the bound pipeline in full, since other work may have changed the 3D state in
        // the meantime.
        EmitCommandBlocks(list, *pipeline, stream);
    }
}

void EnterGpgpu(CommandList& list, CommandStream& stream)
{
    list.SelectPipeline(GpuPipeline::Gpgpu, stream);
    PipelineBindingRecord& binding = list.bindings.Active();
    if (binding.computePipeline) {
        EmitComputeState(list, binding.computePipeline->Program().Commands());
        binding.computeArguments.MarkDirty();
    }
    // Lowers the flag that SwitchPipelineMode has just raised. After a switch to Graphics it stays
    // raised.
    list.compute.fullStateDue = false;
}

bool HasMeshStages(const GraphicsPipelineState* pipeline)
{
    return pipeline && (pipeline->Desc().shaders.mesh || pipeline->Desc().shaders.amplification);
}

void EnterInternal(CommandList& list, CommandStream& stream)
{
    // From Graphics the 3D pipeline is already selected; from the GPGPU and meta command modes it
    // must be selected first.
    const bool leaves3d = list.Mode() == PipelineMode::Graphics;
    if (!leaves3d) {
        list.SelectPipeline(GpuPipeline::Graphics, stream);
    }
    stream.Emit(RegisterWriteImmCommand(Register::SamplerOptions, InternalOperationSamplerOptions));
    // The stage output space is written when 3D work came just before, or when the bound graphics
    // pipeline has mesh stages.
    if (leaves3d || HasMeshStages(list.bindings.Active().graphicsPipeline)) {
        stream.Emit(list.Services().internalStageOutputSpace);
    }
}

void EnterMetaCommand(CommandList& list, CommandStream& stream)
{
    // Undoes the sampler options that EnterInternal set, after a stall so that internal work still
    // running keeps them.
    if (list.Mode() == PipelineMode::Internal) {
        stream.Emit(PipelineSyncCommand(Sync::Stall));
        stream.Emit(RegisterWriteImmCommand(Register::SamplerOptions, DefaultSamplerOptions));
    }
    if (list.Mode() != PipelineMode::Gpgpu) {
        list.SelectPipeline(GpuPipeline::Gpgpu, stream);
    }
}

void LeaveFor(PipelineMode mode, CommandList& list)
{
    // Mode() is still the old mode here, which makes this the stream being left.
    CommandStream& stream = list.streams.Of(list.Mode());
    switch (mode) {
    case PipelineMode::Graphics: return Enter3d(list, stream);
    case PipelineMode::Gpgpu: return EnterGpgpu(list, stream);
    case PipelineMode::Internal: return EnterInternal(list, stream);
    case PipelineMode::MetaCommand: return EnterMetaCommand(list, stream);
    case PipelineMode::None: return;
    }
}

} // namespace

void CommandList::SwitchPipelineMode(PipelineMode mode)
{
    // A list starts under the 3D pipeline, and only a switch from another mode selects the GPGPU one.
    if (Mode() == PipelineMode::None && mode == PipelineMode::Gpgpu) {
        // Enters Graphics first, so the call below finds a mode to leave and EnterGpgpu runs with
        // its pipeline selection.
        SwitchPipelineMode(PipelineMode::Graphics);
    }

    const bool runsApplicationPipelines = mode == PipelineMode::Graphics || mode == PipelineMode::Gpgpu;
    // The flag is only ever raised here: a switch to an internal or meta command mode keeps what
    // was due before.
    compute.fullStateDue |= runsApplicationPipelines;

    // Asking for the current mode again rewrites the application's pipeline state, which settles
    // needsReapply. For the other modes it writes nothing.
    if (mode == Mode()) {
        if (runsApplicationPipelines) {
            LeaveFor(mode, *this);
            bindings.Active().needsReapply = false;
        }
        return;
    }

    metaCompute.fullStateDue = true;
    // There is no stream to leave yet, so the setup goes into the stream of the new mode.
    if (Mode() == PipelineMode::None) {
        EnterFirstMode(*this, streams.Of(mode));
    } else {
        LeaveFor(mode, *this);
    }
    // Must come last, since the functions above take Mode() for the mode being left.
    streams.Enter(mode);
}

} // namespace NUVRA
