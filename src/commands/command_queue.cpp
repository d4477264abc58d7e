/*
 * Sets up a queue's kernel context, fences and memory, and runs the driver's own batches on it. A
 * batch is begun, filled through the internal stream and submitted; its fence, the last in the
 * array, is signalled behind it. The next begin asks that fence whether the buffer may be written
 * from its start again.
 */
#include "commands/command_queue.h"

#include <ranges>

namespace NUVRA {
namespace {

std::atomic<uint64_t> lastQueueId = 0;

PoolAllocation AllocateSystemRoutineSurface(const AdapterContext& adapter, GpuMemoryPool& pool)
{
    constexpr uint64_t Megabyte = 1 << 20;
    if (!adapter.HasSystemRoutine()) {
        return {};
    }
    // A record value of 2 gives 2 * 1048576 = 2097152 bytes.
    PoolAllocation surface = pool.Allocate(adapter.record.Get(AdapterValue::SystemRoutineSurfaceMegabytes) * Megabyte);
    std::fill_n(surface->cpuAddress, surface->size, std::byte{});
    return surface;
}

} // namespace

CommandQueue::CommandQueue(const CommandServices& services, RuntimeCommandQueueHandle runtimeQueue,
                           Flags<QueueCreationFlag> flags)
    : services_(services), id_(++lastQueueId),
      commandBufferPool_(services.memory, CommandBufferPool, {.trackLive = true}),
      systemRoutineSurfacePool_(services.memory, SystemRoutineSurfacePool), unitBalance_(services.memory)
{
    const RuntimeCallbacks& callbacks = services.memory.Callbacks();
    context_ = HardwareContext::Create(services.adapter, callbacks, runtimeQueue, flags);
    systemRoutineSurface_ = AllocateSystemRoutineSurface(services.adapter, systemRoutineSurfacePool_);
    tileMappingFence_.emplace(callbacks, 1);
    for (std::optional<QueueFence>& fence : std::views::reverse(batchFences_)) {
        fence.emplace(callbacks);
    }
    InitRenderContext();
    services.adapter.toolHooks.AttachQueue(id_, callbacks);
}

void CommandQueue::BeginInternalBatch()
{
    if (InternalBatchFence().Reached()) {
        // The GPU has finished with the buffer, so its contents may be overwritten; otherwise the
        // new batch goes behind commands that may still be read.
        batchStream_.Rewind();
    } else {
        batchStream_.RestartSection();
    }
    batchOpen_ = true;
}

void CommandQueue::SubmitInternalBatch()
{
    // The batch counts as closed before anything can fail, so a later call does not submit it
    // twice.
    if (!std::exchange(batchOpen_, false)) {
        return;
    }
    QueueFence& fence = *batchFences_.back();
    const CommandSection batch = batchStream_.CloseSection();
    // This waits for the last value whose signal succeeded. If signalling 5 fails after 4, the
    // next batch waits for 4 and signals 6, as nothing would ever signal 5.
    context_->WaitFromGpu(fence.SyncObject(), lastSignalledBatch_);
    context_->Submit(batch, {});

    // The buffer counts as busy from here on, even if the signal fails.
    context_->SignalFromGpu(fence.SyncObject(), ++fence.value);
    lastSignalledBatch_ = fence.value;
}

void ReportError(CommandQueue& queue, HRESULT code)
{
    queue.Services().memory.Callbacks().Core<CoreLayer::pfnSetErrorCb>(code);
}

} // namespace NUVRA
