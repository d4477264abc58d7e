#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "metacommands/create_plan.h"
#include "metacommands/metacommand.h"
#include "metacommands/parameters.h"

#include <velna/ddi_metacommands.h>

namespace NUVRA {

void ReportError(MetaCommand& metaCommand, HRESULT code)
{
    ReportError(metaCommand.Owner(), code);
}

namespace DdiDevice {
namespace {

bool SupportsMetaCommands(const Device& device)
{
    return NUVRA::SupportsMetaCommands(device.Owner().Record());
}

void EnumerateMetaCommands(Device& device, uint32_t* count, MetaCommandDescription* descriptions)
{
    if (!SupportsMetaCommands(device)) {
        Required(count, DXGI_ERROR_UNSUPPORTED) = 0;
        return;
    }
    const InterfaceVersion version = device.Owner().Context().Version();
    if (!descriptions) {
        Required(count) = CountMetaCommands(version);
    } else if (count) {
        DescribeMetaCommands(version, {descriptions, *count});
    }
    CallCompanion<DeviceSlot::EnumerateMetaCommands>(device, count, descriptions);
}

void EnumerateMetaCommandParameters(Device& device, Guid id, MetaCommandStage stage, uint32_t* count,
                                    MetaCommandParameterDescription* descriptions)
{
    Require(SupportsMetaCommands(device), DXGI_ERROR_UNSUPPORTED);
    DescribeParameters(id, stage, count, descriptions);
}

size_t CalcPrivateMetaCommandSize(Device& device, Guid id, uint32_t nodeMask, const void* desc, size_t descSize)
{
    Require(desc != nullptr);
    const MetaCommandKind kind = KindFromGuid(id);
    if (!SupportsMetaCommands(device) || kind == MetaCommandKind::Unknown || kind == MetaCommandKind::DStorageCustom) {
        return 0;
    }
    return PrivateSizeOf(kind) +
           CallCompanion<DeviceSlot::CalcPrivateMetaCommandSize>(device, id, nodeMask, desc, descSize);
}

HRESULT CreateMetaCommand(Device& device, Guid id, uint32_t nodeMask, const void* desc, size_t descSize,
                          MetaCommandHandle handle, RuntimeMetaCommandHandle runtimeHandle)
{
    // A metacommand that is refused outright needs no handle, so this cannot be left to `NewHandle`.
    if (handle) {
        *handle.record = {};
    }
    const MetaCommandKind kind = KindFromGuid(id);
    Require(SupportsMetaCommands(device) && kind != MetaCommandKind::DStorageCustom, DXGI_ERROR_UNSUPPORTED);

    const bool creatable = kind != MetaCommandKind::Unknown && kind != MetaCommandKind::Unlisted;
    if (creatable) {
        const NewHandle<MetaCommand> created(handle);
        const ByteSpan bytes(&Required(static_cast<const std::byte*>(desc)), descSize);
        created.Create(device.Pipelines(), CreateMetaCommandPlan(kind, bytes, device.Owner().Record()), kind);
    }
    CallCompanion<DeviceSlot::CreateMetaCommand>(device, id, nodeMask, desc, descSize, handle, runtimeHandle);
    return creatable ? S_OK : DXGI_ERROR_UNSUPPORTED;
}

void GetMetaCommandRequiredParameterInfo(const MetaCommand& metaCommand, MetaCommandStage stage, uint32_t index,
                                         uint64_t* size)
{
    metaCommand.GetRequiredParameterInfo(stage, index, Required(size));
}

} // namespace

TableRows MetaCommandEntries()
{
    static const TableRow rows[] = {
        Entry<DeviceSlot::EnumerateMetaCommands, EnumerateMetaCommands>(),
        ForwardedEntry<DeviceSlot::EnumerateMetaCommandParameters, EnumerateMetaCommandParameters>(),
        Entry<DeviceSlot::CalcPrivateMetaCommandSize, CalcPrivateMetaCommandSize>(),
        Entry<DeviceSlot::CreateMetaCommand, CreateMetaCommand>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyMetaCommand>(),
        Entry<DeviceSlot::GetMetaCommandRequiredParameterInfo, GetMetaCommandRequiredParameterInfo>(),
    };
    return rows;
}

} // namespace DdiDevice
} // namespace NUVRA
