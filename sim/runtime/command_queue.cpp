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
    context_ = runtimeQueue ? runtimeObject_->context : *device.runtime.contexts.rbegin();
}

void CommandQueue::Execute(std::initializer_list<CommandListHandle> lists) const
{
    Call<QueueSlot::ExecuteCommandLists>(static_cast<uint32_t>(lists.size()), lists.begin());
}

GpuContext& CommandQueue::GpuState() const
{
    return device_->runtime.Scheduler().StateOf(context_);
}

} // namespace NUVRA::sim
