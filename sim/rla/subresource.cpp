#include "sim/rla/subresource.h"

#include "base/align.h"
#include "resources/format.h"
#include "sim/rla/surface.h"

namespace NUVRA::sim {

SubresourceExtent ExtentOf(const ResourceDesc& desc, bool reserved, uint32_t mip, uint32_t plane)
{
    const DxgiFormatInfo& format = FormatInfo(desc.format);
    const bool volume = desc.resourceType == ResourceDimension::Texture3D;
    const bool linear = desc.resourceType == ResourceDimension::Texture1D || desc.layout == TextureLayout::RowMajor;
    const Surface surface =
        Surface::LayOut({.type = volume ? RlaSurfaceType::Texture3D : RlaSurfaceType::Texture2D,
                         .format = format.HasStencil() ? RlaFormat::Generic32 : format.layoutFormat,
                         .usageFlags = Flags<RlaUsageFlag>().Set(RlaUsageFlag::Reserved, reserved && !linear),
                         .sampleCount = desc.sampleCount,
                         .width = desc.width,
                         .height = desc.height,
                         .lastMipLevel = std::max(+desc.mipLevels, 1) - 1u})
            .value();

    const auto ofMip = [mip](uint64_t extent) { return std::max(static_cast<uint32_t>(extent >> mip), 1u); };
    SubresourceExtent extent{.layout = surface.layout,
                             .firstRow = surface.PlaneFirstRow(plane),
                             .columns = DivideRoundingUp(ofMip(desc.width), format.blockWidth),
                             .rows = DivideRoundingUp(ofMip(desc.height), format.blockHeight),
                             .depth = volume ? ofMip(desc.depthOrArraySize) : 1};
    if (plane != 0 && format.planeCount == 2) {
        extent.layout.elementBytes *= 2;
        extent.columns /= 2;
        extent.rows /= 2;
    }
    return extent;
}

} // namespace NUVRA::sim
