#pragma once

#include "blit/blit_surface.h"
#include "commands/command_list.h"

#include <velna/ddi_copies.h>

namespace NUVRA {

/// A copy that is drawn: the destination is the render target of a kernel that reads the source.
struct BlitRequest {
    BlitSurface destination;
    BlitSurface source;
    /// The surfaces are copied as they are stored, with no regard for their samples.
    bool singleSample = false;
};

struct BlitPoint {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
};

struct IndexRange {
    uint32_t first = 0;
    uint32_t end = 0;
};

/// A buffer side as a `BlitSide` would describe it: the state of the whole buffer in bytes, as the rectangles laid
/// over it start from it (`BufferRectangleBase`), and where the copy starts.
struct BufferSide {
    const SurfaceState& rectangleBase;
    uint64_t address;
};

/// Each of these records one draw pass and no sync. Its draws follow the application's predicate.
namespace BlitEngine {

/// Copies bytes between the addresses of two buffer sides.
void WriteBufferBlit(CommandList& list, const BlitRequest& request, uint64_t size);

/// As `WriteBufferBlit`, for sides that are described already, between the syncs of a copy (`EmitCopySync`) before
/// and after it. `target` is the shape of the destination's surface.
void WriteBufferCopy(CommandList& list, const BufferSide& destination, const BufferSide& source,
                     const SurfaceShape& target, uint64_t size);

/// As `WriteBufferBlit`, with wide elements wherever the destination is aligned, however the source lies.
void WriteBufferRegionBlit(CommandList& list, const BlitRequest& request, uint64_t destinationOffset,
                           uint64_t sourceOffset, uint64_t size);

/// Copies all planes of the mips that both sides have, for a range of array slices and of the depth slices of each mip.
void WriteTextureBlit(CommandList& list, const BlitRequest& request, IndexRange slices, IndexRange depthSlices);

/// Copies a box of the source's subresource to a point of the destination's, both in texels. A box with an end that
/// is not beyond its start is empty.
void WriteTextureRegionBlit(CommandList& list, const BlitRequest& request, const BlitPoint& point, const Box& box);

} // namespace BlitEngine

/// All of the mip or footprint that a side names, in whole blocks.
Box WholeBox(const BlitSurface& side);
/// All of the mip that a subresource of a layout names, in whole blocks.
Box WholeBox(const RlaResourceInfo& layout, const DxgiFormatInfo& format, uint32_t subresource);

/// Makes earlier writes visible to a copy, and the copy's own to what follows. Leaves the list in the internal mode.
/// Inline, so that a copy that writes its commands in one run writes these in it too.
inline void EmitCopySync(CommandList& list)
{
    list.SetPipelineMode(PipelineMode::Internal);
    static constexpr PipelineSyncCommand Flush(Sync::FlushAll);
    static constexpr PipelineSyncCommand Invalidate(Sync::InvalidateReadCaches);
    list.StreamInternal().Emit(Flush, Invalidate);
}

/// As `EmitCopySync`, for tile copies and resolves: the caches are invalidated first, and the flush after it writes to
/// the scratch page.
void EmitBlitSync(CommandList& list);

/// The most slices that a copy draws between two syncs.
inline constexpr uint32_t SlicesPerCopyBatch = 2038;

} // namespace NUVRA
