#include "shaders/graphics_compile_context.h"

#include "platform/extension_request.h"
#include "shaders/graphics_compile_input.h"
#include "shaders/kernel_serialization.h"
#include "shaders/kernel_sizes.h"
#include "shaders/shader.h"
#include "shaders/shader_compiler.h"
#include "shaders/shader_context.h"
#include "shaders/stage_keys.h"
#include "shaders/supplied_shaders.h"

#include <algorithm>

namespace NUVRA {
namespace {

template <class Head>
uint64_t ComputeKey(GraphicsCompileInput& input, const Head&)
{
    return ComputeStageKey(input, StageTraits<Head>::Stage);
}

uint64_t ComputeKey(GraphicsCompileInput& input, const GeometryLtoRecord&)
{
    return ComputeGsLtoKey(input);
}

template <class Head>
StoredBytes StageValue(const Head& head)
{
    StoredBytes value;
    WriteKernel(value, head);
    return value;
}

ByteSpan StageValue(const GeometryLtoRecord& record)
{
    return BytesOf(record);
}

GraphicsKernelTotals SumUp(const GraphicsKernels& kernels)
{
    constexpr uint32_t LargeRegisterFile = 256;

    GraphicsKernelTotals totals;
    uint32_t registerCount = 0;
    const auto noteNeeds = [&](const auto& head) {
        totals.secondBuffer |= head.constants.buffering == ProgramBuffering::Double;
        registerCount = std::max(registerCount, uint32_t{head.info.registerCount});
    };
    ForEachStage(kernels, [&](GraphicsStage stage, const auto& head) {
        noteNeeds(head);
        if (!HasKernel(head)) {
            return;
        }
        totals.stagesWithCode |= MaskOf(stage);
        totals.dataBytes += DataBlockSize(head.constants);
        for (const KernelCode& code : CodeOf(head)) {
            if (code.data != nullptr) {
                totals.codeBytes = UsedAfterKernel(totals.codeBytes, code.count);
            }
        }
    });
    noteNeeds(kernels.amplification);
    noteNeeds(kernels.mesh);
    if (HasKernel(kernels.vertex) && kernels.vertex.viewInstancing.byInstancing == 1) {
        totals.dataBytes += KernelViewInstancing::ConstantCount * sizeof(uint32_t);
    }
    totals.usesLargeRegisterFile = registerCount == LargeRegisterFile;
    return totals;
}

} // namespace

GraphicsCompileContext::~GraphicsCompileContext()
{
    DropLoadedStages();
    if (compiled_) {
        context_.compiler.Release<Zxsc::ReleaseGraphicsPipeline>(kernels_);
    }
}

CompileMode GraphicsCompileContext::CompileAll(const GraphicsCompileDesc& given)
{
    // The shaders that a request supplies belong to no one else, so nothing compiled from them is cached.
    // They are not the pipeline's own either, so a background build could not make them again: with a request
    // parked, whatever it supplies, the pipeline is complete at once.
    const SuppliedShaders supplied(context_, given.layout);
    GraphicsCompileDesc desc = supplied.Apply(given);
    bypassesCache_ = supplied.Any();
    if (supplied.Requested()) {
        desc.mode = CompileMode::Complete;
    }
    if (desc.shaders.mesh != nullptr || desc.shaders.amplification != nullptr) {
        CompileWholePipeline(desc);
        return CompileMode::Complete;
    }

    reducedBlend_ = BuildCompileInput(input_, desc, context_.adapter, kernels_);

    const bool completeFromCache = desc.mode != CompileMode::Complete && LoadStagesFromCache(desc);
    if (!completeFromCache) {
        CompileStages(desc);
    }
    Finish(desc);
    return completeFromCache ? CompileMode::Complete : desc.mode;
}

CompileMode GraphicsCompileContext::LoadFromBlob(const GraphicsCompileDesc& desc, LoadedGraphicsKernels stored)
{
    // A create call without shaders has nothing to look up. A parked graphics request is served by the stored
    // kernels, and the pipeline is then complete, as it is when the request's shaders are compiled.
    const bool hasShaders = desc.shaders.AnyGraphicsStage();
    const bool requested =
        ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders, ExtensionFunction::LegacyGraphicsShaders)
            .has_value();
    if (desc.mode != CompileMode::Complete && hasShaders && !requested) {
        // The keys are those of the complete kernels, as in the cache pass of a compile, and so is the blend.
        reducedBlend_ = BuildCompileInput(input_, desc, context_.adapter, kernels_);
        if (LoadStagesFromCache(desc)) {
            Finish(desc);
            return CompileMode::Complete;
        }
        input_ = {};
        reducedBlend_.reset();
    }

