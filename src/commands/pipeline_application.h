#pragma once

#include <cstdint>

namespace NUVRA {

class CommandList;
class CommandStream;
class GraphicsPipelineState;
class PipelineState;

/// Binds a pipeline, and writes what differs from the one before into the stream of its kind. It selects no mode.
void ApplyPipelineState(CommandList& list, const PipelineState& pipeline);

/// Writes a graphics pipeline's state again, for the return to the 3D pipeline.
void EmitCommandBlocks(CommandList& list, const GraphicsPipelineState& pipeline, CommandStream& stream);

/// The reference shares a command with the pipeline's depth-stencil test, and outlasts a change of pipeline.
void OmSetStencilRef(CommandList& list, uint32_t reference);

} // namespace NUVRA
