#include "resources/descriptor_heap.h"

#include <algorithm>

namespace NUVRA {
namespace {

/// Moves a page-aligned GPU address clear of the 32 bits in which a GPU handle has its offset.
constexpr uint32_t GpuHandleShift = 20;

struct HeapKind {
    const PoolKind& shaderVisiblePool;
    ByteSpan header;
    uint32_t maxCount = UINT32_MAX;
};

/// Fails for a heap that cannot be made.
const HeapKind& KindOf(const DescriptorHeapArgs& args)
{
    static constexpr SamplerState DefaultSampler = SamplerState::Initial();
    static const std::array<HeapKind, DescriptorHeapTypeCount> kinds{{
        {CbvSrvUavHeapGpuPool, BytesOf(NullStateBlock), MaxViewDescriptors},
        {SamplerHeapGpuPool, BytesOf(DefaultSampler)},
        {CpuBlockPool},
        {CpuBlockPool},
    }};

    const auto type = static_cast<uint32_t>(args.type);
    Require(args.descriptorCount != 0 && type < kinds.size());
    Require(args.descriptorCount <= kinds[type].maxCount, E_OUTOFMEMORY);
    return kinds[type];
}

const PoolKind& PoolFor(const DescriptorHeapArgs& args)
{
    const HeapKind& kind = KindOf(args);
    return args.flags.Has(DescriptorHeapFlag::ShaderVisible) ? kind.shaderVisiblePool : CpuBlockPool;
}

} // namespace

DescriptorHeap::DescriptorHeap(MemoryContext& memory, const DescriptorHeapArgs& args, uint32_t id)
    : args_(args), id_(id), pool_(memory, PoolFor(args))
{
    const ByteSpan header = KindOf(args).header;
    storage_ = pool_.Allocate(header.size() + uint64_t{Count()} * DescriptorSize(Type()));
    std::ranges::copy(header, storage_->cpuAddress);

    if (args.flags.Has(DescriptorHeapFlag::CpuVisible)) {
        cpuStart_ = storage_->cpuAddress + header.size();
    }
    const bool inGpuMemory = storage_->handle != 0;
    gpuStart_ = (inGpuMemory ? storage_->heapOffset << GpuHandleShift : storage_->heapOffset) + header.size();
}

} // namespace NUVRA
