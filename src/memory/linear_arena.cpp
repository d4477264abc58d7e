/*
 * Keeps an arena's chunks in one ordered list, with `current_` being filled and `next_` always the
 * one behind it. `Grow` moves along that list and asks the pool for a chunk only when the next is
 * absent or too small. Before the first piece, `current_` is a placeholder of capacity 0 and index
 * 0.
 */
#include "memory/linear_arena.h"

#include "base/exception.h"

#include <algorithm>

namespace NUVRA {

LinearArena::~LinearArena()
{
    if (!chunks_.empty()) {
        pool_->Free(chunks_);
    }
}

void LinearArena::Init(GpuMemoryPool& pool, uint64_t size, uint32_t chunkCount)
{
    Reset();
    pool_ = &pool;
    uint64_t chunkSize = kind_.ChunkSize(size, 0);
    for (uint32_t index = 1; index <= chunkCount; ++index) {
        // Each later size follows from what the pool really gave, which can be more than was
        // asked.
        chunkSize = kind_.ChunkSize(0, InsertChunk(chunks_.end(), chunkSize, index)->allocation.size);
    }
    if (!chunks_.empty()) {
        MakeCurrent(chunks_.begin());
    }
}

void LinearArena::Reset() noexcept
{
    if (!chunks_.empty()) {
        pool_->Retire(chunks_);
    }
    // The chunks now belong to the pool, so `current_` must not point at one.
    current_ = &empty_;
    next_ = chunks_.end();
}

void LinearArena::Rewind()
{
    for (ArenaChunk& chunk : chunks_) {
        chunk.used = 0;
    }
    // With the placeholder current, `MakeCurrent` skips `leaveChunk` for the chunk that was being
    // filled.
    current_ = &empty_;
    if (!chunks_.empty()) {
        MakeCurrent(chunks_.begin());
    }
}

void LinearArena::RewindTo(ArenaChunk& chunk, uint64_t used) noexcept
{
    // Compares addresses, not contents. The loop ends at the old `next_`, so it must run before
    // `next_` is changed.
    auto position = std::ranges::find(chunks_, &chunk, [](ArenaChunk& each) { return &each; });
    chunk.used = used;
    for (auto later = std::next(position); later != next_; ++later) {
        later->used = 0;
    }
    current_ = &chunk;
    next_ = std::next(position);
}

[[gnu::flatten]] void LinearArena::Grow(uint64_t need)
{
    Require(pool_ != nullptr, E_FAIL);
    Require(need <= std::min<uint64_t>(kind_.cap, UINT32_MAX) - reserve_, E_OUTOFMEMORY);
    // `need` may include padding that only the old chunk required: with 10 bytes used, 20 bytes
    // aligned to 16 give 26, though a chunk filled from 0 needs 20.
    need += reserve_;

    if (next_ != chunks_.end() && next_->allocation.size >= need) {
        MakeCurrent(next_);
        return;
    }

    uint64_t previousSize = current_->allocation.size;
    if (next_ != chunks_.end()) {
        previousSize = next_->allocation.size;
        ChunkList tooSmall;
        // `next_` steps past the node before it leaves the list, so it stays valid as the place
        // for the replacement, even if making that fails.
        tooSmall.splice(tooSmall.end(), chunks_, next_++);
        pool_->Free(tooSmall);
    }
    MakeCurrent(InsertChunk(next_, kind_.ChunkSize(need, previousSize), current_->index + 1));
}

ChunkList::iterator LinearArena::InsertChunk(ChunkList::iterator position, uint64_t size, uint32_t index)
{
    const auto chunk = pool_->AllocateChunk(chunks_, position, size);
    chunk->index = index;
    chunk->capacity = std::min(chunk->allocation.size, kind_.cap);
    chunk->used = 0;
    return chunk;
}

void LinearArena::MakeCurrent(ChunkList::iterator chunk)
{
    if (kind_.leaveChunk && current_ != &empty_) {
        kind_.leaveChunk(*current_, *chunk);
    }
    current_ = &*chunk;
    next_ = std::next(chunk);
    if (kind_.enterChunk) {
        kind_.enterChunk(*current_);
    }
}

} // namespace NUVRA
