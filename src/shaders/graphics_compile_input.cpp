/*
 * Translates a pipeline description into the input structures that the shader compiler takes. The
 * per-stage form is filled by a row of helpers that each write their own part of one shared input;
 * the output-merger part comes last, because it reads the depth-stencil state stored earlier and
 * needs the blend state already reduced. The whole-pipeline form first builds the per-stage form,
 * then clears what only separate stage compiles use and moves some values to fields of its own.
 * Both return the reduced blend, so that the caller can use the same state as the kernels.
 */
#include "shaders/graphics_compile_input.h"

#include "base/bytes.h"
#include "base/exception.h"
#include "hw/registers.h"
#include "platform/adapter_context.h"
#include "shaders/shader.h"
#include "shaders/stage_keys.h"

#include <algorithm>

namespace NUVRA {
namespace {

template <class Desc>
Desc OrZero(const Desc* desc)
{
    return desc != nullptr ? *desc : Desc{};
}

// Leaves out the blend state, which is stored only once it is reduced. The view locations and the
// root signature layout are stored as pointers, so they must outlive the compile.
void DescribeState(GraphicsCompileInput& input, const GraphicsCompileDesc& desc)
{
    input.rasterizer = OrZero(desc.rasterizer);
    input.depthStencil = OrZero(desc.depthStencil);
    input.topologyType = desc.topologyType;
    input.renderTargetCount = desc.renderTargetCount;
    Store(input.renderTargetFormats, desc.renderTargetFormats);
    input.viewCount = desc.viewInstancing.viewCount;
    input.viewLocations = desc.viewInstancing.locations;
    input.viewFlags = desc.viewInstancing.flags;
    input.sampleDesc = desc.sampleDesc;
    input.sampleMask = desc.sampleMask;
    input.rootSignatureLayout = desc.layout;
}

// The first five places must follow the order of `IndexOf(stage)`, because callers index the
// result with it. The amplification and mesh shaders come after them and have no `GraphicsStage`.
std::array<const Shader*, 7> ShadersOf(const GraphicsCompileDesc& desc)
{
    return {desc.shaders.vertex, desc.shaders.hull,          desc.shaders.domain, desc.shaders.geometry,
            desc.shaders.pixel,  desc.shaders.amplification, desc.shaders.mesh};
}

void DescribeShaders(GraphicsCompileInput& input, const GraphicsCompileDesc& desc, GraphicsKernels& kernels)
{
    const auto shaders = ShadersOf(desc);
    const auto own = ShadersOf(desc.OwnShaders());
    // Handles come from the shaders to be compiled and hashes from the pipeline's own, so the two
    // can name different shaders for one stage when a request supplies some.
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (shaders[i] != nullptr) {
            input.stageHandles[i] = shaders[i]->Handle();
        }
        if (own[i] != nullptr) {
            input.shaderHashes[i] = own[i]->Source().hash;
        }
    }
    // Only the stages of the 3D pipeline have a key block, so the last two shaders are left out
    // here.
    for (const GraphicsStage stage : GraphicsStages) {
        if (const Shader* shader = shaders[IndexOf(stage)]) {
            KeyBlockOf(input, stage).bytecodeHash = shader->BytecodeHash();
        }
    }
    // These point into the caller's records, through which one stage compile can see the linkage
    // of another. `kernels` must therefore stay in place as long as the input is used. An absent
    // stage is marked by null.
    input.vertexLinkage = desc.shaders.vertex ? &kernels.vertex.linkage : nullptr;
    input.hullLinkage = desc.shaders.hull ? &kernels.hull.linkage : nullptr;
    input.domainLinkage = desc.shaders.domain ? &kernels.domain.linkage : nullptr;
    input.geometryLinkage = desc.shaders.geometry ? &kernels.geometry.linkage : nullptr;
    input.pixelLinkage = desc.shaders.pixel ? &kernels.pixel.linkage : nullptr;
    const Shader* geometry = desc.OwnShaders().shaders.geometry;
    input.flags.streamOutput = geometry != nullptr && geometry->StreamOutputs() != nullptr;
}

void DescribeSpecialization(GraphicsCompileInput& input, const Specialization& specialization)
{
    for (size_t stage = 0; stage < specialization.graphics.size(); ++stage) {
        if (const Specialization::List& list = specialization.graphics[stage]; !list.empty()) {
            // Only the first list of a stage is filled, and it borrows the entries of the
            // specialization. Stages without entries keep their cleared list.
            input.stageLists[stage][0] = {list.data(), Low32(list.size())};
        }
    }
}

void DescribeAdapter(GraphicsCompileInput& input, const AdapterContext& adapter, const Shader* pixel)
{
    input.outputStorageScale = adapter.record.Platform().product == SmallCachePlatform ? 64 : 128;

    const AdapterSettings& settings = adapter.settings;
    // A percentage of zero counts as switched off, so the scale never becomes zero: 150 gives 1.5,
    // while 0 gives 1.0.
    const bool scalesHull = settings.hullScaleEnable != 0 && settings.hullScalePercent != 0;
    input.hullScale = scalesHull ? static_cast<float>(settings.hullScalePercent) / 100.0f : 1.0f;
    // The override is looked up by the hash of the pipeline's own pixel shader. Without a pixel
    // shader or a match the width stays 0.
    if (pixel != nullptr) {
        input.forcedPixelSimdWidth = settings.simdOverrides.CheckForMatchingHash(pixel->Source().hash).value_or(0);
    }
    if (adapter.toolHooks.enabled) {
        input.toolHookWord = adapter.toolHooks.compilerWord;
        input.toolHooksEnabled = true;
    }
}

/// One bit for each target after the first that is simply overwritten, provided that the first one is.
uint32_t PlainTargets(const BlendDesc& blend)
{
    const auto isPlain = [](const RenderTargetBlendDesc& target) {
        return !target.blendEnable && !target.logicOpEnable && target.writeMask == ColorWrite::All;
    };
    // Bit 0 is never set. With targets 0, 1 and 3 plain the result is binary 1010; if target 0 is
    // not plain it is 0, whatever the others are.
    uint32_t targets = 0;
    for (uint32_t i = 1; i < MaxRenderTargets; ++i) {
        targets |= uint32_t{isPlain(blend.targets[i])} << i;
    }
    return isPlain(blend.targets[0]) ? targets : 0;
}

// `blend` is the reduced state, and the masks, classes and flags must all be derived from that
// same copy. `DescribeState` must have run, since the stencil flag is read back from the input.
void DescribeOutputMerger(GraphicsCompileInput& input, const GraphicsCompileDesc& desc, const BlendDesc& blend)
{
    input.blend = blend;
    Store(input.outputMasks, ComputeOutputMasks(blend, desc.renderTargetFormats, desc.renderTargetCount));
    Store(input.blendClasses, ClassifyBlends(blend, desc.renderTargetFormats));
    for (uint32_t i = 0; i < MaxRenderTargets; ++i) {
        input.renderTargetComponents[i] = ColorWrite::All;
    }

    const uint32_t stencilEnable = input.depthStencil.stencilEnable;
    // The shift is done in 64 bits because a count of 32 would overflow a 32-bit one. Four samples
    // give 0xF, so a sample mask of 0xFF still enables all of them; bits above the count are
    // ignored.
    const uint64_t allSamples = (uint64_t{1} << std::min(desc.sampleDesc.count, 32u)) - 1;
    GraphicsCompileFlags& flags = input.flags;
    flags.alphaToCoverage = blend.alphaToCoverageEnable;
    flags.singleSource = !UsesSecondSource(blend.targets[0]);
    flags.plainTargets = PlainTargets(blend);
    flags.stencilEnable = stencilEnable;
    flags.allSamplesEnabled = (desc.sampleMask & allSamples) == allSamples;
    flags.stencilOnly =
        stencilEnable && !blend.alphaToCoverageEnable && desc.renderTargetCount == 0 && desc.sampleDesc.count == 1;
}

} // namespace

