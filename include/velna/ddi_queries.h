#pragma once

#include <velna/ddi_tables.h>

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

namespace DeviceSlot {
using CalcPrivateQueryHeapSize = DeviceCoreSlot<68, size_t(DeviceHandle, const QueryHeapArgs*)>;
using CreateQueryHeap = DeviceCoreSlot<69, HRESULT(DeviceHandle, const QueryHeapArgs*, QueryHeapHandle)>;
using DestroyQueryHeap = DeviceCoreSlot<70, void(DeviceHandle, QueryHeapHandle)>;
} // namespace DeviceSlot

namespace ListSlot {
using BeginQuery = Slot<20, void(CommandListHandle, QueryHeapHandle, QueryType, uint32_t index)>;
using EndQuery = Slot<21, void(CommandListHandle, QueryHeapHandle, QueryType, uint32_t index)>;
using ResolveQueryData = Slot<22, void(CommandListHandle, QueryHeapHandle, QueryType, uint32_t start, uint32_t count,
                                       ResourceHandle destination, uint64_t destinationOffset)>;
} // namespace ListSlot

} // namespace NUVRA
