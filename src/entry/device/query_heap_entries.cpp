#include "commands/query_heap.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"

namespace NUVRA::DdiDevice {
namespace {

void CreateQueryHeap(Device& device, const QueryHeapArgs* args, NewHandle<QueryHeap> heap)
{
    heap.Create(device.Memory(), args);
}

} // namespace

TableRows QueryHeapEntries()
{
    static const TableRow rows[] = {
        ForwardedSizeEntry<DeviceSlot::CalcPrivateQueryHeapSize>(),
        ForwardedEntry<DeviceSlot::CreateQueryHeap, CreateQueryHeap>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyQueryHeap>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
