#include "resources/descriptor_heap.h"

#include "base/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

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

/// A clear reads the descriptor at the handle it is given, whether or not a view was ever written there, and memory
/// comes with whatever was in it before. So every descriptor that a CPU handle can name starts as the view of nothing
/// of its kind; samplers are not read so.
void WriteNullDescriptors(std::byte* first, DescriptorHeapType type, uint32_t count)
{
    std::array<std::byte, DsvDescriptor::StoredSize> image{};
    switch (type) {
    case DescriptorHeapType::CbvSrvUav: Store(image.data(), SurfaceState::Null()); break;
    case DescriptorHeapType::Rtv: RtvDescriptor{}.StoreAt(image.data()); break;
    case DescriptorHeapType::Dsv: DsvDescriptor{}.StoreAt(image.data()); break;
    default: return;
    }
    const uint32_t size = DescriptorSize(type);
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(first + uint64_t{i} * size, image.data(), size);
    }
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
        WriteNullDescriptors(cpuStart_, Type(), Count());
    }
    const bool inGpuMemory = storage_->handle != 0;
    gpuStart_ = (inGpuMemory ? storage_->heapOffset << GpuHandleShift : storage_->heapOffset) + header.size();
}

} // namespace NUVRA
