#pragma once

#include "sim/gpu/gpu_context.h"

namespace NUVRA::sim {

/// Carries out a command that moves or computes data in memory and registers.
void RunDataCommand(const FetchedCommand& command, GpuContext& context, const GpuBus& bus);

} // namespace NUVRA::sim
