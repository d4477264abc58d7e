/*
 * Works out from a resource description which surfaces the resource consists of, and writes a
 * layout request for each. `PlanSurfaces` builds the main request first, because `AuxDecision`
 * reads the tiling, protection tag, mip count and array size from it. The resulting flags then
 * tell `AddAuxRequests` which further requests to write, or whether to extend the main one
 * instead. The result is a plan of requests; no layout is computed and no memory is allocated
 * here.
 */
#include "resources/surface_plan.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/memory_context.h"
#include "platform/handles.h"
#include "resources/format.h"

namespace NUVRA {
namespace {

using Layout = RlaLayoutFlag;
using Usage = RlaUsageFlag;
using enum ResourceFlag;

// Takes the place of the caller's protection tag in `MainRequest`. As it is not zero,
// `CanHaveColorAux` turns such a resource down.
constexpr uint32_t DecodeReferenceTag = 0x3000F;
constexpr Flags<Usage> OrdinaryUsage = Usage::Writable | Usage::Sampled;

RlaSurfaceType SurfaceTypeOf(const ResourceDesc& desc)
{
    using enum RlaSurfaceType;
    constexpr std::array ByDimension{Buffer, Buffer, Texture1D, Texture2D, Texture3D};
    // Guards the table lookup below, which has one entry for each dimension up to `Texture3D`.
    Require(desc.resourceType <= ResourceDimension::Texture3D);
    // A depth resource is laid out as a 2D texture whatever its dimension, so a 1D depth texture
    // becomes a 2D one.
    return desc.flags.Has(AllowDepthStencil) ? Texture2D : ByDimension[static_cast<size_t>(desc.resourceType)];
}

RlaFormat MainFormatOf(const ResourceDesc& desc)
{
    // The stencil has a surface of its own, which leaves 32 bits of depth.
    if (desc.format >= DxgiFormat::R32G8X24_TYPELESS && desc.format <= DxgiFormat::R32_FLOAT_X8X24_TYPELESS) {
        return RlaFormat::Generic32;
    }
    // A buffer without a format is measured in bytes, one element for each byte of its width.
    if (desc.resourceType == ResourceDimension::Buffer && desc.format == DxgiFormat::UNKNOWN) {
        return RlaFormat::Generic8;
    }
    const DxgiFormatInfo& format = FormatInfo(desc.format);
    // With the standard swizzle each plane is a surface, and the main one holds only the first.
    if (desc.layout == TextureLayout::StandardSwizzle64K && format.IsPlanar()) {
        return format.bitsPerElement == 8 ? RlaFormat::Generic8 : RlaFormat::Generic16;
    }
    return format.layoutFormat;
}

Flags<Layout> UnspecifiedTiling(const ResourceDesc& desc, const LayoutOptions& options)
{
    // This test has to come first: 96-bit elements are linear even for a primary.
    if (FormatInfo(desc.format).bitsPerElement == 96) {
        return Layout::Linear;
    }
    if (desc.flags.Has(AllowDepthStencil)) {
        return {};
    }
    // The runtime creates a primary with the layout that the query reported for it.
    if (options.isSizeQuery && options.isPresentable) {
        return Layout::DisplayTiling;
    }
    const bool oneRow =
        desc.resourceType == ResourceDimension::Buffer || desc.resourceType == ResourceDimension::Texture1D;
    // Sets the flag for buffers and 1D textures; for other resources the result is empty and names
    // no tiling.
    return Flags<Layout>().Set(Layout::Linear, oneRow);
}

// The ranges of explicit tile layouts are tested before the single values. Other code depends on
// the answer: `MainRequest` looks for `Tiles64K` in it, and `CanHaveColorAux` for `Linear` and
// `DisplayTiling`.
Flags<Layout> TilingOf(const ResourceDesc& desc, const LayoutOptions& options)
{
    using enum TextureLayout;
    if (desc.layout == UndefinedSwizzle64K || (desc.layout >= Flat64K8Bit && desc.layout <= Volume64K128Bit)) {
        return Layout::Tiled | Layout::Tiles64K;
    }
    if (desc.layout >= First4K && desc.layout <= Last4K) {
        return Layout::Tiled | Layout::Tiles4K;
    }
    switch (desc.layout) {
    case RowMajor: return Layout::Linear;
    case StandardSwizzle64K: return Layout::StandardSwizzle | Layout::Tiled | Layout::Tiles64K;
    case Tiled: return {};
    case DisplayTiled: return Layout::DisplayTiling;
    default: return UnspecifiedTiling(desc, options);
    }
}

/// What the requests for all surfaces of a resource have in common.
RlaSurfaceRequest ExtentsOf(const ResourceDesc& desc)
{
    // Video padding rounds both extents up to a multiple of 64: 1920 x 1080 becomes 1920 x 1088. A
    // padding of 1 changes nothing.
    const uint32_t padding = desc.flags.Has(PadForVideo) ? 64 : 1;
    const bool isVolume = desc.resourceType == ResourceDimension::Texture3D;
    // The description has one field for depth and array size. It goes to one of the two by
    // dimension, and the other becomes 1. A mip count of 0 is treated like 1, since 0 - 1 would
    // wrap around.
    return {.type = SurfaceTypeOf(desc),
            .samplePattern =
                desc.sampleQuality == CenterSampleQuality ? RlaSamplePattern::Center : RlaSamplePattern::Standard,
            .sampleCount = desc.sampleCount,
            .width = AlignUp(desc.width, padding),
            .height = AlignUp(desc.height, padding),
            .depth = isVolume ? desc.depthOrArraySize : 1u,
            .lastMipLevel = desc.mipLevels == 0 ? 0u : desc.mipLevels - 1u,
            .arraySize = isVolume ? 1u : desc.depthOrArraySize,
            .submitMarker = 1};
}

RlaSurfaceRequest MainRequest(const ResourceDesc& desc, const LayoutOptions& options)
{
    const bool unordered = desc.flags.Has(UnorderedAccess);
    // One of these is enough to keep the CPU away from the surface. The result goes into both the
    // request's options and its layout flags, which have to agree.
    const bool gpuOnly =
        options.isReserved || options.isPresentable || options.protection.session || options.auxAllowed;

    RlaSurfaceRequest request = ExtentsOf(desc);
    request.format = MainFormatOf(desc);
    request.legacyFormat = FormatInfo(desc.format).legacyFormat;
    request.usage = unordered ? RlaUsage::UnorderedResource : RlaUsage::Default;
    request.protectionTag = desc.flags.Has(VideoDecodeReferenceOnly) ? DecodeReferenceTag : options.protection.tag;
    request.options.Set(RlaOption::GpuOnly, gpuOnly);
    request.layoutFlags = TilingOf(desc, options) | Layout::ExplicitResidency | Layout::ApplicationOwned;
    request.layoutFlags.Set(Layout::Cacheable, !options.isReserved)
        .Set(Layout::Placed, options.isSizeQuery || ObjectOrNull(desc.baseResource))
        .Set(Layout::SizeQuery, options.isSizeQuery)
        .Set(Layout::NoCpuAccess, gpuOnly)
        .Set(Layout::Shared | Layout::Coherent, unordered)
        .Set(Layout::ExtensionSurface, options.extensionSurfaceBit);
    request.usageFlags = OrdinaryUsage;
    // Reads the tiling chosen above, so the layout flags must be complete by now. A writable
    // texture in 64K tiles gets the buffer usage as well.
    request.usageFlags
        .Set(Usage::Buffer,
             desc.resourceType == ResourceDimension::Buffer || (unordered && request.layoutFlags.Has(Layout::Tiles64K)))
        .Set(Usage::Depth, desc.flags.Has(AllowDepthStencil))
        .Set(Usage::Primary | Usage::Presentable, options.isPresentable)
        .Set(Usage::Reserved, options.isReserved);
    if (options.isPresentable) {
        request.refreshNumerator = 60;
        request.refreshDenominator = 1;
    }
    return request;
}

// The request for a plane after the first. Its elements are twice as wide as those that
// `MainFormatOf` picks for the main surface, at half the width and height, as with the interleaved
// chroma of NV12: 1920 x 1080 in 8 bits gives 960 x 540 in 16 bits. The halving comes after any
// video padding, so a height padded to 1088 gives 544.
RlaSurfaceRequest PlaneRequest(const ResourceDesc& desc)
{
    const DxgiFormatInfo& format = FormatInfo(desc.format);
    RlaSurfaceRequest request = ExtentsOf(desc);
    request.format = format.bitsPerElement == 8 ? RlaFormat::Generic16 : RlaFormat::Generic32;
    request.legacyFormat = format.legacyFormat;
    request.usageFlags = OrdinaryUsage;
    request.layoutFlags = Layout::Cacheable | Layout::StandardSwizzle;
    request.width /= 2;
    request.height /= 2;
    return request;
}

// Both the depth hierarchy and the separate stencil are described as 2D surfaces of 8-bit elements
// with the extents of the depth surface. They differ in usage and tiling, which the caller passes
// in.
RlaSurfaceRequest DepthCompanionRequest(const ResourceDesc& desc, RlaUsage usage, Flags<Usage> usageFlags,
                                        Flags<Layout> tiling)
{
    RlaSurfaceRequest request = ExtentsOf(desc);
    request.type = RlaSurfaceType::Texture2D;
    request.format = RlaFormat::Generic8;
    request.usage = usage;
    request.usageFlags = usageFlags;
    request.layoutFlags = tiling | Layout::NoCpuAccess;
    return request;
}

// For colour data that lies outside the main surface. The format follows the element size of the
// resource, and the default case is met by multisampled resources alone: `WantsPlainColor` accepts
// just the three sizes listed.
RlaSurfaceRequest ColorAuxRequest(const ResourceDesc& desc, bool isReserved)
{
    RlaSurfaceRequest request = ExtentsOf(desc);
    switch (FormatInfo(desc.format).bitsPerElement) {
    case 32: request.format = RlaFormat::Generic32; break;
    case 64: request.format = RlaFormat::Generic64; break;
    case 128: request.format = RlaFormat::Generic128; break;
    default: request.format = RlaFormat::Generic8; break;
    }
    request.usage = isReserved ? RlaUsage::ReservedColorAux : RlaUsage::ColorAux;
    request.usageFlags = Flags(Usage::ColorAux).Set(Usage::Reserved, isReserved);
    return request;
}

// Does not start from `ExtentsOf`, as the size has nothing to do with the resource. That is why
// the sample count and the marker are set by hand.
RlaSurfaceRequest ClearValueRequest()
{
    RlaSurfaceRequest request = RlaBufferRequest(32);
    request.usageFlags = OrdinaryUsage;
    request.layoutFlags = Layout::Cacheable | Layout::Linear | Layout::NoCpuAccess;
    request.sampleCount = 1;
    request.submitMarker = 1;
    return request;
}

/// Decides which auxiliary surfaces a resource gets.
struct AuxDecision {
    // The order counts: the clear value depends on the depth hierarchy and plain colour flags, and
    // `Embedded` on the colour flags, so those are settled first.
    AuxFlags Decide() const
    {
        if (desc.flags.Has(UnorderedAccess)) {
            return {};
        }
        // Stencil needs its own surface whether or not auxiliary data is allowed, hence it is
        // decided before that check.
        AuxFlags aux = AuxFlags().Set(AuxFlag::SeparateStencil, FormatInfo(desc.format).HasStencil());
        if (!options.auxAllowed) {
            return aux;
        }
        aux.Set(AuxFlag::DepthHierarchy, WantsDepthHierarchy());
        if (!options.noColorAux && desc.resourceType == ResourceDimension::Texture2D) {
            aux.Set(AuxFlag::Multisample, WantsMultisample());
            aux.Set(AuxFlag::PlainColor, WantsPlainColor());
            aux.Set(AuxFlag::CompressedColor, WantsCompressedColor());
        }
        // A depth resource gets a clear value in memory if it has a single mip and is not
        // reserved. Plain colour brings one along in every case.
        const bool singleDepthLevel = aux.Has(AuxFlag::DepthHierarchy) && !options.isReserved && desc.mipLevels <= 1;
        aux.Set(AuxFlag::ClearValue, singleDepthLevel || aux.Has(AuxFlag::PlainColor));
        // Embedded colour data is part of the main surface. With the standard swizzle it becomes a
        // separate surface, and multisample data is separate too.
        return aux.Set(AuxFlag::Embedded, aux.HasAny(AuxFlag::PlainColor | AuxFlag::CompressedColor) &&
                                              desc.layout != TextureLayout::StandardSwizzle64K);
    }

