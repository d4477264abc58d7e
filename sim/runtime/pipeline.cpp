/*
 * Builds pipeline states, and the state objects they refer to, through whichever driver entry the
 * device has. Each Make function tries the oldest entry first, converts the description where that
 * version needs it, and ends on the newest entry without a test. A GraphicsPipeline fills args_ in
 * steps, plain values, then shaders, then state objects, and creates the pipeline last, when the
 * handles are in place. Its members own the shaders and states behind those handles, and
 * pipeline_, declared last, is destroyed first.
 */
#include "sim/runtime/pipeline.h"

#include <algorithm>

namespace NUVRA::sim {

using namespace DeviceSlot;

BlendDesc DefaultBlend()
{
    BlendDesc desc{};
    // Each target gets the same values, which pass the source through: 0.25 drawn over 0.75 gives
    // 0.25 * 1 + 0.75 * 0 = 0.25.
    desc.targets.fill({.srcBlend = Blend::One,
                       .destBlend = Blend::Zero,
                       .blendOp = BlendOp::Add,
                       .srcBlendAlpha = Blend::One,
                       .destBlendAlpha = Blend::Zero,
                       .blendOpAlpha = BlendOp::Add,
                       .writeMask = ColorWrite::All});
    return desc;
}

DepthStencilDesc DefaultDepthStencil()
{
    constexpr StencilFaceDesc Face{StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, ComparisonFunc::Always};
    // The switches for the two tests are not set here, so a caller who wants a test has to turn it
    // on in the result.
    return {.depthWriteMask = DepthWriteMask::All,
            .depthFunc = ComparisonFunc::Less,
            .frontEnable = true,
            .backEnable = true,
            .stencilReadMask = 0xFF,
            .stencilWriteMask = 0xFF,
            .frontFace = Face,
            .backFace = Face};
}

RasterizerDesc DefaultRasterizer()
{
    // With the scissor test on, whatever lies outside the scissor rectangles is not drawn.
    return {.fillMode = FillMode::Solid, .cullMode = CullMode::None, .depthClipEnable = true, .scissorEnable = true};
}

ElementLayout MakeElementLayout(const Device& device, const std::vector<InputElement>& elements)
{
    using T = NUVRA::ElementLayout;
    // The runtime passes an array even when it holds no elements.
    static constexpr InputElement NoElement{};
    const ElementLayoutArgs args{elements.empty() ? &NoElement : elements.data(),
                                 static_cast<uint32_t>(elements.size())};
    if (device.Has<CreateElementLayout>()) {
        return device.Create<T, CalcPrivateElementLayoutSize, CreateElementLayout, DestroyElementLayout>(args);
    }
    return device.Create<T, CalcPrivateElementLayoutSizeV2, CreateElementLayoutV2, DestroyElementLayout>(args);
}

BlendState MakeBlendState(const Device& device, const BlendDesc& desc)
{
    using T = NUVRA::BlendState;
    if (device.Has<CreateBlendState>()) {
        return device.Create<T, CalcPrivateBlendStateSize, CreateBlendState, DestroyBlendState>(BlendDescV1(desc));
    }
    return device.Create<T, CalcPrivateBlendStateSizeV2, CreateBlendStateV2, DestroyBlendState>(desc);
}

DepthStencilState MakeDepthStencilState(const Device& device, const DepthStencilDesc& desc)
{
    using T = NUVRA::DepthStencilState;
    using Destroy = DestroyDepthStencilState;
    if (device.Has<CreateDepthStencilState>()) {
        return device.Create<T, CalcPrivateDepthStencilStateSize, CreateDepthStencilState, Destroy>(
            DepthStencilDescV1(desc));
    }
    if (device.Has<CreateDepthStencilStateV2>()) {
        return device.Create<T, CalcPrivateDepthStencilStateSizeV2, CreateDepthStencilStateV2, Destroy>(
            DepthStencilDescV2(desc));
    }
    return device.Create<T, CalcPrivateDepthStencilStateSizeV3, CreateDepthStencilStateV3, Destroy>(desc);
}

RasterizerState MakeRasterizerState(const Device& device, const RasterizerDesc& desc)
{
    using T = NUVRA::RasterizerState;
    using Destroy = DestroyRasterizerState;
    if (device.Has<CreateRasterizerState>()) {
        return device.Create<T, CalcPrivateRasterizerStateSize, CreateRasterizerState, Destroy>(RasterizerDescV1(desc));
    }
    return device.Create<T, CalcPrivateRasterizerStateSizeV2, CreateRasterizerStateV2, Destroy>(desc);
}

PipelineState MakePipelineState(const Device& device, const PipelineStateArgs& args, ShaderCacheHandle runtimeHandle)
{
    using T = NUVRA::PipelineState;
    using Destroy = DestroyPipelineState;
    if (device.Has<CreatePipelineState>()) {
        // This version takes its handle inside the arguments, which fixes the order: ask for the
        // size while the handle is still empty, allocate, put the record in, then create. It has
        // no parameter for runtimeHandle, which is ignored here.
        PipelineStateArgsV1 oldest{{}, decltype(PipelineStateArgsV1::members)(args)};
        PrivateMemory memory(device.Call<CalcPrivatePipelineStateSize>(&oldest));
        oldest.pipelineState = {memory.Record()};
        memory.CheckCreated(device.Try<CreatePipelineState>(&oldest));
        // The destroyer keeps a reference to the device, which must therefore outlive the pipeline
        // state.
        return {std::move(memory), [&device](PipelineStateHandle handle) { device.Call<Destroy>(handle); }};
    }
    if (device.Has<CreatePipelineStateV2>()) {
        return device.Create<T, CalcPrivatePipelineStateSizeV2, CreatePipelineStateV2, Destroy>(
            PipelineStateArgsV2(args));
    }
    if (device.Has<CreatePipelineStateV3>()) {
        // Size and create entries are not numbered alike: the V3 create still uses the V2 size and
        // arguments, V4 uses the V3 size, and V5 the V4 size.
        return device.Create<T, CalcPrivatePipelineStateSizeV2, CreatePipelineStateV3, Destroy>(
            PipelineStateArgsV2(args), runtimeHandle);
    }
    if (device.Has<CreatePipelineStateV4>()) {
        return device.Create<T, CalcPrivatePipelineStateSizeV3, CreatePipelineStateV4, Destroy>(
            PipelineStateArgsV4(args), runtimeHandle);
    }
    return device.Create<T, CalcPrivatePipelineStateSizeV4, CreatePipelineStateV5, Destroy>(args, runtimeHandle);
}

ShaderHandle Pipeline::Keep(Shader shader)
{
    return shaders_.emplace_back(std::move(shader));
}

GraphicsPipeline::GraphicsPipeline(const Device& device, RootSignatureHandle rootSignature, const GraphicsDesc& desc)
{
    // Copied before args_ is filled, because viewInstancing points into views_. Pointing into desc
    // would leave Args() with a dangling pointer once a temporary description is gone.
    views_ = desc.views;
    args_ = {
        .rootSignature = rootSignature,
        .sampleMask = desc.sampleMask,
        .stripCut = desc.stripCut,
        .topologyType = desc.topologyType,
        .renderTargetCount = static_cast<uint32_t>(desc.renderTargets.size()),
        .depthStencilFormat = desc.depthStencilFormat,
        .sampleDesc = desc.sampleDesc,
        .viewInstancing = {static_cast<uint32_t>(views_.size()), views_.data(), desc.viewFlags},
    };
    // Only the copy is capped, not the count above: with MaxRenderTargets + 1 formats the driver
    // is told that number, while the first MaxRenderTargets formats are copied.
    std::copy_n(desc.renderTargets.begin(), std::min(args_.renderTargetCount, MaxRenderTargets),
                args_.renderTargetFormats.begin());
    // Reads args_.rootSignature, so it must follow the assignment above, which would also wipe any
    // handle set earlier.
    CreateShaders(device, desc);
    CreateStates(device, desc);
    pipeline_ = MakePipelineState(device, args_);
}

void GraphicsPipeline::CreateShaders(const Device& device, const GraphicsDesc& desc)
{
    const auto create = [&](Stage stage, const std::optional<KernelFeatures>& features) {
        return features ? Keep({device, stage, args_.rootSignature, *features}) : ShaderHandle{};
    };
    args_.vertexShader = create(Stage::Vertex, desc.vertex);
    args_.hullShader = create(Stage::Hull, desc.hull);
    args_.domainShader = create(Stage::Domain, desc.domain);
    args_.pixelShader = create(Stage::Pixel, desc.pixel);
    // Stream output fills the geometry slot even when the description has no geometry stage; the
    // shader is then made from empty bytecode.
    if (desc.streamOutput) {
        const auto bytecode = desc.geometry ? Bytecode(*desc.geometry) : std::vector<uint32_t>{};
        args_.geometryShader = Keep({device, args_.rootSignature, *desc.streamOutput, bytecode});
    } else {
        args_.geometryShader = create(Stage::Geometry, desc.geometry);
    }
}

void GraphicsPipeline::CreateStates(const Device& device, const GraphicsDesc& desc)
{
    if (desc.elements) {
        // The member takes the object first and the handle is then read from the member, so args_
        // never refers to a temporary.
        args_.elementLayout = elementLayout_ = MakeElementLayout(device, *desc.elements);
    }
    if (desc.rasterizer) {
        args_.rasterizerState = rasterizer_ = MakeRasterizerState(device, *desc.rasterizer);
    }
    if (desc.blend) {
        args_.blendState = blend_ = MakeBlendState(device, *desc.blend);
    }
    if (desc.depthStencil) {
        args_.depthStencilState = depthStencil_ = MakeDepthStencilState(device, *desc.depthStencil);
    }
}

ComputePipeline::ComputePipeline(const Device& device, RootSignatureHandle rootSignature,
                                 const KernelFeatures& features)
{
    // Keep runs while the new args_ is still being built, so the root signature comes from the
    // parameter and not from args_.
    args_ = {.computeShader = Keep({device, Stage::Compute, rootSignature, features}), .rootSignature = rootSignature};
    pipeline_ = MakePipelineState(device, args_);
}

} // namespace NUVRA::sim
