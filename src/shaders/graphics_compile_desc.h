#pragma once

#include "hw/graphics_stage.h"
#include "shaders/blend_analysis.h"
#include "shaders/graphics_shaders.h"

#include <velna/shader_cache_callbacks.h>

#include <vector>

namespace NUVRA {

/// The values that a pipeline variant has compiled into its kernels.
struct Specialization {
    using List = std::vector<SpecializationEntry>;

    std::array<List, GraphicsStages.size()> graphics; ///< By `GraphicsStage`.
    List compute;
};

/// All that the compile of a graphics pipeline depends on. Everything is borrowed for the length of the compile.
struct GraphicsCompileDesc {
    GraphicsShaders shaders;

    // A missing state counts as all zero.
    const RasterizerDesc* rasterizer = nullptr;
    const BlendDesc* blend = nullptr;
    const DepthStencilDesc* depthStencil = nullptr;

    const RootSignatureLayout* layout = nullptr;
    /// Their addresses are compiled into the kernels, which therefore cannot be cached.
    bool hasStaticSamplers = false;

    PrimitiveTopologyType topologyType{};
    uint32_t renderTargetCount = 0;
    RenderTargetFormats renderTargetFormats{};
    SampleDesc sampleDesc{};
    uint32_t sampleMask = 0;
    ViewInstancingDesc viewInstancing{};

    /// Set when a request supplies shaders in place of some of the pipeline's own: the description with only its
    /// own shaders. The compiler still knows each stage by the hash of the pipeline's own shader, while a supplied
    /// shader gives its handle and the hash of its bytecode.
    const GraphicsCompileDesc* ownShaders = nullptr;
    /// The description with the pipeline's own shaders, whichever a request supplies in their place.
    const GraphicsCompileDesc& OwnShaders() const { return ownShaders != nullptr ? *ownShaders : *this; }
    /// The compiler's extension option, which such a request may ask for.
    bool extensionOption = false;

    ShaderCacheHandle cacheHandle = nullptr;
    CompileMode mode = CompileMode::Complete;
    const Specialization* specialization = nullptr;
};

} // namespace NUVRA
