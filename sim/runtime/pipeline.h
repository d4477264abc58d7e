#pragma once

#include "sim/runtime/root_signature.h"
#include "sim/runtime/shader.h"

#include <velna/ddi_pipelines.h>

#include <optional>

namespace NUVRA::sim {

using ElementLayout = Object<NUVRA::ElementLayout>;
using BlendState = Object<NUVRA::BlendState>;
using DepthStencilState = Object<NUVRA::DepthStencilState>;
using RasterizerState = Object<NUVRA::RasterizerState>;
using PipelineState = Object<NUVRA::PipelineState>;

/// Writes every channel without blending.
BlendDesc DefaultBlend();
/// Both tests off. Once switched on, depth is tested with LESS and written, and the stencil always passes and is kept.
DepthStencilDesc DefaultDepthStencil();
/// Solid and without culling.
RasterizerDesc DefaultRasterizer();

// Each goes through the entry of the device's interface version, which may drop the later members.
ElementLayout MakeElementLayout(const Device& device, const std::vector<InputElement>& elements);
BlendState MakeBlendState(const Device& device, const BlendDesc& desc = DefaultBlend());
DepthStencilState MakeDepthStencilState(const Device& device, const DepthStencilDesc& desc = DefaultDepthStencil());
RasterizerState MakeRasterizerState(const Device& device, const RasterizerDesc& desc = DefaultRasterizer());
PipelineState MakePipelineState(const Device& device, const PipelineStateArgs& args,
                                ShaderCacheHandle runtimeHandle = nullptr);

/// A graphics pipeline by value. An empty member becomes a null handle.
struct GraphicsDesc {
    std::optional<KernelFeatures> vertex = KernelFeatures{};
    std::optional<KernelFeatures> hull;
    std::optional<KernelFeatures> domain;
    std::optional<KernelFeatures> geometry;
    std::optional<KernelFeatures> pixel = KernelFeatures{};
    std::optional<StreamOutputDesc> streamOutput;

    std::optional<std::vector<InputElement>> elements;
    std::optional<RasterizerDesc> rasterizer = DefaultRasterizer();
    std::optional<BlendDesc> blend = DefaultBlend();
    std::optional<DepthStencilDesc> depthStencil = DefaultDepthStencil();

    StripCut stripCut = StripCut::Disabled;
    PrimitiveTopologyType topologyType = PrimitiveTopologyType::Triangle;
    std::vector<DxgiFormat> renderTargets = {DxgiFormat::R8G8B8A8_UNORM};
    DxgiFormat depthStencilFormat = DxgiFormat::UNKNOWN;
    SampleDesc sampleDesc = {1, 0};
    uint32_t sampleMask = ~0u;
    std::vector<ViewInstanceLocation> views;
    uint32_t viewFlags = 0;
};

/// A pipeline state with the shaders and state objects that it was made of. The root signature must outlive it.
class Pipeline {
public:
    PipelineStateHandle Get() const { return pipeline_; }
    operator PipelineStateHandle() const { return pipeline_; }

    /// What it was created with, for creating others from the same objects.
    const PipelineStateArgs& Args() const { return args_; }

protected:
    ShaderHandle Keep(Shader shader);

    std::vector<Shader> shaders_;
    ElementLayout elementLayout_;
    BlendState blend_;
    DepthStencilState depthStencil_;
    RasterizerState rasterizer_;
    std::vector<ViewInstanceLocation> views_;
    PipelineStateArgs args_{};
    PipelineState pipeline_;
};

class GraphicsPipeline : public Pipeline {
public:
    GraphicsPipeline(const Device& device, RootSignatureHandle rootSignature, const GraphicsDesc& desc = {});

private:
    void CreateShaders(const Device& device, const GraphicsDesc& desc);
    void CreateStates(const Device& device, const GraphicsDesc& desc);
};

class ComputePipeline : public Pipeline {
public:
    ComputePipeline(const Device& device, RootSignatureHandle rootSignature, const KernelFeatures& features = {});
};

} // namespace NUVRA::sim
