#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "resources/extension_heap.h"
#include "resources/heap.h"
#include "resources/heap_and_resource.h"
#include "resources/resource.h"

#include <velna/ddi_resources.h>

namespace NUVRA::DdiDevice {
namespace {

constexpr size_t RecordSize = sizeof(DriverHandleRecord);
constexpr HeapAndResourceSizes OpenedSizes{.heap = 144, .resource = 1584};

HeapAndResourceSizes operator+(HeapAndResourceSizes a, HeapAndResourceSizes b)
{
    return {a.heap + b.heap, a.resource + b.resource};
}

Protection ProtectionOf(const Device& device, ProtectedSessionHandle session)
{
    auto* const tagOf = device.Owner().Companion().Entry<CompanionSlot::GetProtectionTag>();
    return {session, session && tagOf ? tagOf(session) : 0};
}

HeapAndResourceSizes CalcPrivateSizes(Device& device, const HeapDesc* heap, const ResourceDesc* desc)
{
    const size_t filterStates = heap && desc ? device.Filters().StateSize(*heap, *desc) : 0;
    return {.heap = heap ? RecordSize : 0, .resource = desc ? RecordSize + filterStates : 0};
}

template <class Desc>
HeapAndResourceSizes CalcPrivateSizesWithCompanion(Device& device, const HeapDesc* heap, const Desc* desc,
                                                   ProtectedSessionHandle session)
{
    return CalcPrivateSizes(device, heap, desc) +
           CallCompanion<DeviceSlot::CalcPrivateHeapAndResourceSizesFor<Desc>>(device, heap, desc, session);
}

void DestroyHeapAndResource(Device& device, HeapHandle heap, ResourceHandle resource)
{
    if (resource) {
        Destroy(resource);
    }
    if (const Heap* object = ObjectOrNull(heap)) {
        if (!device.LegacyBindingMode()) {
            device.MappedHeaps().Erase(object->GpuAddress());
        }
        Destroy(heap);
    }
}

/// A resource that the filters take gets their states once it stands behind its handle, since their views name it.
/// A state that cannot be had is no error.
void AttachFilterStates(Device& device, const HeapDesc& heapDesc, const ResourceDesc& desc, ResourceHandle handle)
{
    FilterSwitches& filters = device.Filters();
    if (!filters.Qualifies(heapDesc, desc)) {
        return;
    }
    Resource& resource = ObjectOf(handle);
    if (filters.AntiAliases(desc) && device.antiAliasFilter) {
        resource.filterStates.antiAlias = device.antiAliasFilter->CreateResourceState(handle, desc);
    }
    if (filters.Sharpens(desc) && device.sharpenFilter) {
        resource.filterStates.sharpen = device.sharpenFilter->CreateResourceState(handle, desc);
    }
}

void Create(Device& device, const HeapDesc* heapDesc, HeapHandle heap, RuntimeResourceHandle runtimeHandle,
            ResourceDesc* desc, const ClearValue* clearValue, ProtectedSessionHandle session, ResourceHandle resource)
{
    if (!desc) {
        NewHandle(heap).Create(device.Memory(), Required(heapDesc), runtimeHandle, 0u);
        return;
    }
    if (heapDesc && heap) {
        *heap.record = {};
    }
    const NewHandle newResource(resource);
    Require(heap || !heapDesc || IsPlaced(*desc));

    HeapAndResource made =
        CreateResource(device.Resources(), *desc, {heapDesc, runtimeHandle, clearValue, ProtectionOf(device, session)});
    newResource.Adopt(std::move(made.resource));
    if (made.heap) {
        NewHandle(heap).Adopt(std::move(made.heap));
    }
    if (!heapDesc) {
        return;
    }
    try {
        AttachFilterStates(device, *heapDesc, *desc, resource);
    } catch (...) {
        DestroyHeapAndResource(device, heap, resource);
        throw;
    }
}

void CreateUnprotected(Device& device, const HeapDesc* heapDesc, HeapHandle heap, RuntimeResourceHandle runtimeHandle,
                       ResourceDesc* desc, const ClearValue* clearValue, ResourceHandle resource)
{
    Create(device, heapDesc, heap, runtimeHandle, desc, clearValue, {}, resource);
}

template <class Desc>
void CreateWithCompanion(Device& device, const HeapDesc* heapDesc, HeapHandle heap, RuntimeResourceHandle runtimeHandle,
                         Desc* desc, const ClearValue* clearValue, ProtectedSessionHandle session,
                         ResourceHandle resource)
{
    Create(device, heapDesc, heap, runtimeHandle, desc, clearValue, session, resource);
    if (!desc || !ObjectOf(resource).isExtensionChannel) {
        CallCompanion<DeviceSlot::CreateHeapAndResourceFor<Desc>>(device, heapDesc, heap, runtimeHandle, desc,
                                                                  clearValue, session, resource);
    }
}

HeapAndResourceSizes CalcPrivateOpenedSizes(Device& device, const OpenHeapAndResourceArgs* args)
{
    return (args ? OpenedSizes : HeapAndResourceSizes{}) +
           CallCompanion<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes>(device, args);
}

void Open(Device& device, const OpenHeapAndResourceArgs* args, HeapHandle heap, RuntimeResourceHandle runtimeHandle,
          ProtectedSessionHandle session, NewHandle<Resource> resource)
{
    const NewHandle newHeap(heap);
    HeapAndResource opened =
        OpenResource(device.Resources(), Required(args), runtimeHandle, ProtectionOf(device, session));
    resource.Adopt(std::move(opened.resource));
    newHeap.Adopt(std::move(opened.heap));
}

void OpenUnprotected(Device& device, const OpenHeapAndResourceArgs* args, HeapHandle heap,
                     RuntimeResourceHandle runtimeHandle, ResourceHandle resource)
{
    Open(device, args, heap, runtimeHandle, {}, resource);
}

void MapHeap(Device& device, HeapHandle handle, void** address)
{
    Heap& heap = ObjectOf(handle);
    void*& result = Required(address);
    result = heap.Map();
    if (heap.Extension()) {
        return;
    }
    if (!device.LegacyBindingMode() && heap.GpuAddress() != 0) {
        device.MappedHeaps().Insert(heap.Allocation());
    }
    CallCompanion<DeviceSlot::MapHeap>(device, handle, address);
}

/// A heap stays mapped until it is destroyed. Unmapping an extension channel sends what it holds.
void UnmapHeap(Device& device, HeapHandle handle)
{
    if (ExtensionHeap* channel = ObjectOf(handle).Extension()) {
        device.Extensions().HandleExtensionRequest(channel->Buffer());
    } else {
        CallCompanion<DeviceSlot::UnmapHeap>(device, handle);
    }
}

} // namespace

TableRows HeapAndResourceEntries()
{
    static const TableRow rows[] = {
        Entry<DeviceSlot::MapHeap, MapHeap>(),
        Entry<DeviceSlot::UnmapHeap, UnmapHeap>(),
        Entry<DeviceSlot::CalcPrivateHeapAndResourceSizes, CalcPrivateSizes>(),
        Entry<DeviceSlot::CalcPrivateHeapAndResourceSizesV2, CalcPrivateSizesWithCompanion<ResourceDesc>>(),
        Entry<DeviceSlot::CalcPrivateHeapAndResourceSizesV3, CalcPrivateSizesWithCompanion<ResourceDescV2>>(),
        Entry<DeviceSlot::CalcPrivateHeapAndResourceSizesV4, CalcPrivateSizesWithCompanion<ResourceDescV3>>(),
        Entry<DeviceSlot::CreateHeapAndResource, CreateUnprotected>(),
        Entry<DeviceSlot::CreateHeapAndResourceV2, CreateWithCompanion<ResourceDesc>>(),
        Entry<DeviceSlot::CreateHeapAndResourceV3, CreateWithCompanion<ResourceDescV2>>(),
        Entry<DeviceSlot::CreateHeapAndResourceV4, CreateWithCompanion<ResourceDescV3>>(),
        ForwardedEntry<DeviceSlot::DestroyHeapAndResource, DestroyHeapAndResource>(),
        Entry<DeviceSlot::CalcPrivateOpenedHeapAndResourceSizes, CalcPrivateOpenedSizes>(),
        ForwardedEntry<DeviceSlot::OpenHeapAndResource, OpenUnprotected>(),
        ForwardedEntry<DeviceSlot::OpenHeapAndResourceV2, Open>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
