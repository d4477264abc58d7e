#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"

#include <velna/ddi_device_misc.h>

#include <algorithm>
#include <vector>

namespace NUVRA {

/// A fence keeps the runtime's records; the driver only notes whether one of them is marked.
class Fence : Pinned {
public:
    explicit Fence(const FenceArgs& args)
        : records_(args.records, args.records + (args.records ? args.recordCount : 0)),
          marked_(std::ranges::any_of(
              records_, [](const FenceRecord& r) { return (std::to_integer<uint32_t>(r.bytes[16]) & 1) != 0; }))
    {}

    bool Marked() const { return marked_; }
    size_t RecordCount() const { return records_.size(); }

private:
    const std::vector<FenceRecord> records_;
    const bool marked_;
};

namespace DdiDevice {
namespace {

void CreateFence(Device&, NewHandle<Fence> fence, const FenceArgs* args)
{
    fence.Create(Required(args));
}

uint32_t NoMask(Device&)
{
    return 0;
}

uint32_t NoData(Device&, const void*)
{
    return 0;
}

/// The adapter has one node.
void QueryNodeMap(Device&, uint32_t count, uint32_t* nodes)
{
    if (count != 0) {
        Require(nodes != nullptr);
        std::fill_n(nodes, count, 0xFFFFFFFF);
        nodes[0] = 0;
    }
}

template <class... Args>
void Nothing(Device&, Args...)
{}

template <class... Args>
uint32_t Zero(Device&, Args...)
{
    return 0;
}

} // namespace

TableRows MiscDeviceEntries()
{
    static const TableRow rows[] = {
        ForwardedSizeEntry<DeviceSlot::CalcPrivateFenceSize>(),
        ForwardedEntry<DeviceSlot::CreateFence, CreateFence>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyFence>(),
        ForwardedEntry<DeviceSlot::GetImplicitPhysicalAdapterMask, NoMask>(),
        ForwardedEntry<DeviceSlot::GetPresentPrivateDriverDataSize, NoData>(),
        ForwardedEntry<DeviceSlot::QueryNodeMap, QueryNodeMap>(),
        ForwardedEntry<DeviceSlot::Slot108, Nothing<const void*>>(),
        ForwardedEntry<DeviceSlot::Slot109, Zero<const void*>>(),
        Entry<DeviceSlot::Slot110, Zero<const void*>>(),
        Entry<DeviceSlot::Slot111, Zero<const void*>>(),
        Entry<DeviceSlot::Slot112, Zero<const void*>>(),
        Entry<DeviceSlot::Slot113, Nothing<const void*>>(),
        ForwardedEntry<DeviceSlot::Slot121, Nothing<const void*>>(),
    };
    return rows;
}

} // namespace DdiDevice
} // namespace NUVRA
