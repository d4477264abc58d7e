#pragma once

#include "hw/vertex_commands.h"
#include "pipelines/blend_state.h"
#include "pipelines/depth_stencil_state.h"
#include "pipelines/rasterizer_state.h"

namespace NUVRA {

class GraphicsProgram;
struct GraphicsPipelineDesc;

struct VertexInputState {
    VertexLayoutCommand layout;
    std::array<InstanceStepCommand, MaxVertexElements> instanceSteps;
    uint32_t instanceStepCount = 0;
    VertexInputModeCommand mode;
};

struct RasterBlock : RasterizerCommands {
    SampleCountStateCommand sampleCount;
    SamplePositionsCommand samplePositions = SamplePositionsCommand::Standard();
    CoverageMaskCommand coverageMask;

    /// All samples lie at the centre of the pixel, so a list has to restore the standard positions at its end.
    bool centerPattern = false;
};

/// What a graphics pipeline sets around its shader stages.
struct FixedFunctionState {
    VertexInputState vertexInput;
    RasterBlock raster;
    BlendBlock blend;
    DepthStencilBlock depthStencil;
};

/// Starts from the state objects, and fits them to the kernels and the render targets.
FixedFunctionState BuildFixedFunctionState(const GraphicsPipelineDesc& desc, const GraphicsProgram& program);

} // namespace NUVRA
