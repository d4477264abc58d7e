#pragma once

// The keys under which the stages of a graphics pipeline are cached. A key covers all that the compiler sees of the
// pipeline when it compiles the stage, which includes what the later stages read: those are compiled first.
// The runtime stores the keys, so the words and their order are fixed.

#include "hw/graphics_stage.h"

#include <velna/zxsc_graphics.h>

namespace NUVRA {

StageKeyBlock& KeyBlockOf(GraphicsCompileInput& input, GraphicsStage stage);

// Both also write their result into the input.
uint64_t ComputeStageKey(GraphicsCompileInput& input, GraphicsStage stage);
uint64_t ComputeGsLtoKey(GraphicsCompileInput& input);

} // namespace NUVRA
