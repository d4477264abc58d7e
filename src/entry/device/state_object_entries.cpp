#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/state_object.h"

#include <velna/ddi_state_objects.h>

namespace NUVRA::DdiDevice {
namespace {

void CreateStateObject(Device&, const StateObjectArgs* args, NewHandle<StateObject> handle, RuntimeStateObjectHandle)
{
    handle.Create(Required(args));
}

void AddToStateObject(Device&, const AddToStateObjectArgs* args, NewHandle<StateObject> handle,
                      RuntimeStateObjectHandle)
{
    const AddToStateObjectArgs& given = Required(args);
    Require(given.subobjects != nullptr);
    handle.Create(StateObjectArgs{given.type, given.subobjectCount, given.subobjects}, given.existing);
}

/// Room for the record of the object that the runtime adds to, as well.
size_t CalcPrivateAddToStateObjectSize(Device& device, const AddToStateObjectArgs* args)
{
    constexpr size_t RecordAndAddition = 32;
    return RecordAndAddition + CallCompanion<DeviceSlot::CalcPrivateAddToStateObjectSize>(device, args);
}

} // namespace

TableRows StateObjectEntries()
{
    using namespace DeviceSlot;
    static const TableRow rows[] = {
        ForwardedSizeEntry<CalcPrivateStateObjectSize>(),
        ForwardedEntry<DeviceSlot::CreateStateObject, CreateStateObject>(),
        ForwardedDestroyEntry<DestroyStateObject>(),
        Entry<DeviceSlot::CalcPrivateAddToStateObjectSize, CalcPrivateAddToStateObjectSize>(),
        ForwardedEntry<DeviceSlot::AddToStateObject, AddToStateObject>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
