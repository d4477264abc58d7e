/*
 * Chooses the views that a draw renders and keeps the vertex kernel's constants in step with them.
 * Select builds the packed list, HoldsOtherViews compares it with a constant block, and Write
 * stores it there.
 */
#include "pipelines/view_instancing.h"

#include <velna/zxsc_kernels.h>

#include <algorithm>

namespace NUVRA {

ViewInstancing::ViewInstancing(const VertexKernelHead& vertex)
    : on_(vertex.viewInstancing.byInstancing == 1 || vertex.viewInstancing.byReplication == 1),
      usesListMask_(vertex.viewInstancing.usesListMask == 1),
      viewCount_(std::min(uint32_t{vertex.viewInstancing.viewCount}, ActiveViews::Most)),
      countSlot_(OffsetOf(vertex.constants, vertex.viewInstancing.constants, 0)),
      indicesSlot_(OffsetOf(vertex.constants, vertex.viewInstancing.constants, 1)),
      zeroSlot_(OffsetOf(vertex.constants, vertex.viewInstancing.constants, 2))
{}

ActiveViews ViewInstancing::Select(uint32_t listMask) const
{
    if (!on_) {
        return {};
    }
    ActiveViews views{.count = 0};
    // The cap on the view count keeps the packed indices within 8 bits. With three views and a
    // list mask of 5, views 0 and 2 are chosen, giving a count of 2 and packed indices of 8.
    for (uint32_t view = 0; view < viewCount_; ++view) {
        if (!usesListMask_ || (listMask & 1u << view)) {
            views.packedIndices |= view << views.count++ * ActiveViews::IndexBits;
        }
    }
    return views;
}

bool ViewInstancing::HoldsOtherViews(ByteSpan block, ActiveViews views) const
{
    // A stored count of 0 is taken to mean that no views have been written yet, so such a block
    // never conflicts.
    return countSlot_.Read(block) != 0 &&
           (countSlot_.Differs(block, views.count) || indicesSlot_.Differs(block, views.packedIndices) ||
            zeroSlot_.Differs(block, 0));
}

void ViewInstancing::Write(std::span<std::byte> block, ActiveViews views) const
{
    countSlot_.Write(block, views.count);
    indicesSlot_.Write(block, views.packedIndices);
    zeroSlot_.Write(block, 0);
}

} // namespace NUVRA
