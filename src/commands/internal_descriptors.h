#pragma once

#include "commands/recording_arena.h"
#include "hw/surface_state.h"

#include <utility>

namespace NUVRA {

/// The descriptors of the driver's own compute operations, in one-page heaps that last as long as the recording.
class InternalDescriptorAllocator {
public:
    static constexpr uint32_t HeapSize = 4096;

    explicit InternalDescriptorAllocator(RecordingArena& staging) : staging_(staging) {}

    /// Afterwards the next `count` descriptors lie side by side in `Heap()`, which may be a new one.
    void Reserve(uint32_t count)
    {
        if (used_ + count * sizeof(SurfaceState) > HeapSize) {
            heap_ = staging_.Allocate(HeapSize);
            used_ = 0;
        }
    }

    /// Returns the descriptor's handle, for a descriptor table that starts at it.
    uint32_t Append(const SurfaceState& descriptor)
    {
        Store(heap_.cpuPointer + used_, descriptor);
        return std::exchange(used_, used_ + uint32_t{sizeof descriptor});
    }

    const BlockLocation& Heap() const { return heap_; }

private:
    RecordingArena& staging_;
    BlockLocation heap_;
    /// Full at first, so that the first reservation makes a heap.
    uint32_t used_ = HeapSize;
};

} // namespace NUVRA
