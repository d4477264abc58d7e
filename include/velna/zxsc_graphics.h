#pragma once

// What the shader compiler is told about a graphics pipeline. Stage keys are computed from these fields and outlive
// the process, so the reserved fields that the keys read are named too.

#include <velna/dxgi_format.h>
#include <velna/state_descs.h>
#include <velna/zxsc.h>

namespace NUVRA {

/// For which shader outputs a blend equation leaves its target as it is ("kept") or simply overwrites it.
enum class BlendClass : uint32_t {
    General = 0,
    KeptAtAlphaZeroReplacedAtOne = 1,
    KeptAtAlphaOneReplacedAtZero = 2,
    KeptAtAlphaZero = 3,
    ReplacedAtAlphaOne = 4,
    KeptAtColorZeroReadingAlpha = 5,
    KeptAtColorOne = 6,
    KeptAtBothZero = 7,
    KeptAtBothOne = 8,
    KeptAtEitherZero = 9,
    KeptAtColorZeroAlphaOne = 10,
    KeptAtColorZero = 11,
};

/// A stage's key and the parts that it is folded from.
struct [[gnu::packed]] StageKeyBlock {
    uint64_t bytecodeHash;
    std::byte reserved[16];
    uint64_t key;
    uint64_t rootSignaturePart;
    uint64_t listPart;
    uint64_t linkagePart;
    uint64_t statePart;
};
static_assert(sizeof(StageKeyBlock) == 64);

struct [[gnu::packed]] GraphicsCompileFlags {
    uint64_t alternativePartition : 1;
    uint64_t reservedPixelOption : 1;
    uint64_t alphaToCoverage : 1;
    uint64_t singleSource : 1;
    uint64_t plainTargets : 8; ///< Bit i: target i is simply overwritten. Bit 0 is never set.
    uint64_t stencilEnable : 1;
    uint64_t extensionOption : 1;
    uint64_t reservedVertexOption : 1;
    uint64_t allSamplesEnabled : 1;
    uint64_t stencilOnly : 1;
    uint64_t : 3;
    uint64_t linkStages : 1;
    uint64_t streamOutput : 1;
    uint64_t reservedPixelHint : 1;
    uint64_t pixelMode : 8;
    uint64_t vertexMode : 8;
    uint64_t reservedPixelTuning : 8;
    uint64_t reservedPixelLimits : 16;
    uint64_t : 1;
};
static_assert(sizeof(GraphicsCompileFlags) == 8);

/// Stages that the stage keys treat as present although they have no handle.
struct [[gnu::packed]] AssumedStages {
    uint8_t hull : 1;
    uint8_t domain : 1;
    uint8_t geometry : 1;
};

/// The arrays of stages run vertex, hull, domain, geometry, pixel, and then amplification and mesh.
struct [[gnu::packed]] GraphicsCompileInput {
    RasterizerDesc rasterizer;
    BlendDesc blend;
    DepthStencilDesc depthStencil;
    PrimitiveTopologyType topologyType;
    uint32_t renderTargetCount;
    DxgiFormat renderTargetFormats[MaxRenderTargets];
    std::byte reserved[804];
    uint32_t viewCount;
    uint32_t reservedViewWord;
    const ViewInstanceLocation* viewLocations;
    uint64_t viewFlags;
    SampleDesc sampleDesc;
    uint32_t sampleMask;
    uint8_t outputMasks[MaxRenderTargets];
    uint8_t reservedOutputMasks[MaxRenderTargets];
    uint32_t forcedPixelSimdWidth;
    uint8_t reservedPixelWidth;
    float hullScale;
    CompilerHandle stageHandles[7];
    AssumedStages assumedStages;
    StageKeyBlock vertexKey;
    StageKeyBlock hullKey;
    StageKeyBlock domainKey;
    StageKeyBlock geometryKey;
    uint64_t geometryLtoKey;
    StageKeyBlock pixelKey;
    StageKeyBlock amplificationKey;
    StageKeyBlock meshKey;
    ShaderHash shaderHashes[7];
    const RootSignatureLayout* rootSignatureLayout;
    uint32_t renderTargetComponents[MaxRenderTargets];
    BlendClass blendClasses[MaxRenderTargets];
    uint32_t outputStorageScale; ///< Scales the adapter's on-chip storage for stage outputs.
    uint64_t toolHookWord;
    uint8_t toolHooksEnabled;
    GraphicsCompileFlags flags;
    SpecializationList stageLists[5][4]; ///< The driver fills only the first list of a stage.
    std::byte reservedLists[21];
    VertexLinkage* vertexLinkage;
    PrimitiveLinkage* hullLinkage;
    PrimitiveLinkage* domainLinkage;
    GeometryLinkage* geometryLinkage;
    PixelLinkage* pixelLinkage;
    const GeometryLtoRecord* geometryLto;
    uint64_t pipelineHash;
};
static_assert(sizeof(GraphicsCompileInput) == 2436 && offsetof(GraphicsCompileInput, viewCount) == 1340);
static_assert(offsetof(GraphicsCompileInput, stageHandles) == 1401 && offsetof(GraphicsCompileInput, pixelKey) == 1722);
static_assert(offsetof(GraphicsCompileInput, blendClasses) == 2066 && offsetof(GraphicsCompileInput, flags) == 2111);
static_assert(offsetof(GraphicsCompileInput, vertexLinkage) == 2380);

/// What the compiler is told when it compiles all stages of a pipeline with a mesh or amplification stage in one call.
/// It begins with the input of the stage compiles; of that, the key blocks, the linkage pointers, the sample
/// description and the blend classes stay zero here.
struct [[gnu::packed]] WholePipelineCompileInput {
    GraphicsCompileInput common;
    Zxsc::Instance compiler;
    std::byte reserved[768];
    StencilFaceDesc stencilFaces[2]; ///< Front and back, when stencil is on.
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    BlendClass blendClasses[MaxRenderTargets];
    uint32_t rasterizerWord;        ///< The word at byte 40 of the rasterizer description, again.
    uint32_t targetlessSampleCount; ///< The sample count when there are no render targets, else 0.
    uint32_t sampleCount;
    std::byte reservedTail[16];
};
static_assert(sizeof(WholePipelineCompileInput) == 3306 && offsetof(WholePipelineCompileInput, stencilFaces) == 3212);
static_assert(offsetof(WholePipelineCompileInput, blendClasses) == 3246 &&
              offsetof(WholePipelineCompileInput, rasterizerWord) == 3278);

/// The fixed-function state that `CompileGraphicsPipeline` takes by value beside the input.
struct [[gnu::packed]] WholePipelineState {
    RasterizerDesc rasterizer;
    BlendDesc blend;
    DepthStencilDesc depthStencil;
    PrimitiveTopologyType topologyType;
    uint32_t renderTargetCount;
    DxgiFormat renderTargetFormats[MaxRenderTargets];
    std::byte reserved536[32];
    uint32_t viewCount;
    uint32_t reservedViewWord;
    const ViewInstanceLocation* viewLocations;
    uint64_t viewFlags;
    uint32_t sampleMask;
    uint8_t outputMasks[2 * MaxRenderTargets]; ///< With the reserved bytes after them.
    std::byte reserved612[9];
};
static_assert(sizeof(WholePipelineState) == 621 && offsetof(WholePipelineState, viewCount) == 568 &&
              offsetof(WholePipelineState, outputMasks) == 596);

} // namespace NUVRA