    // The setting takes the hierarchy from these two typeless formats. Other depth formats keep
    // it, with or without the setting.
    bool WantsDepthHierarchy() const
    {
        const bool excluded = settings.noDepthHierarchyForTypeless &&
                              (desc.format == DxgiFormat::R32G8X24_TYPELESS || desc.format == DxgiFormat::R16_TYPELESS);
        return desc.flags.Has(AllowDepthStencil) && !excluded;
    }

    // A reserved resource needs exactly 4 samples; with 8 it gets no multisample data, while an
    // ordinary one gets it from 2 samples up.
    bool WantsMultisample() const
    {
        return desc.sampleCount >= 2 && (desc.sampleCount == 4 || !options.isReserved) &&
               !desc.flags.Has(AllowDepthStencil);
    }

    // What plain and compressed colour both require. As it demands a single sample, neither can
    // occur together with multisample data. It judges by the finished main request, so a change to
    // the tiling or the protection tag there also changes the outcome here.
    bool CanHaveColorAux() const
    {
        return desc.sampleCount == 1 && !options.isReserved && main.protectionTag == 0 &&
               !desc.flags.Has(DenyShaderResource) && !main.layoutFlags.HasAny(Layout::Linear | Layout::DisplayTiling);
    }

    bool WantsPlainColor() const
    {
        const uint32_t bits = FormatInfo(desc.format).bitsPerElement;
        // Under this setting a shader-writable resource with 2 or more slices is left out; one
        // with a single slice still qualifies.
        const bool excludedArray =
            settings.noFastClearForWritableArrays && desc.flags.Has(ShaderWritable) && desc.depthOrArraySize >= 2;
        return CanHaveColorAux() && desc.flags.Has(AllowRenderTarget) && !options.isPresentable &&
               (bits == 32 || bits == 64 || bits == 128) && !IsPackedYuvFormat(desc.format) && !excludedArray;
    }

