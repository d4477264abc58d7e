#pragma once

#include "sim/runtime/device.h"
#include "sim/runtime/queue_callbacks.h"

#include <velna/ddi_commands.h>
#include <velna/ddi_tiles.h>

namespace NUVRA::sim {

struct GpuContext;

struct QueueOptions {
    Flags<EngineKind> engineKind = EngineKind::Graphics;
    Flags<QueueCreationFlag> flags;
    /// Without a runtime handle, the driver makes its context in the name of the device.
    bool withRuntimeHandle = true;
};

/// A command queue. Unless the GPU is held, what is submitted has run when the call returns.
class CommandQueue : public EntryCalls<CommandQueue> {
public:
    explicit CommandQueue(const Device& device, const QueueOptions& options = {});

    CommandQueueHandle Get() const { return queue_; }
    operator CommandQueueHandle() const { return Get(); }

    template <class S>
    auto* Entry() const
    {
        return EntryOf<S>(device_->commandQueue, device_->Version());
    }

    void Execute(std::initializer_list<CommandListHandle> lists) const;

    /// Maps one region to one range of the heap.
    void MapTiles(ResourceHandle resource, TileCoordinate start, TileRegionSize size, HeapHandle heap,
                  uint32_t heapTile = 0, TileRangeKind kind = TileRangeKind::Consecutive) const;
    void CopyTileMappings(ResourceHandle destination, TileCoordinate destinationStart, ResourceHandle source,
                          TileCoordinate sourceStart, TileRegionSize size) const;

    KernelContextHandle KernelContext() const { return context_; }

    /// The registers and the state that the queue's work has left on the GPU.
    GpuContext& GpuState() const;

private:
    const Device* device_;
    std::unique_ptr<RuntimeObject> runtimeObject_;
    Object<NUVRA::CommandQueue> queue_;
    KernelContextHandle context_ = nullptr;
};

} // namespace NUVRA::sim
