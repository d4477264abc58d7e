/*
 * Sets up the pools that command lists record into, and recycles all of them in one step when the
 * allocator is reset.
 */
#include "commands/command_allocator.h"

namespace NUVRA {
namespace {

// The two pools of CPU blocks and the one for staged descriptors go without this.
constexpr PoolOptions Tracked{.trackLive = true};

} // namespace

// In the order of `AllocatorPool`.
CommandAllocator::CommandAllocator(MemoryContext& memory)
    : pools_{{
          {memory, BatchBufferPool, Tracked},
          {memory, DynamicStateHeapPool, Tracked},
          {memory, BatchBufferPool, Tracked},
          {memory, TimestampPool, Tracked},
          {memory, SurfaceStateHeapPool, Tracked},
          {memory, BindingTablePool, Tracked},
          {memory, ConstantDataPool, Tracked},
          {memory, IndirectObjectHeapPool, Tracked},
          {memory, CpuBlockPool},
          {memory, VertexDataPool, Tracked},
          {memory, CpuBlockPool},
          {memory, DescriptorStagingPool},
      }}
{}

void CommandAllocator::Reset() noexcept
{
    // One recording is spread over several pools, so they are recycled together.
    for (GpuMemoryPool& pool : pools_) {
        pool.Recycle();
    }
}

} // namespace NUVRA
