#pragma once

#include "sim/gpu/gpu_work.h"

namespace NUVRA::sim {

/// Runs a launch of a built-in compute shader, which the stand-in compiler gave an image in place of code, with the
/// C++ form of the same source. Passes over any other launch; faults for a shader that it does not know.
void RunBuiltInShader(const GpuLaunch& launch, GpuContext& context, const GpuBus& bus);

} // namespace NUVRA::sim