    // Nothing is linked here, so a shader that came from a library brings its own record, in place of the stored
    // pipeline's. It must fit the root signature as the stored one does.
    kernels_ = stored.kernels;
    ForEachStage(kernels_, [&](GraphicsStage stage, const auto&) {
        loadedParts_[IndexOf(stage)] = std::move(stored.parts[IndexOf(stage)]);
        loadedStages_ |= MaskOf(stage);
    });
    TakeLibraryRecords(desc);
    totals_ = SumUp(kernels_);
    usesStoredKernels_ = true;
    return requested ? CompileMode::Complete : desc.mode;
}

/// Where nothing was linked, a shader that came from a library brings its own record. The compiler made nothing for
/// such a stage, and the record is not the compiler's to release. It must fit the root signature as any stored one.
void GraphicsCompileContext::TakeLibraryRecords(const GraphicsCompileDesc& desc)
{
    ForEachStage(kernels_, [&]<class Head>(GraphicsStage stage, Head& head) {
        if (const Shader* shader = desc.shaders.Of(stage); shader != nullptr && shader->FromLibrary()) {
            head = shader->Record<Head>();
            Require(FitsLayout(head, desc.layout));
            loadedStages_ |= MaskOf(stage);
        }
    });
}

bool GraphicsCompileContext::LoadStagesFromCache(const GraphicsCompileDesc& desc)
{
    const bool foundAll = VisitStages(desc, [&](auto& record) {
        const uint64_t key = ComputeKey(input_, record);
        const StageCacheLock lock(context_.inFlight, key, StageCacheLock::OnRelease::LeavePending);
        return UsesCache(desc) && Load(desc, key, record) == CacheLookup::Found;
    });
    if (!foundAll) {
        DropLoadedStages();
        geometryLto_ = {};
    }
    return foundAll;
}

void GraphicsCompileContext::CompileStages(const GraphicsCompileDesc& desc)
{
    input_.flags.pixelMode = input_.flags.vertexMode = static_cast<uint8_t>(desc.mode);

    VisitStages(desc, [&]<class Record>(Record& record) {
        const uint64_t key = ComputeKey(input_, record);
        const StageCacheLock lock(context_.inFlight, key, StageCacheLock::OnRelease::MarkDone);
        const CacheLookup lookup = UsesCache(desc) ? Load(desc, key, record) : CacheLookup::Unavailable;
        if (lookup != CacheLookup::Found) {
            compiled_ = true;
            context_.compiler.Call<typename StageTraits<Record>::Compile>(&input_, &record);
        }
        if (lookup == CacheLookup::Missing) {
            context_.cache.Store(desc.cacheHandle, key, StageValue(record));
        }
        return true;
    });
}

