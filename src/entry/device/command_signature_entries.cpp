#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/command_signature.h"

namespace NUVRA::DdiDevice {
namespace {

void CreateCommandSignature(Device& device, const CreateCommandSignatureArgs* args, NewHandle<CommandSignature> handle)
{
    handle.Create(device.Pipelines(), Required(args));
}

} // namespace

TableRows CommandSignatureEntries()
{
    static const TableRow rows[] = {
        ForwardedSizeEntry<DeviceSlot::CalcPrivateCommandSignatureSize>(),
        ForwardedEntry<DeviceSlot::CreateCommandSignature, CreateCommandSignature>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyCommandSignature>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
