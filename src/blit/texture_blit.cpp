/*
 * Records texture copies as draws, each with a destination surface, a source surface and a
 * rectangle that maps one onto the other. The whole-resource and the region entry build a BlitPass
 * and walk their images inside the callback given to Record, where ImageDraws turns each image
 * into one draw, or into several strips when a surface is too wide. The indexed path splits the
 * work: DescribeIndexedRegionBlit fills a memo without a command list, and WriteIndexedRegionBlit
 * records a single draw from it, so a memo has to be described before it is written.
 */
#include "blit/blit_pass.h"
#include "blit/indexed_copy.h"

namespace NUVRA {
namespace {

/// A rectangle to copy from one image to another. Its measures are in texels or, for a format that has them, in blocks.
struct ImageCopy {
    BlitImage destination;
    BlitImage source;
    uint32_t destinationX = 0;
    uint32_t destinationY = 0;
    PixelArea area; ///< Of the source.
    /// What the address of a source that is described without slices has to be moved by.
    uint64_t sourceDisplacement = 0;

    // Both measures are unsigned differences, so `right` must not be less than `left`, nor
    // `bottom` less than `top`.
    uint32_t Width() const { return area.right - area.left; }
    uint32_t Height() const { return area.bottom - area.top; }
};

void MoveBase(SurfaceState& state, uint64_t bytes)
{
    // Adds to the address already in the state, so the surface has to be positioned first; several
    // moves add up.
    state.Set(SurfaceState::BaseAddress, state.Get(SurfaceState::BaseAddress) + bytes);
}

/// The rectangle of a side from column `x` and row `y` on, `elements` wide.
PixelArea PlacedArea(const CopyFormat& format, uint32_t x, uint32_t y, uint32_t elements, uint32_t rows)
{
    // `x` is scaled here, `elements` has to come in scaled already, and rows are not scaled at
    // all. Were a texel copied as three elements, x = 10 and a width of 5 texels would give
    // columns 30 to 45.
    const uint32_t left = format.Scaled(x);
    return {left, y, left + elements, y + rows};
}

/// Makes the draws for copies between the same two mips and the same columns.
class ImageDraws {
public:
    // The format is chosen from the mips, columns and width of this one copy. Copies given to
    // AddTo later may differ in slice, depth slice, plane or rows, but not in those, since the
    // choice is not made again.
    ImageDraws(const BlitPass& pass, BlitKind kind, const ImageCopy& copy)
        : pass_(pass), format_(ChooseCopyFormat(
                           pass.rla, kind, pass.destination, pass.source,
                           {copy.destination.mip, copy.source.mip, copy.destinationX, copy.area.left, copy.Width()})),
          inStrips_(pass.destination.IsTooWide(copy.destination.mip, format_) ||
                    pass.source.IsTooWide(copy.source.mip, format_))
    {}

    template <class Add>
    void AddTo(Add& add, const ImageCopy& copy) const
    {
        const uint32_t elements = format_.Scaled(copy.Width());
        const uint32_t step = inStrips_ ? MaxSurfaceWidth : elements;
        // A width of 0 makes no draw, so the step of 0 that comes with it does no harm. `start`
        // has 64 bits so that adding a step near the top of the 32-bit range cannot wrap. Were
        // MaxSurfaceWidth 16384, 40000 elements would give strips of 16384, 16384 and 7232.
        for (uint64_t start = 0; start < elements; start += step) {
            // The lambda captures `start` by reference, so `add` has to call it before the loop
            // moves on.
            add([&](BlitDraw& draw) { Describe(draw, copy, Low32(start), std::min(elements - Low32(start), step)); });
        }
    }

private:
    CopyFormat FormatFor(const ImageCopy& copy) const
    {
        // Chroma samples come in pairs, so such a plane is copied as raw elements of twice the
        // bits: 8 bits per element become 16. The dereference relies on there being a raw format
        // of that size.
        const auto pairsOf = [](const BlitSide& side) {
            const uint32_t bits = 2 * side.Format().bitsPerElement;
            return CopyFormat{*RawSurfaceFormat(bits), bits, bits};
        };
        // The source is asked first, so its element size decides when both planes are chroma.
        if (IsChromaPlane(pass_.source.Format(), copy.source.plane)) {
            return pairsOf(pass_.source);
        }
        return IsChromaPlane(pass_.destination.Format(), copy.destination.plane) ? pairsOf(pass_.destination) : format_;
    }

