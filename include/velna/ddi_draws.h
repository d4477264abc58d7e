/*
 * Fixes the layouts and signatures by which a list receives its pipeline, its arguments and its
 * draws. The state and root entries set what later draws or dispatches on the list use, so they
 * have to come before the work that depends on them. Root entries come in pairs from slot 31 to
 * 44, compute at the odd index and graphics at the next even one, with one shared signature for
 * each pair. The indirect records repeat the argument order of the direct entries, but are read
 * from a buffer.
 */
#pragma once

// The command-list entries that draw and dispatch, and those that bind a pipeline and its arguments.

#include <velna/ddi_tables.h>

namespace NUVRA {

// Holds an origin and a size, where `Rect` holds edges: with `topLeftX` 10 and `width` 100 the
// viewport ends at 110, and a rectangle for the same span has 110 as its `right`.
struct Viewport {
    float topLeftX;
    float topLeftY;
    float width;
    float height;
    // Normalised depth is mapped linearly from here to `maxDepth`: with 0.2 and 0.6, a depth of
    // 0.5 becomes 0.4.
    float minDepth;
    float maxDepth;
};
static_assert(sizeof(Viewport) == 24);

/// The right and bottom edges are outside the rectangle.
struct Rect {
    // The edges are signed, so a difference such as `right - left` can be negative. From 10 to 20
    // the rectangle covers the pixels 10 to 19; with equal edges it covers none.
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(Rect) == 16);

// Size and stride are in bytes: 96 and 24 give four vertices. A stride of 0 is valid and makes
// every vertex read the same element, so a division by it needs a guard.
struct VertexBufferView {
    uint64_t address;
    uint32_t size;
    uint32_t stride;
};
static_assert(sizeof(VertexBufferView) == 16);

struct IndexBufferView {
    uint64_t address;
    // In bytes, so the number of indices depends on the format: 12 bytes hold six 16-bit indices
    // or three 32-bit ones.
    uint32_t size;
    uint32_t format; ///< A DXGI format.
};
static_assert(sizeof(IndexBufferView) == 16);

struct StreamOutputBufferView {
    uint64_t address;
    // Sixty-four bits wide, unlike the sizes of the vertex and index views.
    uint64_t size;
    // The GPU address of a counter, not the count itself; the GPU keeps the number of bytes
    // written so far there.
    uint64_t filledSizeAddress;
};
static_assert(sizeof(StreamOutputBufferView) == 24);

/// In sixteenths of a pixel from its centre, -8 to 7.
struct SamplePosition {
    // A value of -8 is -8/16 = -0.5, the left edge of the pixel, while 7 is 0.4375, so the right
    // edge is never reached.
    int8_t x;
    int8_t y;
};

/// The records in an argument buffer that an indirect draw or dispatch reads.
struct IndirectDrawArguments {
    uint32_t vertexCount;
    uint32_t instanceCount;
    uint32_t startVertex;
    uint32_t startInstance;
};

struct IndirectIndexedDrawArguments {
    uint32_t indexCount;
    uint32_t instanceCount;
    uint32_t startIndex;
    // Signed, because it is added to each index that is read: index 5 with a base of -2 fetches
    // vertex 3. It also moves `startInstance` to byte 16, where the record without indices has it
    // at 12.
    int32_t baseVertex;
    uint32_t startInstance;
};

// The total is the product of the three counts, so a zero in one of them dispatches nothing.
struct IndirectDispatchArguments {
    uint32_t groupsX;
    uint32_t groupsY;
    uint32_t groupsZ;
};
// Four, five and three 32-bit words, with no padding, so tightly packed records follow each other
// at exactly these distances. A 64-bit member would raise the alignment to 8 and shift what the
// GPU reads.
static_assert(sizeof(IndirectDrawArguments) == 16 && sizeof(IndirectIndexedDrawArguments) == 20 &&
              sizeof(IndirectDispatchArguments) == 12);

} // namespace NUVRA

