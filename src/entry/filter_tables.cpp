#include "entry/filter_tables.h"

#include "entry/ddi_tables.h"

namespace NUVRA {

void FillFilterTables(InterfaceVersion version, FilterDeviceTable& device, FilterListTable& list)
{
    DdiTables::FillDeviceCore(device.slots, version);
    DdiTables::FillCommandList(list.slots, version, TableVariant::Normal);
}

} // namespace NUVRA
