/*
 * Supplies the memory behind the auxiliary surface of a reserved resource. The first call for a
 * resource creates a mapping heap and keeps it in the resource; later calls reuse it and make the
 * library's further pools resident. The resource's mutex guards that choice, and the caller gets
 * the surface together with the pools.
 */
#include "resources/tile_mapping_heap.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/memory_context.h"
#include "resources/heap.h"
#include "resources/resource.h"

namespace NUVRA {
namespace {

constexpr uint64_t MappingHeapGranularity = 0x10000;
constexpr uint64_t LargestMappingHeap = 0x4000000;

void MakeResident(const PagingQueue& paging, KernelHandle allocation, Heap& mappingHeap)
{
    uint64_t pagingFence = 0;
    const HRESULT result = paging.MakeResident(allocation, pagingFence);
    // The fence is recorded before the result is checked, so the heap has it even when the call
    // fails. Any result but S_OK becomes E_OUTOFMEMORY.
    mappingHeap.SetPagingFence(pagingFence);
    Require(result == S_OK, E_OUTOFMEMORY);
}

/// The buffer that fills a heap of `size` bytes, as the library would lay the heap out.
ResourceDesc SpanningBuffer(const RlaClient& rla, uint64_t size, uint32_t protectionTag)
{
    const RlaInfo info = rla.CreateInfo(HeapRequest(size, RlaLayoutFlag::NoCpuAccess, protectionTag));
    // The library names the last mip by index, so 0 becomes one level.
    return {.resourceType = ResourceDimension::Buffer,
            .width = info->GetWidth(),
            .height = info->GetHeight(),
            .depthOrArraySize = static_cast<uint16_t>(info->GetDepth()),
            .mipLevels = static_cast<uint16_t>(info->GetLastMipLevel() + 1),
            .sampleCount = info->GetSampleCount()};
}

// Sizes the heap by the library's answer, rounded up to 64 KiB: 70000 bytes become 131072. The
// heap takes the resource's protection, both in the layout's tag and in the buffer's options.
std::unique_ptr<Heap> CreateMappingHeap(ResourceContext context, const Resource& resource)
{
    MemoryContext& memory = context.memory;
    const uint64_t needed = memory.Rla().Context().GetMappingStorageSize(&resource.RlaLayout(), LargestMappingHeap);
    const HeapDesc desc{.byteSize = AlignUp(needed, MappingHeapGranularity),
                        .alignment = resource.RlaLayout().GetBaseAlignment()};

    ResourceOptions options;
    options.protection = resource.protection;
    Resource buffer(context, SpanningBuffer(memory.Rla(), desc.byteSize, resource.protection.tag), options);
    auto heap = std::make_unique<Heap>(memory, desc, buffer);

    const GpuAllocation allocation = heap->Allocation();
    if (allocation.pagingFence >= memory.Paging().CompletedValue()) {
        MakeResident(memory.Paging(), allocation.handle, *heap);
    }
    return heap;
}

// A depth hierarchy wins over multisample data. A resource with only plain or compressed colour
// data gets null, and so no mapping heap.
RlaResourceInfo* AuxSurfaceOf(const Resource& resource)
{
    if (resource.auxFlags.Has(AuxFlag::DepthHierarchy) && resource.depthHierarchySurface) {
        return resource.depthHierarchySurface.rlaInfo;
    }
    return resource.auxFlags.Has(AuxFlag::Multisample) ? resource.auxSurface.rlaInfo : nullptr;
}

} // namespace

AuxBacking PrepareAuxBacking(ResourceContext context, Resource& resource)
{
    AuxBacking backing{.auxSurface = AuxSurfaceOf(resource)};
    if (!backing.auxSurface) {
        return backing;
    }

    // Held over both the test and the creation; otherwise two threads could each create a heap,
    // and one would replace the heap the other had just returned.
    const std::lock_guard lock(resource.tileMappingMutex);
    backing.libraryPools = {resource.RlaLayout().GetTilePools(), resource.RlaLayout().GetTilePoolCount()};
    if (resource.tileMapping) {
        // Pool 0 is the mapping heap itself, so with 3 pools only 1 and 2 are handled, and with
        // none or one the loop does nothing. Their fences go to the mapping heap.
        for (size_t i = 1; i < backing.libraryPools.size(); ++i) {
            MakeResident(context.memory.Paging(), backing.libraryPools[i].allocation, *resource.tileMapping);
        }
    } else {
        // If this throws, the resource still has no heap and the next call tries again.
        resource.tileMapping = CreateMappingHeap(context, resource);
    }
    backing.mappingHeap = resource.tileMapping->AsTilePool();
    return backing;
}

} // namespace NUVRA
