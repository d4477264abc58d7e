#pragma once

#include "base/align.h"
#include "base/bytes.h"
#include "memory/arena_kinds.h"
#include "memory/gpu_memory_pool.h"

namespace NUVRA {

/// A piece of an arena.
struct ArenaAllocation {
    std::byte* cpuPointer = nullptr;
    uint64_t heapAddress = 0; ///< In the terms of the pool's `heapOffset`s.
    uint64_t chunkOffset = 0;
    uint32_t chunkIndex = 0;
};

/// Hands out pieces of pool chunks by moving a fill mark. Pieces never move, and they are given back all at once.
/// An arena belongs to one thread at a time.
class LinearArena : Pinned {
public:
    /// One without a pool gets it from `Init`.
    explicit LinearArena(const ArenaKind& kind, GpuMemoryPool* pool = nullptr)
        : kind_(kind), reserve_(kind.reserve), pool_(pool)
    {}
    LinearArena(const ArenaKind& kind, GpuMemoryPool& pool) : LinearArena(kind, &pool) {}

    /// Releases for good what was not retired by `Reset`.
    ~LinearArena();

    /// Starts afresh over `pool`, with `chunkCount` chunks made in advance, the first for `size` bytes.
    void Init(GpuMemoryPool& pool, uint64_t size = 0, uint32_t chunkCount = 0);

    /// Retires every chunk into the pool.
    void Reset() noexcept;

    /// Empties every chunk, and starts again at the first.
    void Rewind();

    /// Gives back what was taken since `chunk` stood at `used`: it becomes the current chunk again, with that fill
    /// mark, and the chunks behind it up to the current one are emptied. `chunk` is one of the arena's, at or before
    /// the current one.
    void RewindTo(ArenaChunk& chunk, uint64_t used) noexcept;

    /// `alignment` is a power of two. Fails with E_OUTOFMEMORY, leaving the arena as it was.
    ArenaAllocation Allocate(uint64_t size, uint64_t alignment = 1)
    {
        if (!Fits(size, alignment)) [[unlikely]] {
            Grow(NeedFor(size, alignment));
        }
        return AllocateFitting(size, alignment);
    }

    /// As `Allocate`, for a piece that `Fits` has just found room for.
    ArenaAllocation AllocateFitting(uint64_t size, uint64_t alignment = 1)
    {
        const uint64_t offset = AlignUp(current_->used, alignment);
        current_->used = offset + size;
        const GpuAllocation& allocation = current_->allocation;
        return {allocation.cpuAddress + offset, allocation.heapOffset + offset, offset, current_->index};
    }

    template <PlainData T>
    ArenaAllocation Place(const T& value, uint64_t alignment)
    {
        const ArenaAllocation piece = Allocate(sizeof value, alignment);
        Store(piece.cpuPointer, value);
        return piece;
    }

    /// What a piece would take of the current chunk, with the padding in front of it.
    uint64_t NeedFor(uint64_t size, uint64_t alignment) const
    {
        return AlignUp(current_->used, alignment) - current_->used + size;
    }

    bool Fits(uint64_t size, uint64_t alignment) const
    {
        return AlignUp(current_->used, alignment) + size + reserve_ <= current_->capacity;
    }

    /// Moves on to a chunk with room for `need` bytes and the kind's reserve.
    void Grow(uint64_t need);

    /// An empty chunk with index 0 until the first piece is taken.
    ArenaChunk& Current() { return *current_; }
    const ArenaChunk& Current() const { return *current_; }
    const ChunkList& Chunks() const { return chunks_; }

private:
    ChunkList::iterator InsertChunk(ChunkList::iterator position, uint64_t size, uint32_t index);
    void MakeCurrent(ChunkList::iterator chunk);

    const ArenaKind& kind_;
    const uint64_t reserve_;
    GpuMemoryPool* pool_;
    ChunkList chunks_;
    ArenaChunk empty_;
    ArenaChunk* current_ = &empty_;
    ChunkList::iterator next_ = chunks_.end();
};

} // namespace NUVRA
