#pragma once

// The stored form of one pipeline state, as applications keep it in pipeline libraries: a header of fixed size, the
// fixed-function images of a graphics pipeline, and the kernel records in their stored form. Applications keep these
// bytes across runs, so every offset is fixed. A reader fails with E_INVALIDARG on bytes that do not hold together.

#include "pipelines/fixed_function_state.h"
#include "pipelines/pipeline_state.h"
#include "shaders/cache_values.h"
#include "shaders/shader.h"

#include <velna/ddi_pipelines.h>

namespace NUVRA {

class ComputePipelineState;
class GraphicsPipelineState;
struct RootSignatureLayout;

/// Graphics and compute pipelines use fields of their own; everything else is zero.
struct StoredPipelineHeader {
    PipelineKind kind;
    PrimitiveTopologyType topologyType;
    uint32_t renderTargetCount;
    SampleDesc sampleDesc;
    uint32_t sampleMask;
    StripCut stripCut;
    DxgiFormat depthStencilFormat;
    std::array<DxgiFormat, MaxRenderTargets> renderTargetFormats;
    uint32_t viewInstanceCount;
    uint32_t reserved68;
    uint64_t viewLocations; ///< An address in the process that wrote it, never read back.
    uint64_t viewFlags;
    uint64_t blendOffset;
    uint64_t rasterOffset;
    uint64_t depthStencilOffset;
    std::array<uint64_t, 2> vertexInputOffset;
    std::array<uint64_t, 5> kernelOffsets; ///< By graphics stage.
    std::array<uint64_t, 3> reserved168;
    uint64_t codeBytes;
    uint64_t dataBytes;
    std::array<uint64_t, 2> bufferBytes;
    uint8_t secondBuffer;
    std::array<uint8_t, 3> reserved225;
    uint32_t vertexLayoutSize;
    uint32_t elementLayoutSize;
    uint32_t instanceStepCount;
    uint32_t elementInstanceStepCount;
    uint32_t declEntryCount;
    uint64_t reserved248;
    uint64_t stages;
    uint8_t singleSampled;
    uint8_t additiveOnly;
    std::array<uint8_t, 2> reserved266;
    CompileMode mode;

    uint64_t computeOffset;
    uint64_t computeCodeBytes;
    uint64_t computeBlobBytes;
    uint32_t computeDataSize;
    uint32_t reserved300;
    uint64_t computeDataBytes; ///< The length of the compute record's payload.
    uint64_t computeBufferBytes;
    uint64_t computeReserved320;
    uint8_t computeSecondBuffer;
    uint8_t noShader;
    std::array<uint8_t, 6> reserved330;
    uint64_t hashKey;
};
static_assert(sizeof(StoredPipelineHeader) == 344);
static_assert(offsetof(StoredPipelineHeader, viewInstanceCount) == 64);
static_assert(offsetof(StoredPipelineHeader, blendOffset) == 88 &&
              offsetof(StoredPipelineHeader, kernelOffsets) == 128);
static_assert(offsetof(StoredPipelineHeader, codeBytes) == 192 && offsetof(StoredPipelineHeader, secondBuffer) == 224);
static_assert(offsetof(StoredPipelineHeader, vertexLayoutSize) == 228 && offsetof(StoredPipelineHeader, stages) == 256);
static_assert(offsetof(StoredPipelineHeader, singleSampled) == 264 && offsetof(StoredPipelineHeader, mode) == 268);
static_assert(offsetof(StoredPipelineHeader, computeOffset) == 272 &&
              offsetof(StoredPipelineHeader, computeDataBytes) == 304);
static_assert(offsetof(StoredPipelineHeader, computeSecondBuffer) == 328 &&
              offsetof(StoredPipelineHeader, hashKey) == 336);

StoredBytes SerializePipeline(const PipelineState& pipeline);

/// What a library tells the application to set aside for the pipeline's record: at least its length.
uint64_t SerializedPipelineBound(const PipelineState& pipeline);

/// Only the header. Its kind and its single-sample byte decide whether and how the rest is read.
StoredPipelineHeader ReadStoredHeader(ByteSpan blob);

/// What a graphics pipeline is rebuilt from.
struct StoredGraphicsPipeline {
    StoredPipelineHeader header;
    FixedFunctionState fixed;
    LoadedGraphicsKernels kernels;
};

/// The kernels must fit the root signature that the new pipeline gets, given by `layout`, which may be null.
StoredGraphicsPipeline ReadStoredGraphics(ByteSpan blob, const RootSignatureLayout* layout);

struct StoredComputePipeline {
    StoredPipelineHeader header;
    CompiledKernel<ComputeKernelOutput> output;
};
/// Without a layout the kernel is not checked against one; it then keeps the sizes that the header gives.
StoredComputePipeline ReadStoredCompute(ByteSpan blob, const RootSignatureLayout* layout);

/// The record that a shader of `stage` takes from a stored pipeline: a compute shader from a compute pipeline, the
/// others from a graphics one; any other pairing is E_INVALIDARG. Mesh and amplification records are not stored, so
/// theirs is empty.
StoredShaderRecord StoredShaderRecordOf(ByteSpan blob, ShaderStage stage);

} // namespace NUVRA
