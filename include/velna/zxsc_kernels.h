#pragma once

// The records in which the shader compiler returns kernels. Shader caches and pipeline libraries store them byte for
// byte, so no field may move. They are packed: read and write fields by value, and copy the command images out.
// The `opaque` bytes are the compiler's own.

#include <cstddef>
#include <cstdint>

namespace NUVRA {

/// A variable-length part of a kernel record.
template <class Element, class Count = uint32_t>
struct [[gnu::packed]] KernelPart {
    const Element* data;
    Count count;
};
using KernelCode = KernelPart<std::byte>;

/// Non-zero while the compiler holds something for the record. Entries that create or release a shader receive the
/// address of this field, not that of the record.
struct [[gnu::packed]] CompilerHandle {
    uint64_t value;
};

enum class ResourceUsageKind : uint32_t { TableBuffer, RootConstants, RootDescriptor };

/// One read that the kernel makes through its root signature.
struct [[gnu::packed]] ResourceUsage {
    ResourceUsageKind kind;
    uint32_t rootOffset;  ///< Of the root parameter. For root constants it is the key of the read.
    uint32_t key;         ///< Unused for root constants.
    uint32_t rangeOffset; ///< Four times the index of the descriptor range in its table.
    uint8_t whole;        ///< The read is not tied to one offset.
    uint32_t readOffset;
    std::byte opaque[14];
    uint32_t weight;
};
static_assert(sizeof(ResourceUsage) == 39 && offsetof(ResourceUsage, readOffset) == 17);

/// A root constant-buffer view whose first bytes the kernel expects to be pushed to it.
struct [[gnu::packed]] PromotedRootView {
    uint32_t rootOffset; ///< Where the view's address lies in the root-argument block.
    uint32_t addend;
    uint32_t readLength; ///< In 32-byte units. Zero marks an unused slot.
};

/// What the tool hooks are told about a kernel besides its code.
struct [[gnu::packed]] KernelDebugInfo {
    uint64_t symbols;
    std::byte opaque[4];
    uint64_t sourceMap;
    uint32_t sourceMapSize;
};

/// The fields that the kernels of all stages share.
struct [[gnu::packed]] KernelInfo {
    uint32_t scratchSize; ///< Bytes for each thread.
    uint32_t spillSize;   ///< A graphics kernel needs scratch space when either size is non-zero.
    std::byte opaque[4];
    KernelPart<ResourceUsage> usage;
    PromotedRootView promotedViews[4];
    uint64_t hash;
    std::byte opaqueStatistics[8];
    KernelDebugInfo debug;
    std::byte opaqueBudget[4];
    uint32_t registerCount;
    std::byte opaqueTail;
};
static_assert(sizeof(KernelInfo) == 121 && offsetof(KernelInfo, usage) == 12 && offsetof(KernelInfo, hash) == 72);
static_assert(offsetof(KernelInfo, debug) == 88 && offsetof(KernelInfo, registerCount) == 116);

/// Where one driver constant lies in the stage's block of driver constants.
struct [[gnu::packed]] ConstantLocation {
    uint64_t offset;
    uint32_t size;
};

/// Something that a kernel may ask the driver for, and the index that says where to put it.
struct [[gnu::packed]] KernelRequest {
    uint8_t enabled;
    uint32_t index;
};

inline constexpr uint32_t DriverConstantEntrySize = 32;

enum class ProgramBuffering : uint32_t { Single = 0, Double = 2 };

/// The data that a kernel reads beside its root arguments. The requests index `locations`.
struct [[gnu::packed]] KernelConstants {
    KernelPart<ConstantLocation> locations;
    uint64_t entryCount; ///< Size of the block of driver constants, in 32-byte entries.
    KernelRequest heapAddress;
    KernelRequest scratchAddress;
    KernelRequest staticSamplerValue;
    std::byte opaque[2];
    uint8_t addressListCount; ///< Eight-byte slots that the kernel needs in the pipeline's data block.
    std::byte opaqueAddressList[8];
    uint8_t hasShaderData;
    KernelPart<std::byte, uint64_t> shaderData;
    KernelRequest shaderDataAddress;
    std::byte opaqueShaderData[4];
    ProgramBuffering buffering;
    KernelRequest reservedAddress;
    std::byte opaqueTail[12];
};
static_assert(sizeof(KernelConstants) == 93 && offsetof(KernelConstants, addressListCount) == 37);
static_assert(offsetof(KernelConstants, shaderData) == 47 && offsetof(KernelConstants, buffering) == 72);

/// The system values that a stage hands to the rasterizer.
struct [[gnu::packed]] RasterOutputs {
    uint8_t writesViewportIndex;
    uint8_t writesRenderTargetIndex;
};

/// What a stage reads, so that the stages before it can be compiled to write no more than that.
template <size_t MapWords>
struct [[gnu::packed]] StageLinkage {
    uint8_t hasInputMap;
    uint32_t inputMap[MapWords];
    uint8_t hasOutputWord;
    uint32_t outputWord;
};
using PrimitiveLinkage = StageLinkage<64>;
using PixelLinkage = StageLinkage<32>;

struct [[gnu::packed]] GeometryLinkage {
    PrimitiveLinkage stage;
    uint8_t replicatesViews;
};

struct [[gnu::packed]] VertexLinkage {
    std::byte opaque;
    uint8_t writesVertexHeader; ///< Two registers precede the outputs that stream output declares.
    std::byte opaqueOutputs[4];
    uint8_t orderIndependent;
    std::byte opaqueTail;
};

/// View instancing is on when either switch is 1.
struct [[gnu::packed]] KernelViewInstancing {
    /// The number of active views, their packed indices, and a zero.
    static constexpr uint32_t ConstantCount = 3;

