/*
 * Turns view arguments and a resource into a render-target or depth-stencil descriptor and stores
 * it in a descriptor slot. Both entry points check the view's bounds first, because later steps
 * store counts minus one and rely on the ranges. They then fill a local descriptor, from general
 * state to what the resource adds, and copy it to the handle last, so the slot does not receive a
 * half-built view. A view without a resource is valid input and skips the bounds check and the
 * resource steps. Nothing is kept between calls.
 */
#include "resources/target_views.h"

#include "platform/adapter_context.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "resources/surface_description.h"
#include "resources/target_descriptors.h"
#include "resources/view_bounds.h"

#include <algorithm>

namespace NUVRA {
namespace {

using State = SurfaceState;

// Tells whether a clear through the view would touch every slice of mip 0. For an array of 4,
// slices 0 to 3 at mip 0 qualify, while slices 1 to 3 or any view of mip 1 do not. The count must
// be a real one: all ones would not match.
bool CoversAllOfFirstMip(const Resource& resource, const MipSlices& slices)
{
    return slices.mipSlice == 0 && slices.firstSlice == 0 && slices.sliceCount == resource.depthOrArraySize;
}

// Render-target views

void SetTargetSurface(State& state, const Resource& resource, DxgiFormat format)
{
    const RlaResourceInfo& info = resource.RlaLayout();
    state.Set(State::BaseAddress, resource.GpuAddress()).Set(State::ExtentRounding, resource.extensionSurfaceBit);
    SetFormat(state, format);
    SetTextureLayout(state, info);
    // Stored less one, as the hardware field expects: a pitch of 256 goes in as 255.
    state.Set(State::PitchMinusOne, info.GetPitch() - 1);
    SetSamples(state, info);
}

// A resource can need the clear value address without colour auxiliary data, namely when it has a
// depth hierarchy with a clear value, so the two conditions are tested apart. Otherwise the
// address stays 0, which marks a view that uses no clear value record.
void SetTargetAuxData(RtvDescriptor& target, const Resource& resource)
{
    const bool hasColorAux = resource.auxFlags.HasAny(AnyColorAux);
    if (hasColorAux) {
        SetAuxSurface(target.surface, resource);
    }
    if (hasColorAux || resource.auxFlags.Has(AuxFlag::DepthHierarchy | AuxFlag::ClearValue)) {
        target.clearValueAddress = resource.clearValueSurface.gpuAddress;
        SetClearValueAddress(target.surface, resource);
    }
}

void DescribeTextureTarget(RtvDescriptor& target, const RlaClient& rla, const RenderTargetViewArgs& args)
{
    const Resource& resource = *target.resource;
    const RlaResourceInfo& info = resource.RlaLayout();
    const SurfaceType type = SurfaceTypeOf(args.dimension);
    MipSlices slices = args.texture.slices;
    if (type == SurfaceType::Texture3D) {
        // In the arguments a volume's count may be all ones, meaning all slices from the first on.
        // The count from here replaces it, and both the whole-resource test and the array range
        // below use that one.
        slices.sliceCount = WritableDepth(info, slices);
    }
    target.wholeResource = CoversAllOfFirstMip(resource, slices);
    target.hasPlainColorAux = resource.auxFlags.Has(AuxFlag::PlainColor);

    // This replaces the null surface of a default descriptor entirely, so it must come before
    // every other step that writes to the state.
    State& state = target.surface = State::Of(type);
    SetTargetSurface(state, resource, args.format);
    state.Set(State::TargetMip, slices.mipSlice);
    SetArraySlices(state, slices.firstSlice, slices.sliceCount);
    if (type == SurfaceType::Texture3D) {
        state.Set(State::DepthMinusOne, MinusOneOrZero(info.GetDepth()));
    }
    if (type == SurfaceType::Texture2D) {
        SetWritablePlane(state, rla, resource, args.format, args.texture);
    }
    if (type != SurfaceType::Texture1D) {
        SetLayoutCodes(state, info, info);
    }
    // One-dimensional and cube views get no auxiliary surface and keep a clear value address of 0,
    // whatever the resource has.
    if (type == SurfaceType::Texture2D || type == SurfaceType::Texture3D) {
        SetTargetAuxData(target, resource);
    }
}

// Picks the bounds rule by dimension. A 1024-byte buffer viewed with 4-byte elements has 256 of
// them, so 6 elements from 250 fit and 7 do not. Only a volume may give all ones as its slice
// count; for other textures that is a plain count, larger than the array.
bool TargetWithin(const Resource& resource, const RenderTargetViewArgs& args)
{
    switch (args.dimension) {
    case ViewDimension::Buffer:
        return BufferElementsWithin(resource, args.buffer.firstElement, args.buffer.elementCount,
                                    FormatInfo(args.format).BytesPerElement());
    case ViewDimension::Texture3D: return WrittenDepthWithin(resource, args.texture.slices);
    default: return WrittenSlicesWithin(resource, args.texture.slices);
    }
}

// A null resource, or a two-dimensional view of a plane that the resource lacks, gives the default
// descriptor, which the caller stores without an error.
RtvDescriptor RenderTargetOf(const RlaClient& rla, const RenderTargetViewArgs& args)
{
    Resource* const resource = ObjectOrNull(args.resource);
    if (!resource || (args.dimension == ViewDimension::Texture2D && !HasPlane(*resource, args.texture.planeSlice))) {
        return {};
    }

    RtvDescriptor target{.resource = resource};
    if (args.dimension == ViewDimension::Buffer) {
        target.surface =
            TypedBufferState(resource->GpuAddress(), args.format, args.buffer.firstElement, args.buffer.elementCount);
        SetLayoutCodes(target.surface, resource->RlaLayout(), resource->RlaLayout());
    } else {
        DescribeTextureTarget(target, rla, args);
    }
    // Comes after both branches because each assigns the whole surface state, and a policy set
    // earlier would be lost.
    SetCachePolicy(target.surface, rla, *resource, SurfaceAccess::RenderTarget);
    return target;
}

// Normalized formats of one or two channels that take at most 16 bits per pixel. Integer and float
// formats of the same size are not among them.
bool IsNarrowNormalized(SurfaceFormat format)
{
    using enum SurfaceFormat;
    constexpr std::array Formats{R8G8Unorm, R8G8Snorm, R16Unorm, R16Snorm, R8Unorm, R8Snorm};
    return std::ranges::find(Formats, format) != Formats.end();
}

// Depth-stencil views

using Depth = DepthSurfaceCommand;

DepthFormat DepthFormatOf(DxgiFormat format)
{
    using enum DxgiFormat;
    // The four DXGI formats of the 24-bit depth family have consecutive values, 44 to 47, so a
    // range test catches them all. Whatever is in neither this family nor the 16-bit pair falls
    // through to 32-bit float.
    if (format >= R24G8_TYPELESS && format <= X24_TYPELESS_G8_UINT) {
        return DepthFormat::Unorm24;
    }
    return format == R16_TYPELESS || format == D16_UNORM ? DepthFormat::Unorm16 : DepthFormat::Float32;
}

/// What does not depend on the resource.
void SetDepthView(Depth& depth, const RlaClient& rla, const DepthStencilViewArgs& args)
{
    // These two formats have no stencil part, so stencil writes stay off for them even when the
    // view is not flagged read-only.
    const bool depthOnly = args.format == DxgiFormat::D32_FLOAT || args.format == DxgiFormat::D16_UNORM;
    depth.Set(Depth::Format, DepthFormatOf(args.format));
    // A one-dimensional view is described as two-dimensional too; only cubes differ.
    depth.Set(Depth::Type, args.dimension == ViewDimension::TextureCube ? SurfaceType::Cube : SurfaceType::Texture2D);
    depth.Set(Depth::DepthWrite, !args.flags.Has(DepthStencilViewFlag::ReadOnlyDepth));
    depth.Set(Depth::StencilWrite, !args.flags.Has(DepthStencilViewFlag::ReadOnlyStencil) && !depthOnly);
    depth.Set(Depth::Mip, args.slices.mipSlice).Set(Depth::FirstArrayElement, args.slices.firstSlice);
    // Both extents hold the last index rather than the count: 6 slices from slice 2 give 5 here
    // and 2 as the first element.
    depth.Set(Depth::DepthMinusOne, args.slices.sliceCount - 1)
        .Set(Depth::ViewExtentMinusOne, args.slices.sliceCount - 1);
    depth.Set(Depth::CachePolicy, rla.CachePolicy(RlaUsage::DepthSurface)).Set(Depth::Protected, false);
}

// Must run after SetDepthView, whose Protected value of false it replaces with the resource's own.
void SetDepthSurface(Depth& depth, const Resource& resource)
{
    constexpr uint32_t LastDepthTiledResourceMode = 2;
    const RlaResourceInfo& info = resource.RlaLayout();
    const uint32_t tiledResourceMode = info.GetSurfacePair();

    depth.Set(Depth::Address, resource.GpuAddress()).Set(Depth::Protected, resource.IsProtected());
    depth.Set(Depth::PitchMinusOne, info.GetPitch() - 1).Set(Depth::ArrayPitch, info.GetQPitch());
    depth.Set(Depth::WidthMinusOne, resource.width - 1).Set(Depth::HeightMinusOne, resource.height - 1);
    depth.Set(Depth::HasHierarchy, resource.auxFlags.Has(AuxFlag::DepthHierarchy));
    depth.Set(Depth::MipTailStart, info.GetSurfaceNibble());
    // Modes above 2 are not passed on to the depth command: a 3 is stored as 0.
    depth.Set(Depth::TiledResourceMode, tiledResourceMode <= LastDepthTiledResourceMode ? tiledResourceMode : 0);
}

/// The stencil surface or the depth hierarchy.
template <class SurfaceCommand>
void SetSideSurface(SurfaceCommand& command, const ResourceSurface& surface, uint32_t cachePolicy, bool isProtected)
{
    command.Set(SurfaceCommand::Address, surface.gpuAddress).Set(SurfaceCommand::CachePolicy, cachePolicy);
    command.Set(SurfaceCommand::PitchMinusOne, surface.rlaInfo->GetPitch() - 1);
    command.Set(SurfaceCommand::ArrayPitch, surface.rlaInfo->GetQPitch());
    // Written only when true, so an unprotected resource leaves the command's default bit alone.
    if (isProtected) {
        command.Set(SurfaceCommand::Protected, true);
    }
}

// Describes the separate stencil surface as a texture with one unsigned byte per texel. The extent
// is the resource's full width and height, while the address and both pitches are the stencil
// surface's own.
State StencilAsTexture(const Resource& resource)
{
    const ResourceSurface& stencil = resource.stencilSurface;
    State state = State::Of(SurfaceType::Texture2D, SurfaceFormat::R8Uint).Set(State::BaseAddress, stencil.gpuAddress);
    state.Set(State::WidthMinusOne, resource.width - 1).Set(State::HeightMinusOne, resource.height - 1);
    state.Set(State::PitchMinusOne, stencil.rlaInfo->GetPitch() - 1);
    return state.Set(State::ArrayPitch, stencil.rlaInfo->GetQPitch());
}

// Needs a view whose resource is set, since it is dereferenced at once, and whose depth command
// SetDepthView has already filled.
void DescribeDepthResource(DsvDescriptor& view, const RlaClient& rla, const DepthStencilViewArgs& args)
{
    const Resource& resource = *view.resource;
    SetDepthSurface(view.depth, resource);
    view.depth.Set(Depth::ExtentRounding, resource.extensionSurfaceBit);
    view.stencil.Set(StencilSurfaceCommand::ExtentRounding, resource.extensionSurfaceBit);
    view.hierarchy.Set(DepthHierarchySurfaceCommand::ExtentRounding, resource.extensionSurfaceBit);

    if (resource.auxFlags.Has(AuxFlag::SeparateStencil)) {
        SetSideSurface(view.stencil, resource.stencilSurface, rla.CachePolicy(RlaUsage::SeparateStencil),
                       resource.IsProtected());
        // Without a separate stencil surface this is not reached, and the stencil command keeps
        // its default apart from the extent rounding.
        view.stencil.Set(StencilSurfaceCommand::Enable, true);
        if (args.dimension == ViewDimension::Texture1D) {
            view.stencilSurface = StencilAsTexture(resource);
        }
    }
    if (resource.auxFlags.Has(AuxFlag::DepthHierarchy)) {
        SetSideSurface(view.hierarchy, resource.depthHierarchySurface, rla.CachePolicy(RlaUsage::DepthHierarchy),
                       resource.IsProtected());
        view.clearValueAddress = resource.clearValueSurface.gpuAddress;
    }
    view.clearValue = resource.clearValue;
    view.sampleCount = resource.RlaLayout().GetSampleCount();
    // A second mip rules this out even if the view covers all slices of the first.
    view.wholeResource = resource.mipLevels == 1 && CoversAllOfFirstMip(resource, args.slices);
}

} // namespace

void WriteRenderTargetView(const AdapterContext& adapter, const RenderTargetViewArgs& args,
                           CpuDescriptorHandle descriptor)
{
    // An unknown dimension throws here, before the slot is touched, so the slot keeps what it
    // held.
    Require(args.dimension >= ViewDimension::Buffer && args.dimension <= ViewDimension::TextureCube);
    if (const Resource* resource = ObjectOrNull(args.resource); resource && !TargetWithin(*resource, args)) {
        RtvDescriptor{}.StoreAt(descriptor);
        Throw(E_INVALIDARG);
    }
    RtvDescriptor target = RenderTargetOf(adapter.rla, args);
    // The format is read back from the finished state, so the test sees the hardware format that
    // was really set, including that of a null view.
    if (adapter.record.Has(AdapterFlag::NarrowTargetWorkaround) &&
        IsNarrowNormalized(target.surface.Get<SurfaceFormat>(State::Format))) {
        target.surface.Set(State::AlwaysSet, false);
    }
    target.StoreAt(descriptor);
}

void WriteDepthStencilView(const RlaClient& rla, const DepthStencilViewArgs& args, CpuDescriptorHandle descriptor)
{
    using enum ViewDimension;
    // Buffers and volumes, for example, return here, and the slot keeps its former contents.
    if (args.dimension != Texture1D && args.dimension != Texture2D && args.dimension != TextureCube) {
        return;
    }
    DsvDescriptor view{.resource = ObjectOrNull(args.resource)};
    if (view.resource && !WrittenSlicesWithin(*view.resource, args.slices)) {
        DsvDescriptor{}.StoreAt(descriptor);
        Throw(E_INVALIDARG);
    }
    // Done even without a resource, so that a null view still carries its format, type and write
    // flags.
    SetDepthView(view.depth, rla, args);
    if (view.resource) {
        DescribeDepthResource(view, rla, args);
    }
    view.StoreAt(descriptor);
}

} // namespace NUVRA