    // Asks nothing about the element size directly, but leaves that to the capabilities of the
    // surface format. A presentable resource is not excluded as such, unlike in `WantsPlainColor`.
    bool WantsCompressedColor() const
    {
        constexpr uint32_t SmallestExtent = 16;
        constexpr uint64_t MostSubresources = 1024;
        // From interface C0014 on, a shader-writable resource gets no compression; under earlier
        // interfaces that flag does not matter.
        const bool flagsAllow = desc.flags.HasAny(AllowRenderTarget | AllowCrossAdapter) &&
                                !desc.flags.Has(AllowDepthStencil) &&
                                !(desc.flags.Has(ShaderWritable) && version >= Interface::C0014);
        // Only these two layouts qualify, so compressed colour is never found with the standard
        // swizzle and is always embedded. The limit counts mips times slices: 11 mips fit with 93
        // slices (1023) but not with 94 (1034). The product is taken in 64 bits so that it cannot
        // wrap.
        const bool shapeAllows = (desc.layout == TextureLayout::Unknown || desc.layout == TextureLayout::Tiled) &&
                                 desc.width >= SmallestExtent && desc.height >= SmallestExtent &&
                                 (main.lastMipLevel + uint64_t{1}) * main.arraySize <= MostSubresources;
        const bool formatAllows =
            !IsDepthOrPackedYuvFormat(desc.format) &&
            GetSurfaceFormatCaps(DxgiFormatToSurfaceFormat(desc.format)).Has(SurfaceFormatCap::LosslessCompression);
        return CanHaveColorAux() && flagsAllow && shapeAllows && formatAllows;
    }

