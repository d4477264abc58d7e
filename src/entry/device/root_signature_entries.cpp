#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/root_signature.h"

namespace NUVRA::DdiDevice {
namespace {

template <class Args>
void CreateRootSignature(Device& device, const Args* args, NewHandle<RootSignature> handle)
{
    RootSignatureContents contents(Required(Required(args).desc));
    handle.Create(device.Owner().Compiler(), device.StaticSamplers(), std::move(contents));
}

} // namespace

TableRows RootSignatureEntries()
{
    static const TableRow rows[] = {
        SizeEntry<DeviceSlot::CalcPrivateRootSignatureSize>(),
        ForwardedSizeEntry<DeviceSlot::CalcPrivateRootSignatureSizeV2>(),
        Entry<DeviceSlot::CreateRootSignature, CreateRootSignature<RootSignatureArgsV1>>(),
        ForwardedEntry<DeviceSlot::CreateRootSignatureV2, CreateRootSignature<RootSignatureArgs>>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyRootSignature>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
