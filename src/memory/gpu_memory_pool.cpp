/*
 * Moves chunks through their life by splicing list nodes: from a user to the retired list, from
 * there to the free list, and at last to the kernel driver's release. One mutex guards the retired
 * and free lists and another the live list, and the two are not held together. Reuse is decided in
 * the header, so this code makes a new backing only when no free chunk was large enough.
 */
#include "memory/gpu_memory_pool.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/pool_backing.h"

#include <new>

namespace NUVRA {
namespace {

/// List nodes come from the host heap, and a failure to get one is the driver's own out-of-memory failure, which
/// callers that report and go on expect.
template <class Work>
void WithHostMemory(Work work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        Throw(E_OUTOFMEMORY);
    }
}

} // namespace

PoolAllocation& PoolAllocation::operator=(PoolAllocation&& other) noexcept
{
    // The old allocation ends up in `taken`, whose destructor frees it on return. Assigning an
    // object to itself also works, since its chunk goes out and comes back.
    PoolAllocation taken(std::move(other));
    std::swap(pool_, taken.pool_);
    chunk_.swap(taken.chunk_);
    return *this;
}

PoolAllocation::~PoolAllocation()
{
    if (!chunk_.empty()) {
        pool_->Free(chunk_);
    }
}

GpuMemoryPool::GpuMemoryPool(MemoryContext& memory, const PoolKind& kind, PoolOptions options)
    : memory_(memory), kind_(kind), options_(options)
{
    if (kind.family == PoolFamily::ArenaBacked) {
        const GpuAddressRange heap = HeapRangeOf(memory, kind);
        heapBase_ = heap.start;
        heapSize_ = heap.end - heap.start;
    }
}

GpuMemoryPool::~GpuMemoryPool()
{
    // Emptied first so that `Free` has no live entries to search. `Recycle` then joins both lists,
    // so the GPU must be done with the retired chunks by now.
    liveList_.clear();
    Recycle();
    Free(freeList_);
}

ChunkList::iterator GpuMemoryPool::CreateChunk(ChunkList& into, ChunkList::iterator position, uint64_t size)
{
    ChunkList chunk;
    // The node is made before the backing, so a failure here leaves nothing to release.
    WithHostMemory([&] { chunk.emplace_back(); });
    GpuAllocation& allocation = chunk.front().allocation;
    allocation = CreateBacking(memory_, kind_, size, options_.priority);
    try {
        TrackLive(allocation);
    } catch (...) {
        Free(chunk);
        throw;
    }
    // Splicing keeps iterators valid, so `created` still names the chunk once it is in `into`.
    const auto created = chunk.begin();
    into.splice(position, chunk);
    return created;
}

void GpuMemoryPool::TrackLive(const GpuAllocation& allocation)
{
    if (options_.trackLive) {
        const std::lock_guard lock(liveMutex_);
        WithHostMemory([&] { liveList_.push_back(allocation); });
    }
}

void GpuMemoryPool::Retire(ChunkList& chunks) noexcept
{
    const std::lock_guard lock(freeMutex_);
    retiredList_.splice(retiredList_.end(), chunks);
}

void GpuMemoryPool::Recycle() noexcept
{
    const std::lock_guard lock(freeMutex_);
    freeList_.splice(freeList_.end(), retiredList_);
}

void GpuMemoryPool::Free(ChunkList& chunks) noexcept
{
    for (const ArenaChunk& chunk : chunks) {
        if (options_.trackLive) {
            const std::lock_guard lock(liveMutex_);
            // Entries are matched by value, so a chunk's `allocation` must stay as it was when
            // `TrackLive` copied it.
            std::erase(liveList_, chunk.allocation);
        }
        ReleaseBacking(memory_, kind_, chunk.allocation);
    }
    chunks.clear();
}

std::vector<GpuAllocation> GpuMemoryPool::LiveAllocations() const
{
    const std::lock_guard lock(liveMutex_);
    return liveList_;
}

} // namespace NUVRA
