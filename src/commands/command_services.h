#pragma once

#include "commands/pipeline_select.h"
#include "commands/query_resolve_kernels.h"
#include "hw/context_commands.h"
#include "hw/stage_commands.h"
#include "hw/sync_commands.h"
#include "memory/device_pools.h"

namespace NUVRA {

class PageTableManager;
class SystemRoutine;

/// What a device's lists and queues use of it, and the commands that are the same for all of them.
struct CommandServices : Pinned {
    CommandServices(Device& owner, MemoryContext& memoryContext, DevicePools& devicePools,
                    PageTableManager& pageTableManager, const SystemRoutine& routine,
                    const QueryResolveKernels& queryResolveKernels);

    const PipelineSelectState& SelectStateOf(GpuPipeline pipeline) const
    {
        return pipeline == GpuPipeline::Graphics ? select3d : selectGpgpu;
    }

    /// For the entries and the tool hooks; nothing in this folder looks inside.
    Device& device;
    AdapterContext& adapter;
    MemoryContext& memory;
    DevicePools& pools;
    PageTableManager& pageTables;
    const SystemRoutine& systemRoutine;

    const PipelineSelectState select3d;
    const PipelineSelectState selectGpgpu;

    /// Has the cache policies of all heaps, and moves no base.
    const StateBasesCommand stateBases;

    /// Gives all the room for stage outputs to the vertex stage, the only one that internal draws use.
    const std::array<StageOutputSpaceCommand, 4> internalStageOutputSpace;

    const QueryResolveKernels& queryResolve;

    /// The syncs with which barriers flush caches, each with its write to the scratch page. Nearly every barrier call
    /// writes one of them.
    const PipelineSyncCommand flushAllSync;
    /// What flushes the caches that earlier writes used: all of them where the adapter's barriers must flush the
    /// outer cache as well.
    const PipelineSyncCommand writeFlushSync;
};

} // namespace NUVRA