    // `PlanSurfaces` fills these members by position, so their order must match the call. Most are
    // references, which suits an object that is used up within one expression.
    const AdapterSettings& settings;
    InterfaceVersion version;
    const ResourceDesc& desc;
    const LayoutOptions& options;
    const RlaSurfaceRequest& main;
};

// Expects `plan.main` and `plan.auxFlags` to be final, and turns each flag into a request.
void AddAuxRequests(SurfacePlan& plan, const ResourceDesc& desc, bool isReserved)
{
    const AuxFlags aux = plan.auxFlags;
    if (aux.Has(AuxFlag::DepthHierarchy)) {
        plan.depthHierarchy =
            DepthCompanionRequest(desc, isReserved ? RlaUsage::ReservedDepthHierarchy : RlaUsage::DepthHierarchy,
                                  (Usage::Depth | Usage::DepthHierarchy).Set(Usage::Reserved, isReserved), {});
    }
    if (aux.Has(AuxFlag::SeparateStencil)) {
        plan.stencil =
            DepthCompanionRequest(desc, RlaUsage::SeparateStencil, Usage::SeparateStencil, Layout::StencilTiling);
    }
    // Colour data and its clear value then live in the main surface, so the main request asks for
    // them. Returning here keeps the steps below from requesting them a second time as separate
    // surfaces.
    if (aux.Has(AuxFlag::Embedded)) {
        plan.main.usageFlags.Set(Usage::ColorAux | Usage::EmbeddedAux)
            .Set(Usage::EmbeddedClearValue, aux.Has(AuxFlag::ClearValue));
        return;
    }
    // What remains is multisample data, or plain colour with the standard swizzle.
    if (aux.HasAny(AnyColorAux)) {
        plan.colorAux = ColorAuxRequest(desc, isReserved);
    }
    // Reached by a depth resource with one mip as well, not just by colour.
    if (aux.Has(AuxFlag::ClearValue)) {
        plan.clearValue = ClearValueRequest();
    }
}

} // namespace

SurfacePlan PlanSurfaces(const MemoryContext& memory, const ResourceDesc& desc, const LayoutOptions& options)
{
    SurfacePlan plan{.main = MainRequest(desc, options)};
    if (const DxgiFormatInfo& format = FormatInfo(desc.format);
        desc.layout == TextureLayout::StandardSwizzle64K && format.IsPlanar()) {
        // The main surface holds the first plane and is not counted: a format with 2 planes gives
        // 1. `fill` writes every entry, but only the first `planeCount` of them describe planes of
        // the format.
        plan.planeCount = format.planeCount - 1u;
        plan.planes.fill(PlaneRequest(desc));
    }
    plan.auxFlags =
        AuxDecision{memory.Adapter().settings, memory.Callbacks().Version(), desc, options, plan.main}.Decide();
    AddAuxRequests(plan, desc, options.isReserved);
    return plan;
}

} // namespace NUVRA
