/*
 * Builds a graphics pipeline from a description or from a stored pipeline, and derives what a draw
 * needs from it. Both constructors first copy the view locations and settle the description, then
 * set up the program and the fixed-function state, and from these the draw plan and the command
 * blocks. The members are initialised in the order of their declaration and later ones read
 * earlier ones, so that order matters. A pipeline with provisional kernels finally starts a
 * background build of a complete one.
 */
#include "pipelines/graphics_pipeline_state.h"

#include "pipelines/kernel_reports.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/root_signature.h"
#include "platform/adapter_context.h"
#include "shaders/shader.h"
#include "shaders/shader_context.h"

namespace NUVRA {
namespace {

// The pipeline's description points at these for as long as it lives, so they cannot stay in the
// caller's array.
std::vector<ViewInstanceLocation> CopyLocations(const ViewInstancingDesc& viewInstancing)
{
    const auto locations = RequiredArray(viewInstancing.locations, viewInstancing.viewCount);
    return {locations.begin(), locations.end()};
}

GraphicsPipelineDesc EffectiveDesc(GraphicsPipelineDesc desc, const AdapterSettings& settings,
                                   const ViewInstanceLocation* locations)
{
    // The settings choose the count first, and singleSampled then overrides them with one sample
    // of quality 0.
    desc.sampleDesc.count = settings.SampleCountFor(desc.sampleDesc.count);
    if (desc.singleSampled) {
        desc.sampleDesc = {.count = 1, .quality = 0};
    }
    desc.singleSampled |= settings.forcedSampleCount == 1;
    desc.viewInstancing.locations = locations;
    return desc;
}

/// The stored pipeline keeps only the number of views; their locations come from the create call, or are zero.
std::vector<ViewInstanceLocation> CopyLocations(const ViewInstancingDesc& viewInstancing, uint32_t storedCount)
{
    std::vector<ViewInstanceLocation> locations = CopyLocations(viewInstancing);
    // One given location and a stored count of 3 add two zeroed locations; with more given than
    // stored, the surplus is cut off.
    locations.resize(storedCount);
    return locations;
}

// The shaders, root signature, state objects and cache handle stay those of the create call. The
// locations have to be the pipeline's own vector and not a temporary, since the result keeps a
// pointer into it.
GraphicsPipelineDesc StoredDesc(GraphicsPipelineDesc desc, const StoredPipelineHeader& header,
                                const std::vector<ViewInstanceLocation>& locations)
{
    desc.stripCut = header.stripCut;
    desc.topologyType = header.topologyType;
    desc.renderTargetCount = header.renderTargetCount;
    desc.renderTargetFormats = header.renderTargetFormats;
    desc.depthStencilFormat = header.depthStencilFormat;
    desc.sampleDesc = header.sampleDesc;
    desc.sampleMask = header.sampleMask;
    desc.viewInstancing = {
        .viewCount = Low32(locations.size()), .locations = locations.data(), .flags = Low32(header.viewFlags)};
    desc.singleSampled = header.singleSampled != 0;
    desc.mode = header.mode;
    // A stored pipeline does not come back as a variant, and the null lets BuildBindingMaps make
    // maps for it.
    desc.specialization = nullptr;
    return desc;
}

template <class State>
auto* DescOf(const State* state)
{
    return state ? &state->Desc() : nullptr;
}

GraphicsCompileDesc CompileDescOf(const GraphicsPipelineDesc& desc)
{
    return {
        .shaders = desc.shaders,
        .rasterizer = DescOf(desc.rasterizer),
        .blend = DescOf(desc.blend),
        .depthStencil = DescOf(desc.depthStencil),
        .layout = LayoutOf(desc.rootSignature),
        .hasStaticSamplers = desc.rootSignature && desc.rootSignature->HasStaticSamplers(),
        .topologyType = desc.topologyType,
        .renderTargetCount = desc.renderTargetCount,
        .renderTargetFormats = desc.renderTargetFormats,
        .sampleDesc = desc.sampleDesc,
        .sampleMask = desc.sampleMask,
        .viewInstancing = desc.viewInstancing,
        .cacheHandle = desc.cacheHandle,
        .mode = desc.mode,
        .specialization = desc.specialization,
    };
}

bool WritesDepthOrStencil(const GraphicsPipelineDesc& desc)
{
    if (desc.depthStencilFormat == DxgiFormat::UNKNOWN || desc.depthStencil == nullptr) {
        return false;
    }
    const DepthStencilTestCommand& command = desc.depthStencil->Block().command;
    return command.Has(DepthStencilTestCommand::DepthWrite) || command.Has(DepthStencilTestCommand::StencilWrite);
}

bool BlendsAdditively(const BlendDesc& blend)
{
    const auto adds = [](Blend source, Blend destination, BlendOp op) {
        return source == Blend::One && destination == Blend::One && op == BlendOp::Add;
    };
    // Entries past the pipeline's render target count are tested as well, so blending switched off
    // in one of them makes the answer false. Factors of One with Add only sum, and 0.25 + 0.5
    // gives the same in either order.
    for (uint32_t index = 0; index < MaxRenderTargets; ++index) {
        const RenderTargetBlendDesc& target = blend.ForTarget(index);
        if (!target.blendEnable || !adds(target.srcBlend, target.destBlend, target.blendOp) ||
            !adds(target.srcBlendAlpha, target.destBlendAlpha, target.blendOpAlpha)) {
            return false;
        }
    }
    return true;
}

bool IsAdditiveOnly(const GraphicsPipelineDesc& desc, const GraphicsProgram& program)
{
    return program.Kernels().vertex.linkage.orderIndependent && !WritesDepthOrStencil(desc) && desc.blend &&
           BlendsAdditively(desc.blend->Desc());
}

/// A provisional pipeline whose complete kernels were not in the cache gets them built in the background, from what
/// it was made of. The runtime keeps the shaders and state objects alive while the pipeline lives.
BackgroundBuildHandle CompleteBuild(const PipelineContext& context, const GraphicsPipelineDesc& desc,
                                    const std::vector<ViewInstanceLocation>& locations, const GraphicsProgram& program)
{
    // An empty handle means no build: the kernels are complete already, the context has no
    // background builder, or there is no graphics shader to compile.
    if (program.Mode() == CompileMode::Complete || context.background == nullptr || !desc.shaders.AnyGraphicsStage()) {
        return {};
    }
    GraphicsPipelineDesc complete = desc;
    complete.viewInstancing = {Low32(locations.size()), locations.data(), desc.viewInstancing.flags};
    // The new pipeline asks for complete kernels, so it starts no further build once its program
    // reports that mode.
    complete.mode = CompileMode::Complete;
    // The closure holds the context by reference and a pointer into the locations of this
    // pipeline, so both have to outlive the build. The description is the one passed to the
    // constructor, and the new pipeline applies the adapter settings to it again.
    return {*context.background, [&context, complete]() -> std::unique_ptr<PipelineState> {
                return std::make_unique<GraphicsPipelineState>(context, complete);
            }};
}

/// Pipeline variants have none: they are the result of what the maps of their pipeline saw.
PipelineBindingMaps BuildBindingMaps(const PipelineContext& context, const GraphicsPipelineDesc& desc,
                                     const GraphicsKernels& kernels)
{
    PipelineBindingMaps result;
    if (context.bindingMaps == nullptr || desc.specialization != nullptr) {
        return result;
    }
    // Generic because the kernel type differs from stage to stage. An absent stage adds no map,
    // and the address of the shader object serves as its key.
    const auto add = [&](const Shader* shader, const auto& head) {
        if (shader != nullptr) {
            result.Add(*context.bindingMaps,
                       {.stage = static_cast<uint32_t>(shader->Stage()),
                        .usage = {head.info.usage.data, head.info.usage.count},
                        .shaderHash = shader->Source().hash,
                        .shaderKey = reinterpret_cast<uintptr_t>(shader)},
                       desc.rootSignature);
        }
    };
    add(desc.shaders.vertex, kernels.vertex);
    add(desc.shaders.hull, kernels.hull);
    add(desc.shaders.domain, kernels.domain);
    add(desc.shaders.geometry, kernels.geometry);
    add(desc.shaders.mesh, kernels.mesh);
    add(desc.shaders.amplification, kernels.amplification);
    add(desc.shaders.pixel, kernels.pixel);
    return result;
}

} // namespace

// The base is constructed before build_, so its constructor must not read the handle it is given.
// build_ is declared last and therefore destroyed first, while the locations that its build points
// to still exist.
GraphicsPipelineState::GraphicsPipelineState(const PipelineContext& context, const GraphicsPipelineDesc& desc)
    : PipelineState(OwnKind, desc.mode, desc.specialization != nullptr, build_),
      viewLocations_(CopyLocations(desc.viewInstancing)),
      desc_(EffectiveDesc(desc, context.shaders.adapter.settings, viewLocations_.data())),
      program_(context, CompileDescOf(desc_)), fixed_(BuildFixedFunctionState(desc_, program_)),
      depthStencil_(fixed_.depthStencil), plan_(context.shaders.adapter, program_),
      blockMap_(context.memory, Id(), program_.Commands(), fixed_),
      staticSamplerValue_(desc.rootSignature ? desc.rootSignature->StaticSamplerValue() : 0),
      additiveOnly_(IsAdditiveOnly(desc_, program_)),
      bindingMaps_(BuildBindingMaps(context, desc_, program_.Kernels())),
      build_(CompleteBuild(context, desc, viewLocations_, program_))
{
    ReportKernelsToToolHooks(context, Id(), program_);
}

// The fixed-function state and the additive flag come from storage and are not derived again. Only
// the kernels are moved out of the stored pipeline, so its header and fixed state can still be
// read by the members after the program.
GraphicsPipelineState::GraphicsPipelineState(const PipelineContext& context, const GraphicsPipelineDesc& desc,
                                             StoredGraphicsPipeline stored)
    : PipelineState(OwnKind, stored.header.mode, false, build_),
      viewLocations_(CopyLocations(desc.viewInstancing, stored.header.viewInstanceCount)),
      desc_(StoredDesc(desc, stored.header, viewLocations_)),
      program_(context, CompileDescOf(desc_), std::move(stored.kernels)), fixed_(stored.fixed),
      depthStencil_(fixed_.depthStencil), plan_(context.shaders.adapter, program_),
      blockMap_(context.memory, Id(), program_.Commands(), fixed_),
      staticSamplerValue_(desc.rootSignature ? desc.rootSignature->StaticSamplerValue() : 0),
      additiveOnly_(stored.header.additiveOnly != 0),
      bindingMaps_(BuildBindingMaps(context, desc_, program_.Kernels())),
      build_(CompleteBuild(context, desc, viewLocations_, program_))
{
    ReportKernelsToToolHooks(context, Id(), program_);
}

} // namespace NUVRA
