/*
 * Writes the commands that select a GPU pipeline and divide the L3 cache. The selector compares
 * the wanted state with what the list selected last and comes here only for a difference, or when
 * forced. Each change is flushed first and remembered afterwards, so the next comparison starts
 * from what was really written.
 */
#include "commands/pipeline_select.h"

#include "commands/command_stream.h"
#include "hw/register_commands.h"

#include <velna/adapter_record.h>

namespace NUVRA {
namespace {

void EmitL3(const L3Configuration& l3, CommandStream& stream)
{
    stream.Emit(RegisterWriteImmCommand(Register::L3Partition, l3.partition));
    stream.Emit(RegisterWriteImmCommand(Register::L3Control, l3.control));
}

void EmitFlush(GpuPipeline target, CommandStream& stream, bool pipelineChanges, bool l3Changes)
{
    const bool leavesGpgpu = pipelineChanges && target == GpuPipeline::Graphics;
    // Going from GPGPU to 3D with the same L3 division takes one sync. If the division changes
    // too, the full triple comes first and the media state is cleared after it. Each other change
    // takes the triple alone.
    if (leavesGpgpu && !l3Changes) {
        stream.Emit(PipelineSyncCommand(Sync::ClearMediaState | Sync::Stall | Sync::FlushDataPort));
        return;
    }
    EmitFlushTriple(stream);
    if (leavesGpgpu) {
        stream.Emit(PipelineSyncCommand(Sync::ClearMediaState | Sync::Stall));
    }
}

} // namespace

PipelineSelectState::PipelineSelectState(GpuPipeline target, const AdapterRecord& record)
    : pipeline(target), l3(L3ConfigurationOf(record.Platform().product))
{
    // The GPGPU pipeline wants its own variant of the product's division, so a change of pipeline
    // can bring an L3 change with it.
    if (pipeline == GpuPipeline::Gpgpu) {
        l3 = l3.ForGpgpu();
    }
}

void PipelineSelectState::EmitContextPipelineSelect(CommandStream& stream) const
{
    stream.Emit(PipelineModeCommand(pipeline));
    EmitL3(l3, stream);
}

void PipelineSelector::Change(const PipelineSelectState& state, CommandStream& stream, bool pipelineChanges,
                              bool l3Changes)
{
    // The flush must precede both changes, since work in flight still relies on the old pipeline
    // and division.
    EmitFlush(state.pipeline, stream, pipelineChanges, l3Changes);
    if (pipelineChanges) {
        stream.Emit(PipelineModeCommand(state.pipeline));
        currentPipeline_ = state.pipeline;
    }
    if (l3Changes) {
        EmitL3(state.l3, stream);
        l3_ = state.l3;
    }
}

void EmitFlushTriple(CommandStream& stream)
{
    // The stall comes first, so that no running work refills or dirties the caches behind the two
    // syncs that follow.
    stream.Emit(PipelineSyncCommand(Sync::Stall));
    stream.Emit(PipelineSyncCommand(Sync::InvalidateReadCaches));
    stream.Emit(PipelineSyncCommand(Sync::FlushAll));
}

} // namespace NUVRA
