#pragma once

#include "shaders/graphics_shaders.h"

#include <velna/ddi_pipelines.h>
#include <velna/zxsc.h>

namespace NUVRA {

struct Specialization;

/// What a graphics pipeline is built from. The objects are borrowed and outlive the pipeline; any may be null.
struct GraphicsPipelineDesc {
    GraphicsShaders shaders;

    const RootSignature* rootSignature = nullptr;
    const ElementLayout* elementLayout = nullptr;
    const RasterizerState* rasterizer = nullptr;
    const BlendState* blend = nullptr;
    const DepthStencilState* depthStencil = nullptr;

    StripCut stripCut{};
    PrimitiveTopologyType topologyType{};
    uint32_t renderTargetCount = 0;
    std::array<DxgiFormat, MaxRenderTargets> renderTargetFormats{};
    DxgiFormat depthStencilFormat{};
    SampleDesc sampleDesc{};
    uint32_t sampleMask = 0;
    ViewInstancingDesc viewInstancing{};

    /// Renders with one sample, whatever the sample description says.
    bool singleSampled = false;

    ShaderCacheHandle cacheHandle = nullptr;
    CompileMode mode = CompileMode::Complete;
    const Specialization* specialization = nullptr;
};

} // namespace NUVRA
