/*
 * Builds shader-resource, unordered-access and sampler-feedback descriptors from a resource's
 * layout and the view's arguments. Shader-resource and unordered-access views of a resource are
 * checked against its bounds first; one that fails gets a null descriptor and then a failed
 * requirement. Sampled textures have several routes to the same state: a copy of the prepared
 * whole view, a prepared main surface completed per view, or a full build from the kept or the
 * library's layout. A field added to one route has to be added to the others, or equal views will
 * differ by route.
 */
#include "resources/shader_views.h"

#include "hw/lod.h"
#include "platform/handles.h"
#include "resources/format.h"
#include "resources/resource.h"
#include "resources/surface_description.h"
#include "resources/view_bounds.h"

#include <bit>

namespace NUVRA {
namespace {

using State = SurfaceState;
using enum DxgiFormat;

// The raw flag wins over a stride, and a stride wins over the format. Raw views count in elements
// of four bytes, structured ones in strides.
template <class BufferView>
State BufferState(const Resource& resource, DxgiFormat format, const BufferView& view)
{
    if (view.flags.Has(BufferViewFlag::Raw)) {
        return RawBufferState(resource.GpuAddress(), {view.firstElement, view.elementCount, sizeof(uint32_t)});
    }
    if (view.structureByteStride != 0) {
        return RawBufferState(resource.GpuAddress(), {view.firstElement, view.elementCount, view.structureByteStride});
    }
    return TypedBufferState(resource.GpuAddress(), format, view.firstElement, view.elementCount);
}

// Has to choose among raw, structured and typed in the same order as `BufferState`. Otherwise the
// bounds check would measure another range than the one the descriptor covers.
template <class BufferView>
uint32_t ElementSizeOf(DxgiFormat format, const BufferView& view)
{
    if (view.flags.Has(BufferViewFlag::Raw)) {
        return sizeof(uint32_t);
    }
    return view.structureByteStride != 0 ? view.structureByteStride : FormatInfo(format).BytesPerElement();
}

/// A four-component view of a packed YUV texture sees two pixels as one texel.
void HalvePackedYuvWidth(State& state, const Resource& resource, DxgiFormat viewFormat, SurfaceAccess access)
{
    const bool narrow = viewFormat == R8G8B8A8_UNORM || viewFormat == R8G8B8A8_UINT;
    // The normalised 16-bit format halves the width only when it is read; a writable view with it
    // keeps the full width.
    const bool wide = viewFormat == R16G16B16A16_UINT ||
                      (viewFormat == R16G16B16A16_UNORM && access == SurfaceAccess::ShaderResource);
    if ((resource.format == YUY2 && narrow) || ((resource.format == Y210 || resource.format == Y216) && wide)) {
        // Replaces the width that the layout gave, so it has to run after the layout's fields are
        // set. A width of 1920 is stored as 959, which stands for 960 texels.
        state.Set(State::WidthMinusOne, resource.RlaLayout().GetWidth() / 2 - 1);
    }
}

// Shader-resource views

/// What the four texture dimensions have in common.
struct SampledRange {
    SurfaceType type;
    uint32_t mostDetailedMip;
    uint32_t mipLevels;
    float minLodClamp;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 0;
    uint32_t planeSlice = 0;
};

SampledRange SampledRangeOf(const ShaderResourceViewArgs& args)
{
    // The trailing arguments fill the first slice, the slice count and the plane, in that order.
    // What a dimension leaves out stays 0.
    const auto range = [](SurfaceType type, const auto& view, auto... slices) {
        return SampledRange{type, view.mostDetailedMip, view.mipLevels, view.minLodClamp, slices...};
    };
    switch (args.dimension) {
    case ViewDimension::Texture1D:
        return range(SurfaceType::Texture1D, args.texture1D, args.texture1D.firstArraySlice, args.texture1D.arraySize);
    case ViewDimension::Texture2D:
        return range(SurfaceType::Texture2D, args.texture2D, args.texture2D.firstArraySlice, args.texture2D.arraySize,
                     args.texture2D.planeSlice);
    case ViewDimension::Texture3D: return range(SurfaceType::Texture3D, args.texture3D);
    // Cubes are counted whole here, not by face, though the first slice is a face. Buffers and
    // acceleration structures must have been dealt with before, as anything else is read as a
    // cube.
    default: return range(SurfaceType::Cube, args.cube, args.cube.firstFace, args.cube.cubeCount);
    }
}

bool IsDepthStencil(const Resource& resource)
{
    // The flag alone is not enough: a resource created with a format of the stencil family counts
    // even without it.
    return resource.flags.Has(ResourceFlag::AllowDepthStencil) || resource.hasStencilFamilyFormat;
}

bool ReadsStencil(const Resource& resource, DxgiFormat viewFormat)
{
    // The view's format asks for stencil only on a depth-stencil resource. On any other, the view
    // goes the ordinary way through the main surface.
    return (viewFormat == X32_TYPELESS_G8X24_UINT || viewFormat == X24_TYPELESS_G8_UINT) && IsDepthStencil(resource);
}

void SetSampledStencil(State& state, const ResourceSurface& stencil, ComponentMapping mapping)
{
    // Stencil is read as plain 8-bit integers from its own surface, whichever of the two stencil
    // formats the view names. Address, layout, pitch and samples therefore all come from that
    // surface and not from the main one.
    state.Set(State::BaseAddress, stencil.gpuAddress).Set(State::Format, SurfaceFormat::R8Uint);
    SetTextureLayout(state, *stencil.rlaInfo);
    state.Set(State::PitchMinusOne, stencil.rlaInfo->GetPitch() - 1);
    state.Set(State::InterleavedSamples, SetSamples(state, *stencil.rlaInfo));
    SetStencilComponentMapping(state, mapping);
}

State& SetFormatFlag(State& state, DxgiFormat format)
{
    // Set for formats that are not in the list. Null views and buffers get it too, so it depends
    // on the view's format alone.
    return state.Set(State::FormatFlag, !IsSrvListedSurfaceFormat(DxgiFormatToSurfaceFormat(format)));
}

/// What a sampled view of the main surface takes from the layout alone. No other step of such a view sets these
/// fields, but the later ones that halve the width of a packed format or move to a plane. Returns whether the surface
/// is multisampled.
template <class Info>
bool SetSampledLayoutFields(State& state, const RlaClient& rla, const Resource& resource, const Info& info)
{
    SetTextureLayout(state, info);
    state.Set(State::PitchMinusOne, MinusOneOrZero(info.GetPitch()));
    const bool multisampled = SetSamples(state, info);
    SetCachePolicy(state, rla, resource, SurfaceAccess::ShaderResource);
    SetLayoutCodes(state, info, info);
    return multisampled;
}

/// The part of a sampled view of the main surface that follows from the resource's layout, the view's format and the
/// kind of surface alone: all but its address, its channels, its extent rounding, the auxiliary surface, the range and
/// the plane, which no step here sets. `info` is the main layout, or what the resource kept of it.
template <class Info>
State SampledMainSurface(const RlaClient& rla, const Resource& resource, const Info& info, SurfaceType type,
                         DxgiFormat format)
{
    State state = State::Of(type);
    bool multisampled;
    if constexpr (std::is_same_v<Info, ViewLayout>) {
        // First, while the state is whole in registers. No step before the layout's sets any of its fields.
        info.sampledFields.ApplyTo(state);
        // The recorded fields are applied without running `SetSamples`, whose result would have
        // told this, so it comes from the count: 1 is not multisampled, 4 is.
        multisampled = info.GetSampleCount() >= 2;
    }
    // Stencil lies apart, so the depth of this format is a plain float.
    SetFormat(state, format == R32_FLOAT_X8X24_TYPELESS && IsDepthStencil(resource) ? R32_FLOAT : format);
    // Exactly one of the two compile-time branches exists for a given `Info`, so `multisampled`
    // has a value in both cases.
    if constexpr (!std::is_same_v<Info, ViewLayout>) {
        multisampled = SetSampledLayoutFields(state, rla, resource, info);
    }
    HalvePackedYuvWidth(state, resource, format, SurfaceAccess::ShaderResource);
    if (multisampled) {
        // Replaces what the layout step may have set: for a multisampled main surface, the
        // depth-stencil flag or a depth view format decides, not the layout.
        state.Set(State::InterleavedSamples, resource.flags.Has(ResourceFlag::AllowDepthStencil) ||
                                                 format == R24_UNORM_X8_TYPELESS || format == R32_FLOAT_X8X24_TYPELESS);
    }
    return SetFormatFlag(state, format);
}

/// What a sampled view of the main surface sets beside `SampledMainSurface`, before its range.
void SetSampledSurfaceOfView(State& state, const Resource& resource, ComponentMapping mapping)
{
    // These follow the resource and the view's channels, so they are set on a prepared state as
    // well as on a newly built one.
    state.Set(State::BaseAddress, resource.GpuAddress()).Set(State::ExtentRounding, resource.extensionSurfaceBit);
    SetComponentMapping(state, mapping);
    // The sampler cannot read plain colour data; that is resolved before.
    if (resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor)) {
        SetAuxSurface(state, resource);
        SetClearValueAddress(state, resource);
    }
}

/// Where the planes share a surface, the view's format tells which one is meant.
RlaPlane SampledPlaneOf(DxgiFormat viewFormat)
{
    switch (viewFormat) {
    case R8_UNORM:
    case R8_UINT: return RlaPlane::First;
    case R8G8_UNORM:
    case R8G8_UINT:
    case R16G16_UNORM:
    case R16G16_UINT: return RlaPlane::Second;
    default: return RlaPlane::Whole;
    }
}

void SetSampledPlane(State& state, const Resource& resource, DxgiFormat format, const SampledRange& range)
{
    const RlaPlane plane = SampledPlaneOf(format);
    SetPlaneOffset(state, resource, format, {range.firstSlice, range.planeSlice, plane});
    // With no separate plane surfaces, the extent in the state is still that of the first plane.
    // The second has half of it each way, so 1920 by 1080 is stored as 959 and 539. This must come
    // after the steps that set the main extent.
    if (plane == RlaPlane::Second && resource.planeCount == 0) {
        state.Set(State::WidthMinusOne, resource.RlaLayout().GetWidth() / 2 - 1);
        state.Set(State::HeightMinusOne, resource.RlaLayout().GetHeight() / 2 - 1);
    }
}

template <class Info>
void SetSampledRange(State& state, const Info& info, const SampledRange& range)
{
    // Half of one fixed-point step, added after clamping, so that a conversion which drops the
    // remainder rounds to the nearest step.
    constexpr float HalfStep = 0.5f / LodOne;
    state.Set(State::MostDetailedMip, range.mostDetailedMip).Set(State::MipCountMinusOne, range.mipLevels - 1);
    state.Set(State::MinLod, FixedPointLod(ClampLod(range.minLodClamp) + HalfStep));
    if (range.type == SurfaceType::Texture3D) {
        // A view of a volume has no slice range of its own, so it covers the full depth.
        const uint32_t depth = info.GetDepth();
        state.Set(State::DepthMinusOne, MinusOneOrZero(depth));
        SetViewSlices(state, 0, depth);
    } else {
        SetArraySlices(state, range.firstSlice, range.sliceCount);
    }
}

// Flattened, so that the state is put together in registers and not passed from one step to the next. It stores the
// state itself: returned, the state would be copied once more on its way out, by a call to the library's copy.
template <class Info>
[[gnu::flatten]] void WriteSampledTexture(const RlaClient& rla, const Resource& resource, const Info& info,
                                          const ShaderResourceViewArgs& args, CpuDescriptorHandle descriptor)
{
    const SampledRange range = SampledRangeOf(args);
    const bool stencil = ReadsStencil(resource, args.format);
    // A missing stencil surface or plane gives a null descriptor without a failed requirement,
    // unlike a range outside the resource. The descriptor still has to be written, or it would
    // keep its old contents.
    if ((stencil && !resource.stencilSurface) || !HasPlane(resource, range.planeSlice)) {
        StoreByDwords(descriptor, State::Null());
        return;
    }

    State state;
    if (stencil) {
        // The stencil route builds its state from nothing and skips `SetSampledSurfaceOfView`, so
        // that neither the main surface's address nor its auxiliary data gets into the view. The
        // extent rounding set there has to be repeated here.
        state = State::Of(range.type);
        state.Set(State::ExtentRounding, resource.extensionSurfaceBit);
        SetSampledStencil(state, resource.stencilSurface, args.componentMapping);
        SetCachePolicy(state, rla, resource, SurfaceAccess::ShaderResource);
        SetFormatFlag(state, args.format);
    } else {
        const SampledView* prepared = nullptr;
        // Only the kept layout has a prepared view; for the library's layout this test must not
        // even be compiled.
        if constexpr (std::is_same_v<Info, ViewLayout>) {
            prepared = info.sampledView ? &*info.sampledView : nullptr;
        }
        // The prepared state holds for the resource's own format and kind of surface. A typeless
        // texture seen through a typed format, for example, is put together anew.
        if (prepared && prepared->format == args.format && prepared->type == range.type) {
            // Dword by dword, into registers: a copy of the whole state would be the library's call.
#pragma GCC unroll 16
            for (size_t dword = 0; dword < state.dwords.size(); ++dword) {
                state.dwords[dword] = prepared->state.dwords[dword];
            }
        } else {
            state = SampledMainSurface(rla, resource, info, range.type, args.format);
        }
        // Neither a prepared nor a new main-surface state has an address yet, so both pass through
        // here.
        SetSampledSurfaceOfView(state, resource, args.componentMapping);
    }

    const bool is2D = range.type == SurfaceType::Texture2D;
    SetSampledRange(state, info, range);
    if (is2D && IsPlanar(rla, resource)) {
        SetSampledPlane(state, resource, args.format, range);
    }
    // The main route got its layout codes with the other layout fields, but the stencil route has
    // none so far. For 2D they combine the stencil surface with the main one; other kinds use the
    // main layout for both.
    if (stencil) {
        const RlaResourceInfo& mainInfo = resource.RlaLayout();
        SetLayoutCodes(state, is2D ? *resource.stencilSurface.rlaInfo : mainInfo, mainInfo);
    }
    StoreByDwords(descriptor, state);
}

// The channels, the cache policy and the layout codes are added to whatever `BufferState` chose,
// so raw, structured and typed buffers share these steps.
State SampledBuffer(const RlaClient& rla, const Resource& resource, const ShaderResourceViewArgs& args)
{
    State state = BufferState(resource, args.format, args.buffer);
    SetComponentMapping(state, args.componentMapping);
    SetCachePolicy(state, rla, resource, SurfaceAccess::ShaderResource);
    SetLayoutCodes(state, resource.RlaLayout(), resource.RlaLayout());
    return SetFormatFlag(state, args.format);
}

// Checks mips and slices only. Whether the plane exists is tested later, by `WriteSampledTexture`,
// and ends in a null descriptor there.
bool SampledViewWithin(const Resource& resource, const ShaderResourceViewArgs& args)
{
    switch (args.dimension) {
    case ViewDimension::Buffer:
        return BufferElementsWithin(resource, args.buffer.firstElement, args.buffer.elementCount,
                                    ElementSizeOf(args.format, args.buffer));
    case ViewDimension::Texture1D: {
        const Texture1DSrv& view = args.texture1D;
        return SampledMipsWithin(resource, view.mostDetailedMip, view.mipLevels) &&
               SampledSlicesWithin(resource, view.firstArraySlice, view.arraySize);
    }
    case ViewDimension::Texture2D: {
        const Texture2DSrv& view = args.texture2D;
        return SampledMipsWithin(resource, view.mostDetailedMip, view.mipLevels) &&
               SampledSlicesWithin(resource, view.firstArraySlice, view.arraySize);
    }
    case ViewDimension::Texture3D:
        return SampledMipsWithin(resource, args.texture3D.mostDetailedMip, args.texture3D.mipLevels);
    default: {
        constexpr uint32_t CubeFaces = 6;
        const TextureCubeSrv& view = args.cube;
        // Slices are counted in units of six faces: two cubes from face 6 on take faces 6 to 17.
        return SampledMipsWithin(resource, view.mostDetailedMip, view.mipLevels) &&
               SampledSlicesWithin(resource, view.firstFace, view.cubeCount, CubeFaces);
    }
    }
}

/// The view that `SampledView::whole` holds, with the resource's own mip count.
ShaderResourceViewArgs WholeTextureView(const Resource& texture)
{
    // The first mip, the first slice, the plane and the LOD clamp keep their initial values.
    // `IsWholeTextureView` accepts only zero bits for them, so the two functions have to change
    // together.
    ShaderResourceViewArgs args{
        .format = texture.format, .dimension = ViewDimension::Texture2D, .componentMapping = IdentityMapping};
    args.texture2D = {.mipLevels = texture.mipLevels, .arraySize = texture.depthOrArraySize};
    return args;
}

/// Whether a view in range of its resource asks for what `SampledView::whole` holds: the test of its range stands in
/// for the bounds checks, which that view passed when it was prepared.
bool IsWholeTextureView(const Resource& texture, const SampledView& prepared, const ShaderResourceViewArgs& args)
{
    constexpr uint32_t AllMips = ~0u;
    const Texture2DSrv& view = args.texture2D;
    // The four values are joined so that one comparison covers them. The clamp is compared by its
    // bits, so -0.0 does not match and takes the general route, which handles it as well. Both
    // spellings of a full mip chain match, and the writer stores the one the view used; a view of
    // 3 out of 10 mips does not.
    return args.dimension == ViewDimension::Texture2D && args.format == prepared.format &&
           args.componentMapping.bits == IdentityMapping.bits &&
           (view.mostDetailedMip | view.firstArraySlice | view.planeSlice |
            std::bit_cast<uint32_t>(view.minLodClamp)) == 0 &&
           view.arraySize == texture.depthOrArraySize &&
           (view.mipLevels == texture.mipLevels || view.mipLevels == AllMips);
}

// Unordered-access views

bool WritableViewWithin(const Resource& resource, const UnorderedAccessViewArgs& args)
{
    if (args.dimension != ViewDimension::Buffer) {
        const MipSlices& slices = args.texture.slices;
        // Slices of a volume are depth slices, whose number shrinks with the mip, so they need a
        // check of their own.
        return args.dimension == ViewDimension::Texture3D ? WrittenDepthWithin(resource, slices)
                                                          : WrittenSlicesWithin(resource, slices);
    }
    const BufferUav& view = args.buffer;
    if (!BufferElementsWithin(resource, view.firstElement, view.elementCount, ElementSizeOf(args.format, view))) {
        return false;
    }
    // The GPU counts in the four bytes at the counter's offset.
    const Resource* counter = ObjectOrNull(view.counter);
    // The counter must be a buffer with four bytes left at the offset: in one of 64 bytes, 60 is
    // the last offset that fits. A view without a counter passes.
    return !counter || (counter->IsBuffer() && RangeWithin(view.counterOffset, sizeof(uint32_t), counter->width));
}

State WritableBuffer(const RlaClient& rla, const Resource& resource, DxgiFormat format, const BufferUav& view)
{
    State state = BufferState(resource, format, view);
    // Raw and structured views come back with the raw format, which must stay. Only a typed view
    // takes a format for writing.
    if (state.Get<SurfaceFormat>(State::Format) != SurfaceFormat::Raw) {
        SetWritableFormat(state, format);
    }
    if (const Resource* counter = ObjectOrNull(view.counter)) {
        // The counter may lie in another buffer than the view's data, so its address starts from
        // its own resource.
        state.Set(State::AuxAddress, counter->GpuAddress() + view.counterOffset);
        state.Set(State::AuxiliaryMode, AuxMode::UavCounter);
    }
    SetLayoutCodes(state, resource.RlaLayout(), resource.RlaLayout());
    SetCachePolicy(state, rla, resource, SurfaceAccess::UnorderedAccess);
    return state;
}

/// All but the mip and the slices.
State WritableSurface(const RlaClient& rla, const Resource& resource, SurfaceType type, DxgiFormat format)
{
    const RlaResourceInfo& info = resource.RlaLayout();
    State state = State::Of(type).Set(State::BaseAddress, resource.GpuAddress());
    SetWritableFormat(state, format);
    SetTextureLayout(state, info);
    state.Set(State::PitchMinusOne, MinusOneOrZero(info.GetPitch()));
    // A 1D view keeps the codes that its initial state has, whereas the sampled route sets them
    // for 1D as well.
    if (type != SurfaceType::Texture1D) {
        SetLayoutCodes(state, info, info);
    }
    SetCachePolicy(state, rla, resource, SurfaceAccess::UnorderedAccess);
    return state;
}

State WritableTexture(const RlaClient& rla, const Resource& resource, const UnorderedAccessViewArgs& args)
{
    const SurfaceType type = SurfaceTypeOf(args.dimension);
    const MipSlices& slices = args.texture.slices;
    // Tested before the state is built, and for 2D alone, as the other kinds do not use the plane
    // argument.
    if (type == SurfaceType::Texture2D && !HasPlane(resource, args.texture.planeSlice)) {
        return State::Null();
    }

    State state = WritableSurface(rla, resource, type, args.format);
    HalvePackedYuvWidth(state, resource, args.format, SurfaceAccess::UnorderedAccess);
    state.Set(State::ExtentRounding, resource.extensionSurfaceBit).Set(State::MostDetailedMip, slices.mipSlice);
    if (type == SurfaceType::Texture3D) {
        // The depth is that of the whole resource, while the view's own part of it goes into the
        // slice range that follows.
        state.Set(State::DepthMinusOne, resource.depthOrArraySize - 1);
        SetViewSlices(state, slices.firstSlice, WritableDepth(resource.RlaLayout(), slices));
    } else {
        SetArraySlices(state, slices.firstSlice, slices.sliceCount);
        state.Set(State::Arrayed, slices.sliceCount != 0);
    }
    if (type == SurfaceType::Texture2D) {
        SetWritablePlane(state, rla, resource, args.format, args.texture);
    }
    return state;
}

} // namespace

