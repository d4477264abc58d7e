#include "entry/ddi_tables.h"
#include "entry/device/descriptor_target.h"
#include "entry/device/device_entry.h"
#include "resources/descriptor_copy.h"
#include "resources/descriptor_heap.h"
#include "resources/sampler.h"

namespace NUVRA::DdiDevice {
namespace {

size_t CalcPrivateDescriptorHeapSize(Device& device, const DescriptorHeapArgs* args)
{
    Require(args != nullptr);
    return sizeof(DriverHandleRecord) + CallCompanion<DeviceSlot::CalcPrivateDescriptorHeapSize>(device, args);
}

void CreateDescriptorHeap(Device& device, const DescriptorHeapArgs* args, NewHandle<DescriptorHeap> heap)
{
    // The handle gets the heap only once the registry keeps it, since the registry's table may fail to grow.
    auto made = std::make_unique<DescriptorHeap>(device.Memory(), Required(args), device.NewDescriptorHeapId());
    device.DescriptorHeaps().Insert(*made);
    heap.Adopt(std::move(made));
}

void DestroyDescriptorHeap(Device& device, DescriptorHeapHandle heap)
{
    if (const DescriptorHeap* object = ObjectOrNull(heap)) {
        device.DescriptorHeaps().Erase(*object);
    }
    Destroy(heap);
}

uint32_t GetDescriptorSizeInBytes(Device&, DescriptorHeapType type)
{
    return DescriptorSize(type);
}

CpuDescriptorHandle GetCpuStart(Device&, DescriptorHeapHandle heap)
{
    return ObjectOf(heap).CpuStart();
}

GpuDescriptorHandle GetGpuStart(Device&, DescriptorHeapHandle heap)
{
    return ObjectOf(heap).GpuStart();
}

void CreateSampler(Device& device, const SamplerArgs* args, CpuDescriptorHandle descriptor)
{
    Require(args != nullptr);
    RequireDescriptorTarget<DescriptorHeapType::Sampler>(device, descriptor);
    WriteSampler(device.BorderColors(), Required(args->desc), descriptor);
}

void CopyDescriptors(Device& device, uint32_t targetCount, const CpuDescriptorHandle* targetStarts,
                     const uint32_t* targetSizes, uint32_t sourceCount, const CpuDescriptorHandle* sourceStarts,
                     const uint32_t* sourceSizes, DescriptorHeapType type)
{
    const uint32_t descriptorSize = DescriptorSize(type);
    DescriptorRanges target(targetCount, targetStarts, targetSizes);
    const DescriptorRanges source(sourceCount, sourceStarts, sourceSizes);
    if (target.Exhausted() || source.Exhausted()) {
        return;
    }
    target.CopyFrom(source, {device.DescriptorHeaps(), type, descriptorSize});
    CallCompanion<DeviceSlot::CopyDescriptors>(device, targetCount, targetStarts, targetSizes, sourceCount,
                                               sourceStarts, sourceSizes, type);
}

void CopyDescriptorsSimple(Device& device, uint32_t count, CpuDescriptorHandle target, CpuDescriptorHandle source,
                           DescriptorHeapType type)
{
    const uint64_t bytes = uint64_t{count} * DescriptorSize(type);
    Require(target && source);
    if (bytes != 0) {
        const DescriptorHeapRegistry& heaps = device.DescriptorHeaps();
        Require(heaps.HoldBoth(type, target, source, bytes));
        // Overlapping runs are the caller's mistake, but they must still leave whole descriptors.
        std::memmove(target, source, bytes);
    }
}

} // namespace

TableRows DescriptorHeapEntries()
{
    static const TableRow rows[] = {
        Entry<DeviceSlot::CalcPrivateDescriptorHeapSize, CalcPrivateDescriptorHeapSize>(),
        ForwardedEntry<DeviceSlot::CreateDescriptorHeap, CreateDescriptorHeap>(),
        ForwardedEntry<DeviceSlot::DestroyDescriptorHeap, DestroyDescriptorHeap>(),
        ForwardedEntry<DeviceSlot::GetDescriptorSizeInBytes, GetDescriptorSizeInBytes>(),
        ForwardedEntry<DeviceSlot::GetCpuDescriptorHandleForHeapStart, GetCpuStart>(),
        ForwardedEntry<DeviceSlot::GetGpuDescriptorHandleForHeapStart, GetGpuStart>(),
        ForwardedEntry<DeviceSlot::CreateSampler, CreateSampler>(),
        Entry<DeviceSlot::CopyDescriptors, CopyDescriptors>(),
        ForwardedEntry<DeviceSlot::CopyDescriptorsSimple, CopyDescriptorsSimple>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
