#pragma once

#include <velna/ddi_descriptors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace NUVRA {

class DescriptorHeap;

/// A heap that a thread found in a registry, and the registry's sequence count when it did.
struct KeptDescriptorHeap {
    uint64_t registry = 0;
    uint64_t sequence = 0;
    uintptr_t begin = 0;
    uintptr_t end = 0;
    uint32_t type = 0;
};

/// The last two heaps that the thread found. In the thread's static block, so that a lookup reaches them without a
/// call.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local std::array<KeptDescriptorHeap, 2> keptDescriptorHeaps;

/// Where a device's live, CPU-visible descriptor heaps lie, so that a descriptor handle from a caller can be placed
/// before anything is read or written through it: a handle is only an address.
///
/// Lookups take no lock, since descriptor copies ask on every call. They search a sorted table and read a sequence
/// count before and after; a creation or destruction that ran meanwhile makes them look again. A table that grows is
/// replaced, and the old one kept until the registry goes, so that a lookup never reads freed memory; the tables kept
/// add up to less than the one in use. Each thread keeps the last two heaps that it found, for as long as no heap of
/// the registry comes or goes: a copy finds both its sides there without a search.
class DescriptorHeapRegistry {
public:
    DescriptorHeapRegistry();
    ~DescriptorHeapRegistry();

    /// A heap without CPU handles is not kept.
    void Insert(const DescriptorHeap& heap);
    /// Does nothing for a heap that is not kept.
    void Erase(const DescriptorHeap& heap) noexcept;

    /// Whether `bytes` from `handle` on lie in one live heap of the type.
    bool Holds(DescriptorHeapType type, const std::byte* handle, uint64_t bytes) const;

    /// As two calls of `Holds`, for the two sides of a copy. Inline where both sides lie in heaps that the thread
    /// kept, which is where the copies of a frame mostly go.
    bool HoldBoth(DescriptorHeapType type, const std::byte* target, const std::byte* source, uint64_t bytes) const
    {
        const uint64_t now = sequence_.load(std::memory_order_acquire);
        const auto kept = [&](const std::byte* handle) {
            const auto address = reinterpret_cast<uintptr_t>(handle);
            for (const KeptDescriptorHeap& heap : keptDescriptorHeaps) {
                if (heap.registry == id_ && heap.sequence == now && heap.type == static_cast<uint32_t>(type) &&
                    address - heap.begin < heap.end - heap.begin) {
                    return bytes <= heap.end - address;
                }
            }
            return false;
        };
        return (kept(target) && kept(source)) || HoldBothSearching(type, target, source, bytes);
    }

    /// Whether `count` descriptors from `handle` on lie in one live heap of the type, and the first starts at one of
    /// its descriptors.
    bool HoldsDescriptors(DescriptorHeapType type, const std::byte* handle, uint64_t count) const;

    /// As `HoldsDescriptors` for one descriptor of `size` bytes, the size of the type's. Inline where the heap is one
    /// that the thread kept, as it is for nearly every view that a frame writes after the first. A heap holds whole
    /// descriptors, so one that starts inside it at a descriptor's offset ends inside it too.
    bool HoldsDescriptor(DescriptorHeapType type, uint32_t size, const std::byte* handle) const
    {
        const uint64_t now = sequence_.load(std::memory_order_acquire);
        const auto address = reinterpret_cast<uintptr_t>(handle);
        const auto holds = [&](const KeptDescriptorHeap& heap) {
            return heap.type == static_cast<uint32_t>(type) && (address - heap.begin) % size == 0;
        };
        const auto kept = [&](const KeptDescriptorHeap& heap) {
            return heap.registry == id_ && heap.sequence == now && address - heap.begin < heap.end - heap.begin;
        };
        if (kept(keptDescriptorHeaps[0])) [[likely]] {
            return holds(keptDescriptorHeaps[0]);
        }
        if (kept(keptDescriptorHeaps[1])) {
            return holds(keptDescriptorHeaps[1]);
        }
        return HoldsDescriptors(type, handle, 1);
    }

private:
    struct Entry {
        std::atomic<uintptr_t> begin;
        std::atomic<uintptr_t> end;
        std::atomic<uint32_t> type;
    };
    struct Table {
        explicit Table(uint32_t size);

        const uint32_t capacity;
        std::atomic<uint32_t> count{0};
        std::unique_ptr<Entry[]> entries;
    };
    struct Found {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        uint32_t type = ~0u;
    };

    [[gnu::noinline]] bool HoldBothSearching(DescriptorHeapType type, const std::byte* target, const std::byte* source,
                                             uint64_t bytes) const;

    /// The heap whose range holds `address`, or none; `now` is the sequence count read just before.
    Found Find(uintptr_t address, uint64_t now) const;
    /// As `Find`, for a heap that the thread did not keep. Out of line, so that a lookup that finds it kept stays bare.
    [[gnu::noinline]] Found Search(uintptr_t address) const;
    /// The heap whose range could hold `address`: the last that begins at or before it. `sequence` is that of the
    /// table searched.
    Found Candidate(uintptr_t address, uint64_t& sequence) const;

    /// Field by field, as a lookup may read either entry meanwhile.
    static void CopyEntry(Entry& to, const Entry& from);

    /// The position at which a heap that begins at `begin` is, or would be, kept.
    static uint32_t Position(const Table& table, uint32_t count, uintptr_t begin);

    /// Never the same for two registries, so that what a thread kept of one is never taken for another's.
    const uint64_t id_;
    std::atomic<const Table*> table_;
    /// 64 bits, so that it never comes round to a value that a thread kept.
    std::atomic<uint64_t> sequence_{0};
    std::mutex writer_;
    /// Every table made; the last is the one in use.
    std::vector<std::unique_ptr<Table>> tables_;
};

} // namespace NUVRA
