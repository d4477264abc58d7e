#pragma once

#include "hw/compute_commands.h"

namespace NUVRA {

class CommandList;
class ComputePipelineState;
class ComputeProgram;

/// Records nothing without a compute pipeline that has a shader, or with a count of 0.
void Dispatch(CommandList& list, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);

// The steps of a dispatch, for those whose counts come from elsewhere.

/// The current pipeline, if it is one that dispatches run with.
const ComputePipelineState* DispatchablePipeline(const CommandList& list);

/// Brings `list.compute.data` up to date. Dispatches with no change between them share it.
void PrepareComputeState(CommandList& list, const ComputeProgram& program);

/// Points `launch` at the current descriptor and indirect data, and writes it into the GPGPU stream.
void EmitLaunch(CommandList& list, ComputeLaunchCommand launch);

} // namespace NUVRA
