/*
 * Works out the box that covers a side of a blit, rounded up to whole blocks, and records the sync
 * that tile copies and resolves use. A footprint supplies its own size; otherwise the size comes
 * from the mip that the subresource names.
 */
#include "blit/blit_engine.h"

#include "blit/blit_side.h"
#include "commands/command_list.h"

namespace NUVRA {

Box WholeBox(const BlitSurface& side)
{
    if (const auto& footprint = side.footprint) {
        return {.right = footprint->width, .bottom = footprint->height, .back = footprint->depth};
    }
    return WholeBox(*side.layout, side.Format(), side.subresource);
}

Box WholeBox(const RlaResourceInfo& layout, const DxgiFormatInfo& format, uint32_t subresource)
{
    const uint32_t mipCount = layout.GetLastMipLevel() + 1;
    const uint32_t mip = subresource % mipCount;
    Extent texels{layout.GetMipWidth(mip), layout.GetMipHeight(mip), layout.GetMipDepth(mip)};
    // Planes count from 1 here: with one mip and two slices, subresource 2 is in the second plane.
    if (format.IsPlanar() && IsChromaPlane(format, RlaPlane{1 + subresource / mipCount / layout.GetArraySize()})) {
        texels.width /= 2;
        texels.height /= 2;
    }
    // A mip of 10 by 10 texels in 4 by 4 blocks needs 3 by 3 blocks, so its box is 12 by 12.
    const Extent blocks = InBlocks(texels, format);
    return {.right = blocks.width * format.blockWidth,
            .bottom = blocks.height * format.blockHeight,
            .back = blocks.depth * format.blockDepth};
}

void EmitBlitSync(CommandList& list)
{
    list.SetPipelineMode(PipelineMode::Internal);
    static constexpr PipelineSyncCommand Invalidate(Sync::InvalidateReadCaches);
    list.StreamInternal().Emit(Invalidate, PipelineSyncCommand(Sync::FlushAll, PostSync::WriteImmediate,
                                                               list.Services().pools.postSyncPage.Address()));
}

} // namespace NUVRA
