/*
 * Fills in the fields of a surface state from a resource, its layout and the view asked for. The
 * texture steps change a state that the caller passes in and can be combined, while the two buffer
 * functions at the end return a new one. Later steps overwrite earlier ones where they share a
 * field, so their order matters, above all for the plane steps. Resources whose planes are
 * separate surfaces and those whose planes share one take different paths throughout.
 */
#include "resources/surface_description.h"

#include "base/bytes.h"
#include "resources/format.h"
#include "resources/resource.h"

namespace NUVRA {
namespace {

using State = SurfaceState;
using enum ChannelSelect;

/// By `ComponentSource`.
using ChannelTable = std::array<ChannelSelect, 1 << ComponentMapping::SourceBits>;

// The source code of each component is the index into the table, so the order of a table's entries
// must follow the codes.
void SetChannels(State& state, ComponentMapping mapping, const ChannelTable& table)
{
    const auto select = [&](uint32_t component) { return table[static_cast<size_t>(mapping.Source(component))]; };
    state.SetChannels(select(0), select(1), select(2), select(3));
}

// The order of the tests decides: a display surface keeps its own usage even when it is written
// from a shader, and unordered access goes before the cross-adapter case.
RlaUsage CacheUsageOf(const Resource& resource, SurfaceAccess access)
{
    const RlaFlags& flags =
        *(resource.mainViewLayout ? resource.mainViewLayout->GetFlags() : resource.RlaLayout().GetFlags());
    if (flags.usage.HasAny(RlaUsageFlag::Primary | RlaUsageFlag::Presentable) ||
        flags.layout.Has(RlaLayoutFlag::DisplayTiling)) {
        return RlaUsage::DisplaySurface;
    }
    if (access == SurfaceAccess::UnorderedAccess) {
        return flags.usage.Has(RlaUsageFlag::Reserved) ? RlaUsage::ReservedUnorderedAccess : RlaUsage::UnorderedAccess;
    }
    if (resource.flags.Has(ResourceFlag::AllowRenderTarget | ResourceFlag::AllowCrossAdapter)) {
        return RlaUsage::CrossAdapter;
    }
    return access == SurfaceAccess::ShaderResource ? RlaUsage::ShaderResource : RlaUsage::RenderTarget;
}

} // namespace

// Whatever has no case of its own counts as a 2D texture, so a caller must turn away dimensions
// that are not textures beforehand.
SurfaceType SurfaceTypeOf(ViewDimension dimension)
{
    switch (dimension) {
    case ViewDimension::Texture1D: return SurfaceType::Texture1D;
    case ViewDimension::Texture3D: return SurfaceType::Texture3D;
    case ViewDimension::TextureCube: return SurfaceType::Cube;
    default: return SurfaceType::Texture2D;
    }
}

uint32_t WritableDepth(const RlaResourceInfo& info, const MipSlices& slices)
{
    // An extension surface rounds the extents of its mips in another way than the application does.
    return info.GetFlags()->layout.Has(RlaLayoutFlag::ExtensionSurface) ? info.GetMipDepth(slices.mipSlice)
                                                                        : slices.sliceCount;
}

void SetFormat(State& state, DxgiFormat format)
{
    const DxgiFormatInfo& info = FormatInfo(format);
    if (info.isViewFormat) {
        state.Set(State::Format, info.surfaceFormat);
    }
}

void SetWritableFormat(State& state, DxgiFormat format)
{
    if (format == DxgiFormat::B8G8R8A8_UNORM) {
        // The channels are written for this one format; every other format leaves them as they
        // are.
        state.Set(State::Format, SurfaceFormat::R8G8B8A8Unorm).SetChannels(Blue, Green, Red, Alpha);
    } else {
        SetFormat(state, format);
    }
}

void SetComponentMapping(State& state, ComponentMapping mapping)
{
    // Codes 4 and 5 stand for the constants zero and one. The last two entries fill the table up
    // to its eight codes and read as zero.
    static constexpr ChannelTable Selects{Red, Green, Blue, Alpha, Zero, One, Zero, Zero};
    SetChannels(state, mapping, Selects);
}

void SetStencilComponentMapping(State& state, ComponentMapping mapping)
{
    // The mapping 0, 1, 2, 3 becomes zero, red, blue, alpha: what the shader reads as green comes
    // from the surface's red.
    static constexpr ChannelTable Selects{Zero, Red, Blue, Alpha, Zero, One, Zero, Zero};
    SetChannels(state, mapping, Selects);
}

void SetCachePolicy(State& state, const RlaClient& rla, const Resource& resource, SurfaceAccess access)
{
    state.Set(State::CachePolicy, rla.CachePolicy(CacheUsageOf(resource, access)));
    state.Set(State::Protected, resource.IsProtected());
}

void SetAuxSurface(State& state, const Resource& resource)
{
    const ResourceSurface& aux = resource.auxSurface;
    // Multisample data takes the plain `Color` mode too, as only compressed colour has a mode of
    // its own here.
    state.Set(State::AuxiliaryMode,
              resource.auxFlags.Has(AuxFlag::CompressedColor) ? AuxMode::CompressedColor : AuxMode::Color);
    state.Set(State::AuxAddress, aux.gpuAddress);
    state.Set(State::AuxPitchMinusOne, aux.rlaInfo->GetAuxPitch() - 1);
    state.Set(State::AuxArrayPitch, aux.rlaInfo->GetAuxQPitch());
}

void SetClearValueAddress(State& state, const Resource& resource)
{
    if (resource.auxFlags.Has(AuxFlag::ClearValue)) {
        state.Set(State::HasClearValueAddress, true)
            .Set(State::ClearValueAddress, resource.clearValueSurface.gpuAddress);
    }
}

bool IsPlanar(const RlaClient& rla, const Resource& resource)
{
    return resource.mainViewLayout ? resource.mainViewLayout->IsPlanar()
                                   : rla.Context().IsPlanarFormat(FormatInfo(resource.format).layoutFormat);
}

// `planeCount` leaves out the main surface, which is plane 0. With a count of 1, slices 0 and 1
// exist and slice 2 does not.
bool HasPlane(const Resource& resource, uint32_t planeSlice)
{
    return resource.planeCount == 0 || planeSlice <= resource.planeCount;
}

// Call this after `SetTextureLayout` and the slice steps: it replaces the array pitch and the
// first element that they write.
void SetPlaneOffset(State& state, const Resource& resource, DxgiFormat viewFormat, PlaneSelection selection)
{
    const bool separate = resource.planeCount != 0;
    // Slice 0 is the main surface and slice n is entry n - 1, which is why `HasPlane` has to hold.
    const ResourceSurface& surface =
        separate && selection.planeSlice != 0 ? resource.planeSurfaces[selection.planeSlice - 1] : resource.mainSurface;
    RlaOffsetRequest request{.kind = separate ? RlaOffsetKind::StandardSwizzle : RlaOffsetKind::Render,
                             .arraySlice = selection.arraySlice,
                             .plane = separate ? RlaPlane::Whole : selection.plane};
    surface.rlaInfo->GetPlaneOffset(&request);

    const uint32_t elementSize = FormatInfo(viewFormat).BytesPerElement();
    // Within one allocation the library answers with a 32-bit offset.
    state.Set(State::BaseAddress, surface.gpuAddress + (separate ? request.standardOffset : Low32(request.offset)));
    // The address already points at the chosen slice; a first element other than 0 would count it
    // twice.
    state.Set(State::FirstArrayElement, 0);
    // The library gives the x position in bytes, the state wants elements: 64 bytes at 2 bytes
    // each are 32. A format without an element size gets 0 instead of a division by zero.
    state.Set(State::XOffset, elementSize != 0 ? request.xBytes / elementSize : 0).Set(State::YOffset, request.yRows);
    state.Set(State::ArrayPitch, surface.rlaInfo->GetPlaneQPitch(request.plane));
}

void SetWritablePlane(State& state, const RlaClient& rla, const Resource& resource, DxgiFormat viewFormat,
                      const WritableTextureView& view)
{
    if (IsPlanar(rla, resource)) {
        // Matters where the planes share a surface; with separate surfaces `SetPlaneOffset` goes
        // by `planeSlice`.
        const RlaPlane plane = view.planeSlice == 1 ? RlaPlane::Second : RlaPlane::First;
        SetPlaneOffset(state, resource, viewFormat, {view.slices.firstSlice, view.planeSlice, plane});
    }
}

// The size field counts bytes. 10 elements of 16 bytes from element 4 give 159 in the field and an
// address 64 bytes further on.
State RawBufferState(uint64_t bufferAddress, BufferElements elements)
{
    State state = State::Of(SurfaceType::Buffer, SurfaceFormat::Raw);
    state.SetBufferSizeMinusOne(elements.count != 0 ? elements.count * elements.size - 1 : 0);
    return state.Set(State::BaseAddress, bufferAddress + elements.first * elements.size);
}

// Here the size field counts elements, and the pitch holds the size of one. For a 4-byte format,
// 100 elements from element 8 give size 99, pitch 3 and an address 32 bytes further on.
State TypedBufferState(uint64_t bufferAddress, DxgiFormat format, uint64_t firstElement, uint32_t elementCount)
{
    const uint32_t elementSize = FormatInfo(format).BytesPerElement();
    State state = State::Of(SurfaceType::Buffer);
    SetFormat(state, format);
    state.Set(State::PitchMinusOne, elementSize - 1).SetBufferSizeMinusOne(MinusOneOrZero(elementCount));
    return state.Set(State::BaseAddress, bufferAddress + firstElement * elementSize);
}

} // namespace NUVRA
