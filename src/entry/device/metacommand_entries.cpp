#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "metacommands/parameters.h"

#include <velna/ddi_metacommands.h>

namespace NUVRA::DdiDevice {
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

} // namespace

TableRows MetaCommandEntries()
{
    static const TableRow rows[] = {
        Entry<DeviceSlot::EnumerateMetaCommands, EnumerateMetaCommands>(),
        ForwardedEntry<DeviceSlot::EnumerateMetaCommandParameters, EnumerateMetaCommandParameters>(),
        Entry<DeviceSlot::CalcPrivateMetaCommandSize, CalcPrivateMetaCommandSize>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
