#pragma once

#include "commands/recording_arena.h"
#include "hw/surface_state.h"
#include "resources/descriptor_heap.h"

namespace NUVRA {

/// The descriptors of the driver's own compute operations, in one-page heaps that last as long as the recording.
class InternalDescriptorAllocator {
public:
    static constexpr uint32_t HeapSize = 4096;

    explicit InternalDescriptorAllocator(RecordingArena& staging)
        : staging_(staging), descriptorSize_(DescriptorSize(DescriptorHeapType::CbvSrvUav)),
          capacity_(HeapSize / descriptorSize_), used_(capacity_)
    {}

    /// How many descriptors a heap holds.
    uint32_t Capacity() const { return capacity_; }

    /// Afterwards the next `count` descriptors lie side by side in `Heap()`, which may be a new one. More than a heap
    /// holds is refused.
    void Reserve(uint32_t count)
    {
        Require(count <= capacity_);
        if (count > capacity_ - used_) {
            heap_ = staging_.Allocate(HeapSize);
            used_ = 0;
        }
    }

    /// Returns the descriptor's handle, for a descriptor table that starts at it. A descriptor that the heap has no
    /// room for is refused.
    uint32_t Append(const SurfaceState& descriptor)
    {
        Require(used_ < capacity_);
        const uint32_t offset = used_++ * descriptorSize_;
        Store(heap_.cpuPointer + offset, descriptor);
        return offset;
    }

    const BlockLocation& Heap() const { return heap_; }

private:
    RecordingArena& staging_;
    /// As the device tells the runtime.
    const uint32_t descriptorSize_;
    const uint32_t capacity_;
    BlockLocation heap_;
    /// Full at first, so that the first reservation makes a heap.
    uint32_t used_;
};

} // namespace NUVRA