std::optional<BlendDesc> BuildCompileInput(GraphicsCompileInput& input, const GraphicsCompileDesc& desc,
                                           const AdapterContext& adapter, GraphicsKernels& kernels)
{
    Require(desc.renderTargetCount <= MaxRenderTargets);
    Require(desc.viewInstancing.viewCount == 0 || desc.viewInstancing.locations != nullptr);

    DescribeState(input, desc);
    DescribeShaders(input, desc, kernels);
    DescribeAdapter(input, adapter, desc.OwnShaders().shaders.pixel);
    if (desc.specialization != nullptr) {
        DescribeSpecialization(input, *desc.specialization);
    }
    input.flags.linkStages = true;
    input.flags.extensionOption = desc.extensionOption;

    // A local copy, since the reduction changes it in place and the description is only borrowed.
    BlendDesc blend = OrZero(desc.blend);
    const bool reduced = ReduceBlend(blend, desc.renderTargetFormats, desc.renderTargetCount);
    DescribeOutputMerger(input, desc, blend);
    return reduced ? std::optional(blend) : std::nullopt;
}

// A vertex shader is enough by itself, even one from a library. Absent shaders do not count, so a
// description without any gives false.
bool NeedsWholeCompile(const GraphicsCompileDesc& desc)
{
    const auto fromCompiler = [](const Shader* shader) { return shader != nullptr && !shader->FromLibrary(); };
    return desc.shaders.vertex != nullptr || std::ranges::any_of(ShadersOf(desc), fromCompiler);
}