    uint32_t byInstancing;
    uint32_t byReplication;
    uint32_t viewCount;
    uint32_t usesListMask;
    KernelRequest constants; ///< The first of consecutive locations.
};

struct [[gnu::packed]] VertexKernelHead {
    uint32_t outputSpaceCommand[2];
    KernelInfo info;
    CompilerHandle handle;
    uint32_t stateCommand[9];
    uint32_t systemValueCommand[2];
    KernelCode code;
    uint32_t outputEntrySize;
    RasterOutputs rasterOutputs;
    uint8_t componentMasks[32]; ///< The components that the kernel reads of each vertex element.
    uint8_t forbidsScissorClamp;
    std::byte opaque[20];
    KernelConstants constants;
    KernelRequest drawIndex; ///< Indexes the root parameters.
    uint8_t takesArgumentBufferAddress;
    std::byte opaqueDraw[3];
    KernelViewInstancing viewInstancing;
    std::byte opaqueTail[15];
    VertexLinkage linkage;
};
static_assert(sizeof(VertexKernelHead) == 398 && offsetof(VertexKernelHead, handle) == 129);
static_assert(offsetof(VertexKernelHead, code) == 181 && offsetof(VertexKernelHead, rasterOutputs) == 197);
static_assert(offsetof(VertexKernelHead, constants) == 252 && offsetof(VertexKernelHead, viewInstancing) == 354);
static_assert(offsetof(VertexKernelHead, linkage) == 390 && offsetof(VertexLinkage, orderIndependent) == 6);

struct [[gnu::packed]] HullKernelHead {
    uint32_t outputSpaceCommand[2];
    KernelInfo info;
    CompilerHandle handle;
    uint32_t stateCommand[9];
    uint32_t tessellatorCommand[4];
    KernelCode code;
    uint32_t outputEntrySize;
    std::byte opaque[49];
    KernelConstants constants;
    PrimitiveLinkage linkage;
};
static_assert(sizeof(HullKernelHead) == 609 && offsetof(HullKernelHead, code) == 189);
static_assert(offsetof(HullKernelHead, constants) == 254 && offsetof(HullKernelHead, linkage) == 347);

struct [[gnu::packed]] DomainKernelHead {
    uint32_t outputSpaceCommand[2];
    KernelInfo info;
    CompilerHandle handle;
    uint32_t stateCommand[11];
    KernelCode code[2];
    uint32_t outputEntrySize;
    RasterOutputs rasterOutputs;
    std::byte opaque[48];
    KernelConstants constants;
    KernelDebugInfo secondDebug;
    PrimitiveLinkage linkage;
    uint8_t writesVertexHeader;
    std::byte opaqueTail;
};
static_assert(sizeof(DomainKernelHead) == 640 && offsetof(DomainKernelHead, code) == 181);
static_assert(offsetof(DomainKernelHead, rasterOutputs) == 209 && offsetof(DomainKernelHead, constants) == 259);
static_assert(offsetof(DomainKernelHead, linkage) == 376 && offsetof(DomainKernelHead, writesVertexHeader) == 638);

/// The driver, not the compiler, fills the stream-output fields.
struct [[gnu::packed]] GeometryKernelHead {
    uint32_t outputSpaceCommand[2];
    KernelInfo info;
    CompilerHandle handle;
    uint32_t stateCommand[10];
    uint32_t streamOutputStateCommand[5];
    uint32_t streamOutputDeclCommand[259];
    KernelCode code;
    uint32_t outputEntrySize;
    RasterOutputs rasterOutputs;
    uint32_t streamOutputEntryCount;
    uint8_t hasStreamOutput;
    std::byte opaque[50];
    KernelConstants constants;
    GeometryLinkage linkage;
    uint8_t writesVertexHeader;
    std::byte opaqueTail;
};
static_assert(sizeof(GeometryKernelHead) == 1664 && offsetof(GeometryKernelHead, code) == 1233);
static_assert(offsetof(GeometryKernelHead, rasterOutputs) == 1249 && offsetof(GeometryKernelHead, constants) == 1306);
static_assert(offsetof(GeometryKernelHead, linkage) == 1399);
static_assert(offsetof(GeometryKernelHead, writesVertexHeader) == 1662);

struct [[gnu::packed]] PixelKernelHead {
    KernelInfo info; ///< Its debug information is that of the 8-wide kernel.
    CompilerHandle handle;
    uint32_t stateCommand[12];
    uint32_t traitsCommand[2];
    uint32_t dispatchCommand[2];
    uint32_t attributeRoutingCommand[6];
    KernelCode code[3];                      ///< By kernel slot. The dispatch enables say which width each slot holds.
    uint8_t usesNonPerspectiveInterpolation; ///< The clipper has to know.
    uint8_t foldsSecondSource;               ///< The blend no longer needs its second source as destination factor.
    uint8_t needsStrictDepthTest;            ///< Depth functions that pass on equality become strict.
    std::byte opaque[50];
    KernelConstants constants;
    KernelDebugInfo debug16;
    KernelDebugInfo debug32;
    std::byte opaqueInputs[9];
    PixelLinkage linkage;
    std::byte opaqueTail[2];
};
static_assert(sizeof(PixelKernelHead) == 592 && offsetof(PixelKernelHead, handle) == 121);
static_assert(offsetof(PixelKernelHead, code) == 217 && offsetof(PixelKernelHead, constants) == 306);
static_assert(offsetof(PixelKernelHead, linkage) == 456);

struct [[gnu::packed]] AmplificationKernelHead {
    KernelInfo info;
    CompilerHandle handle;
    KernelCode code;
    KernelConstants constants;
    std::byte opaque[10];
};
static_assert(sizeof(AmplificationKernelHead) == 244 && offsetof(AmplificationKernelHead, constants) == 141);

struct [[gnu::packed]] MeshKernelHead {
    KernelInfo info;
    CompilerHandle handle;
    KernelCode code;
    std::byte opaque;
    KernelConstants constants;
    uint32_t perCommandDataSize;
    uint32_t usesInlineData;
    std::byte opaqueTail[20];
};
static_assert(sizeof(MeshKernelHead) == 263 && offsetof(MeshKernelHead, constants) == 142);

struct [[gnu::packed]] ComputeKernelHead {
    KernelInfo info;
    CompilerHandle handle;
    uint32_t descriptorRecord[8];
    uint32_t frontEndCommand[9];
    uint32_t launchCommand[15];
    KernelCode code;
    KernelPart<std::byte> payload; ///< The tail of the indirect data, after root arguments and driver constants.
    uint32_t indirectDataSize;
    uint8_t swapsAxes; ///< The kernel expects the X and Y group counts in each other's place.
    std::byte opaque[4];
    KernelConstants constants;
};
static_assert(sizeof(ComputeKernelHead) == 383 && offsetof(ComputeKernelHead, frontEndCommand) == 161);
static_assert(offsetof(ComputeKernelHead, code) == 257 && offsetof(ComputeKernelHead, indirectDataSize) == 281);
static_assert(offsetof(ComputeKernelHead, constants) == 290);

/// A compute kernel that is ready to run. Only the head is ever stored.
struct [[gnu::packed]] ComputeKernelOutput {
    ComputeKernelHead head;
    std::byte opaque[25];
    KernelPart<std::byte> tokens; ///< Describes the arguments of a kernel that was not built from a shader.
};
static_assert(sizeof(ComputeKernelOutput) == 420 && offsetof(ComputeKernelOutput, tokens) == 408);

/// The result of the link-time pass over a geometry shader, which runs before the pixel stage is compiled.
struct [[gnu::packed]] GeometryLtoRecord {
    uint8_t hasConstantOutputs;
    uint8_t hasOutputMap;
    uint32_t constantOutputs[128];
    uint32_t outputMap[32];
};
static_assert(sizeof(GeometryLtoRecord) == 642);

/// The kernels of one graphics pipeline. The record of an absent stage is zero.
struct [[gnu::packed]] GraphicsKernels {
    CompilerHandle handle;
    VertexKernelHead vertex;
    HullKernelHead hull;
    DomainKernelHead domain;
    GeometryKernelHead geometry;
    PixelKernelHead pixel;
    AmplificationKernelHead amplification;
    MeshKernelHead mesh;
    std::byte opaque[880];
};
static_assert(sizeof(GraphicsKernels) == 5298);

} // namespace NUVRA
