#pragma once

#include "memory/gpu_memory_pool.h"

#include <algorithm>
#include <cstdint>

namespace NUVRA {

/// How a linear arena sizes and prepares its chunks.
struct ArenaKind {
    static constexpr uint64_t Unlimited = ~uint64_t{0};

    /// A new chunk has `needFactor` times the bytes asked for, and at least `growthFactor` times the size of the
    /// chunk before it, which is kept between `smallestChunk` and `growthLimit`.
    uint64_t needFactor = 2;
    uint64_t growthFactor = 2;
    uint64_t smallestChunk = 4096;
    uint64_t growthLimit = 0x20000;

    /// The most that one chunk may offer.
    uint64_t cap = Unlimited;

    /// Bytes that a chunk must have beyond any request.
    uint64_t reserve = 0;

    /// Called for a chunk that becomes current, and for the one that it takes over from.
    void (*enterChunk)(ArenaChunk& chunk) = nullptr;
    void (*leaveChunk)(ArenaChunk& chunk, const ArenaChunk& next) = nullptr;

    constexpr uint64_t ChunkSize(uint64_t need, uint64_t previousSize) const
    {
        const uint64_t grown = std::clamp(growthFactor * previousSize, smallestChunk, growthLimit);
        return std::min(std::max(needFactor * need, grown), cap);
    }
};

/// The bytes at the start of a timestamp chunk that describe the chunk.
inline constexpr uint64_t TimestampHeaderSize = 16;

/// For constants, indirect objects, root arguments, vertices, static samplers and a queue's dynamic state.
extern const ArenaKind DoublingArena;
extern const ArenaKind CommandListDynamicStateArena;
extern const ArenaKind TimestampArena;
extern const ArenaKind SurfaceStateArena;
extern const ArenaKind BindingTableArena;
extern const ArenaKind ExecuteIndirectArena;
extern const ArenaKind DescriptorStagingArena;
extern const ArenaKind CpuLinearArena;
extern const ArenaKind BorderColorArena;
extern const ArenaKind PipelineCommandArena;

} // namespace NUVRA
