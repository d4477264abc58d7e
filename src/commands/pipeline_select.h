#pragma once

#include "hw/flow_commands.h"
#include "hw/registers.h"

#include <optional>

namespace NUVRA {

class AdapterRecord;
class CommandStream;

/// One of the GPU's two pipelines, with the division of the L3 cache that it wants.
struct PipelineSelectState {
    PipelineSelectState(GpuPipeline target, const AdapterRecord& record);

    /// Selects the pipeline and divides the cache, without the flushes that a busy GPU needs first.
    void EmitContextPipelineSelect(CommandStream& stream) const;

    GpuPipeline pipeline;
    L3Configuration l3;
};

/// Remembers what a list has selected, in whichever of its streams, and writes only what differs from that.
class PipelineSelector {
public:
    GpuPipeline CurrentPipeline() const { return currentPipeline_; }

    void Emit(const PipelineSelectState& state, CommandStream& stream)
    {
        const bool pipelineChanges = currentPipeline_ != state.pipeline;
        const bool l3Changes = l3_ != state.l3;
        if (pipelineChanges || l3Changes) {
            Change(state, stream, pipelineChanges, l3Changes);
        }
    }

    /// Divides the cache as `state` wants it, without selecting its pipeline. Returns whether that was a change.
    bool EmitL3Config(const PipelineSelectState& state, CommandStream& stream)
    {
        const bool l3Changes = l3_ != state.l3;
        if (l3Changes) {
            Change(state, stream, false, true);
        }
        return l3Changes;
    }

    void EmitForced(const PipelineSelectState& state, CommandStream& stream) { Change(state, stream, true, true); }

private:
    void Change(const PipelineSelectState& state, CommandStream& stream, bool pipelineChanges, bool l3Changes);

    /// Every list leaves the 3D pipeline selected for the next.
    GpuPipeline currentPipeline_ = GpuPipeline::Graphics;
    std::optional<L3Configuration> l3_;
};

/// Waits for all work, then invalidates and flushes every cache.
void EmitFlushTriple(CommandStream& stream);

} // namespace NUVRA