MaskedFields SampledLayoutFields(const RlaClient& rla, const Resource& resource, const ViewLayout& layout)
{
    // Runs the same steps as a full build and keeps the fields they set. `SampledMainSurface`
    // reads them back from the layout, so they have to be stored there before
    // `PreparedSampledView` is called with it.
    return MaskedFields::Of([&](State& state) { SetSampledLayoutFields(state, rla, resource, layout); });
}

std::optional<SampledView> PreparedSampledView(const RlaClient& rla, const Resource& resource, const ViewLayout& layout)
{
    std::optional<SurfaceType> type;
    switch (resource.resourceType) {
    case ResourceDimension::Texture1D: type = SurfaceType::Texture1D; break;
    case ResourceDimension::Texture2D: type = SurfaceType::Texture2D; break;
    case ResourceDimension::Texture3D: type = SurfaceType::Texture3D; break;
    default: break;
    }
    // Buffers have no main surface to prepare. A resource whose own format reads stencil takes the
    // stencil route, where a prepared main surface is of no use.
    if (!type || ReadsStencil(resource, resource.format)) {
        return std::nullopt;
    }
    SampledView view{.type = *type,
                     .format = resource.format,
                     .state = SampledMainSurface(rla, resource, layout, *type, resource.format)};
    // Put together as a view of it would be, from the prepared state, but for what is read at each view.
    const ShaderResourceViewArgs whole = WholeTextureView(resource);
    // The whole view is kept only where writing it would meet no special case: a 2D texture with
    // its range in bounds and a single plane. Auxiliary data is left to a test at each view,
    // because the kept state has no fields for it.
    if (*type == SurfaceType::Texture2D && SampledViewWithin(resource, whole) && HasPlane(resource, 0) &&
        !IsPlanar(rla, resource)) {
        State state = view.state;
        SetComponentMapping(state, whole.componentMapping);
        SetSampledRange(state, layout, SampledRangeOf(whole));
        view.whole = state;
    }
    return view;
}

