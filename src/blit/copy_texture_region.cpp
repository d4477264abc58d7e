#include "base/bytes.h"
#include "blit/copies.h"
#include "blit/indexed_copy.h"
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

/// The format of a side that is a footprint in a plain buffer or one mip of a plain texture, which a copy can describe
/// from what its resource keeps. Null where the side needs the general road: another resource, a volume footprint, a
/// format with blocks, planes or odd sizes, depth or stencil, auxiliary data, or a layout with a footprint of its own.
const DxgiFormatInfo* IndexedFormatOf(const TextureLocation& location)
{
    const Resource& resource = location.resource;
    const LayoutDescription* description = resource.mainDescription ? &*resource.mainDescription : nullptr;
    if (!description || description->hasLinearFootprint || resource.planeCount != 0 ||
        resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor)) {
        return nullptr;
    }
    if (const CopyFootprint* footprint = location.footprint) {
        const DxgiFormatInfo& format = FormatInfo(footprint->format);
        const bool isIndexed = resource.IsBuffer() && description->shape.sampleCount == 1 && footprint->depth == 1 &&
                               HasPlainTexels(format);
        return isIndexed ? &format : nullptr;
    }
    const SurfaceShape& shape = description->shape;
    const bool isIndexed = description->hasPlainTexels && !IsDepthStencil(resource) &&
                           location.subresource < shape.MipCount() * shape.arraySize;
    return isIndexed ? description->format : nullptr;
}

/// A side for which `IndexedFormatOf` gave `format`. A footprint is described in `footprintSurface`.
IndexedSide IndexedSideOf(const TextureLocation& location, const DxgiFormatInfo& format,
                          std::optional<FootprintSurface>& footprintSurface)
{
    const Resource& resource = location.resource;
    const LayoutDescription& description = *resource.mainDescription;
    const RlaResourceInfo& layout = resource.RlaLayout();
    const auto alignment = description.fields.Get<SurfaceAlignment>(SurfaceState::HorizontalAlignment);
    if (const CopyFootprint* footprint = location.footprint) {
        const FootprintSurface& surface =
            footprintSurface.emplace(BlitFootprint{footprint->width, footprint->height, 1, footprint->rowPitch,
                                                   footprint->slicePitch, location.offset},
                                     layout, description);
        return {.whole = surface.whole,
                .shape = surface.shape,
                .row = {.format = format,
                        .layout = layout,
                        .type = surface.shape.type,
                        .tileKind = description.tileKind,
                        .alignment = alignment,
                        .width = InBlocks({footprint->width, 1, 1}, format).width,
                        .hasFixedElementSize = description.hasFixedElementSize,
                        .footprintOffset = location.offset},
                .image = {},
                .address = resource.GpuAddress() + location.offset};
    }

    const SurfaceShape& shape = description.shape;
    const uint32_t mip = location.subresource % shape.MipCount();
    return {.whole = description.whole,
            .shape = shape,
            .row = {.format = format,
                    .layout = layout,
                    .type = shape.type,
                    .tileKind = description.tileKind,
                    .alignment = alignment,
                    .width = InBlocks({mip != 0 ? layout.GetMipWidth(mip) : shape.width, 1, 1}, format).width,
                    .hasFixedElementSize = description.hasFixedElementSize},
            .image = {.mip = mip, .slice = location.subresource / shape.MipCount()},
            .address = resource.GpuAddress()};
}

/// Nearly every upload and read-back moves one rectangle between a footprint in a buffer and one mip of a plain
/// texture. Such a copy is written from what the two resources keep, and writes what the general road would; false,
/// with nothing recorded, for any other copy.
[[gnu::flatten]] bool CopyBetweenIndexedSides(CommandList& list, const TextureLocation& destination,
                                              const BlitPoint& point, const TextureLocation& source,
                                              const Box* sourceBox, const CopySyncs& syncs)
{
    if (!destination.footprint == !source.footprint) {
        return false;
    }
    const DxgiFormatInfo* toFormat = IndexedFormatOf(destination);
    const DxgiFormatInfo* fromFormat = toFormat ? IndexedFormatOf(source) : nullptr;
    if (!fromFormat) {
        return false;
    }
    std::optional<FootprintSurface> footprint;
    const IndexedSide to = IndexedSideOf(destination, *toFormat, footprint);
    const IndexedSide from = IndexedSideOf(source, *fromFormat, footprint);
    const Box box = sourceBox          ? *sourceBox
                    : source.footprint ? Box{.right = from.shape.width, .bottom = from.shape.height, .back = 1}
                                       : WholeBox(from.row.layout, from.row.format, source.subresource);
    if (box.Empty() || box.front != 0 || box.back != 1) {
        return false;
    }
    const std::optional<CopyFormat> format =
        ChooseRawCopyFormat(to.row, from.row, {to.image.mip, from.image.mip, point.x, box.left, box.right - box.left});
    if (!format || format->IsTooWide(to.shape.width) || format->IsTooWide(from.shape.width)) {
        return false;
    }
    syncs.opening(list);
    BlitEngine::WriteIndexedRegionBlit(list, to, from, *format, point, box);
    syncs.closing(list);
    return true;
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
    if (CopyBetweenIndexedSides(list, destination, point, source, sourceBox, syncs) || LacksStencil(destination) ||
        LacksStencil(source)) {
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
