/*
 * Creates a driver command queue through whichever creation entry the driver has, and forwards
 * list execution and tile mapping changes to it. The constructor also notes the GPU context that
 * belongs to the queue, by which `GpuState` finds the scheduler's state.
 */
#include "sim/runtime/command_queue.h"

#include "sim/runtime/gpu_scheduler.h"

namespace NUVRA::sim {

CommandQueue::CommandQueue(const Device& device, const QueueOptions& options)
    : device_(&device), runtimeObject_(new RuntimeObject{device.runtime})
{
    using namespace DeviceSlot;
    const RuntimeCommandQueueHandle runtimeQueue = options.withRuntimeHandle ? runtimeObject_.get() : nullptr;
    if (device.Has<CreateCommandQueue>()) {
        queue_ = device.CreateInBlock<CalcPrivateCommandQueueSize, CreateCommandQueue, DestroyCommandQueue>(
            CreateCommandQueueArgs{.runtimeQueue = runtimeQueue, .engineKind = options.engineKind},
            &CreateCommandQueueArgs::queue);
    } else {
        queue_ =
            device
                .Create<NUVRA::CommandQueue, CalcPrivateCommandQueueSizeV2, CreateCommandQueueV2, DestroyCommandQueue>(
                    CreateCommandQueueArgsV2{.engineKind = options.engineKind, .flags = options.flags}, runtimeQueue);
    }
    // Without a runtime handle the context can't be found through `runtimeObject_`, so the last
    // one in the runtime's contexts is taken. This must follow the creation directly, before
    // another queue adds a context.
    context_ = runtimeQueue ? runtimeObject_->context : *device.runtime.contexts.rbegin();
}

void CommandQueue::Execute(std::initializer_list<CommandListHandle> lists) const
{
    Call<QueueSlot::ExecuteCommandLists>(static_cast<uint32_t>(lists.size()), lists.begin());
}

void CommandQueue::MapTiles(ResourceHandle resource, TileCoordinate start, TileRegionSize size, HeapHandle heap,
                            uint32_t heapTile, TileRangeKind kind) const
{
    // One region is mapped to one range. The null stands for the range's tile count, and a single
    // range then covers the whole region, starting at `heapTile`.
    Call<QueueSlot::UpdateTileMappings>(resource, 1u, &start, &size, heap, 1u, &kind, &heapTile, nullptr, 0u);
}

void CommandQueue::CopyTileMappings(ResourceHandle destination, TileCoordinate destinationStart, ResourceHandle source,
                                    TileCoordinate sourceStart, TileRegionSize size) const
{
    Call<QueueSlot::CopyTileMappings>(destination, &destinationStart, source, &sourceStart, &size, 0u);
}

GpuContext& CommandQueue::GpuState() const
{
    return device_->runtime.Scheduler().StateOf(context_);
}

} // namespace NUVRA::sim
