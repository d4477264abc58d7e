#pragma once

#include "blit/layout_surface_state.h"

namespace NUVRA {

class CommandList;
class Resource;

/// Linear memory that is described as a texture.
struct BlitFootprint {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t rowPitch;
    uint32_t slicePitch;
    uint64_t offset = 0; ///< The address of the side includes it already.
};

enum class BlitRole { Destination, Source };

/// One side of a copy.
struct BlitSurface {
    // The surfaces of a resource, each in the format of its own elements.

    /// With its colour auxiliary data, if that is of a kind that copies go through.
    static BlitSurface Main(const Resource& resource, BlitRole role);
    /// The resource must have one.
    static BlitSurface Stencil(const Resource& resource);
    /// For a resource whose planes are surfaces of their own. Plane 0 is the main surface.
    static BlitSurface Plane(const Resource& resource, uint32_t plane);

    const DxgiFormatInfo& Format() const { return *formatInfo; }
    /// Fails with E_INVALIDARG for a format that has no elements.
    void SetFormat(DxgiFormat format);

    /// Has the side copied as a linear block with these extents and the layout's pitches.
    void UseLayoutAsFootprint(uint32_t width, uint32_t height, uint32_t mip, uint64_t offset = 0);

    bool IsPlainBuffer() const { return !footprint && layout->GetResourceType() == RlaSurfaceType::Buffer; }

    const RlaResourceInfo* layout = nullptr;
    /// What the resource keeps of `layout`, where it keeps anything. Saves asking the library again.
    const LayoutDescription* description = nullptr;
    uint64_t address = 0;
    const DxgiFormatInfo* formatInfo = nullptr;
    bool isProtected = false;
    AuxSurface aux;
    std::array<float, 4> clearColor{};
    uint32_t subresource = 0;
    std::optional<BlitFootprint> footprint;
};

/// Fails with E_INVALIDARG for a format that has no elements.
const DxgiFormatInfo& CopyableFormat(DxgiFormat format);

/// Whether a resource's subresources are planes of depth and stencil.
bool IsDepthStencil(const Resource& resource);

/// The unsigned-integer format in which the depth plane of a format is copied.
DxgiFormat DepthCopyFormat(DxgiFormat format);

/// The colour auxiliary data of a resource, of whatever kind; nothing when it has none.
AuxSurface AuxSurfaceOf(const Resource& resource);

/// Records in the internal stream that a surface may now hold compressed data, and in which format. `stateRecord` is
/// the address of its `AuxStateRecord`; for 0 nothing is recorded.
void SetAuxCompressionState(CommandList& list, uint64_t stateRecord, const RlaResourceInfo& layout,
                            const DxgiFormatInfo& format);

/// As `SetAuxCompressionState`, for a side of a resource that can be compressed.
void MarkIfCompressed(CommandList& list, const Resource& resource, const BlitSurface& side);

} // namespace NUVRA
