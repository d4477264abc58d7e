#pragma once

#include "memory/linear_arena.h"

namespace NUVRA {

/// Where a block or a command was placed. For a stream, `heapAddress` is the GPU address.
using BlockLocation = ArenaAllocation;

/// An arena of recorded work. The GPU may still be reading when it ends, so its chunks are retired, not released.
class RecordingArena : public LinearArena {
public:
    /// Without a pool, every allocation fails.
    RecordingArena(const ArenaKind& kind, GpuMemoryPool* pool) : LinearArena(kind, pool) {}
    ~RecordingArena() { Reset(); }
};

} // namespace NUVRA
