#include "blit/layout_surface_state.h"

#include "base/bytes.h"

namespace NUVRA {
namespace {

using State = SurfaceState;

constexpr uint32_t FacesPerCube = 6;

SurfaceType TypeOf(RlaSurfaceType type)
{
    switch (type) {
    case RlaSurfaceType::None:
    case RlaSurfaceType::Texture1D: return SurfaceType::Texture1D;
    case RlaSurfaceType::Texture2D:
    case RlaSurfaceType::Primary: return SurfaceType::Texture2D;
    case RlaSurfaceType::Texture3D: return SurfaceType::Texture3D;
    case RlaSurfaceType::Cube: return SurfaceType::Cube;
    default: return SurfaceType::Buffer;
    }
}

SurfaceTileMode TileModeOf(RlaTileKind kind)
{
    switch (kind) {
    case RlaTileKind::Display: return SurfaceTileMode::RowMajor;
    case RlaTileKind::Stencil: return SurfaceTileMode::Stencil;
    case RlaTileKind::Linear: return SurfaceTileMode::Linear;
    default: return SurfaceTileMode::ColumnMajor;
    }
}

void SetExtents(State& state, const SurfaceShape& shape)
{
    state.Set(State::ArrayPitch, shape.arrayPitch).Set(State::PitchMinusOne, std::max(shape.pitch, 1u) - 1);
    if (shape.type == SurfaceType::Buffer) {
        state.SetBufferSizeMinusOne(shape.width - 1);
        return;
    }

    const bool isVolume = shape.type == SurfaceType::Texture3D;
    const uint32_t layers = shape.type == SurfaceType::Cube ? shape.arraySize / FacesPerCube : shape.arraySize;
    const uint32_t lastSlice = (isVolume ? shape.depth : layers) - 1;
    state.Set(State::WidthMinusOne, shape.width - 1)
        .Set(State::HeightMinusOne, shape.type == SurfaceType::Texture1D ? 0 : shape.height - 1)
        .Set(State::DepthMinusOne, lastSlice)
        .Set(State::ViewExtentMinusOne, lastSlice)
        .Set(State::Arrayed, !isVolume && lastSlice != 0)
        .Set(State::MipCountMinusOne, shape.lastMip);
    if (shape.sampleCount > 1) {
        state.Set(State::Log2SampleCount, SampleCountCode(shape.sampleCount))
            .Set(State::SamplePattern, State::StandardSamplePattern);
    }
}

} // namespace

SurfaceShape SurfaceShape::Of(const RlaResourceInfo& layout)
{
    const SurfaceType type = TypeOf(layout.GetResourceType());
    return {.type = type,
            .width = Low32(layout.GetWidth()),
            .height = layout.GetHeight(),
            .depth = type == SurfaceType::Texture3D ? layout.GetDepth() : 1,
            .arraySize = std::max(layout.GetArraySize(), 1u),
            .lastMip = layout.GetLastMipLevel(),
            .sampleCount = layout.GetSampleCount(),
            .pitch = type == SurfaceType::Buffer ? 1 : layout.GetPitch(),
            .arrayPitch = layout.GetQPitch()};
}

SurfaceState LayoutSurfaceState(const RlaContext& rla, const RlaResourceInfo& layout, const SurfaceShape& shape,
                                SurfaceFormat format, bool isProtected)
{
    static constexpr State Start = State::Null();
    State state = Start;
    state.Set(State::Type, shape.type)
        .Set(State::CubeFaces, shape.type == SurfaceType::Cube ? State::AllCubeFaces : 0)
        .Set(State::Format, format)
        .Set(State::TileMode, TileModeOf(layout.GetTileKind()))
        .Set(State::HorizontalAlignment, layout.GetHAlign())
        .Set(State::VerticalAlignment, layout.GetVAlign())
        .Set(State::ExtentRounding, layout.GetFlags()->layout.Has(RlaLayoutFlag::ExtensionSurface))
        .Set(State::CachePolicy, rla.GetCachePolicy(&layout, RlaUsage::Default))
        .Set(State::Protected, isProtected)
        .Set(State::LayoutMode, layout.GetSurfaceMode() == 1)
        .Set(State::LayoutBit, layout.GetSurfaceBit())
        .Set(State::MipTailStart, layout.GetSurfaceNibble())
        .Set(State::TiledResourceMode, layout.GetSurfacePair());
    SetExtents(state, shape);
    return state;
}

void DescribeAsBlocks(SurfaceState& state, const DxgiFormatInfo& format, uint32_t blocksWide, uint32_t blocksHigh)
{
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
        request.arraySlice = slice / FacesPerCube;
        request.cubeFace = slice % FacesPerCube;
    }
    layout.GetPlaneOffset(&request);
    return request;
}

} // namespace NUVRA