/// A pipeline with a mesh or amplification stage is compiled in one call. The stored form of a pipeline has no
/// records for those stages, so such a pipeline is neither loaded from the cache nor stored, and never provisional.
void GraphicsCompileContext::CompileWholePipeline(const GraphicsCompileDesc& desc)
{
    const auto whole = std::make_unique<WholePipelineCompileInput>();
    reducedBlend_ = BuildWholePipelineInput(*whole, desc, context_.adapter, context_.compiler.Instance(), kernels_);
    const GraphicsCompileInput& common = whole->common;

    WholePipelineState state{};
    state.rasterizer = common.rasterizer;
    state.blend = common.blend;
    state.depthStencil = common.depthStencil;
    state.topologyType = desc.topologyType;
    state.renderTargetCount = desc.renderTargetCount;
    Store(state.renderTargetFormats, desc.renderTargetFormats);
    state.viewCount = common.viewCount;
    state.viewLocations = common.viewLocations;
    state.viewFlags = common.viewFlags;
    state.sampleMask = desc.sampleMask;
    std::memcpy(state.outputMasks, common.outputMasks, sizeof state.outputMasks);

    kernels_ = {};
    compiled_ = true;
    context_.compiler.Call<Zxsc::CompileGraphicsPipeline>(&whole->common, &kernels_, desc.layout, state);
    if (!NeedsWholeCompile(desc)) {
        TakeLibraryRecords(desc);
    }
    input_ = common;
    Finish(desc);
}

void GraphicsCompileContext::Finish(const GraphicsCompileDesc& desc)
{
    // Stream output is the pipeline's own geometry shader's, even where a request supplies the shader.
    const Shader* geometry = desc.OwnShaders().shaders.geometry;
    if (const StreamOutput* streamOutput = geometry != nullptr ? geometry->StreamOutputs() : nullptr) {
        const bool hasVertexHeader = kernels_.geometry.writesVertexHeader || kernels_.domain.writesVertexHeader ||
                                     kernels_.vertex.linkage.writesVertexHeader;
        BuildStreamOutput(*streamOutput, kernels_.geometry, hasVertexHeader);
    }
    totals_ = SumUp(kernels_);
}

/// Runs `step` on the record of each stage that the pipeline has, until it returns false.
template <class Step>
bool GraphicsCompileContext::VisitStages(const GraphicsCompileDesc& desc, Step step)
{
    const bool hasGeometryCode = desc.shaders.geometry != nullptr && desc.shaders.geometry->HasBytecode();
    if (hasGeometryCode && desc.shaders.pixel != nullptr) {
        if (!step(geometryLto_)) {
            return false;
        }
        input_.geometryLto = &geometryLto_;
    }
    const auto visit = [&](bool present, auto& head) { return !present || step(head); };
    return visit(desc.shaders.pixel, kernels_.pixel) && visit(hasGeometryCode, kernels_.geometry) &&
           visit(desc.shaders.domain, kernels_.domain) && visit(desc.shaders.hull, kernels_.hull) &&
           visit(desc.shaders.vertex, kernels_.vertex);
}

template <class Head>
CacheLookup GraphicsCompileContext::Load(const GraphicsCompileDesc& desc, uint64_t key, Head& head)
{
    return context_.cache.Load(desc.cacheHandle, key, [&](ByteReader reader) {
        Head loaded;
        LoadedParts parts = ReadKernel(reader, loaded);
        Require(FitsLayout(loaded, desc.layout));
        head = loaded;
        loadedParts_[IndexOf(StageTraits<Head>::Stage)] = std::move(parts);
        loadedStages_ |= MaskOf(StageTraits<Head>::Stage);
    });
}

CacheLookup GraphicsCompileContext::Load(const GraphicsCompileDesc& desc, uint64_t key, GeometryLtoRecord& record)
{
    return context_.cache.Load(desc.cacheHandle, key,
                               [&](ByteReader reader) { record = reader.Read<GeometryLtoRecord>(); });
}

bool GraphicsCompileContext::UsesCache(const GraphicsCompileDesc& desc) const
{
    return context_.cache.Usable() && !desc.hasStaticSamplers && !bypassesCache_;
}

/// The compiler must never be handed a record that it did not make.
void GraphicsCompileContext::DropLoadedStages() noexcept
{
    ForEachStage(kernels_, [&](GraphicsStage stage, auto& head) {
        if (loadedStages_.Has(MaskOf(stage))) {
            head = {};
            loadedParts_[IndexOf(stage)].reset();
        }
    });
    loadedStages_ = {};
}

} // namespace NUVRA
