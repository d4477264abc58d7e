#include "base/align.h"
#include "base/exception.h"
#include "blit/blit_side.h"
#include "blit/compute_operations.h"
#include "blit/copies.h"
#include "blit/draw_pass.h"
#include "blit/layout_surface_state.h"
#include "blit/resolves.h"
#include "resources/resource.h"

#include <optional>

namespace NUVRA {
namespace {

using State = SurfaceState;

enum class KernelClass { Color, Integer, Depth };

/// How both sides are described for a resolve format.
struct ResolveFormat {
    RlaFormat source;
    RlaFormat destination;
    bool stencil = false;
    KernelClass kernels = KernelClass::Color;
};

ResolveFormat ResolveFormatOf(DxgiFormat format)
{
    using enum DxgiFormat;
    switch (format) {
    case R32_FLOAT_X8X24_TYPELESS: return {RlaFormat{0xAE}, RlaFormat{0xAE}};
    case X32_TYPELESS_G8X24_UINT:
    case X24_TYPELESS_G8_UINT: return {RlaFormat{0x6A}, RlaFormat{0x6A}, true, KernelClass::Integer};
    case R24_UNORM_X8_TYPELESS: return {RlaFormat{0xAD}, RlaFormat{0xB4}, false, KernelClass::Depth};
    default: {
        const DxgiFormatInfo& info = CopyableFormat(format);
        return {info.layoutFormat, info.layoutFormat, false,
                info.isInteger ? KernelClass::Integer : KernelClass::Color};
    }
    }
}

/// Fails with E_INVALIDARG where no kernel does what is asked.
InternalKernel ChooseResolveKernel(KernelClass kernels, ResolveMode mode, uint32_t samples, bool sourceHasAux)
{
    Require(samples == 2 || samples == 4 || samples == 8 || samples == 16);
    using enum ResolveKernelFamily;
    ResolveKernelFamily family{};
    switch (kernels) {
    case KernelClass::Color:
        family = mode == ResolveMode::Minimum   ? (sourceHasAux ? AuxColorMinimum : ColorMinimum)
                 : mode == ResolveMode::Maximum ? (sourceHasAux ? AuxColorMaximum : ColorMaximum)
                                                : (sourceHasAux ? AuxColorAverage : ColorAverage);
        break;
    case KernelClass::Integer:
        // Integers have no mean.
        Require(mode == ResolveMode::Minimum || mode == ResolveMode::Maximum);
        family = mode == ResolveMode::Minimum ? IntegerMinimum : IntegerMaximum;
        break;
    case KernelClass::Depth:
        family = mode == ResolveMode::Minimum   ? DepthMinimum
                 : mode == ResolveMode::Maximum ? DepthMaximum
                                                : DepthAverage;
        break;
    }
    return ResolveKernelOf(family, samples);
}

struct ResolveSide {
    const RlaResourceInfo* layout;
    uint64_t address;
    AuxSurface aux;
};

/// Both sides are read or written in elements of the resolve format. One wider than what a side's layout holds would
/// reach past the end of each row, and past the side's memory in its last rows.
void RequireElementsOf(const RlaResourceInfo& layout, uint32_t bits)
{
    Require(bits == layout.GetBitsPerElement());
}

/// The width of the elements in which a resolve describes its sides.
uint32_t ResolveElementBits(DxgiFormat format)
{
    using enum DxgiFormat;
    switch (format) {
    case R32_FLOAT_X8X24_TYPELESS:
    case R24_UNORM_X8_TYPELESS: return 32;
    default: return CopyableFormat(format).bitsPerElement;
    }
}

ResolveSide SideOf(const Resource& resource, bool stencil)
{
    if (stencil) {
        Require(static_cast<bool>(resource.stencilSurface));
        return {resource.stencilSurface.rlaInfo, resource.stencilSurface.gpuAddress, {}};
    }
    AuxSurface aux = AuxSurfaceOf(resource);
    if (IsDepthStencil(resource)) {
        aux.mode = AuxMode::None;
    }
    // A resolve names no clear-value record: the source carries its clear colour in its state, the target none.
    aux.clearValueAddress = 0;
    return {&resource.RlaLayout(), resource.GpuAddress(), aux};
}

/// Mip and slice of a subresource of the first plane.
struct Place {
    uint32_t mip;
    uint32_t slice;
};

Place PlaceOf(const RlaResourceInfo& layout, uint32_t subresource)
{
    const uint32_t mips = layout.GetLastMipLevel() + 1;
    const uint32_t arraySize = std::max(layout.GetArraySize(), 1u);
    const uint32_t index = subresource % (mips * arraySize);
    return {index % mips, index / mips};
}

SurfaceState StateOf(const RlaContext& rla, const ResolveSide& side, RlaFormat format, bool isProtected)
{
    const SurfaceShape shape = SurfaceShape::Of(*side.layout);
    SurfaceState state = LayoutSurfaceState(rla, *side.layout, shape, SurfaceFormatOf(rla, format), isProtected);
    if (shape.sampleCount > 1) {
        const RlaResourceInfo& layout = *side.layout;
        const bool interleaved = layout.GetFlags()->usage.HasAny(RlaUsageFlag::Depth | RlaUsageFlag::SeparateStencil);
        const bool standard = layout.GetSampleLayout() == RlaSamplePattern::Standard;
        state.Set(State::InterleavedSamples, interleaved)
            .Set(State::SamplePattern, standard ? State::StandardSamplePattern : 0);
    }
    return state.Set(State::BaseAddress, side.address);
}

/// An edge of the application's rectangle before the source's first texel is taken as that texel. Read as unsigned it
/// would lie far past the source's end.
uint32_t EdgeInSource(int32_t edge)
{
    return static_cast<uint32_t>(std::max(edge, 0));
}

/// The part of the source that is read: for a whole resolve, the destination mip's size. Nothing where the
/// application's rectangle is empty.
std::optional<PixelArea> SourceAreaOf(const RlaResourceInfo& source, const ResolveRect* sourceRect, bool whole,
                                      uint32_t width, uint32_t height)
{
    if (whole) {
        return PixelArea{0, 0, width, height};
    }
    if (!sourceRect) {
        return PixelArea{0, 0, Low32(source.GetWidth()), source.GetHeight()};
    }
    const PixelArea area{EdgeInSource(sourceRect->left), EdgeInSource(sourceRect->top), EdgeInSource(sourceRect->right),
                         EdgeInSource(sourceRect->bottom)};
    if (area.right <= area.left || area.bottom <= area.top) {
        return std::nullopt;
    }
    return area;
}

SurfaceState TargetSurfaceOf(const RlaContext& rla, const Resource& destination, const ResolveSide& to,
                             RlaFormat format, Place place)
{
    SurfaceState target = StateOf(rla, to, format, destination.IsProtected());
    AttachAuxSurface(target, to.aux, {});
    return target.Set(State::TargetMip, place.mip).Set(State::FirstArrayElement, place.slice);
}

/// The source carries its clear colour whatever its auxiliary data.
SurfaceState SampleSurfaceOf(const RlaContext& rla, const Resource& source, const ResolveSide& from, RlaFormat format,
                             bool sourceHasAux, uint32_t slice)
{
    SurfaceState samples = StateOf(rla, from, format, source.IsProtected());
    const auto clearColor = std::bit_cast<std::array<uint32_t, 4>>(source.clearValue.color);
    if (sourceHasAux) {
        AttachAuxSurface(samples, from.aux, clearColor);
    }
    for (uint32_t channel = 0; channel < clearColor.size(); ++channel) {
        samples.Set(State::ClearColor(channel), clearColor[channel]);
    }
    return samples.Set(State::MostDetailedMip, 0).Set(State::FirstArrayElement, slice);
}

void ResolveMultisampled(CommandList& list, const Resource& destination, uint32_t destinationSubresource, uint32_t x,
                         uint32_t y, const Resource& source, uint32_t sourceSubresource, const ResolveRect* sourceRect,
                         DxgiFormat format, ResolveMode mode, bool regionMode)
{
    const ResolveFormat formats = ResolveFormatOf(format);
    const ResolveSide from = SideOf(source, formats.stencil), to = SideOf(destination, formats.stencil);
    if (!formats.stencil) {
        RequireElementsOf(*from.layout, ResolveElementBits(format));
        RequireElementsOf(*to.layout, ResolveElementBits(format));
    }
    const bool sourceHasAux = source.auxFlags.Has(AuxFlag::Multisample) && from.aux.layout != nullptr;
    const bool whole =
        !regionMode && source.RlaLayout().GetArraySize() <= 1 && destination.RlaLayout().GetArraySize() <= 1;
    const InternalKernel kernel = ChooseResolveKernel(formats.kernels, whole ? ResolveMode::Average : mode,
                                                      from.layout->GetSampleCount(), sourceHasAux);

    Place sourcePlace = PlaceOf(*from.layout, sourceSubresource);
    const Place destinationPlace = PlaceOf(*to.layout, destinationSubresource);
    // A whole resolve still goes to the mip that the destination subresource names, at that mip's size.
    const uint32_t width = to.layout->GetMipWidth(destinationPlace.mip);
    const uint32_t height = to.layout->GetMipHeight(destinationPlace.mip);
    if (whole) {
        sourcePlace.slice = 0;
    }
    const std::optional<PixelArea> area = SourceAreaOf(*from.layout, sourceRect, whole, width, height);
    if (!area) {
        return;
    }
    const uint32_t w = area->right - area->left, h = area->bottom - area->top;

    list.SetPipelineMode(PipelineMode::Internal);
    EmitBlitSync(list);
    const RlaContext& rla = list.Services().adapter.rla.Context();
    const SurfaceState target = TargetSurfaceOf(rla, destination, to, formats.destination, destinationPlace);
    const SurfaceState samples = SampleSurfaceOf(rla, source, from, formats.source, sourceHasAux, sourcePlace.slice);

    const PixelArea targetArea{x, y, x + w, y + h};
    const PassSetup setup{.kernel = kernel, .targetWidth = whole ? width : w, .targetHeight = whole ? height : h};
    const auto draws = [&](auto&& add) {
        add([&](PassDraw<ResolveTemplate>& draw) {
            draw.surfaces = {target, samples};
            draw.rectangle = MappedRectangle(targetArea, *area, 0, whole ? 1.0f : 0.0f);
        });
    };
    // Only a whole resolve of plain samples keeps the kernel's flow uniform.
    RecordDrawPass(list, CommandTemplates::Resolve, setup, draws, [&](const PassState<ResolveTemplate>& pass) {
        if (!whole || sourceHasAux) {
            pass.pointers.pixelShader.Set(PixelShaderStateCommand::UniformFlow, false);
        }
    });
    EmitBlitSync(list);
}

bool CopiesStencil(DxgiFormat format)
{
    return format == DxgiFormat::D24_UNORM_S8_UINT || format == DxgiFormat::D32_FLOAT_S8X24_UINT;
}

/// A depth-stencil side is described in the format in which it is copied, so that no row is wider than it is. Where
/// its layout stores the samples in a physical layout of its own, the side is that layout, read as it is stored.
BlitSurface DecompressSideOf(const Resource& resource, BlitRole role, uint32_t subresource, DxgiFormat format)
{
    if (!IsDepthStencil(resource)) {
        BlitSurface side = BlitSurface::Main(resource, role);
        side.SetFormat(format);
        side.subresource = subresource;
        return side;
    }
    const bool stencil = CopiesStencil(format);
    Require(!stencil || static_cast<bool>(resource.stencilSurface));
    BlitSurface side = stencil ? BlitSurface::Stencil(resource) : BlitSurface::Main(resource, role);
    // A depth-stencil side keeps the clear colour but is copied without its auxiliary data.
    side.aux = {};
    side.SetFormat(stencil ? DxgiFormat::R8_UINT : DepthCopyFormat(resource.format));
    side.subresource = subresource;
    if (const RlaResourceInfo& layout = *side.layout; !stencil && layout.HasPhysicalLayout()) {
        const uint32_t mip = subresource % (layout.GetLastMipLevel() + 1);
        side.UseLayoutAsFootprint(layout.GetPhysicalMipWidth(mip), layout.GetPhysicalMipHeight(mip), mip);
    }
    return side;
}

/// Without colour auxiliary data, a depth hierarchy on either side gives both sides their state records. Otherwise
/// each side has its own, unless only the stencil is copied, and a compressed side is marked as written.
void AttachStateRecords(CommandList& list, BlitRequest& request, const Resource& destination, const Resource& source,
                        DxgiFormat format)
{
    const auto hasColorAux = [](const Resource& resource) {
        return resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor);
    };
    const std::pair<BlitSurface*, const Resource*> sides[] = {{&request.source, &source},
                                                              {&request.destination, &destination}};
    if (!hasColorAux(source) && !hasColorAux(destination) &&
        (source.auxFlags.Has(AuxFlag::DepthHierarchy) || destination.auxFlags.Has(AuxFlag::DepthHierarchy))) {
        for (const auto& [side, resource] : sides) {
            side->aux.clearValueAddress = resource->clearValueSurface.gpuAddress;
        }
        return;
    }
    for (const auto& [side, resource] : sides) {
        const uint64_t record = CopiesStencil(format) ? 0 : resource->clearValueSurface.gpuAddress;
        side->aux.clearValueAddress = record;
        if (resource->auxFlags.Has(AuxFlag::CompressedColor)) {
            // A colour side is read through the resolve format, but what it holds is in its own format, and that is
            // what a later resolve of its auxiliary data must find.
            const DxgiFormatInfo& held = IsDepthStencil(*resource) ? side->Format() : FormatInfo(resource->format);
            SetAuxCompressionState(list, record, *side->layout, held);
        }
    }
}

void ResolveRegionDecompress(CommandList& list, const Resource& destination, uint32_t destinationSubresource,
                             const BlitPoint& point, const Resource& source, uint32_t sourceSubresource,
                             std::optional<Box> box, DxgiFormat format)
{
    const DxgiFormatInfo& resolveFormat = CopyableFormat(format);
    BlitRequest request{DecompressSideOf(destination, BlitRole::Destination, destinationSubresource, format),
                        DecompressSideOf(source, BlitRole::Source, sourceSubresource, format)};
    // A depth-stencil side is copied in a format of its own; any other is copied in the resolve format.
    for (const auto& [side, resource] : {std::pair{&request.destination, &destination}, {&request.source, &source}}) {
        if (!IsDepthStencil(*resource)) {
            RequireElementsOf(*side->layout, resolveFormat.bitsPerElement);
        }
    }
    BlitSurface mipOfSource = request.source;
    mipOfSource.footprint.reset();
    Box region = box.value_or(WholeBox(mipOfSource));
    // Stored samples are copied as they lie, to the end of the physical extents.
    if (const RlaResourceInfo& layout = source.RlaLayout(); layout.HasPhysicalLayout()) {
        const uint32_t mip = sourceSubresource % (layout.GetLastMipLevel() + 1);
        const Extent blocks =
            InBlocks({layout.GetPhysicalMipWidth(mip), layout.GetPhysicalMipHeight(mip), 1}, resolveFormat);
        region.right = blocks.width * resolveFormat.blockWidth;
        region.bottom = blocks.height * resolveFormat.blockHeight;
        request.singleSample = true;
    }
    EmitBlitSync(list);
    AttachStateRecords(list, request, destination, source, format);
    BlitEngine::WriteTextureRegionBlit(list, request, point, region);
    EmitBlitSync(list);
}

/// Every mip of every slice of every plane; depth and stencil are planes of their own.
uint64_t SubresourceCountOf(const Resource& resource)
{
    const RlaResourceInfo& layout = resource.RlaLayout();
    const DxgiFormatInfo& format = FormatInfo(resource.format);
    const uint32_t slices =
        resource.resourceType == ResourceDimension::Texture3D ? 1 : std::max(layout.GetArraySize(), 1u);
    const uint32_t planes = std::max<uint32_t>(format.planeCount, format.HasStencil() ? 2 : 1);
    return uint64_t{layout.GetLastMipLevel() + 1} * slices * planes;
}

/// Refuses a side that is no texture, or a subresource that it does not have.
void RequireSubresource(const Resource& resource, uint32_t subresource)
{
    Require(!resource.IsBuffer() && subresource < SubresourceCountOf(resource));
}

/// The mip that a subresource names, in whole blocks of its resource's format.
Box MipOf(const Resource& resource, uint32_t subresource)
{
    return WholeBox(resource.RlaLayout(), FormatInfo(resource.format), subresource);
}

} // namespace

