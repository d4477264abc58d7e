#pragma once

#include "base/align.h"
#include "base/exception.h"
#include "base/pinned.h"
#include "memory/gpu_allocation.h"
#include "memory/pool_kinds.h"

#include <list>
#include <mutex>
#include <vector>

namespace NUVRA {

class GpuMemoryPool;
class MemoryContext;

/// An allocation with the fill state of the arena that holds it.
struct ArenaChunk {
    GpuAllocation allocation;
    uint32_t index = 0; ///< Counts from 1 within an arena.
    uint64_t capacity = 0;
    uint64_t used = 0;
};

/// Chunks travel between a pool and its users as list nodes, so reusing one or giving it back never touches the heap.
using ChunkList = std::list<ArenaChunk>;

/// Owns one allocation of a pool, or none, and releases it for good.
class PoolAllocation {
public:
    PoolAllocation() = default;
    PoolAllocation(PoolAllocation&&) noexcept = default;
    PoolAllocation& operator=(PoolAllocation&& other) noexcept;
    ~PoolAllocation();

    explicit operator bool() const { return !chunk_.empty(); }
    const GpuAllocation& operator*() const { return chunk_.empty() ? None : chunk_.front().allocation; }
    const GpuAllocation* operator->() const { return &**this; }

private:
    friend GpuMemoryPool;
    static constexpr GpuAllocation None{};

    PoolAllocation(GpuMemoryPool& pool, ChunkList chunk) : pool_(&pool), chunk_(std::move(chunk)) {}

    GpuMemoryPool* pool_ = nullptr;
    ChunkList chunk_;
};

struct PoolOptions {
    /// Keeps a list of the allocations that exist, for the runtime's query of an object's memory.
    bool trackLive = false;
    /// Selects a residency priority; 0 leaves it to the kernel driver.
    uint32_t priority = 0;
};

/// The source and cache of one kind of memory. Any thread may use it; no lock is held while it calls out.
///
/// An allocation is in use, then retired (the GPU may still read it), then free for reuse. It is never split.
class GpuMemoryPool : Pinned {
public:
    GpuMemoryPool(MemoryContext& memory, const PoolKind& kind, PoolOptions options = {});
    ~GpuMemoryPool();

    /// The range that this pool's `heapOffset`s are relative to.
    uint64_t HeapBase() const { return heapBase_; }
    uint64_t HeapSize() const { return heapSize_; }

    /// At least `size` bytes; nothing for size 0. Fails with E_OUTOFMEMORY.
    PoolAllocation Allocate(uint64_t size) { return {*this, AllocateChunk(size)}; }

    /// As `Allocate`, for an owner that hands the chunk back through `Retire` or `Free`.
    ChunkList AllocateChunk(uint64_t size)
    {
        ChunkList chunk;
        AllocateChunk(chunk, chunk.end(), size);
        return chunk;
    }

    /// As `AllocateChunk`, placing the chunk in `into` in front of `position`, where a chunk from the free list moves
    /// in one step. Returns the chunk, or `position` for size 0. On failure `into` is as it was.
    ChunkList::iterator AllocateChunk(ChunkList& into, ChunkList::iterator position, uint64_t size)
    {
        if (size == 0) {
            return position;
        }
        size = BackingSize(size);
        {
            const std::lock_guard lock(freeMutex_);
            if (const auto best = BestFree(size); best != freeList_.end()) {
                into.splice(position, freeList_, best);
                return best;
            }
        }
        return CreateChunk(into, position, size);
    }

    /// Takes back chunks that the GPU may still use. They are not handed out before `Recycle`.
    void Retire(ChunkList& chunks) noexcept;

    /// The GPU is done with everything that was retired.
    void Recycle() noexcept;

    /// Releases chunks for good.
    void Free(ChunkList& chunks) noexcept;

    /// Every allocation that exists, oldest first. Empty unless the pool tracks them.
    std::vector<GpuAllocation> LiveAllocations() const;

private:
    /// The size of the allocation behind a request of `size` bytes, at least one. Fails with E_OUTOFMEMORY.
    uint64_t BackingSize(uint64_t size) const
    {
        // Sizes cross to the kernel driver as 32 bits, after rounding to pages.
        Require(size <= AlignDown(uint64_t{UINT32_MAX}, PageSize), E_OUTOFMEMORY);
        return kind_.family == PoolFamily::Host ? AlignUp(size, kind_.hostGranularity) : size;
    }

    /// The free chunk of `size` bytes or more that comes closest, the first of those in the list; the caller holds
    /// `freeMutex_`.
    ChunkList::iterator BestFree(uint64_t size)
    {
        auto best = freeList_.end();
        uint64_t bestSize = ~uint64_t{0};
        for (auto chunk = freeList_.begin(); chunk != freeList_.end(); ++chunk) {
            const uint64_t offered = chunk->allocation.size;
            if (offered >= size && offered < bestSize) {
                best = chunk;
                bestSize = offered;
                // Nothing closer can follow.
                if (offered == size) {
                    break;
                }
            }
        }
        return best;
    }

    /// Makes a new allocation of `size` bytes as `AllocateChunk` places it.
    ChunkList::iterator CreateChunk(ChunkList& into, ChunkList::iterator position, uint64_t size);
    void TrackLive(const GpuAllocation& allocation);

    MemoryContext& memory_;
    const PoolKind& kind_;
    const PoolOptions options_;
    uint64_t heapBase_ = 0;
    uint64_t heapSize_ = ~uint64_t{0};

    std::mutex freeMutex_;
    ChunkList retiredList_;
    ChunkList freeList_;

    mutable std::mutex liveMutex_;
    std::vector<GpuAllocation> liveList_;
};

} // namespace NUVRA
