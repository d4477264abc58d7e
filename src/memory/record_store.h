#pragma once

#include "base/bytes.h"
#include "memory/linear_arena.h"

#include <mutex>
#include <vector>

namespace NUVRA {

/// Keeps one copy of each distinct record in GPU memory, where it stays for the life of the store.
template <PlainData Record, uint64_t Alignment>
class RecordStore {
public:
    RecordStore(MemoryContext& memory, const PoolKind& pool, const ArenaKind& arena)
        : pool_(memory, pool), arena_(arena, pool_)
    {}

    /// The heap address of a copy that equals the record bit for bit. Any thread may ask.
    uint64_t FindOrAdd(const Record& record)
    {
        const std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (std::memcmp(&entry.record, &record, sizeof record) == 0) {
                return entry.address;
            }
        }
        return entries_.emplace_back(Entry{record, Append(record)}).address;
    }

protected:
    /// Takes a slot that no lookup will find.
    uint64_t Append(const Record& record)
    {
        const ArenaAllocation slot = arena_.Allocate(sizeof record, Alignment);
        Store(slot.cpuPointer, record);
        return slot.heapAddress;
    }

private:
    struct Entry {
        Record record;
        uint64_t address;
    };

    GpuMemoryPool pool_;
    LinearArena arena_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace NUVRA
