/*
 * Copies a whole resource into another. ResourceCopy picks the route by plane count: differing
 * counts go subresource by subresource, while equal counts go surface by surface through
 * BlitResourceCopy. That function prepares the compression state and footprint of both sides, then
 * writes one buffer blit or a series of texture batches, with a sync before the first and after
 * each.
 */
#include "blit/copies.h"
#include "resources/resource.h"

namespace NUVRA {
namespace {

void CopyTextureInBatches(CommandList& list, const BlitRequest& request)
{
    const RlaResourceInfo& layout = *request.source.layout;
    const uint32_t planes = std::max<uint32_t>(request.source.Format().planeCount, 1);
    // The batch is shared among levels and planes: 13 levels and 2 planes divide it by 26. The
    // floor of 1 keeps the loop advancing when the division gives 0.
    const uint32_t sliceStep = std::max(SlicesPerCopyBatch / ((layout.GetLastMipLevel() + 1) * planes), 1u);
    // Has no such floor, so SlicesPerCopyBatch must be at least the plane count or the depth loop
    // would not advance.
    const uint32_t depthStep = SlicesPerCopyBatch / planes;
    // Only what both sides hold is copied; a destination with fewer slices or less depth takes what it has.
    const RlaResourceInfo& target = *request.destination.layout;
    const uint32_t arraySize = std::max(std::min(layout.GetArraySize(), target.GetArraySize()), 1u);
    const uint32_t depth = std::max(std::min(layout.GetMipDepth(0), target.GetMipDepth(0)), 1u);

    for (uint32_t slice = 0; slice < arraySize; slice += sliceStep) {
        for (uint32_t front = 0; front < depth; front += depthStep) {
            BlitEngine::WriteTextureBlit(list, request, {slice, std::min(slice + sliceStep, arraySize)},
                                         {front, front + depthStep});
            EmitCopySync(list);
        }
    }
}

// Takes the request by value, because both of its sides are changed below.
void BlitResourceCopy(CommandList& list, BlitRequest request)
{
    EmitCopySync(list);
    // One linear side is enough to switch both sides to the footprint of their level 0.
    request.singleSample =
        request.source.layout->HasLinearFootprint() || request.destination.layout->HasLinearFootprint();
    for (BlitSurface* side : {&request.source, &request.destination}) {
        const RlaResourceInfo& layout = *side->layout;
        SetAuxCompressionState(list, side->aux.clearValueAddress, layout, side->Format());
        if (request.singleSample) {
            side->UseLayoutAsFootprint(layout.GetFootprintWidth(0), layout.GetFootprintHeight(0), 0);
        }
    }

    if (request.destination.IsPlainBuffer() && request.source.IsPlainBuffer()) {
        // The smaller width bounds the copy, so neither buffer is overrun.
        BlitEngine::WriteBufferBlit(
            list, request, std::min(request.source.layout->GetWidth(), request.destination.layout->GetWidth()));
        EmitCopySync(list);
    } else {
        CopyTextureInBatches(list, request);
    }
}

void CopyMainSurfaces(CommandList& list, const Resource& destination, const Resource& source)
{
    BlitRequest request{BlitSurface::Main(destination, BlitRole::Destination),
                        BlitSurface::Main(source, BlitRole::Source)};
    // Both sides change format even if only one needs it, so that they agree and the bits are not
    // converted.
    if (destination.hasStencilFamilyFormat || source.hasStencilFamilyFormat) {
        request.destination.SetFormat(DxgiFormat::R32_UINT);
        request.source.SetFormat(DxgiFormat::R32_UINT);
    }
    // Marking must precede the call below, which works on its own copy of the request.
    MarkIfCompressed(list, source, request.source);
    MarkIfCompressed(list, destination, request.destination);
    BlitResourceCopy(list, request);
}

/// For a planar texture whose planes are separate surfaces on one side only.
void CopyEachSubresource(CommandList& list, const Resource& destination, const Resource& source)
{
    const RlaResourceInfo& layout = source.RlaLayout();
    // Two planes, 4 slices and a last level of 2 give 2 * 4 * 3 = 24 subresources.
    const uint32_t count =
        FormatInfo(source.format).planeCount * layout.GetArraySize() * (layout.GetLastMipLevel() + 1);
    for (uint32_t subresource = 0; subresource < count; ++subresource) {
        CopyTextureRegion(list, {destination, subresource}, {}, {source, subresource}, nullptr);
    }
}

} // namespace

void ResourceCopy(CommandList& list, const Resource& destination, const Resource& source)
{
    if (destination.planeCount != source.planeCount) {
        return CopyEachSubresource(list, destination, source);
    }
    if (source.planeCount != 0) {
        // The bound is inclusive: for separate planes, planeCount is the index of the last one, so
        // 1 means planes 0 and 1.
        for (uint32_t plane = 0; plane <= source.planeCount; ++plane) {
            BlitResourceCopy(list, {BlitSurface::Plane(destination, plane), BlitSurface::Plane(source, plane)});
        }
        return;
    }
    CopyMainSurfaces(list, destination, source);
    // Stencil is copied only where both resources keep it in a surface of its own.
    if (destination.stencilSurface && source.stencilSurface) {
        BlitResourceCopy(list, {BlitSurface::Stencil(destination), BlitSurface::Stencil(source)});
    }
}

} // namespace NUVRA