    void Describe(BlitDraw& draw, const ImageCopy& copy, uint32_t stripStart, uint32_t stripWidth) const
    {
        const CopyFormat format = FormatFor(copy);
        const auto place = [&](PositionedSurface& surface, uint32_t x, uint32_t y) {
            if (!inStrips_) {
                return PlacedArea(format, surface.x + x, surface.y + y, stripWidth, copy.Height());
            }
            // For a strip the base address carries the columns and the rectangle starts at column
            // 0 of a narrowed surface; rows stay in the rectangle. With 32-bit elements, a scaled
            // column of 100 and a strip start of 16384, the base moves by 16484 * 4 = 65936 bytes.
            // Widening first keeps the product from overflowing 32 bits.
            MoveBase(surface.state, (uint64_t{format.Scaled(surface.x + x)} + stripStart) * format.elementBits / 8);
            surface.state.Set(SurfaceState::WidthMinusOne, stripWidth - 1);
            return PlacedArea(format, 0, surface.y + y, stripWidth, copy.Height());
        };

        PositionedSurface to = pass_.destination.Position(copy.destination, format, inStrips_);
        PositionedSurface from = pass_.source.Position(copy.source, format, inStrips_);
        if (copy.sourceDisplacement != 0) {
            MoveBase(from.state, copy.sourceDisplacement);
        }
        draw.rectangle = MappedRectangle(place(to, copy.destinationX, copy.destinationY),
                                         place(from, copy.area.left, copy.area.top), from.slice);
        // The states are copied only now, because `place` may have changed the base and width of
        // both while the rectangle was built.
        draw.surfaces[0] = to.state;
        draw.surfaces[1] = from.state;
    }

