#include "blit/blit_surface.h"

#include "base/exception.h"
#include "commands/command_list.h"
#include "hw/memory_commands.h"
#include "resources/resource.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;

BlitSurface SideOf(const Resource& resource, const ResourceSurface& surface, DxgiFormat format)
{
    return {.layout = surface.rlaInfo,
            .address = surface.gpuAddress,
            .formatInfo = &CopyableFormat(format),
            .isProtected = static_cast<bool>(resource.protection.session)};
}

bool IsShortDepthBuffer(const Resource& resource)
{
    return resource.flags.Has(ResourceFlag::AllowDepthStencil) &&
           (resource.format == R16_TYPELESS || resource.format == D16_UNORM);
}

DxgiFormat PlaneCopyFormat(RlaFormat planeFormat, DxgiFormat otherwise)
{
    switch (planeFormat) {
    case RlaFormat::Generic8: return R8_UINT;
    case RlaFormat::Generic16: return R16_UINT;
    case RlaFormat::Generic32: return R32_UINT;
    default: return otherwise;
    }
}

} // namespace

BlitSurface BlitSurface::Main(const Resource& resource, BlitRole role)
{
    BlitSurface side = SideOf(resource, resource.mainSurface, resource.format);
    if (resource.mainDescription) {
        side.description = &*resource.mainDescription;
    }
    if (resource.auxFlags.HasAny(AuxFlag::Multisample | AuxFlag::CompressedColor) &&
        !(role == BlitRole::Destination && IsShortDepthBuffer(resource))) {
        side.aux = AuxSurfaceOf(resource);
        side.clearColor = resource.clearValue.color;
    }
    return side;
}

BlitSurface BlitSurface::Stencil(const Resource& resource)
{
    return SideOf(resource, resource.stencilSurface, R8_UINT);
}

BlitSurface BlitSurface::Plane(const Resource& resource, uint32_t plane)
{
    const bool isFurther = plane != 0 && plane <= resource.planeCount;
    const ResourceSurface& surface = isFurther ? resource.planeSurfaces[plane - 1] : resource.mainSurface;
    return SideOf(resource, surface, PlaneCopyFormat(surface.rlaInfo->GetPlaneFormat(plane), resource.format));
}

void BlitSurface::SetFormat(DxgiFormat format)
{
    formatInfo = &CopyableFormat(format);
}

void BlitSurface::UseLayoutAsFootprint(uint32_t width, uint32_t height, uint32_t mip, uint64_t offset)
{
    footprint = {width, height, layout->GetMipDepth(mip), layout->GetPitch(), layout->GetQPitch(), offset};
}

const DxgiFormatInfo& CopyableFormat(DxgiFormat format)
{
    const DxgiFormatInfo& info = FormatInfo(format);
    Require(info.bitsPerElement != 0);
    return info;
}

bool IsDepthStencil(const Resource& resource)
{
    return resource.flags.Has(ResourceFlag::AllowDepthStencil) || resource.hasStencilFamilyFormat;
}

DxgiFormat DepthCopyFormat(DxgiFormat format)
{
    switch (FormatInfo(format).bitsPerElement) {
    case 16: return R16_UINT;
    case 32:
    case 64: return R32_UINT;
    default: return format;
    }
}

AuxSurface AuxSurfaceOf(const Resource& resource)
{
    if (!resource.auxFlags.HasAny(AnyColorAux)) {
        return {};
    }
    return {.layout = resource.auxSurface.rlaInfo,
            .address = resource.auxSurface.gpuAddress,
            .mode = resource.auxFlags.Has(AuxFlag::CompressedColor) ? AuxMode::CompressedColor : AuxMode::Color,
            .clearValueAddress = resource.clearValueSurface.gpuAddress};
}

void SetAuxCompressionState(CommandList& list, uint64_t stateRecord, const RlaResourceInfo& layout,
                            const DxgiFormatInfo& format)
{
    if (stateRecord == 0) {
        return;
    }
    SurfaceState description = SurfaceState::Of(SurfaceType::Texture2D, SurfaceFormat{format.surfaceFormat});
    description.Set(SurfaceState::Arrayed, layout.GetArraySize() > 1)
        .Set(SurfaceState::TileMode, layout.GetTileMode())
        .Set(SurfaceState::HorizontalAlignment, layout.GetHAlign())
        .Set(SurfaceState::VerticalAlignment, layout.GetVAlign());
    list.StreamInternal().Emit(MemoryWriteImmCommand(stateRecord + offsetof(AuxStateRecord, compressed), 1),
                               MemoryWriteImmCommand(stateRecord + offsetof(AuxStateRecord, surfaceDescription),
                                                     description.Get(SurfaceState::Description)));
}

void MarkIfCompressed(CommandList& list, const Resource& resource, const BlitSurface& side)
{
    if (resource.auxFlags.Has(AuxFlag::CompressedColor)) {
        SetAuxCompressionState(list, resource.clearValueSurface.gpuAddress, *side.layout, side.Format());
    }
}

} // namespace NUVRA
