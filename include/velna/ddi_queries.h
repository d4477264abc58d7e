#pragma once

#include <velna/ddi_tables.h>

#include <cstddef>

// Query heaps, queries, markers and the entries of later interfaces that touch neither draws nor copies.

namespace NUVRA {

using QueryHeapHandle = Handle<class QueryHeap>;

enum class QueryHeapType : uint32_t {
    Occlusion = 0,
    Timestamp = 1,
    PipelineStatistics = 2,
    StreamOutputStatistics = 3,
    VideoDecodeStatistics = 4,
    CopyQueueTimestamp = 5,
    PipelineStatistics1 = 7,
};

/// The runtime's query types; 4 to 7 are the stream-output statistics of streams 0 to 3.
enum class QueryType : uint32_t {
    Occlusion = 0,
    BinaryOcclusion = 1,
    Timestamp = 2,
    PipelineStatistics = 3,
    StreamOutputStatistics0 = 4,
    StreamOutputStatistics3 = 7,
    VideoDecodeStatistics = 8,
    PipelineStatistics1 = 10,
};

struct QueryHeapArgs {
    QueryHeapType type;
    uint32_t count;
    uint32_t nodeMask;
};
static_assert(sizeof(QueryHeapArgs) == 12);

/// A present's sources and destination, as the runtime hands them to a list.
struct PresentSource {
    ResourceHandle resource;
    uint64_t reserved;
};
static_assert(sizeof(PresentSource) == 16);

struct PresentBlock {
    const PresentSource* sources;
    uint32_t sourceCount;
    ResourceHandle destination; ///< May be null.
};
static_assert(offsetof(PresentBlock, destination) == 16);

/// What the first two forms of the present entry write; the rest of the block is zero.
struct PresentOutput {
    KernelHandle source;
    KernelHandle destination;
    uint64_t context;
    uint32_t zero;
    std::byte unused[1028];
    uint32_t resolved;
};
static_assert(offsetof(PresentOutput, resolved) == 1048 && sizeof(PresentOutput) == 1056);

/// The second form's block is longer.
struct PresentOutputV2 : PresentOutput {
    std::byte tail[8];
};
static_assert(sizeof(PresentOutputV2) == 1064);

/// The third form's block. Its other bytes stay as the runtime passed them.
struct PresentOutputV3 {
    KernelHandle source;
    std::byte unused[256];
    KernelHandle destination;
    std::byte unusedAfterDestination[256];
    uint32_t resolved;
};
static_assert(offsetof(PresentOutputV3, destination) == 260 && offsetof(PresentOutputV3, resolved) == 520);

struct PresentContextOutput {
    uint64_t context;
    uint32_t zero;
};

struct PresentQueueOutput {
    uint32_t one;
    uint64_t hwQueue;
};
static_assert(offsetof(PresentQueueOutput, hwQueue) == 8);

/// Direct3D's shading rates: the two logarithms of the coarse pixel's size, in bits 2 and 3 and in bits 0 and 1.
enum class ShadingRate : uint32_t {
    Rate1x1 = 0,
    Rate1x2 = 1,
    Rate2x1 = 4,
    Rate2x2 = 5,
    Rate2x4 = 6,
    Rate4x2 = 9,
    Rate4x4 = 10
};

namespace DeviceSlot {
using CalcPrivateQueryHeapSize = DeviceCoreSlot<68, size_t(DeviceHandle, const QueryHeapArgs*)>;
using CreateQueryHeap = DeviceCoreSlot<69, HRESULT(DeviceHandle, const QueryHeapArgs*, QueryHeapHandle)>;
using DestroyQueryHeap = DeviceCoreSlot<70, void(DeviceHandle, QueryHeapHandle)>;
} // namespace DeviceSlot

namespace ListSlot {
using Blt = Slot<18, void(CommandListHandle, const void*)>;
using Present = Slot<19, void(CommandListHandle, CommandQueueHandle, const PresentBlock*, PresentOutput*),
                     Before(Interface::C0014)>;
using PresentV2 = Slot<19, void(CommandListHandle, CommandQueueHandle, const PresentBlock*, PresentOutputV2*),
                       Between(Interface::C0014, Interface::C0032)>;
using PresentV3 = Slot<19,
                       void(CommandListHandle, CommandQueueHandle, const PresentBlock*, PresentOutputV3*,
                            PresentContextOutput*, PresentQueueOutput*),
                       Since(Interface::C0032)>;
using BeginQuery = Slot<20, void(CommandListHandle, QueryHeapHandle, QueryType, uint32_t index)>;
using EndQuery = Slot<21, void(CommandListHandle, QueryHeapHandle, QueryType, uint32_t index)>;
using SetMarker = Slot<49, void(CommandListHandle, uint64_t marker)>;
using ResolveQueryData = Slot<22, void(CommandListHandle, QueryHeapHandle, QueryType, uint32_t start, uint32_t count,
                                       ResourceHandle destination, uint64_t destinationOffset)>;
using BuildRaytracingAccelerationStructure =
    Slot<60, void(CommandListHandle, const void*, uint32_t, const void*), Since(Interface::C0032)>;
using EmitRaytracingAccelerationStructurePostbuildInfo =
    Slot<61, void(CommandListHandle, const void*, uint32_t, const uint64_t*), Since(Interface::C0032)>;
using CopyRaytracingAccelerationStructure =
    Slot<62, void(CommandListHandle, uint64_t, uint64_t, uint32_t), Since(Interface::C0032)>;
/// The state object is opaque here: rays are not traced.
using SetPipelineState1 = Slot<63, void(CommandListHandle, const void* stateObject), Since(Interface::C0032)>;
using DispatchRays = Slot<64, void(CommandListHandle, const void*), Since(Interface::C0032)>;
using RSSetShadingRate = Slot<65, void(CommandListHandle, ShadingRate, const uint32_t*), Since(Interface::C003C)>;
using RSSetShadingRateImage = Slot<66, void(CommandListHandle, ResourceHandle), Since(Interface::C003C)>;
using DispatchMesh = Slot<67, void(CommandListHandle, uint32_t, uint32_t, uint32_t), Since(Interface::C0046)>;
using Slot68 = Slot<68, void(CommandListHandle), Since(Interface::C0050Build8)>;
} // namespace ListSlot

} // namespace NUVRA
