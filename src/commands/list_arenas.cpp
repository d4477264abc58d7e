/*
 * Pairs each arena of a recording with its growth policy and with the allocator pool kept for its
 * kind of data.
 */
#include "commands/list_arenas.h"

#include "commands/command_allocator.h"

namespace NUVRA {

// The allocator pointer goes to PoolOf without a check here. Members are constructed in the order
// of their declaration, so a new arena belongs at the same place in both lists.
ListArenas::ListArenas(CommandAllocator* allocator)
    : timestamps(TimestampArena, PoolOf(allocator, AllocatorPool::Timestamps)),
      surfaceStates(SurfaceStateArena, PoolOf(allocator, AllocatorPool::SurfaceStates)),
      bindingTables(BindingTableArena, PoolOf(allocator, AllocatorPool::BindingTables)),
      constantData(DoublingArena, PoolOf(allocator, AllocatorPool::ConstantData)),
      dynamicState(CommandListDynamicStateArena, PoolOf(allocator, AllocatorPool::DynamicState)),
      executeIndirect(ExecuteIndirectArena, PoolOf(allocator, AllocatorPool::ExecuteIndirect)),
      indirectObjects(DoublingArena, PoolOf(allocator, AllocatorPool::IndirectObjects)),
      rootArguments(DoublingArena, PoolOf(allocator, AllocatorPool::RootArguments)),
      vertexData(DoublingArena, PoolOf(allocator, AllocatorPool::VertexData)),
      descriptorStaging(DescriptorStagingArena, PoolOf(allocator, AllocatorPool::DescriptorStaging)),
      cpuBlocks(CpuLinearArena, PoolOf(allocator, AllocatorPool::CpuBlocks))
{}

} // namespace NUVRA