std::optional<BlendDesc> BuildWholePipelineInput(WholePipelineCompileInput& input, const GraphicsCompileDesc& desc,
                                                 const AdapterContext& adapter, Zxsc::Instance compiler,
                                                 GraphicsKernels& kernels)
{
    GraphicsCompileInput& common = input.common;
    const std::optional<BlendDesc> reduced = BuildCompileInput(common, desc, adapter, kernels);

    // Nothing links one stage compile to the next here, and the whole pipeline has one key of its own.
    for (const GraphicsStage stage : GraphicsStages) {
        KeyBlockOf(common, stage).bytecodeHash = 0;
    }
    common.vertexLinkage = nullptr;
    common.hullLinkage = common.domainLinkage = nullptr;
    common.geometryLinkage = nullptr;
    common.pixelLinkage = nullptr;
    common.forcedPixelSimdWidth = 0;
    common.sampleDesc = {};
    common.flags.streamOutput = false;
    // The classes move to the outer input, so they must be copied before the common ones are
    // cleared.
    std::memcpy(input.blendClasses, common.blendClasses, sizeof input.blendClasses);
    std::memset(common.blendClasses, 0, sizeof common.blendClasses);
    // Shaders that all came from a library, but for a vertex shader, are not named to the compiler.
    if (!NeedsWholeCompile(desc)) {
        std::ranges::fill(common.stageHandles, CompilerHandle{});
        std::ranges::fill(common.shaderHashes, ShaderHash{});
        // Clears the lists of all stages as one flat run, counted as four lists a stage.
        std::ranges::fill(std::span(&common.stageLists[0][0], std::size(common.stageLists) * 4), SpecializationList{});
    }

    input.compiler = compiler;
    const DepthStencilDesc& depthStencil = common.depthStencil;
    // With stencil off, the faces and masks keep the zeros of the cleared input.
    if (depthStencil.stencilEnable != 0) {
        Store(&input.stencilFaces[0], depthStencil.frontFace);
        Store(&input.stencilFaces[1], depthStencil.backFace);
        input.stencilReadMask = depthStencil.stencilReadMask;
        input.stencilWriteMask = depthStencil.stencilWriteMask;
    }
    input.rasterizerWord = common.rasterizer.forcedSampleCount;
    // Taken from the description, because the common sample description was cleared above.
    input.sampleCount = desc.sampleDesc.count;
    input.targetlessSampleCount = desc.renderTargetCount == 0 ? desc.sampleDesc.count : 0;
    return reduced;
}

} // namespace NUVRA
