/*
 * Creates a driver metacommand in private memory of the size that the driver asks for, and queries
 * the sizes of its parameters. The device is kept by address and must outlive the metacommand.
 */
#include "sim/runtime/metacommand.h"

namespace NUVRA::sim {

MetaCommand::MetaCommand(const Device& device, const Guid& id, std::span<const std::byte> desc) : device_(&device)
{
    constexpr uint32_t NodeMask = 1;
    // The driver asks for no memory at all for a metacommand that it is going to refuse.
    PrivateMemory memory(
        std::max(device.Call<DeviceSlot::CalcPrivateMetaCommandSize>(id, NodeMask, desc.data(), desc.size()),
                 sizeof(DriverHandleRecord)));
    // Throws before metaCommand_ takes the memory, so a refused create is never followed by a
    // destroy.
    memory.CheckCreated(device.Try<DeviceSlot::CreateMetaCommand>(id, NodeMask, desc.data(), desc.size(),
                                                                  MetaCommandHandle{memory.Record()}, nullptr));
    metaCommand_ = {std::move(memory),
                    [&device](MetaCommandHandle handle) { device.Call<DeviceSlot::DestroyMetaCommand>(handle); }};
}

uint64_t MetaCommand::RequiredSize(MetaCommandStage stage, uint32_t index, uint64_t preset) const
{
    // The driver writes over the preset; if it leaves the size alone, the preset comes back.
    uint64_t size = preset;
    CallDriver(device_->Entry<DeviceSlot::GetMetaCommandRequiredParameterInfo>(), Get(), stage, index, &size);
    return size;
}

} // namespace NUVRA::sim
