#include "fuzz/guarded_heaps.h"

#include <cstdio>
#include <cstdlib>

namespace NUVRA::fuzz {

namespace {

constexpr uint64_t Tile = 65536;
/// A slot is a tile of guard bytes, then room for the largest buffer and the guard bytes that follow it.
constexpr uint64_t SlotSize = 4 * Tile;
constexpr uint32_t SlotsPerHeap = 4;
constexpr uint64_t HeapSize = Tile + SlotsPerHeap * SlotSize;
constexpr size_t MostHeaps = 4;

/// Differs from byte to byte and from tile to tile, so that a copy of guard bytes to another place shows as well.
std::byte GuardAt(uint64_t position)
{
    return std::byte(static_cast<uint8_t>(position * 151 + (position >> 16) * 29 + 0x5B));
}

} // namespace

std::optional<sim::Resource> GuardedHeaps::Place(uint64_t size, Flags<ResourceFlag> flags)
{
    if (size > LargestBuffer) {
        return std::nullopt;
    }
    if (heaps_.empty() || heaps_.back().owned.size() == SlotsPerHeap) {
        if (heaps_.size() == MostHeaps) {
            return std::nullopt;
        }
        Heap heap{sim::Resource::Committed(device_, sim::BufferDesc(HeapSize, ResourceFlag::UnorderedAccess)), {}};
        std::vector<std::byte> guard(HeapSize);
        for (uint64_t i = 0; i < HeapSize; ++i) {
            guard[i] = GuardAt(i);
        }
        heap.base.Write(guard);
        heaps_.push_back(std::move(heap));
    }
    Heap& heap = heaps_.back();
    const uint64_t offset = Tile + heap.owned.size() * SlotSize;
    sim::Resource buffer = sim::Resource::Placed(heap.base, offset, sim::BufferDesc(size, flags));
    heap.owned.emplace_back(offset, offset + size);
    return buffer;
}

void GuardedHeaps::Check() const
{
    for (size_t number = 0; number < heaps_.size(); ++number) {
        const Heap& heap = heaps_[number];
        const std::vector<std::byte> bytes = heap.base.Bytes();
        uint64_t from = 0;
        const auto guarded = [&](uint64_t to) {
            for (uint64_t i = from; i < to; ++i) {
                if (bytes[i] != GuardAt(i)) {
                    std::fprintf(stderr, "program fuzz: the GPU changed the guard byte at %llu of shared heap %zu\n",
                                 static_cast<unsigned long long>(i), number);
                    std::abort();
                }
            }
        };
        for (const auto& [start, end] : heap.owned) {
            guarded(start);
            from = end;
        }
        guarded(HeapSize);
    }
}

} // namespace NUVRA::fuzz
