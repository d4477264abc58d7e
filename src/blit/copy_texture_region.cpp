#include "base/bytes.h"
#include "blit/copies.h"
#include "resources/resource.h"

namespace NUVRA {
namespace {

enum class Aspect { Color, Depth, Stencil };

uint32_t PlaneOf(const TextureLocation& location)
{
    const RlaResourceInfo& layout = location.resource.RlaLayout();
    return location.subresource / ((layout.GetLastMipLevel() + 1) * std::max(layout.GetArraySize(), 1u));
}

Aspect AspectOf(const TextureLocation& location)
{
    if (location.footprint || !IsDepthStencil(location.resource)) {
        return Aspect::Color;
    }
    return PlaneOf(location) == 0 ? Aspect::Depth : Aspect::Stencil;
}

bool LacksStencil(const TextureLocation& location)
{
    return AspectOf(location) == Aspect::Stencil && !location.resource.stencilSurface;
}

/// `aspect` is what the copy moves, on whichever side that shows.
const DxgiFormatInfo& CopyFormatOf(const TextureLocation& location, Aspect aspect)
{
    const DxgiFormat own = location.footprint ? location.footprint->format : location.resource.format;
    const DxgiFormatInfo& ownInfo = CopyableFormat(own);
    switch (aspect) {
    case Aspect::Stencil: return CopyableFormat(DxgiFormat::R8_UINT);
    case Aspect::Depth: return CopyableFormat(DepthCopyFormat(own));
    default: return ownInfo;
    }
}

BlitSurface SideOf(const TextureLocation& location, BlitRole role, Aspect aspect)
{
    const Resource& resource = location.resource;
    const bool isSeparatePlane = resource.planeCount != 0;
    BlitSurface side = isSeparatePlane                         ? BlitSurface::Plane(resource, PlaneOf(location))
                       : AspectOf(location) == Aspect::Stencil ? BlitSurface::Stencil(resource)
                                                               : BlitSurface::Main(resource, role);
    if (!isSeparatePlane) {
        side.formatInfo = &CopyFormatOf(location, aspect);
    }
    side.subresource = location.subresource;
    if (const CopyFootprint* footprint = location.footprint) {
        side.address += location.offset;
        side.footprint = {footprint->width,    footprint->height,     footprint->depth,
                          footprint->rowPitch, footprint->slicePitch, location.offset};
    }
    return side;
}

void UseLinearFootprints(BlitRequest& request, Box& box)
{
    const uint32_t mip = request.source.subresource % (request.source.layout->GetLastMipLevel() + 1);
    for (BlitSurface* side : {&request.destination, &request.source}) {
        side->UseLayoutAsFootprint(side->layout->GetFootprintWidth(mip), side->layout->GetFootprintHeight(mip), mip,
                                   side->footprint ? side->footprint->offset : 0);
    }
    box.right = request.source.footprint->width;
    box.bottom = request.source.footprint->height;
    request.singleSample = true;
}

void CopyBufferElements(CommandList& list, const BlitRequest& request, const BufferBoxRange& range,
                        const CopySyncs& syncs)
{
    BlitEngine::WriteBufferRegionBlit(list, request, range.to, range.from, range.size);
    syncs.closing(list);
}

void CopyBox(CommandList& list, const BlitRequest& request, const BlitPoint& point, const Box& box,
             const CopySyncs& syncs)
{
    Box batch{.back = box.front};
    do {
        const uint32_t front = batch.back;
        const uint32_t slices = box.Empty() ? 0 : std::min(box.back - front, SlicesPerCopyBatch);
        batch = {box.left, box.top, front, box.right, box.bottom, front + slices};
        BlitEngine::WriteTextureRegionBlit(list, request, {point.x, point.y, point.z + front - box.front}, batch);
        syncs.closing(list);
    } while (!batch.Empty() && batch.back < box.back);
}

} // namespace

BufferBoxRange BufferBoxRangeOf(const Resource& destination, const BlitPoint& point, const Resource& source,
                                const Box* sourceBox)
{
    const uint64_t elementBytes =
        source.format == DxgiFormat::UNKNOWN ? 1 : FormatInfo(source.format).BytesPerElement();
    const uint64_t to = point.x * elementBytes;
    if (!sourceBox) {
        // Writing all of a longer source would run past the end of the destination.
        return {to, 0, std::min(source.width, destination.width - std::min(to, destination.width))};
    }
    const uint64_t first = sourceBox->left * elementBytes;
    return {to, first, sourceBox->Empty() ? 0 : sourceBox->right * elementBytes - first};
}

void CopyTextureRegion(CommandList& list, const TextureLocation& destination, const BlitPoint& point,
                       const TextureLocation& source, const Box* sourceBox, const CopySyncs& syncs)
{
    if (LacksStencil(destination) || LacksStencil(source)) {
        return;
    }
    const Aspect aspect = std::max(AspectOf(destination), AspectOf(source));
    BlitRequest request{SideOf(destination, BlitRole::Destination, aspect), SideOf(source, BlitRole::Source, aspect)};

    syncs.opening(list);
    MarkIfCompressed(list, source.resource, request.source);
    MarkIfCompressed(list, destination.resource, request.destination);
    if (request.destination.IsPlainBuffer() && request.source.IsPlainBuffer()) {
        return CopyBufferElements(list, request,
                                  BufferBoxRangeOf(destination.resource, point, source.resource, sourceBox), syncs);
    }

    Box box = sourceBox ? *sourceBox : WholeBox(request.source);
    // The slices of such a source may lie any number of bytes apart, so each is described by itself.
    if (source.footprint && source.resource.IsBuffer() && source.resource.layout == TextureLayout::RowMajor) {
        request.source.footprint->depth = 1;
    }
    if (request.source.layout->HasLinearFootprint() || request.destination.layout->HasLinearFootprint()) {
        UseLinearFootprints(request, box);
    }
    CopyBox(list, request, point, box, syncs);
}

} // namespace NUVRA
