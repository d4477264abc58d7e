/*
 * Tells whether a CPU handle, and the bytes or descriptors that follow it, lie in one registered
 * heap of a given type. CPU-visible heaps stand in a table sorted by start address, which Insert
 * and Erase change under the writer lock. Lookups take no lock: they read between two looks at a
 * sequence number, which is odd during a change, and start again if it moved. Find first tries two
 * heaps that the thread kept from earlier lookups, and otherwise falls back to Search and
 * Candidate.
 */
#include "resources/descriptor_heap_registry.h"

#include "base/align.h"
#include "resources/descriptor_heap.h"

#include <algorithm>
#include <array>

namespace NUVRA {
namespace {

constexpr uint32_t FirstCapacity = 16;

// Ids start at 1 and are not reused, so a heap kept from a destroyed registry cannot match a later
// one, even at the same address.
std::atomic<uint64_t> lastRegistryId{0};

constinit thread_local uint32_t nextKept = 0;

uintptr_t AddressOf(const std::byte* handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

// Two slots, filled in turn, let a copy that goes back and forth between two heaps find both
// without a search.
constinit thread_local std::array<KeptDescriptorHeap, 2> keptDescriptorHeaps{};

DescriptorHeapRegistry::Table::Table(uint32_t size) : capacity(size), entries(new Entry[size]) {}

// The fields are copied one by one, so a concurrent reader can see a mixed entry; the sequence
// check makes it discard that.
void DescriptorHeapRegistry::CopyEntry(Entry& to, const Entry& from)
{
    to.begin.store(from.begin.load(std::memory_order_acquire), std::memory_order_release);
    to.end.store(from.end.load(std::memory_order_acquire), std::memory_order_release);
    to.type.store(from.type.load(std::memory_order_acquire), std::memory_order_release);
}

DescriptorHeapRegistry::DescriptorHeapRegistry() : id_(lastRegistryId.fetch_add(1, std::memory_order_relaxed) + 1)
{
    tables_.push_back(std::make_unique<Table>(FirstCapacity));
    table_.store(tables_.back().get(), std::memory_order_release);
}

DescriptorHeapRegistry::~DescriptorHeapRegistry() = default;

// Gives the first entry that begins at or after `begin`, or `count` if there is none. With heaps
// at 100, 200 and 300, 200 gives 1 and 250 gives 2.
uint32_t DescriptorHeapRegistry::Position(const Table& table, uint32_t count, uintptr_t begin)
{
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (table.entries[middle].begin.load(std::memory_order_acquire) < begin) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void DescriptorHeapRegistry::Insert(const DescriptorHeap& heap)
{
    // A heap without a CPU start has no handles to look up, and Erase skips it likewise.
    if (!heap.CpuStart()) {
        return;
    }
    const uintptr_t begin = AddressOf(heap.CpuStart());
    const uintptr_t end = begin + uint64_t{heap.Count()} * DescriptorSize(heap.Type());

    const std::lock_guard lock(writer_);
    Table* table = tables_.back().get();
    const uint32_t count = table->count.load(std::memory_order_acquire);
    if (count == table->capacity) {
        // The full table stays in tables_, because a lookup may still be reading it. Whatever can
        // throw happens before the sequence turns odd; an exception after that would leave lookups
        // retrying for good.
        auto grown = std::make_unique<Table>(table->capacity * 2);
        for (uint32_t i = 0; i < count; ++i) {
            CopyEntry(grown->entries[i], table->entries[i]);
        }
        grown->count.store(count, std::memory_order_release);
        tables_.push_back(std::move(grown));
        table = tables_.back().get();
        // The same heaps as before, so a lookup may take either table.
        table_.store(table, std::memory_order_release);
    }

    const uint32_t at = Position(*table, count, begin);
    const uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    // Relaxed is enough: the entry stores that follow are releases, so a reader that acquires one
    // of the new values also sees the odd sequence when it checks again.
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    // Runs from the back, so that each entry is copied before it is overwritten; Erase closes its
    // gap from the front for the same reason.
    for (uint32_t i = count; i > at; --i) {
        CopyEntry(table->entries[i], table->entries[i - 1]);
    }
    Entry& entry = table->entries[at];
    entry.begin.store(begin, std::memory_order_release);
    entry.end.store(end, std::memory_order_release);
    entry.type.store(static_cast<uint32_t>(heap.Type()), std::memory_order_release);
    table->count.store(count + 1, std::memory_order_release);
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
    const uint32_t count = table.count.load(std::memory_order_acquire);
    const uint32_t at = Position(table, count, begin);
    // A heap that was never inserted is left at that, and the sequence does not move, so what
    // threads have kept stays valid.
    if (at == count || table.entries[at].begin.load(std::memory_order_acquire) != begin) {
        return;
    }
    const uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    for (uint32_t i = at; i + 1 < count; ++i) {
        CopyEntry(table.entries[i], table.entries[i + 1]);
    }
    table.count.store(count - 1, std::memory_order_release);
    sequence_.store(sequence + 2, std::memory_order_release);
}

// Without branches in its search, so that lookups that take different ways through the table do not mispredict each
// other's.
DescriptorHeapRegistry::Found DescriptorHeapRegistry::Candidate(uintptr_t address, uint64_t& sequence) const
{
    for (;;) {
        const uint64_t before = sequence_.load(std::memory_order_acquire);
        const Table& table = *table_.load(std::memory_order_acquire);
        uint32_t count = std::min(table.count.load(std::memory_order_acquire), table.capacity);
        Found found;
        if (count != 0) {
            // The last heap that begins at or before the address is the only one that can hold it.
            const Entry* entry = table.entries.get();
            // With heaps at 10, 20, 30, 40 and 50 and address 35, the first step moves to 30, and
            // the next two reject 40. An address below the first heap never moves, which is why
            // the begin is tested once more after the loop.
            while (count > 1) {
                const uint32_t half = count / 2;
                entry += size_t{half} * size_t{entry[half].begin.load(std::memory_order_acquire) <= address};
                count -= half;
            }
            if (entry->begin.load(std::memory_order_acquire) <= address) {
                found = {entry->begin.load(std::memory_order_acquire), entry->end.load(std::memory_order_acquire),
                         entry->type.load(std::memory_order_acquire)};
            }
        }
        // An odd number means that a change was under way at the start, a different one that a
        // change began meanwhile. Either way the entries read may not belong together.
        if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before) [[likely]] {
            sequence = before;
            return found;
        }
    }
}

DescriptorHeapRegistry::Found DescriptorHeapRegistry::Search(uintptr_t address) const
{
    uint64_t sequence = 0;
    const Found found = Candidate(address, sequence);
    if (address >= found.begin && address < found.end) {
        // Kept under the sequence at which the entry was read, which may be newer than the one the
        // caller of Find passed in.
        keptDescriptorHeaps[nextKept] = {id_, sequence, found.begin, found.end, found.type};
        nextKept ^= 1;
        return found;
    }
    return {};
}

[[gnu::always_inline]] inline DescriptorHeapRegistry::Found DescriptorHeapRegistry::Find(uintptr_t address,
                                                                                         uint64_t now) const
{
    // What the thread kept holds while the registry's sequence is the one it was kept at: no heap came or went since.
    const KeptDescriptorHeap& first = keptDescriptorHeaps[0];
    const KeptDescriptorHeap& second = keptDescriptorHeaps[1];
    // An address below the begin wraps to a huge offset, so one comparison checks both ends. For a
    // heap from 1000 to 1400, 999 and 1400 both fail.
    if (first.registry == id_ && first.sequence == now && address - first.begin < first.end - first.begin) {
        return {first.begin, first.end, first.type};
    }
    if (second.registry == id_ && second.sequence == now && address - second.begin < second.end - second.begin) {
        return {second.begin, second.end, second.type};
    }
    return Search(address);
}

bool DescriptorHeapRegistry::Holds(DescriptorHeapType type, const std::byte* handle, uint64_t bytes) const
{
    const uintptr_t address = AddressOf(handle);
    const Found found = Find(address, sequence_.load(std::memory_order_acquire));
    return found.type == static_cast<uint32_t>(type) && address >= found.begin &&
           RangeWithin(address - found.begin, bytes, found.end - found.begin);
}

bool DescriptorHeapRegistry::HoldBothSearching(DescriptorHeapType type, const std::byte* target,
                                               const std::byte* source, uint64_t bytes) const
{
    // One load serves both handles. If a heap comes or goes in between, Search still reads the
    // current table by itself.
    const uint64_t now = sequence_.load(std::memory_order_acquire);
    const auto holds = [&](const std::byte* handle) {
        const uintptr_t address = AddressOf(handle);
        const Found found = Find(address, now);
        return found.type == static_cast<uint32_t>(type) && address >= found.begin &&
               RangeWithin(address - found.begin, bytes, found.end - found.begin);
    };
    return holds(target) && holds(source);
}

bool DescriptorHeapRegistry::HoldsDescriptors(DescriptorHeapType type, const std::byte* handle, uint64_t count) const
{
    const uint32_t size = DescriptorSize(type);
    const uintptr_t address = AddressOf(handle);
    const Found found = Find(address, sequence_.load(std::memory_order_acquire));
    // The type is compared first, so `size` is the heap's own stride. In a heap of four 64-byte
    // descriptors, a handle at offset 128 leaves room for 2. Dividing the room, instead of
    // multiplying `count`, keeps a huge count from wrapping.
    return found.type == static_cast<uint32_t>(type) && address >= found.begin && (address - found.begin) % size == 0 &&
           count <= (found.end - address) / size;
}

} // namespace NUVRA