namespace {

/// Every view but the whole of a texture as `SampledView::whole` holds it. Apart, so that the view of the whole
/// texture sets up no frame for the others' state.
[[gnu::noinline]] void WriteOtherShaderResourceView(const RlaClient& rla, const Resource* resource,
                                                    const ShaderResourceViewArgs& args, CpuDescriptorHandle descriptor)
{
    // Comes first because the address is in the arguments: such a view may have no resource and
    // would otherwise end up as a null descriptor.
    if (args.dimension == ViewDimension::AccelerationStructure) {
        StoreByDwords(descriptor, RawBufferState(args.accelerationStructure, {}));
    } else if (!resource || !SampledViewWithin(*resource, args)) {
        State null = State::Null();
        StoreByDwords(descriptor, SetFormatFlag(null, args.format));
        // Comes after the store, so the descriptor is already null if this fails. A view without a
        // resource is valid and passes; one outside its resource does not.
        Require(!resource);
    } else if (args.dimension == ViewDimension::Buffer) {
        StoreByDwords(descriptor, SampledBuffer(rla, *resource, args));
    } else if (resource->mainViewLayout && !ReadsStencil(*resource, args.format)) {
        // Stencil needs the library's layouts, so it passes by the kept layout even if there is
        // one.
        WriteSampledTexture(rla, *resource, *resource->mainViewLayout, args, descriptor);
    } else {
        WriteSampledTexture(rla, *resource, resource->RlaLayout(), args, descriptor);
    }
}

} // namespace

