#pragma once

#include <velna/ddi_tables.h>
#include <velna/dxgi_format.h>

namespace NUVRA {

/// The right, bottom and back edges are exclusive.
struct Box {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t front = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t back = 0;

    constexpr bool Empty() const { return right <= left || bottom <= top || back <= front; }
};
static_assert(sizeof(Box) == 24);

/// Describes bytes of a buffer as a texture.
struct CopyFootprint {
    DxgiFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t rowPitch;
    uint32_t slicePitch;
};
static_assert(sizeof(CopyFootprint) == 24);

struct CopyLocation {
    ResourceHandle resource;
    uint64_t value; ///< The index of a subresource, or the byte offset of a footprint.
};

enum class CopyLocationKind : uint32_t { Footprint = 1, Subresource = 64 };

/// Says how a `CopyLocation` is to be read.
struct CopyPlacement {
    CopyLocationKind kind;
    const CopyFootprint* footprint;
};
static_assert(sizeof(CopyLocation) == 16 && sizeof(CopyPlacement) == 16);

/// A rectangle of a source, as the runtime passes it. The right and bottom edges are exclusive.
struct SourceRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(SourceRect) == 16);

namespace ListSlot {
using CopyTextureRegion =
    Slot<10, void(CommandListHandle, const CopyLocation* destination, CopyPlacement, uint32_t x, uint32_t y, uint32_t z,
                  const CopyLocation* source, CopyPlacement, const Box* sourceBox)>;
using ResourceCopy = Slot<11, void(CommandListHandle, ResourceHandle destination, ResourceHandle source)>;
using CopyBufferRegion = Slot<13, void(CommandListHandle, ResourceHandle destination, uint64_t destinationOffset,
                                       ResourceHandle source, uint64_t sourceOffset, uint64_t size)>;
using ResourceResolveSubresource =
    Slot<14, void(CommandListHandle, ResourceHandle destination, uint32_t destinationSubresource, ResourceHandle source,
                  uint32_t sourceSubresource, DxgiFormat format)>;
using ResourceResolveSubresourceRegion =
    Slot<54,
         void(CommandListHandle, ResourceHandle destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
              ResourceHandle source, uint32_t sourceSubresource, const SourceRect* sourceRect, DxgiFormat format,
              uint32_t mode),
         Since(Interface::C0014)>;
} // namespace ListSlot

} // namespace NUVRA