void ResourceResolveSubresource(CommandList& list, InternalComputeShaders* compute, const Resource& destination,
                                uint32_t destinationSubresource, const Resource& source, uint32_t sourceSubresource,
                                DxgiFormat format, bool filterReplacesSamples)
{
    RequireSubresource(destination, destinationSubresource);
    RequireSubresource(source, sourceSubresource);
    if (source.RlaLayout().GetSampleCount() <= 1 || filterReplacesSamples) {
        CopyTextureRegion(list, compute, {.resource = destination, .subresource = destinationSubresource}, {},
                          {.resource = source, .subresource = sourceSubresource}, nullptr);
        return;
    }
    ResolveMultisampled(list, destination, destinationSubresource, 0, 0, source, sourceSubresource, nullptr, format,
                        ResolveMode::Average, false);
}

void ResourceResolveSubresourceRegion(CommandList& list, InternalComputeShaders* compute, const Resource& destination,
                                      uint32_t destinationSubresource, uint32_t x, uint32_t y, const Resource& source,
                                      uint32_t sourceSubresource, const ResolveRect* sourceRect, DxgiFormat format,
                                      ResolveMode mode, bool filterReplacesSamples)
{
    constexpr auto EncodeFeedback = ResolveMode{4}, DecodeFeedback = ResolveMode{5};
    if (mode == EncodeFeedback || mode == DecodeFeedback) {
        return;
    }
    RequireSubresource(destination, destinationSubresource);
    RequireSubresource(source, sourceSubresource);
    const Box whole = MipOf(source, sourceSubresource), target = MipOf(destination, destinationSubresource);
    std::optional<Box> box;
    if (sourceRect) {
        box = Box{EdgeInSource(sourceRect->left),  EdgeInSource(sourceRect->top),    0,
                  EdgeInSource(sourceRect->right), EdgeInSource(sourceRect->bottom), 1};
        // A rectangle that ends before it starts is empty.
        if (box->Empty()) {
            return;
        }
    }
    // The rectangle lies within the source's mip, and its place within the destination's.
    const Box read = box.value_or(whole);
    Require(read.right <= whole.right && read.bottom <= whole.bottom &&
            RangeWithin(x, read.right - read.left, target.right) &&
            RangeWithin(y, read.bottom - read.top, target.bottom));
    if (source.RlaLayout().GetSampleCount() <= 1 || filterReplacesSamples) {
        CopyTextureRegion(list, compute, {.resource = destination, .subresource = destinationSubresource}, {x, y, 0},
                          {.resource = source, .subresource = sourceSubresource}, box ? &*box : nullptr);
        return;
    }
    if (mode == ResolveMode::Decompress) {
        return ResolveRegionDecompress(list, destination, destinationSubresource, {x, y, 0}, source, sourceSubresource,
                                       box, format);
    }
    ResolveMultisampled(list, destination, destinationSubresource, x, y, source, sourceSubresource, sourceRect, format,
                        mode, true);
}

} // namespace NUVRA
