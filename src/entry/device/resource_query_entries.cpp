#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "hw/record.h"
#include "resources/allocation_info.h"
#include "resources/resource.h"
#include "resources/resource_overrides.h"
#include "resources/subresource_info.h"

#include <velna/ddi_resources.h>

namespace NUVRA::DdiDevice {
namespace {

/// All zero for a description that cannot be laid out. `desc` becomes the description that was laid out: without the
/// channel marker in its width, and with what the parked request changes.
ResourceAllocationInfo QueryAllocationInfo(Device& device, ResourceDesc& desc, Flags<ResourceOptimization> optimization,
                                           uint64_t alignmentRestriction)
{
    desc.width &= ~ExtensionChannelMarker;
    const LayoutOverrides overrides = ApplyParkedOverrides(device.Memory().Rla().Context(), desc);
    auto info = ComputeAllocationInfo(device.Memory(), desc,
                                      {.isPrimary = optimization.Has(ResourceOptimization::Primary),
                                       .noColorAux = overrides.noColorAux,
                                       .extensionSurfaceBit = overrides.extensionSurfaceBit,
                                       .alignmentRestriction = alignmentRestriction});
    if (!info) {
        return {};
    }
    AdjustAllocationInfo(device.Owner().Settings(), desc, *info, true);
    return *info;
}

void CheckLegacyAllocationInfo(Device& device, const ResourceDesc* desc, Flags<ResourceOptimization> optimization,
                               uint64_t alignmentRestriction, uint32_t, LegacyResourceAllocationInfo* info)
{
    LegacyResourceAllocationInfo& result = Required(info);
    ResourceDesc copy = Required(desc);
    result = ToLegacyForm(QueryAllocationInfo(device, copy, optimization, alignmentRestriction));
}

template <class Desc>
void CheckAllocationInfo(Device& device, const Desc* desc, Flags<ResourceOptimization> optimization,
                         uint32_t alignmentRestriction, uint32_t nodeMask, ResourceAllocationInfo* info)
{
    Required(info) = {};
    Desc copy = Required(desc);
    *info = QueryAllocationInfo(device, copy, optimization, alignmentRestriction);
    // The companion is told of the description that was laid out.
    const bool overridden =
        copy.width != desc->width || copy.format != desc->format || copy.mipLevels != desc->mipLevels;
    CallCompanion<DeviceSlot::CheckResourceAllocationInfoFor<Desc>>(device, overridden ? &copy : desc, optimization,
                                                                    alignmentRestriction, nodeMask, info);
}

void CheckExistingLegacyAllocationInfo(Device&, ResourceHandle handle, LegacyResourceAllocationInfo* info,
                                       KernelHandle* allocation)
{
    const Resource& resource = ObjectOf(handle);
    Require(info && allocation);
    *info = ToLegacyForm(resource.allocationInfo);
    *allocation = resource.allocationHandle;
}

void CheckExistingAllocationInfo(Device&, ResourceHandle resource, ResourceAllocationInfo* info)
{
    Required(info) = ObjectOf(resource).allocationInfo;
}

void CheckSubresourceInfo(Device& device, ResourceHandle handle, uint32_t subresource, SubresourceInfo* info)
{
    const Resource& resource = ObjectOf(handle);
    Required(info) = {};
    *info = LocateSubresource(device.Memory().Rla().Context(), resource, subresource);
}

uint64_t CheckVirtualAddress(Device&, ResourceHandle resource)
{
    return CanonicalAddress(ObjectOf(resource).GpuAddress());
}

KernelHandle CheckAllocationHandle(Device&, ResourceHandle resource)
{
    return ObjectOf(resource).allocationHandle;
}

void GetMipPacking(Device&, ResourceHandle handle, uint32_t* packedMips, uint32_t* packedTiles)
{
    constexpr uint64_t TileSize = 0x10000;
    constexpr uint32_t PackedMipsOfBuffer = 2;

    Require(packedMips && packedTiles);
    const Resource& resource = ObjectOf(handle);
    if (resource.IsBuffer()) {
        *packedMips = PackedMipsOfBuffer;
        *packedTiles = static_cast<uint32_t>(resource.mainSurface.size / TileSize);
    } else {
        resource.RlaLayout().GetMipPacking(packedMips, packedTiles);
    }
}

} // namespace

TableRows ResourceQueryEntries()
{
    static const TableRow rows[] = {
        ForwardedEntry<DeviceSlot::GetMipPacking, GetMipPacking>(),
        ForwardedEntry<DeviceSlot::CheckResourceVirtualAddress, CheckVirtualAddress>(),
        Entry<DeviceSlot::CheckResourceAllocationInfo, CheckLegacyAllocationInfo>(),
        Entry<DeviceSlot::CheckResourceAllocationInfoV2, CheckAllocationInfo<ResourceDesc>>(),
        Entry<DeviceSlot::CheckResourceAllocationInfoV3, CheckAllocationInfo<ResourceDescV2>>(),
        Entry<DeviceSlot::CheckResourceAllocationInfoV4, CheckAllocationInfo<ResourceDescV3>>(),
        ForwardedEntry<DeviceSlot::CheckSubresourceInfo, CheckSubresourceInfo>(),
        Entry<DeviceSlot::CheckExistingResourceAllocationInfo, CheckExistingLegacyAllocationInfo>(),
        ForwardedEntry<DeviceSlot::CheckExistingResourceAllocationInfoV2, CheckExistingAllocationInfo>(),
        ForwardedEntry<DeviceSlot::CheckResourceAllocationHandle, CheckAllocationHandle>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
