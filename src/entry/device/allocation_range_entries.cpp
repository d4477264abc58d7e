#include "commands/command_allocator.h"
#include "commands/command_queue.h"
#include "commands/query_heap.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "memory/allocation_ranges.h"
#include "pipelines/command_signature.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"
#include "resources/descriptor_heap.h"
#include "resources/heap.h"
#include "resources/resource.h"

#include <velna/ddi_device_misc.h>

#include <vector>

// The runtime asks which GPU memory an object occupies; each kind of object names its own allocations.

namespace NUVRA::DdiDevice {
namespace {

template <class T>
const T& ObjectAt(DriverHandleRecord* object)
{
    return Required(static_cast<const T*>(Required(object).object));
}

std::vector<ListedAllocation> Listed(std::span<const GpuAllocation> allocations)
{
    std::vector<ListedAllocation> listed;
    for (const GpuAllocation& allocation : allocations) {
        listed.push_back({.allocation = allocation});
    }
    return listed;
}

std::vector<ListedAllocation> AllocatorAllocations(const CommandAllocator& allocator)
{
    using enum AllocatorPool;
    std::vector<GpuAllocation> all;
    for (const AllocatorPool pool : {Commands, Timestamps, SurfaceStates, BindingTables, ConstantData, DynamicState,
                                     IndirectObjects, RootArguments, VertexData, CpuBlocks}) {
        const std::vector<GpuAllocation> live = const_cast<CommandAllocator&>(allocator).Pool(pool).LiveAllocations();
        all.insert(all.end(), live.begin(), live.end());
    }
    return Listed(all);
}

std::vector<ListedAllocation> PipelineAllocations(const PipelineState& pipeline)
{
    const ProgramMemory* memory = nullptr;
    if (const auto* graphics = PipelineAs<GraphicsPipelineState>(&pipeline)) {
        memory = &graphics->Program().Memory();
    } else if (const auto* compute = PipelineAs<ComputePipelineState>(&pipeline)) {
        memory = &compute->Program().Memory();
    }
    return memory ? Listed(std::array{memory->CodeBlock(), memory->BlobBlock()}) : std::vector<ListedAllocation>{};
}

/// A resource in a heap of its own kind names the heap's allocation, and its place in it.
std::vector<ListedAllocation> ResourceAllocations(const Resource& resource)
{
    ListedAllocation listed{.allocation = resource.MainAllocation()};
    if (resource.heap && resource.heap->Allocation().handle != 0 && resource.allocationHandle == 0) {
        listed.kernelAllocation = resource.heap->Allocation().handle;
        listed.offset = resource.placementOffset;
    }
    return {listed};
}

void GetAllocationRanges(Device&, DriverHandleRecord* object, ObjectKind kind, uint32_t* rangeCount,
                         AddressRangeRecord* ranges, uint32_t* allocationCount, KernelAllocationRecord* allocations)
{
    Require(rangeCount && allocationCount);
    const AllocationRangeQuery query{rangeCount, ranges, allocationCount, allocations};
    using enum ObjectKind;
    switch (kind) {
    case CommandQueue:
        return ListAllocationRanges(query, Listed(ObjectAt<NUVRA::CommandQueue>(object).InternalBatchAllocations()));
    case CommandAllocator:
    case CommandRecorderAllocator:
        return ListAllocationRanges(query, AllocatorAllocations(ObjectAt<NUVRA::CommandAllocator>(object)));
    case PipelineState: return ListAllocationRanges(query, PipelineAllocations(ObjectAt<NUVRA::PipelineState>(object)));
    case NoMemory1:
    case NoMemory2:
        Required(object);
        *rangeCount = *allocationCount = 0;
        return;
    case DescriptorHeap:
        return ListAllocationRanges(query, Listed(std::array{ObjectAt<NUVRA::DescriptorHeap>(object).Storage()}));
    case Heap: return ListAllocationRanges(query, Listed(std::array{ObjectAt<NUVRA::Heap>(object).Allocation()}));
    case QueryHeap:
        return ListAllocationRanges(query, Listed(std::array{ObjectAt<NUVRA::QueryHeap>(object).Allocation()}));
    case Resource: return ListAllocationRanges(query, ResourceAllocations(ObjectAt<NUVRA::Resource>(object)));
    case CommandSignature:
        return ListAllocationRanges(query, Listed(ObjectAt<NUVRA::CommandSignature>(object).Allocations()));
    default: return;
    }
}

} // namespace

TableRows AllocationRangeEntries()
{
    static const TableRow rows[] = {
        ForwardedEntry<DeviceSlot::GetAllocationRanges, GetAllocationRanges>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
