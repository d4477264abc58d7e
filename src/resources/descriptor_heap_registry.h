#pragma once

#include <velna/ddi_descriptors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace NUVRA {

class DescriptorHeap;

/// Where a device's live, CPU-visible descriptor heaps lie, so that a descriptor handle from a caller can be placed
/// before anything is read or written through it: a handle is only an address.
///
/// Lookups take no lock, since descriptor copies ask on every call. They search a sorted table and read a sequence
/// count before and after; a creation or destruction that ran meanwhile makes them look again. A table that grows is
/// replaced, and the old one kept until the registry goes, so that a lookup never reads freed memory; the tables kept
/// add up to less than the one in use.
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

    /// Whether `count` descriptors from `handle` on lie in one live heap of the type, and the first starts at one of
    /// its descriptors.
    bool HoldsDescriptors(DescriptorHeapType type, const std::byte* handle, uint64_t count) const;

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

    /// The heap whose range could hold `address`: the last that begins at or before it.
    Found Candidate(uintptr_t address) const;

    /// Field by field, as a lookup may read either entry meanwhile.
    static void CopyEntry(Entry& to, const Entry& from);

    /// The position at which a heap that begins at `begin` is, or would be, kept.
    static uint32_t Position(const Table& table, uint32_t count, uintptr_t begin);

    std::atomic<const Table*> table_;
    std::atomic<uint32_t> sequence_{0};
    std::mutex writer_;
    /// Every table made; the last is the one in use.
    std::vector<std::unique_ptr<Table>> tables_;
};

} // namespace NUVRA
