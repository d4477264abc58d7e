#include "resources/descriptor_heap_registry.h"

#include "base/align.h"
#include "resources/descriptor_heap.h"

#include <algorithm>

namespace NUVRA {
namespace {

constexpr uint32_t FirstCapacity = 16;

uintptr_t AddressOf(const std::byte* handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

DescriptorHeapRegistry::Table::Table(uint32_t size) : capacity(size), entries(new Entry[size]) {}

void DescriptorHeapRegistry::CopyEntry(Entry& to, const Entry& from)
{
    to.begin.store(from.begin.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.end.store(from.end.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.type.store(from.type.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

DescriptorHeapRegistry::DescriptorHeapRegistry()
{
    tables_.push_back(std::make_unique<Table>(FirstCapacity));
    table_.store(tables_.back().get(), std::memory_order_release);
}

DescriptorHeapRegistry::~DescriptorHeapRegistry() = default;

uint32_t DescriptorHeapRegistry::Position(const Table& table, uint32_t count, uintptr_t begin)
{
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (table.entries[middle].begin.load(std::memory_order_relaxed) < begin) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void DescriptorHeapRegistry::Insert(const DescriptorHeap& heap)
{
    if (!heap.CpuStart()) {
        return;
    }
    const uintptr_t begin = AddressOf(heap.CpuStart());
    const uintptr_t end = begin + uint64_t{heap.Count()} * DescriptorSize(heap.Type());

    const std::lock_guard lock(writer_);
    Table* table = tables_.back().get();
    const uint32_t count = table->count.load(std::memory_order_relaxed);
    if (count == table->capacity) {
        auto grown = std::make_unique<Table>(table->capacity * 2);
        for (uint32_t i = 0; i < count; ++i) {
            CopyEntry(grown->entries[i], table->entries[i]);
        }
        grown->count.store(count, std::memory_order_relaxed);
        tables_.push_back(std::move(grown));
        table = tables_.back().get();
        // The same heaps as before, so a lookup may take either table.
        table_.store(table, std::memory_order_release);
    }

    const uint32_t at = Position(*table, count, begin);
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t i = count; i > at; --i) {
        CopyEntry(table->entries[i], table->entries[i - 1]);
    }
    Entry& entry = table->entries[at];
    entry.begin.store(begin, std::memory_order_relaxed);
    entry.end.store(end, std::memory_order_relaxed);
    entry.type.store(static_cast<uint32_t>(heap.Type()), std::memory_order_relaxed);
    table->count.store(count + 1, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

void DescriptorHeapRegistry::Erase(const DescriptorHeap& heap) noexcept
{
    if (!heap.CpuStart()) {
        return;
    }
    const uintptr_t begin = AddressOf(heap.CpuStart());
    const std::lock_guard lock(writer_);
    Table& table = *tables_.back();
    const uint32_t count = table.count.load(std::memory_order_relaxed);
    const uint32_t at = Position(table, count, begin);
    if (at == count || table.entries[at].begin.load(std::memory_order_relaxed) != begin) {
        return;
    }
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t i = at; i + 1 < count; ++i) {
        CopyEntry(table.entries[i], table.entries[i + 1]);
    }
    table.count.store(count - 1, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

DescriptorHeapRegistry::Found DescriptorHeapRegistry::Candidate(uintptr_t address) const
{
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        const Table& table = *table_.load(std::memory_order_acquire);
        const uint32_t count = std::min(table.count.load(std::memory_order_relaxed), table.capacity);
        // The first heap that begins past the address follows the only one that can hold it.
        const uint32_t after = Position(table, count, address + 1);
        Found found;
        if (after != 0) {
            const Entry& entry = table.entries[after - 1];
            found = {entry.begin.load(std::memory_order_relaxed), entry.end.load(std::memory_order_relaxed),
                     entry.type.load(std::memory_order_relaxed)};
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before) [[likely]] {
            return found;
        }
    }
}

bool DescriptorHeapRegistry::Holds(DescriptorHeapType type, const std::byte* handle, uint64_t bytes) const
{
    const uintptr_t address = AddressOf(handle);
    const Found found = Candidate(address);
    return found.type == static_cast<uint32_t>(type) && address >= found.begin &&
           RangeWithin(address - found.begin, bytes, found.end - found.begin);
}

bool DescriptorHeapRegistry::HoldsDescriptors(DescriptorHeapType type, const std::byte* handle, uint64_t count) const
{
    const uint32_t size = DescriptorSize(type);
    const uintptr_t address = AddressOf(handle);
    const Found found = Candidate(address);
    return found.type == static_cast<uint32_t>(type) && address >= found.begin && (address - found.begin) % size == 0 &&
           count <= (found.end - address) / size;
}

} // namespace NUVRA