void WriteShaderResourceView(const RlaClient& rla, const ShaderResourceViewArgs& args, CpuDescriptorHandle descriptor)
{
    // An unknown dimension leaves the descriptor untouched. The test relies on the order of the
    // enumeration.
    if (args.dimension < ViewDimension::Buffer || args.dimension > ViewDimension::AccelerationStructure) {
        return;
    }
    const Resource* resource = ObjectOrNull(args.resource);
    if (resource && resource->mainViewLayout && resource->mainViewLayout->sampledView) {
        const SampledView& prepared = *resource->mainViewLayout->sampledView;
        // Resources with multisample data or compressed colour need the auxiliary fields, which
        // the prepared view lacks, so they take the general route.
        if (prepared.whole && IsWholeTextureView(*resource, prepared, args) &&
            !resource->auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor)) {
            State state;
#pragma GCC unroll 16
            for (size_t dword = 0; dword < state.dwords.size(); ++dword) {
                state.dwords[dword] = prepared.whole->dwords[dword];
            }
            // The address and the extent rounding are not part of the prepared view and are read
            // from the resource each time.
            state.Set(State::BaseAddress, resource->GpuAddress())
                .Set(State::ExtentRounding, resource->extensionSurfaceBit);
            // The prepared view has the resource's own mip count. Writing the view's count again
            // gives the same bits as the general route when the view asked for all mips with ~0.
            StoreByDwords(descriptor, state.Set(State::MipCountMinusOne, args.texture2D.mipLevels - 1));
            return;
        }
    }
    WriteOtherShaderResourceView(rla, resource, args, descriptor);
}

