#include "commands/command_queue.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "platform/extension_request.h"

namespace NUVRA::DdiDevice {
namespace {

void CreateCommandQueueV2(Device& device, const CreateCommandQueueArgsV2* args, NewHandle<CommandQueue> handle,
                          RuntimeCommandQueueHandle runtimeQueue)
{
    CommandQueue& queue = handle.Create(device.Commands(), runtimeQueue, Required(args).flags);
    if (const auto request =
            ExtensionRequestSlot::Take(ExtensionFunction::CommandQueue, ExtensionFunction::LegacyCommandQueue)) {
        queue.extensionValue = request->Payload<ExtensionCommandQueue>().value;
    }
    device.Pmx().Notify(device.Pmx().onCommandQueueCreated, reinterpret_cast<uint64_t>(handle.Get().record));
}

void CreateCommandQueue(Device& device, const CreateCommandQueueArgs* pointer)
{
    const CreateCommandQueueArgs& args = Required(pointer);
    const CreateCommandQueueArgsV2 newer{.engineKind = args.engineKind};
    CreateCommandQueueV2(device, &newer, args.queue, args.runtimeQueue);
}

size_t CalcPrivateSchedulingGroupSize(Device& device, const void* args)
{
    return CallCompanion<DeviceSlot::CalcPrivateSchedulingGroupSize>(device, args);
}

constexpr auto CompanionOnly = [](Device&, auto...) {};

} // namespace

TableRows CommandQueueEntries()
{
    static const TableRow rows[] = {
        SizeEntry<DeviceSlot::CalcPrivateCommandQueueSize>(),
        ForwardedSizeEntry<DeviceSlot::CalcPrivateCommandQueueSizeV2>(),
        Entry<DeviceSlot::CreateCommandQueue, CreateCommandQueue>(),
        ForwardedEntry<DeviceSlot::CreateCommandQueueV2, CreateCommandQueueV2>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyCommandQueue>(),

        Entry<DeviceSlot::CalcPrivateSchedulingGroupSize, CalcPrivateSchedulingGroupSize>(),
        ForwardedEntry<DeviceSlot::CreateSchedulingGroup, CompanionOnly>(),
        ForwardedEntry<DeviceSlot::DestroySchedulingGroup, CompanionOnly>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
