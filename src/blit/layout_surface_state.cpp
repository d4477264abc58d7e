/*
 * Helpers that adjust a surface state for a blit and find where a subresource starts. The first
 * two change only the fields they name in a state that the caller has already filled, so base
 * address and pitch remain the caller's concern.
 */
#include "blit/layout_surface_state.h"

namespace NUVRA {
namespace {

using State = SurfaceState;

constexpr uint32_t FacesPerCube = 6;

} // namespace

void DescribeAsBlocks(SurfaceState& state, const DxgiFormatInfo& format, uint32_t blocksWide, uint32_t blocksHigh)
{
    // Elements not of 128 bits are taken as 64. A 10 by 10 BC1 mip is 3 by 3 blocks, so both sizes
    // are stored as 2.
    state.Set(State::Type, SurfaceType::Texture2D)
        .Set(State::Format, format.bitsPerElement == 128 ? SurfaceFormat::R32G32B32A32Uint : SurfaceFormat::R32G32Uint)
        .Set(State::Arrayed, false)
        .Set(State::WidthMinusOne, blocksWide - 1)
        .Set(State::HeightMinusOne, blocksHigh - 1)
        .Set(State::ViewExtentMinusOne, 0)
        .Set(State::MipCountMinusOne, 0)
        .Set(State::MostDetailedMip, 0);
}

void AttachAuxSurface(SurfaceState& state, const AuxSurface& aux, const std::array<uint32_t, 4>& clearColor)
{
    if (!aux.layout) {
        return;
    }
    state.Set(State::AuxAddress, aux.address)
        .Set(State::AuxiliaryMode, aux.mode)
        .Set(State::AuxPitchMinusOne, aux.layout->GetAuxPitch() - 1)
        .Set(State::AuxArrayPitch, aux.layout->GetAuxQPitch());
    // A clear-value address takes precedence, and `clearColor` is then ignored.
    if (aux.clearValueAddress != 0) {
        state.Set(State::HasClearValueAddress, true).Set(State::ClearValueAddress, aux.clearValueAddress);
        return;
    }
    for (uint32_t channel = 0; channel < clearColor.size(); ++channel) {
        state.Set(State::ClearColor(channel), clearColor[channel]);
    }
}

RlaOffsetRequest LocateSubresource(const RlaResourceInfo& layout, uint32_t mip, uint32_t slice, uint32_t depthSlice,
                                   RlaPlane plane)
{
    RlaOffsetRequest request{.arraySlice = slice, .mipLevel = mip, .depthSlice = depthSlice, .plane = plane};
    if (layout.GetResourceType() == RlaSurfaceType::Cube) {
        // Slice 15 becomes cube 2, face 3. The split must come before `GetPlaneOffset`, which
        // reads the request.
        request.arraySlice = slice / FacesPerCube;
        request.cubeFace = slice % FacesPerCube;
    }
    layout.GetPlaneOffset(&request);
    return request;
}

} // namespace NUVRA
