/*
 * Finds where one mip of one plane lies by laying the texture out again from its description and
 * reading the result. A planar standard-swizzle texture takes the first path, with one surface per
 * plane, placed by `surfaceOffset`. Any other texture is a single surface in which a further plane
 * starts at a later row, given by `firstRow`. No state is kept between calls.
 */
#include "sim/rla/subresource.h"

#include "base/align.h"
#include "resources/format.h"
#include "sim/rla/surface.h"

namespace NUVRA::sim {

namespace {

// A linear texture loses the reserved flag and so gets no tile shape. A request that `LayOut`
// refuses, such as one of width 0, makes `value()` throw.
Surface LaidOut(const ResourceDesc& desc, RlaFormat format, bool reserved, uint32_t shift = 0)
{
    const bool volume = desc.resourceType == ResourceDimension::Texture3D;
    const bool linear = desc.resourceType == ResourceDimension::Texture1D || desc.layout == TextureLayout::RowMajor;
    return Surface::LayOut({.type = volume ? RlaSurfaceType::Texture3D : RlaSurfaceType::Texture2D,
                            .format = format,
                            .usageFlags = Flags<RlaUsageFlag>().Set(RlaUsageFlag::Reserved, reserved && !linear),
                            .sampleCount = desc.sampleCount,
                            .width = desc.width >> shift,
                            .height = desc.height >> shift,
                            .depth = volume ? desc.depthOrArraySize : 1u,
                            .lastMipLevel = std::max(+desc.mipLevels, 1) - 1u,
                            .arraySize = volume ? 1u : desc.depthOrArraySize})
        .value();
}

/// A standard-swizzle texture keeps each plane in a surface of its own: the first of the element size, each further
/// one of pairs of elements at half the width and height.
Surface PlaneSurface(const ResourceDesc& desc, const DxgiFormatInfo& format, uint32_t plane)
{
    const bool wide = format.bitsPerElement == 16;
    if (plane == 0) {
        return LaidOut(desc, wide ? RlaFormat::Generic16 : RlaFormat::Generic8, false);
    }
    return LaidOut(desc, wide ? RlaFormat::Generic32 : RlaFormat::Generic16, false, 1);
}

} // namespace

SubresourceExtent ExtentOf(const ResourceDesc& desc, bool reserved, uint32_t mip, uint32_t plane)
{
    const DxgiFormatInfo& format = FormatInfo(desc.format);
    const bool volume = desc.resourceType == ResourceDimension::Texture3D;
    const bool separatePlanes = format.IsPlanar() && desc.layout == TextureLayout::StandardSwizzle64K;

    // Halving rounds down but never below 1, and blocks round up: 100 texels at mip 3 are 12, or 3
    // blocks of 4.
    const auto ofMip = [mip](uint64_t extent) { return std::max(static_cast<uint32_t>(extent >> mip), 1u); };
    SubresourceExtent extent{.columns = DivideRoundingUp(ofMip(desc.width), format.blockWidth),
                             .rows = DivideRoundingUp(ofMip(desc.height), format.blockHeight),
                             .depth = volume ? ofMip(desc.depthOrArraySize) : 1};
    if (separatePlanes) {
        const Surface surface = PlaneSurface(desc, format, plane);
        extent.layout = surface.layout;
        extent.firstRow = 0;
        // The planes lie one behind another, so the whole sizes of those before this one add up to
        // its offset.
        for (uint32_t before = 0; before < plane; ++before) {
            extent.surfaceOffset += PlaneSurface(desc, format, before).TotalSize();
        }
        if (plane != 0) {
            extent.columns = ofMip(desc.width >> 1);
            extent.rows = ofMip(desc.height >> 1);
        }
        return extent;
    }

    const Surface surface = LaidOut(desc, format.HasStencil() ? RlaFormat::Generic32 : format.layoutFormat, reserved);
    extent.layout = surface.layout;
    extent.firstRow = surface.PlaneFirstRow(plane);
    // The second plane holds pairs at half the width and height. The pitch is in bytes and stays:
    // 64 one-byte elements and 32 two-byte pairs both fill 64 bytes.
    if (plane != 0 && format.planeCount == 2) {
        extent.layout.elementBytes *= 2;
        extent.columns /= 2;
        extent.rows /= 2;
    }
    return extent;
}

} // namespace NUVRA::sim