void WriteUnorderedAccessView(const RlaClient& rla, const UnorderedAccessViewArgs& args, CpuDescriptorHandle descriptor)
{
    if (args.dimension < ViewDimension::Buffer || args.dimension > ViewDimension::Texture3D) {
        return;
    }
    const Resource* resource = ObjectOrNull(args.resource);
    if (!resource || !WritableViewWithin(*resource, args)) {
        Store(descriptor, State::Null());
        // As for sampled views, the null descriptor is in place before an out-of-range view fails,
        // and a missing resource is accepted.
        Require(!resource);
    } else if (args.dimension == ViewDimension::Buffer) {
        StoreByDwords(descriptor, WritableBuffer(rla, *resource, args.format, args.buffer));
    } else {
        StoreByDwords(descriptor, WritableTexture(rla, *resource, args));
    }
}

void WriteSamplerFeedbackView(const RlaClient& rla, const Resource* feedback, CpuDescriptorHandle descriptor)
{
    // Without a feedback resource the view is simply null, and nothing fails.
    if (!feedback) {
        Store(descriptor, State::Null());
        return;
    }
    State state = WritableSurface(rla, *feedback, SurfaceType::Texture2D, feedback->format);
    // The view takes no range from the caller: it covers all mips and slices of the feedback
    // texture.
    state.Set(State::MipCountMinusOne, feedback->mipLevels - 1);
    SetArraySlices(state, 0, feedback->depthOrArraySize);
    StoreByDwords(descriptor, state);
}

} // namespace NUVRA
