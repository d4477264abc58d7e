#pragma once

#include "base/align.h"
#include "hw/surface_state.h"
#include "resources/format.h"

#include <velna/rla.h>

namespace NUVRA {

// Internal operations describe their surfaces straight from the layouts, not through views. This is what all of them
// agree on; each then selects its mip and slice and changes what it needs otherwise.

/// The extents that a surface state gives a surface. They are the layout's own unless an operation says otherwise.
struct SurfaceShape {
    static SurfaceShape Of(const RlaResourceInfo& layout);

    uint32_t MipCount() const { return lastMip + 1; }

    SurfaceType type;
    uint32_t width; ///< Of a buffer, its elements.
    uint32_t height;
    uint32_t depth; ///< Of a volume.
    uint32_t arraySize;
    uint32_t lastMip;
    uint32_t sampleCount;
    uint32_t pitch;      ///< Of a buffer, the size of an element.
    uint32_t arrayPitch; ///< In rows.

    friend bool operator==(const SurfaceShape&, const SurfaceShape&) = default;
};

/// The fields of a surface state that follow from the layout alone, whatever extents an operation gives the surface:
/// tiling, alignments, cache policy, protection and the library's own layout codes. No type, format or extents.
SurfaceState LayoutFields(const RlaContext& rla, const RlaResourceInfo& layout, bool isProtected);

/// Completes the fields of a layout with a type, a format and extents.
SurfaceState ShapedSurfaceState(const SurfaceState& layoutFields, const SurfaceShape& shape, SurfaceFormat format);

/// As `ShapedSurfaceState` gives it for a one-dimensional or flat shape of one slice, from what it gave for another
/// such shape with the same mips and samples.
SurfaceState ReshapedImage(const SurfaceState& image, const SurfaceShape& shape);

/// The whole surface, with all its mips and slices and without an address. A cube counts whole cubes.
SurfaceState LayoutSurfaceState(const RlaContext& rla, const RlaResourceInfo& layout, const SurfaceShape& shape,
                                SurfaceFormat format, bool isProtected);

/// The state that a 2D surface laid over a buffer's bytes starts from, given the buffer's whole state: all but the
/// format, the extents and the address. The surface is arrayed wherever the buffer's count of elements reaches into
/// the depth field.
SurfaceState BufferRectangleBase(SurfaceState whole);

/// Whether the place of a texel in the layout depends on the size of its element.
bool HasFixedElementSize(const RlaContext& rla, const RlaResourceInfo& layout);

/// Whether the texels of a format are single elements of 8 to 128 bits, a power of two, without blocks or planes.
/// The hardware then finds a texel, a mip and a slice by itself, and a copy can move such texels as raw bits.
constexpr bool HasPlainTexels(const DxgiFormatInfo& format)
{
    const uint32_t bits = format.bitsPerElement;
    return format.blockKind == BlockKind::Plain && !format.IsPlanar() && bits >= 8 && bits <= 128 && IsPowerOfTwo(bits);
}

/// What the layout library says of a whole surface, asked once. It holds as long as the layout, the protection and
/// the format in which a buffer is seen do: it knows nothing of addresses, views or tile mappings.
struct LayoutDescription {
    /// `format` gives a buffer the size of its elements, and nothing else.
    static LayoutDescription Of(const RlaContext& rla, const RlaResourceInfo& layout, const DxgiFormatInfo& format,
                                bool isProtected);

    const DxgiFormatInfo* format; ///< That it was asked for.
    SurfaceShape shape;
    SurfaceState fields; ///< As `LayoutFields` gives them.
    SurfaceState whole;  ///< As `LayoutSurfaceState` gives it for `shape`, in bytes.
    /// Of a buffer, `whole` as `BufferRectangleBase` gives it: every copy between buffers starts from it.
    SurfaceState rectangleBase;
    RlaTileKind tileKind;
    bool hasFixedElementSize; ///< As `HasFixedElementSize` answers.
    bool hasLinearFootprint;  ///< As the layout answers.
    /// Of a buffer seen in a format that has elements and no blocks, as a copy between buffers can take it whole.
    bool hasPlainElements = false;
    /// Of a buffer: a flat footprint of one texel in it of one sample, as `ShapedSurfaceState` gives it in bytes, for
    /// `ReshapedImage` to give the extents of another footprint.
    SurfaceState flatFootprint;
    /// Of a one- or two-dimensional texture of one sample whose format `HasPlainTexels`: a copy of one of its mips can
    /// start from `whole` and select the mip and slice by index.
    bool hasPlainTexels = false;
    /// Where it `hasPlainTexels`, the width of each of its first mips (of the first, that of `shape`), which a copy of
    /// one mip would otherwise ask the layout for.
    std::array<uint32_t, 16> mipWidths{};
};

} // namespace NUVRA
