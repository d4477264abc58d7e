#include "base/bytes.h"
#include "blit/copies.h"
#include "blit/indexed_copy.h"
#include "resources/resource.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/// Whether any auxiliary data of a side can be left alone. Compressed or multisample data has to be understood, and
/// goes the general road.
bool CanLeaveAuxAlone(const Resource& resource)
{
    return !resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor);
}

/// The format of a footprint in a buffer that `hasIndexedFootprints`; null where the footprint needs the general road:
/// a volume or a format with blocks, planes or odd sizes.
const DxgiFormatInfo* IndexedFootprintFormatOf(const TextureLocation& location)
{
    const DxgiFormatInfo& format = FormatInfo(location.footprint->format);
    return location.footprint->depth == 1 && HasPlainTexels(format) ? &format : nullptr;
}

/// The footprint's side, described in `surface`.
IndexedSide FootprintSideOf(const TextureLocation& location, const FootprintSurface& surface)
{
    return {.whole = surface.whole,
            .shape = surface.shape,
            .image = {},
            .address = location.resource.GpuAddress() + location.offset};
}

CopyRow FootprintRowOf(const TextureLocation& location, const LayoutDescription& description,
                       const DxgiFormatInfo& format, const FootprintSurface& surface)
{
    return {.format = format,
            .layout = location.resource.RlaLayout(),
            .type = surface.shape.type,
            .tileKind = description.tileKind,
            .alignment = description.fields.Get<SurfaceAlignment>(SurfaceState::HorizontalAlignment),
            .width = InBlocks({location.footprint->width, 1, 1}, format).width,
            .hasFixedElementSize = description.hasFixedElementSize,
            .footprintOffset = location.offset};
}

IndexedSide TextureSideOf(const TextureLocation& location, const LayoutDescription& description)
{
    const uint32_t mipCount = description.shape.MipCount();
    return {.whole = description.whole,
            .shape = description.shape,
            .image = {.mip = location.subresource % mipCount, .slice = location.subresource / mipCount},
            .address = location.resource.GpuAddress()};
}

CopyRow TextureRowOf(const TextureLocation& location, const LayoutDescription& description, uint32_t mip)
{
    const RlaResourceInfo& layout = location.resource.RlaLayout();
    const DxgiFormatInfo& format = *description.format;
    return {
        .format = format,
        .layout = layout,
        .type = description.shape.type,
        .tileKind = description.tileKind,
        .alignment = description.fields.Get<SurfaceAlignment>(SurfaceState::HorizontalAlignment),
        .width =
            InBlocks({mip < description.mipWidths.size() ? description.mipWidths[mip] : layout.GetMipWidth(mip), 1, 1},
                     format)
                .width,
        .hasFixedElementSize = description.hasFixedElementSize};
}

/// Puts the draw of a copy between indexed sides into `memo`, but for its key; false, with `memo` as it was, where the
/// copy cannot be written so.
template <bool IsUpload>
[[gnu::noinline]] bool DescribeBetweenIndexedSides(IndexedCopyMemo& memo, const TextureLocation& destination,
                                                   const BlitPoint& point, const TextureLocation& source,
                                                   const Box* sourceBox)
{
    const TextureLocation& buffer = IsUpload ? source : destination;
    const TextureLocation& texture = IsUpload ? destination : source;
    // Both flags are set with the description.
    const LayoutDescription& bufferDescription = *buffer.resource.mainDescription;
    const LayoutDescription& textureDescription = *texture.resource.mainDescription;
    const SurfaceShape& textureShape = textureDescription.shape;
    const DxgiFormatInfo* footprintFormat = texture.subresource < textureShape.MipCount() * textureShape.arraySize
                                                ? IndexedFootprintFormatOf(buffer)
                                                : nullptr;
    if (!footprintFormat) {
        return false;
    }
    const FootprintSurface surface(*buffer.footprint, buffer.resource.RlaLayout(), bufferDescription);
    const IndexedSide footprintSide = FootprintSideOf(buffer, surface);
    const IndexedSide textureSide = TextureSideOf(texture, textureDescription);
    const CopyRow footprintRow = FootprintRowOf(buffer, bufferDescription, *footprintFormat, surface);
    const CopyRow textureRow = TextureRowOf(texture, textureDescription, textureSide.image.mip);

    const IndexedSide& to = IsUpload ? textureSide : footprintSide;
    const IndexedSide& from = IsUpload ? footprintSide : textureSide;
    const Box box = sourceBox  ? *sourceBox
                    : IsUpload ? Box{.right = from.shape.width, .bottom = from.shape.height, .back = 1}
                               : WholeBox(textureRow.layout, textureRow.format, source.subresource);
    if (box.Empty() || box.front != 0 || box.back != 1) {
        return false;
    }
    const std::optional<CopyFormat> format =
        ChooseRawCopyFormat(IsUpload ? textureRow : footprintRow, IsUpload ? footprintRow : textureRow,
                            {to.image.mip, from.image.mip, point.x, box.left, box.right - box.left});
    if (!format || format->IsTooWide(to.shape.width) || format->IsTooWide(from.shape.width)) {
        return false;
    }
    BlitEngine::DescribeIndexedRegionBlit(memo, to, from, *format, point, box);
    return true;
}

