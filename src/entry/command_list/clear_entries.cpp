/*
 * Checks the arguments of the clear and discard calls of a command list, then passes them on to
 * the blit code or the compute shaders. A view handle is held against the live descriptor heaps
 * before anything is read through it, so the order of checks and loads matters. Unordered access
 * clears choose their path by ComputePathOf, while the other calls go straight to the blit code.
 * ClearEntries ties the functions to their table slots.
 */
#include "base/bytes.h"
#include "blit/clears.h"
#include "blit/discards.h"
#include "entry/command_list/compute_path.h"
#include "entry/command_list/descriptor_handles.h"
#include "entry/ddi_tables.h"
#include "resources/resource.h"
#include "resources/target_descriptors.h"

#include <velna/ddi_clears.h>

namespace NUVRA::DdiCommandList {
namespace {

// RectanglesOf reads one rectangle type through a pointer to the other, so both need the same
// size, with bottom at byte 12. A change to either layout stops the build here.
static_assert(sizeof(ClearRect) == sizeof(ClearRectangle) && offsetof(ClearRect, bottom) == 12);

std::span<const ClearRectangle> RectanglesOf(uint32_t count, const ClearRect* rectangles)
{
    // A null pointer gives an empty span whatever the count says, so a count of 3 with no
    // rectangles is taken as 0.
    if (!rectangles) {
        return {};
    }
    return {reinterpret_cast<const ClearRectangle*>(rectangles), count};
}

void ClearRenderTargetView(CommandList& list, CpuDescriptorHandle view, const float color[4], uint32_t count,
                           const ClearRect* rectangles)
{
    Require(view && color);
    RequireDescriptors(list, DescriptorHeapType::Rtv, view);
    NUVRA::ClearRenderTargetView(list, RtvDescriptor::At(view), {color[0], color[1], color[2], color[3]},
                                 RectanglesOf(count, rectangles));
}

void ClearDepthStencilView(CommandList& list, CpuDescriptorHandle view, uint32_t flags, float depth, uint32_t stencil,
                           uint32_t count, const ClearRect* rectangles)
{
    // A null view is refused in here too, which is why no separate check precedes it.
    RequireDescriptors(list, DescriptorHeapType::Dsv, view);
    // The mask keeps the two lowest flag bits, so 7 becomes 3, and the cast keeps the low byte of
    // the stencil value, so 0x1FF becomes 0xFF.
    NUVRA::ClearDepthStencilView(list, DsvDescriptor::At(view), Flags<DepthClearFlag>(flags & 3),
                                 static_cast<uint8_t>(stencil), RectanglesOf(count, rectangles), depth);
}

template <class Value>
void ClearUnorderedAccessView(CommandList& list, GpuDescriptorHandle, CpuDescriptorHandle view, ResourceHandle resource,
                              const Value values[4], uint32_t count, const ClearRect* rectangles)
{
    // The resource handle is only checked for null. The clear itself works from the surface state
    // loaded from the view.
    Require(view && resource && values);
    RequireDescriptors(list, DescriptorHeapType::CbvSrvUav, view);
    // The bit patterns are kept and not converted: 1.0f travels as 0x3F800000, the integer 1 as 1.
    // The compute path is also told whether they were floats.
    const KernelData bits{std::bit_cast<uint32_t>(values[0]), std::bit_cast<uint32_t>(values[1]),
                          std::bit_cast<uint32_t>(values[2]), std::bit_cast<uint32_t>(values[3])};
    if (InternalComputeShaders* compute = ComputePathOf(list)) {
        compute->ClearUnorderedAccessView(list, Load<SurfaceState>(view), bits, std::is_same_v<Value, float>,
                                          RectanglesOf(count, rectangles));
    } else {
        NUVRA::ClearUnorderedAccessView(list, Load<SurfaceState>(view), bits, RectanglesOf(count, rectangles));
    }
}

void DiscardResource(CommandList& list, ResourceHandle handle, const DiscardRegion* region)
{
    Require(static_cast<bool>(handle));
    const Resource* resource = ObjectOrNull(handle);
    const bool rectangles = region && region->rectangleCount != 0;
    // A range of subresources that the resource does not have is refused before it is counted.
    Require(!region || rectangles || !resource ||
            RangeWithin(region->firstSubresource, region->subresourceCount, resource->subresourceCount));
    // Counted before the early return, so a discard that names rectangles or an empty handle
    // object still counts although nothing is discarded.
    ++list.counters.discards;
    if (rectangles || !resource) {
        return;
    }
    // Stays unset without a region, which the callee can tell apart from a range of zero
    // subresources.
    std::optional<SubresourceRange> range;
    if (region) {
        range = SubresourceRange{region->firstSubresource, region->subresourceCount};
    }
    NUVRA::DiscardResource(list, *resource, range);
}

} // namespace

TableRows ClearEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::ClearUnorderedAccessViewUint, ClearUnorderedAccessView<uint32_t>>(),
        Entry<ListSlot::ClearUnorderedAccessViewFloat, ClearUnorderedAccessView<float>>(),
        Entry<ListSlot::ClearRenderTargetView, ClearRenderTargetView>(),
        Entry<ListSlot::ClearDepthStencilView, ClearDepthStencilView>(),
        Entry<ListSlot::DiscardResource, DiscardResource>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
