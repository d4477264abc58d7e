#include "commands/query_heap.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "memory/residency.h"
#include "resources/descriptor_heap.h"
#include "resources/heap.h"

#include <algorithm>

namespace NUVRA::DdiDevice {
namespace {

GpuAllocation FindResidencyAllocation(const TypedHandle& object)
{
    switch (object.type) {
    case HandleType::Heap: return ObjectOf(HeapHandle{object.record}).Allocation();
    case HandleType::DescriptorHeap: return ObjectOf(DescriptorHeapHandle{object.record}).Storage();
    case HandleType::QueryHeap: return ObjectOf(QueryHeapHandle{object.record}).Allocation();
    default: Throw(E_INVALIDARG);
    }
}

bool IsVideoType(HandleType type)
{
    using enum HandleType;
    constexpr std::array VideoTypes{CryptoSession,         ProtectedSession,      VideoDecoderHeap,
                                    VideoMotionVectorHeap, VideoExtensionCommand, VideoEncoderHeap};
    return std::ranges::find(VideoTypes, type) != VideoTypes.end();
}

Residency ResidencyOf(Device& device)
{
    return {device.Memory(), device.PageTables(), FindResidencyAllocation};
}

/// The first object decides whether the whole call is the driver's or the companion's.
HRESULT MakeResident(Device& device, MakeObjectsResidentArgs* args)
{
    if (Required(args).objectCount == 0 || !IsVideoType(Required(args->objects).type)) {
        return ResidencyOf(device).MakeResident(*args);
    }
    Require(device.Owner().Companion().DeviceEntry<DeviceSlot::MakeResident>() != nullptr);
    CallCompanion<DeviceSlot::MakeResident>(device, args);
    return S_OK;
}

HRESULT Evict(Device& device, const EvictObjectsArgs* args)
{
    return ResidencyOf(device).Evict(Required(args));
}

HRESULT OfferResources(Device& device, const OfferObjectsArgs* args)
{
    return ResidencyOf(device).Offer(Required(args));
}

void ReclaimResources(Device& device, ReclaimObjectsArgs* args)
{
    ResidencyOf(device).Reclaim(Required(args));
}

} // namespace

TableRows ResidencyEntries()
{
    static const TableRow rows[] = {
        Entry<DeviceSlot::MakeResident, MakeResident>(),
        ForwardedEntry<DeviceSlot::Evict, Evict>(),
        ForwardedEntry<DeviceSlot::OfferResources, OfferResources>(),
        ForwardedEntry<DeviceSlot::ReclaimResources, ReclaimResources>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
