#pragma once

#include "hw/surface_state.h"

#include <velna/rla_request.h>
#include <velna/view_desc.h>

// The steps from which surface states are put together. Each writes only the fields that it names.

namespace NUVRA {

class RlaClient;
struct RlaResourceInfo;
enum class RlaPlane : uint32_t;

enum class SurfaceAccess { ShaderResource, UnorderedAccess, RenderTarget };

/// `dimension` is that of a texture.
SurfaceType SurfaceTypeOf(ViewDimension dimension);

/// How many depth slices a writable view of a volume covers.
uint32_t WritableDepth(const RlaResourceInfo& info, const MipSlices& slices);

/// A typeless or depth format leaves the state's format as it is.
void SetFormat(SurfaceState& state, DxgiFormat format);

/// The GPU cannot write B8G8R8A8_UNORM from a shader, so that is written as R8G8B8A8_UNORM with red and blue swapped.
void SetWritableFormat(SurfaceState& state, DxgiFormat format);

void SetComponentMapping(SurfaceState& state, ComponentMapping mapping);

/// A shader finds stencil in the green component, but a separate stencil surface has it in red.
void SetStencilComponentMapping(SurfaceState& state, ComponentMapping mapping);

/// The cache policy and the protected flag.
void SetCachePolicy(SurfaceState& state, const RlaClient& rla, const Resource& resource, SurfaceAccess access);

// The steps that read a layout take the library's `RlaResourceInfo` or what a resource kept of it, a `ViewLayout`.
// They are inline, so that a view that is put together in one function keeps its state in registers.

/// Tile mode, alignments, array pitch, width and height.
template <class Info>
void SetTextureLayout(SurfaceState& state, const Info& info)
{
    using State = SurfaceState;
    state.Set(State::TileMode, info.GetTileMode());
    state.Set(State::HorizontalAlignment, info.GetHAlign()).Set(State::VerticalAlignment, info.GetVAlign());
    state.Set(State::ArrayPitch, info.GetQPitch());
    state.Set(State::WidthMinusOne, info.GetWidth() - 1).Set(State::HeightMinusOne, info.GetHeight() - 1);
}

/// The sample count and pattern. Returns whether the surface is multisampled.
template <class Info>
bool SetSamples(SurfaceState& state, const Info& info)
{
    using State = SurfaceState;
    const uint32_t sampleCount = info.GetSampleCount();
    if (sampleCount < 2) {
        return false;
    }
    state.Set(State::Log2SampleCount, SampleCountCode(sampleCount));
    state.Set(State::SamplePattern,
              info.GetSampleLayout() == RlaSamplePattern::Standard ? State::StandardSamplePattern : 0);
    return true;
}

/// The layout library's own codes: the mip tail, the tiled-resource mode and the two layout bits. The mode bit is
/// always that of the resource's main surface.
template <class Info, class MainInfo>
void SetLayoutCodes(SurfaceState& state, const Info& info, const MainInfo& mainInfo)
{
    using State = SurfaceState;
    state.Set(State::LayoutBit, info.GetSurfaceBit());
    state.Set(State::TiledResourceMode, info.GetSurfacePair());
    state.Set(State::MipTailStart, info.GetSurfaceNibble());
    state.Set(State::LayoutMode, mainInfo.GetSurfaceMode() == 1);
}

/// The slices of an array or the depth slices of a volume that the view covers.
inline void SetViewSlices(SurfaceState& state, uint32_t first, uint32_t count)
{
    state.Set(SurfaceState::FirstArrayElement, first).Set(SurfaceState::ViewExtentMinusOne, count - 1);
}

/// As `SetViewSlices`, and makes the surface an array of that many slices.
inline void SetArraySlices(SurfaceState& state, uint32_t first, uint32_t count)
{
    SetViewSlices(state, first, count);
    state.Set(SurfaceState::DepthMinusOne, count - 1).Set(SurfaceState::Arrayed, first != 0 || count != 0);
}

/// The resource's multisample or colour data, which it must have.
void SetAuxSurface(SurfaceState& state, const Resource& resource);

/// Does nothing for a resource that keeps no clear value in memory.
void SetClearValueAddress(SurfaceState& state, const Resource& resource);

/// Which part of a planar resource a view starts at.
struct PlaneSelection {
    uint32_t arraySlice;
    uint32_t planeSlice; ///< Counts where each plane is a surface of its own,
    RlaPlane plane;      ///< and this where they share one.
};

bool IsPlanar(const RlaClient& rla, const Resource& resource);

/// False when each plane is a surface of its own, and there are too few.
bool HasPlane(const Resource& resource, uint32_t planeSlice);

/// Moves the base address to a plane of one slice of a planar resource. The resource must have the plane.
void SetPlaneOffset(SurfaceState& state, const Resource& resource, DxgiFormat viewFormat, PlaneSelection selection);

/// As `SetPlaneOffset`, for a view that is written to. Does nothing for a resource that is not planar.
void SetWritablePlane(SurfaceState& state, const RlaClient& rla, const Resource& resource, DxgiFormat viewFormat,
                      const WritableTextureView& view);

/// Some elements of a buffer.
struct BufferElements {
    uint64_t first;
    uint32_t count;
    uint32_t size; ///< Of one, in bytes.
};

/// These two describe type, format, size and address. A view of no elements is as small as the hardware allows.
SurfaceState RawBufferState(uint64_t bufferAddress, BufferElements elements);
SurfaceState TypedBufferState(uint64_t bufferAddress, DxgiFormat format, uint64_t firstElement, uint32_t elementCount);

} // namespace NUVRA
