/*
 * Four clears and one discard, described by the records that the runtime passes and by the
 * command-list slots that receive them. The clears take a rectangle count and an array of
 * `ClearRect` as separate arguments, while the discard takes one `DiscardRegion` that carries its
 * own count and array. Each slot alias ties a table index to a signature, so both have to agree
 * with what the runtime calls at that index.
 */
#pragma once

#include <velna/ddi_tables.h>

#include <cstddef>

namespace NUVRA {

/// The right and bottom edges are exclusive.
struct ClearRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(ClearRect) == 16);

/// A region without rectangles names subresources.
struct DiscardRegion {
    // Four bytes of padding follow, because the pointer after it is aligned to 8;
    // `firstSubresource` therefore starts at 16, not at 12.
    uint32_t rectangleCount;
    const ClearRect* rectangles;
    uint32_t firstSubresource;
    uint32_t subresourceCount;
};
static_assert(sizeof(DiscardRegion) == 24 && offsetof(DiscardRegion, firstSubresource) == 16);

namespace ListSlot {
using ClearRenderTargetView = Slot<7, void(CommandListHandle, CpuDescriptorHandle view, const float color[4],
                                           uint32_t rectangleCount, const ClearRect* rectangles)>;
using ClearUnorderedAccessViewUint =
    Slot<5, void(CommandListHandle, GpuDescriptorHandle, CpuDescriptorHandle view, ResourceHandle resource,
                 const uint32_t values[4], uint32_t rectangleCount, const ClearRect* rectangles)>;
using ClearUnorderedAccessViewFloat =
    Slot<6, void(CommandListHandle, GpuDescriptorHandle, CpuDescriptorHandle view, ResourceHandle resource,
                 const float values[4], uint32_t rectangleCount, const ClearRect* rectangles)>;
/// Flag 1 clears depth, flag 2 stencil.
using ClearDepthStencilView = Slot<8, void(CommandListHandle, CpuDescriptorHandle view, uint32_t flags, float depth,
                                           uint32_t stencil, uint32_t rectangleCount, const ClearRect* rectangles)>;
using DiscardResource = Slot<9, void(CommandListHandle, ResourceHandle, const DiscardRegion*)>;
} // namespace ListSlot

} // namespace NUVRA
