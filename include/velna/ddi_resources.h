/*
 * Defines the slot number, signature and interface range of the device entries that size, create,
 * open, map, query and destroy heaps and resources. An entry whose arguments changed has several
 * aliases on one slot number; their ranges meet without overlapping, so an interface version
 * selects one signature. The size entries come before the create and open entries, which take a
 * heap handle and a resource handle, and the destroy entry takes the same pair back. Where forms
 * differ only in the description type, one template builds the slot and computes its range from
 * that type.
 */
#pragma once

#include <velna/ddi_tables.h>
#include <velna/resource_desc.h>

namespace NUVRA {

// Byte counts returned as a pair, matching the heap and resource handles that the create, open and
// destroy entries take together.
struct HeapAndResourceSizes {
    size_t heap;
    size_t resource;

    friend bool operator==(HeapAndResourceSizes, HeapAndResourceSizes) = default;
};

enum class ResourceOptimization : uint32_t { ShaderResource = 0x1, Primary = 0x4 };
// Has no body here. A scoped enum does not convert implicitly, so this overload is chosen for
// ResourceOptimization alone.
void IsFlagEnum(ResourceOptimization);

/// The interfaces that pass each form of the resource description.
template <class Desc>
inline constexpr VersionRange ResourceDescVersions = Before(Interface::C0046);
// Begins at the version where the general case ends. The general case accepts any type, so a new
// description form without its own specialization would silently get the range before C0046.
template <>
inline constexpr VersionRange ResourceDescVersions<ResourceDescV2> = Between(Interface::C0046, Interface::C0050Build8);
// Open at the top. A later form would have to close this range at its own first version, or two
// signatures would claim the same slot.
template <>
inline constexpr VersionRange ResourceDescVersions<ResourceDescV3> = Since(Interface::C0050Build8);

// Narrows a description's range to the versions from `first` on, for entries that changed for
// another reason after the description form was already in use.
template <class Desc>
constexpr VersionRange ResourceDescSince(InterfaceVersion first)
{
    constexpr VersionRange All = ResourceDescVersions<Desc>;
    // Takes the later of the two starts and keeps the end. With C001E, ResourceDesc gives C001E up
    // to C0046, while ResourceDescV2 keeps its own start, C0046. The end is not compared, so
    // `first` has to lie below it.
    return {first > All.first ? first : All.first, All.end};
}

namespace DeviceSlot {

using GetMipPacking =
    DeviceCoreSlot<2, void(DeviceHandle, ResourceHandle, uint32_t* packedMips, uint32_t* packedTiles)>;

using MapHeap = DeviceCoreSlot<57, HRESULT(DeviceHandle, HeapHandle, void** address)>;
using UnmapHeap = DeviceCoreSlot<58, void(DeviceHandle, HeapHandle)>;

using CalcPrivateHeapAndResourceSizes =
    DeviceCoreSlot<59, HeapAndResourceSizes(DeviceHandle, const HeapDesc*, const ResourceDesc*),
                   Before(Interface::C001E)>;
// From C001E the entry also takes a protected session. With the form before it, the three
// instantiations split slot 59 at C001E, C0046 and C0050Build8.
template <class Desc>
using CalcPrivateHeapAndResourceSizesFor =
    DeviceCoreSlot<59, HeapAndResourceSizes(DeviceHandle, const HeapDesc*, const Desc*, ProtectedSessionHandle),
                   ResourceDescSince<Desc>(Interface::C001E)>;
using CalcPrivateHeapAndResourceSizesV2 = CalcPrivateHeapAndResourceSizesFor<ResourceDesc>;
using CalcPrivateHeapAndResourceSizesV3 = CalcPrivateHeapAndResourceSizesFor<ResourceDescV2>;
using CalcPrivateHeapAndResourceSizesV4 = CalcPrivateHeapAndResourceSizesFor<ResourceDescV3>;

/// The driver writes to the description: it clears the channel marker, and may replace a reserved resource's layout.
using CreateHeapAndResource = DeviceCoreSlot<60,
                                             HRESULT(DeviceHandle, const HeapDesc*, HeapHandle, RuntimeResourceHandle,
                                                     ResourceDesc*, const ClearValue*, ResourceHandle),
                                             Before(Interface::C001E)>;
// The session goes in ahead of the resource handle, which moves from seventh to eighth argument. A
// function written for the earlier form would therefore read the session as the resource, so the
// range must match the signature. The description stays non-const because the driver writes to it
// here too.
template <class Desc>
using CreateHeapAndResourceFor =
    DeviceCoreSlot<60,
                   HRESULT(DeviceHandle, const HeapDesc*, HeapHandle, RuntimeResourceHandle, Desc*, const ClearValue*,
                           ProtectedSessionHandle, ResourceHandle),
                   ResourceDescSince<Desc>(Interface::C001E)>;
using CreateHeapAndResourceV2 = CreateHeapAndResourceFor<ResourceDesc>;
using CreateHeapAndResourceV3 = CreateHeapAndResourceFor<ResourceDescV2>;
using CreateHeapAndResourceV4 = CreateHeapAndResourceFor<ResourceDescV3>;

using DestroyHeapAndResource = DeviceCoreSlot<61, void(DeviceHandle, HeapHandle, ResourceHandle)>;

using CalcPrivateOpenedHeapAndResourceSizes =
    DeviceCoreSlot<64, HeapAndResourceSizes(DeviceHandle, const OpenHeapAndResourceArgs*)>;
using OpenHeapAndResource = DeviceCoreSlot<
    65, HRESULT(DeviceHandle, const OpenHeapAndResourceArgs*, HeapHandle, RuntimeResourceHandle, ResourceHandle),
    Before(Interface::C0028)>;
using OpenHeapAndResourceV2 = DeviceCoreSlot<65,
                                             HRESULT(DeviceHandle, const OpenHeapAndResourceArgs*, HeapHandle,
                                                     RuntimeResourceHandle, ProtectedSessionHandle, ResourceHandle),
                                             Since(Interface::C0028)>;

using CheckResourceVirtualAddress = DeviceCoreSlot<74, uint64_t(DeviceHandle, ResourceHandle)>;

using CheckResourceAllocationInfo =
    DeviceCoreSlot<75,
                   void(DeviceHandle, const ResourceDesc*, Flags<ResourceOptimization>, uint64_t alignmentRestriction,
                        uint32_t nodeMask, LegacyResourceAllocationInfo*),
                   Before(Interface::C0014)>;
// These forms start at C0014, not C001E as on slots 59 and 60. The alignment restriction shrinks
// from 64 to 32 bits there and the result uses another structure, so the two generations cannot
// share a function.
template <class Desc>
using CheckResourceAllocationInfoFor =
    DeviceCoreSlot<75,
                   void(DeviceHandle, const Desc*, Flags<ResourceOptimization>, uint32_t alignmentRestriction,
                        uint32_t nodeMask, ResourceAllocationInfo*),
                   ResourceDescSince<Desc>(Interface::C0014)>;
using CheckResourceAllocationInfoV2 = CheckResourceAllocationInfoFor<ResourceDesc>;
using CheckResourceAllocationInfoV3 = CheckResourceAllocationInfoFor<ResourceDescV2>;
using CheckResourceAllocationInfoV4 = CheckResourceAllocationInfoFor<ResourceDescV3>;

using CheckSubresourceInfo =
    DeviceCoreSlot<76, void(DeviceHandle, ResourceHandle, uint32_t subresource, SubresourceInfo*)>;

using CheckExistingResourceAllocationInfo =
    DeviceCoreSlot<77, void(DeviceHandle, ResourceHandle, LegacyResourceAllocationInfo*, KernelHandle* allocation),
                   Before(Interface::C0014)>;
using CheckExistingResourceAllocationInfoV2 =
    DeviceCoreSlot<77, void(DeviceHandle, ResourceHandle, ResourceAllocationInfo*), Since(Interface::C0014)>;

using CheckResourceAllocationHandle = DeviceCoreSlot<84, KernelHandle(DeviceHandle, ResourceHandle)>;

} // namespace DeviceSlot
} // namespace NUVRA