/// Whether the two keys hold the same bytes, compared 16 at a time where the processor has such compares.
bool SameKey(const IndexedCopyKey& first, const IndexedCopyKey& second)
{
    const auto* one = reinterpret_cast<const std::byte*>(&first);
    const auto* other = reinterpret_cast<const std::byte*>(&second);
#if defined(__SSE2__)
    static_assert(sizeof(IndexedCopyKey) % sizeof(__m128i) == 0);
    __m128i same = _mm_set1_epi8(-1);
#pragma GCC unroll 16
    for (size_t offset = 0; offset < sizeof(IndexedCopyKey); offset += sizeof(__m128i)) {
        same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(one + offset)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + offset))));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    return std::memcmp(one, other, sizeof(IndexedCopyKey)) == 0;
#endif
}

/// Nearly every upload and read-back moves one rectangle between a footprint in a buffer and one mip of a plain
/// texture. Such a copy is written from what the two resources keep, and writes what the general road would; false,
/// with nothing recorded, for any other copy. Each direction is a road of its own, so that neither asks at each step
/// which side is the footprint.
template <bool IsUpload>
bool CopyBetweenIndexedSides(CommandList& list, const TextureLocation& destination, const BlitPoint& point,
                             const TextureLocation& source, const Box* sourceBox, const CopySyncs& syncs)
{
    const TextureLocation& buffer = IsUpload ? source : destination;
    const TextureLocation& texture = IsUpload ? destination : source;
    if (!buffer.resource.hasIndexedFootprints || !texture.resource.hasIndexedMips ||
        !CanLeaveAuxAlone(buffer.resource) || !CanLeaveAuxAlone(texture.resource)) {
        return false;
    }
    // A copy with the key of the last one that took this road draws what that one drew.
    const IndexedCopyKey key{.bufferDescription = buffer.resource.descriptionSerial,
                             .textureDescription = texture.resource.descriptionSerial,
                             .bufferAddress = buffer.resource.GpuAddress(),
                             .textureAddress = texture.resource.GpuAddress(),
                             .offset = buffer.offset,
                             .footprint = *buffer.footprint,
                             .subresource = texture.subresource,
                             .x = point.x,
                             .y = point.y,
                             .z = point.z,
                             .isUpload = IsUpload,
                             .hasBox = sourceBox != nullptr,
                             .box = sourceBox ? *sourceBox : Box{}};
    IndexedCopyMemo& memo = list.indexedCopy;
    if (!SameKey(memo.key, key)) {
        if (!DescribeBetweenIndexedSides<IsUpload>(memo, destination, point, source, sourceBox)) {
            return false;
        }
        memo.key = key;
    }
    syncs.opening(list);
    BlitEngine::WriteIndexedRegionBlit(list, memo);
    syncs.closing(list);
    return true;
}

[[gnu::flatten]] bool CopyBetweenIndexedSides(CommandList& list, const TextureLocation& destination,
                                              const BlitPoint& point, const TextureLocation& source,
                                              const Box* sourceBox, const CopySyncs& syncs)
{
    if (source.footprint && !destination.footprint) {
        return CopyBetweenIndexedSides<true>(list, destination, point, source, sourceBox, syncs);
    }
    if (destination.footprint && !source.footprint) {
        return CopyBetweenIndexedSides<false>(list, destination, point, source, sourceBox, syncs);
    }
    return false;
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