namespace NUVRA::ListSlot {

using DrawInstanced = Slot<2, void(CommandListHandle, uint32_t vertexCount, uint32_t instanceCount,
                                   uint32_t startVertex, uint32_t startInstance)>;
using DrawIndexedInstanced = Slot<3, void(CommandListHandle, uint32_t indexCount, uint32_t instanceCount,
                                          uint32_t startIndex, int32_t baseVertex, uint32_t startInstance)>;
using Dispatch = Slot<4, void(CommandListHandle, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)>;

/// Makes the calls that a bundle recorded, on the list.
using ExecuteBundle = Slot<15, void(CommandListHandle, CommandListHandle bundle)>;
/// Up to `maxCount` draws or dispatches whose arguments lie in a buffer; the count buffer may lower the number.
using ExecuteIndirect =
    Slot<16, void(CommandListHandle, CommandSignatureHandle, uint32_t maxCount, ResourceHandle arguments,
                  uint64_t argumentsOffset, ResourceHandle count, uint64_t countOffset)>;

using IaSetTopology = Slot<24, void(CommandListHandle, uint32_t topology)>;
using RsSetViewports = Slot<25, void(CommandListHandle, uint32_t count, const Viewport*)>;
using RsSetScissorRects = Slot<26, void(CommandListHandle, uint32_t count, const Rect*)>;
using OmSetBlendFactor = Slot<27, void(CommandListHandle, const float* factor)>;
using OmSetStencilRef = Slot<28, void(CommandListHandle, uint32_t reference)>;
using IaSetIndexBuffer = Slot<45, void(CommandListHandle, const IndexBufferView*)>;
using IaSetVertexBuffers =
    Slot<46, void(CommandListHandle, uint32_t startSlot, uint32_t count, const VertexBufferView*)>;
using SoSetTargets =
    Slot<47, void(CommandListHandle, uint32_t startSlot, uint32_t count, const StreamOutputBufferView*)>;
using OmSetRenderTargets = Slot<48, void(CommandListHandle, uint32_t count, const CpuDescriptorHandle* targets,
                                         uint32_t singleHandleRange, const CpuDescriptorHandle* depthStencil)>;
using OmSetDepthBounds = Slot<52, void(CommandListHandle, float min, float max), Since(Interface::C0014)>;
using SetSamplePositions =
    Slot<53, void(CommandListHandle, uint32_t samplesPerPixel, uint32_t pixelCount, const SamplePosition*),
         Since(Interface::C0014)>;

using SetPipelineState = Slot<29, void(CommandListHandle, PipelineStateHandle)>;
using SetDescriptorHeaps = Slot<30, void(CommandListHandle, uint32_t count, const DescriptorHeapHandle*)>;
using SetViewInstanceMask = Slot<57, void(CommandListHandle, uint32_t mask), Since(Interface::C001E)>;

using RootSignatureSetter = void(CommandListHandle, RootSignatureHandle);
using RootTableSetter = void(CommandListHandle, uint32_t parameter, GpuDescriptorHandle baseDescriptor);
using RootViewSetter = void(CommandListHandle, uint32_t parameter, uint64_t address);

// A position counts 32-bit values from the start of the parameter.
using RootConstantSetter = void(CommandListHandle, uint32_t parameter, uint32_t value, uint32_t position);
using RootConstantsSetter = void(CommandListHandle, uint32_t parameter, uint32_t count, const void* values,
                                 uint32_t position);

using SetComputeRootSignature = Slot<31, RootSignatureSetter>;
using SetGraphicsRootSignature = Slot<32, RootSignatureSetter>;
using SetComputeRootDescriptorTable = Slot<33, RootTableSetter>;
using SetGraphicsRootDescriptorTable = Slot<34, RootTableSetter>;
using SetComputeRoot32BitConstant = Slot<35, RootConstantSetter>;
using SetGraphicsRoot32BitConstant = Slot<36, RootConstantSetter>;
using SetComputeRoot32BitConstants = Slot<37, RootConstantsSetter>;
using SetGraphicsRoot32BitConstants = Slot<38, RootConstantsSetter>;
using SetComputeRootConstantBufferView = Slot<39, RootViewSetter>;
using SetGraphicsRootConstantBufferView = Slot<40, RootViewSetter>;
using SetComputeRootShaderResourceView = Slot<41, RootViewSetter>;
using SetGraphicsRootShaderResourceView = Slot<42, RootViewSetter>;
using SetComputeRootUnorderedAccessView = Slot<43, RootViewSetter>;
using SetGraphicsRootUnorderedAccessView = Slot<44, RootViewSetter>;
using ClearRootArguments = Slot<50, void(CommandListHandle)>;

} // namespace NUVRA::ListSlot
