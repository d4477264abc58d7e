#pragma once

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
SurfaceState ShapedSurfaceState(SurfaceState layoutFields, const SurfaceShape& shape, SurfaceFormat format);

/// The whole surface, with all its mips and slices and without an address. A cube counts whole cubes.
SurfaceState LayoutSurfaceState(const RlaContext& rla, const RlaResourceInfo& layout, const SurfaceShape& shape,
                                SurfaceFormat format, bool isProtected);

/// Whether the place of a texel in the layout depends on the size of its element.
bool HasFixedElementSize(const RlaContext& rla, const RlaResourceInfo& layout);

/// What the layout library says of a whole surface, asked once. It holds as long as the layout, the protection and
/// the format in which a buffer is seen do: it knows nothing of addresses, views or tile mappings.
struct LayoutDescription {
    /// `format` gives a buffer the size of its elements, and nothing else.
    static LayoutDescription Of(const RlaContext& rla, const RlaResourceInfo& layout, const DxgiFormatInfo& format,
                                bool isProtected);

    SurfaceShape shape;
    SurfaceState fields; ///< As `LayoutFields` gives them.
    SurfaceState whole;  ///< As `LayoutSurfaceState` gives it for `shape`, in bytes.
    RlaTileKind tileKind;
    bool hasFixedElementSize; ///< As `HasFixedElementSize` answers.
    /// Of a buffer seen in a format that has elements and no blocks, as a copy between buffers can take it whole.
    bool hasPlainElements = false;
};

} // namespace NUVRA
