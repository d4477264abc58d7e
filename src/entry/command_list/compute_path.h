#pragma once

#include "commands/command_list.h"
#include "entry/device.h"

namespace NUVRA {

/// The compute shaders that take a copy or clear of a list that prefers the GPGPU pipeline; null for any other list.
inline InternalComputeShaders* ComputePathOf(const CommandList& list)
{
    return list.pipelineChoice ? &list.Services().device.ComputeShaders() : nullptr;
}

} // namespace NUVRA