    const BlitPass& pass_;
    // Has to be declared before `inStrips_`, whose initializer reads it.
    const CopyFormat format_;
    const bool inStrips_;
};

template <class Add>
void AddMipDraws(Add& add, const BlitPass& pass, BlitImage image, IndexRange depthSlices)
{
    const DxgiFormatInfo& format = pass.source.Format();
    const Extent extent = InBlocks(pass.source.MipExtent(image.mip), format);
    ImageCopy copy{.destination = image, .source = image, .area = {0, 0, extent.width, extent.height}};
    // One object serves the whole mip, as the loops below change just the depth slice and the
    // plane, which the choice of format does not take in.
    const ImageDraws draws(pass, BlitKind::WholeResource, copy);
    // The shallower side limits the copy: 8 slices in the source and 4 in the destination give 4.
    const uint32_t depth = std::min(extent.depth, InBlocks(pass.destination.MipExtent(image.mip), format).depth);

    for (image.depthSlice = depthSlices.first; image.depthSlice < std::min(depthSlices.end, depth);
         ++image.depthSlice) {
        // The bound is inclusive: a planar format with a planeCount of 2 draws planes 1 and 2, and
        // any other format starts at plane 0.
        for (uint32_t plane = format.IsPlanar() ? 1 : 0; plane <= format.planeCount; ++plane) {
            image.plane = RlaPlane{plane};
            copy.destination = copy.source = image;
            draws.AddTo(add, copy);
        }
    }
}

Box InBlocks(const Box& box, const DxgiFormatInfo& format)
{
    if (format.blockKind == BlockKind::Plain) {
        return box;
    }
    // The qualifier is needed to name the Extent overload, which this function hides from ordinary
    // lookup.
    const Extent end = NUVRA::InBlocks(Extent{box.right, box.bottom, box.back}, format);
    return {box.left / format.blockWidth,
            box.top / format.blockHeight,
            box.front / format.blockDepth,
            end.width,
            end.height,
            end.depth};
}

void PositionSide(SurfaceState& state, const IndexedSide& side, BlitRole role, const CopyFormat& format)
{
    // The whole state goes in first, since it would overwrite the format and the position set
    // after it.
    state = side.whole;
    state.Set(SurfaceState::Format, format.surfaceFormat);
    PositionByIndex(state, side.shape, role, side.address, side.image, format);
}

} // namespace

void BlitEngine::WriteTextureBlit(CommandList& list, const BlitRequest& request, IndexRange slices,
                                  IndexRange depthSlices)
{
    const BlitPass pass(list, request);
    // Mips that only one side has are left out: 10 against 8 copies mips 0 to 7. The slice range
    // is not limited in this way, so both sides must have its slices.
    const uint32_t mipCount = std::min(pass.destination.Shape().MipCount(), pass.source.Shape().MipCount());
    pass.Record(pass.ChooseBlitKernel(), [&](auto&& add) {
        for (uint32_t slice = slices.first; slice < slices.end; ++slice) {
            for (uint32_t mip = 0; mip < mipCount; ++mip) {
                AddMipDraws(add, pass, {.mip = mip, .slice = slice}, depthSlices);
            }
        }
    });
}

void BlitEngine::WriteTextureRegionBlit(CommandList& list, const BlitRequest& request, const BlitPoint& point,
                                        const Box& box)
{
    const BlitPass pass(list, request);
    const Box from = box.Empty() ? Box{} : InBlocks(box, pass.source.Format());
    // Only the near edges of this box are set and read; the size of the copy comes from the source
    // box.
    const Box to = InBlocks({.left = point.x, .top = point.y, .front = point.z}, pass.destination.Format());
    ImageCopy copy{.destination = pass.destination.ImageOf(request.destination.subresource),
                   .source = pass.source.ImageOf(request.source.subresource),
                   .destinationX = to.left,
                   .destinationY = to.top,
                   .area = {from.left, from.top, from.right, from.bottom}};
    const ImageDraws draws(pass, BlitKind::Region, copy);

    const auto& footprint = request.source.footprint;
    // A footprint of depth 1 describes a single slice, so slice z is reached by moving the
    // address: with a slice pitch of 65536, z = 3 lies 196608 bytes on. In other cases the
    // displacement is 0 and the depth slice alone selects the image.
    const uint64_t displacementPerSlice = footprint && footprint->depth == 1 ? footprint->slicePitch : 0;
    pass.Record(pass.ChooseBlitKernel(), [&](auto&& add) {
        for (uint32_t z = from.front; z < from.back; ++z) {
            copy.source.depthSlice = z;
            // Keeps the distance from the front of each box: from.front = 2 and to.front = 5 send
            // slice 4 to slice 7.
            copy.destination.depthSlice = to.front + z - from.front;
            copy.sourceDisplacement = displacementPerSlice * z;
            draws.AddTo(add, copy);
        }
    });
}

void BlitEngine::DescribeIndexedRegionBlit(IndexedCopyMemo& memo, const IndexedSide& destination,
                                           const IndexedSide& source, const CopyFormat& format, const BlitPoint& point,
                                           const Box& box)
{
    memo.targetWidth = destination.shape.width;
    memo.targetHeight = destination.shape.height;
    // The box and the point are used as they come, without the conversion to blocks that
    // WriteTextureRegionBlit makes.
    const uint32_t elements = format.Scaled(box.right - box.left);
    const uint32_t rows = box.bottom - box.top;
    const Rectangle<DataVertex> rectangle = MappedRectangle(PlacedArea(format, point.x, point.y, elements, rows),
                                                            PlacedArea(format, box.left, box.top, elements, rows));
    static_assert(sizeof rectangle == sizeof memo.rectangle);
    std::memcpy(memo.rectangle.data(), &rectangle, sizeof rectangle);
    PositionSide(memo.surfaces[0], destination, BlitRole::Destination, format);
    PositionSide(memo.surfaces[1], source, BlitRole::Source, format);
}

void BlitEngine::WriteIndexedRegionBlit(CommandList& list, const IndexedCopyMemo& memo)
{
    // The memo is only read, so one description can be recorded into several lists.
    const PassSetup setup{
        .kernel = InternalKernel::Copy, .targetWidth = memo.targetWidth, .targetHeight = memo.targetHeight};
    RecordSingleDrawPass(list, CommandTemplates::Blit, setup, [&](BlitDraw& draw) {
        draw.surfaces = memo.surfaces;
        std::memcpy(&draw.rectangle, memo.rectangle.data(), sizeof draw.rectangle);
    });
}

} // namespace NUVRA
