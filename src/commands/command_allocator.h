#pragma once

#include "memory/gpu_memory_pool.h"

#include <array>

namespace NUVRA {

/// The kinds of memory that a list records into.
enum class AllocatorPool {
    Commands,
    DynamicState,
    ExecuteIndirect,
    Timestamps,
    SurfaceStates,
    BindingTables,
    ConstantData,
    IndirectObjects,
    RootArguments,
    VertexData,
    CpuBlocks,
    DescriptorStaging,
};

/// The memory behind command lists. A list that is reset or destroyed retires its chunks here, and they are reused
/// once the application, by resetting the allocator, has said that the GPU is done with them.
class CommandAllocator : Pinned {
public:
    static constexpr size_t PoolCount = static_cast<size_t>(AllocatorPool::DescriptorStaging) + 1;

    explicit CommandAllocator(MemoryContext& memory);

    GpuMemoryPool& Pool(AllocatorPool which) { return pools_[static_cast<size_t>(which)]; }

    void Reset() noexcept;

private:
    std::array<GpuMemoryPool, PoolCount> pools_;
};

/// Null for a list that has no allocator yet.
inline GpuMemoryPool* PoolOf(CommandAllocator* allocator, AllocatorPool which)
{
    return allocator ? &allocator->Pool(which) : nullptr;
}

/// Tells the lists that are reset with it which allocator to record into.
struct CommandRecorder {
    CommandAllocator* target = nullptr;
};

} // namespace NUVRA
