/*
 * Turns a subresource index into a byte offset and pitches. `LocateSubresource` picks a method by
 * the texture layout. Both methods start from the mip, slice and plane that `RequestFor` gets out
 * of the index, let the layout library fill in the request, and read the answer from it. A layout
 * that neither method covers gives an all-zero result.
 */
#include "resources/subresource_info.h"

#include "base/bytes.h"
#include "base/exception.h"
#include "resources/format.h"
#include "resources/resource.h"

#include <bit>
#include <utility>

namespace NUVRA {
namespace {

bool IsVolume(const RlaResourceInfo& info)
{
    return info.GetResourceType() == RlaSurfaceType::Texture3D;
}

// The index counts mips first, then slices, then planes. With 3 mips and 2 slices, index 7 is mip
// 1 (7 % 3) of slice 0 (7 / 3 % 2) in the second plane (7 / 3 / 2 = 1).
RlaOffsetRequest RequestFor(const Resource& resource, uint32_t subresource)
{
    const uint32_t mips = resource.RlaLayout().GetLastMipLevel() + 1;
    const uint32_t slices = resource.RlaLayout().GetArraySize();
    const uint32_t firstPlane = FormatInfo(resource.format).IsPlanar() ? 1 : 0;
    return {.arraySlice = subresource / mips % slices,
            .mipLevel = subresource % mips,
            .plane = RlaPlane{firstPlane + subresource / mips / slices}};
}

SubresourceInfo LocateStandardSwizzle(const Resource& resource, RlaOffsetRequest request)
{
    // Each plane is a surface of its own here, so the library is asked about that surface as a
    // whole; the plane only serves to find it.
    const RlaPlane plane = std::exchange(request.plane, RlaPlane::Whole);
    const uint32_t planesBefore = plane == RlaPlane::Second ? 1 : plane == RlaPlane::Third ? 2 : 0;
    Require(planesBefore <= resource.planeCount);

    const RlaResourceInfo* info = &resource.RlaLayout();
    uint64_t planeStart = 0;
    for (const ResourceSurface& next : resource.Planes().first(planesBefore)) {
        // Adds the size of the surface being left and steps to the next. The third plane thus
        // starts after the main surface and the first entry of `Planes()`.
        planeStart += std::exchange(info, next.rlaInfo)->GetSize(RlaSizeKind::MainSurface);
    }
    request.kind = RlaOffsetKind::StandardSwizzle;
    info->GetPlaneOffset(&request);
    return {.offset = planeStart + request.standardOffset,
            .rowPitch = request.standardRowPitch,
            .depthPitch = IsVolume(resource.RlaLayout()) ? request.standardDepthPitch : 0};
}

/// Whether a swizzle pattern and the pitches say all there is to say about the surface.
bool IsAddressableByPattern(const RlaResourceInfo& info)
{
    using enum RlaTileKind;
    const RlaTileKind kind = info.GetTileKind();
    const bool layered = IsVolume(info) || info.GetResourceType() == RlaSurfaceType::Cube;
    const bool interleavedMips =
        layered && info.GetLastMipLevel() != 0 && !info.GetFlags()->layout.Has(RlaLayoutFlag::StandardSwizzle);
    // The bit count lets through element sizes that are powers of two: 64 passes, 96 (64 + 32)
    // does not.
    return info.GetSampleCount() < 2 && (kind == Display || kind == Standard || kind == Small || kind == Large) &&
           std::popcount(info.GetBitsPerElement()) <= 1 && !interleavedMips;
}

// Takes the request by value, so that the change of kind does not touch the one `LocateTiled`
// reads its offsets from.
uint64_t TiledDepthPitch(const RlaContext& rla, const RlaResourceInfo& info, RlaOffsetRequest request)
{
    if (info.GetTileKind() == RlaTileKind::Large) {
        return uint64_t{rla.GetTileRows(info.GetTileShape(), nullptr, nullptr)} * info.GetPitch();
    }
    request.kind = RlaOffsetKind::Lock;
    info.GetPlaneOffset(&request);
    return request.lockPitch / info.GetTileDepth();
}

SubresourceInfo LocateTiled(const RlaContext& rla, const RlaResourceInfo& info, RlaOffsetRequest request)
{
    const bool large = info.GetFlags()->layout.HasAny(RlaLayoutFlag::Tiles64K | RlaLayoutFlag::LargeTiles);
    const uint32_t tileSize = large ? 65536 : 4096;
    info.GetPlaneOffset(&request);
    // The row pitch spans a whole row of tiles: 8 tiles of 65536 bytes give 524288.
    return {.offset = Low32(request.offset),
            .rowPitch = uint64_t{info.GetPitchInTiles()} * tileSize,
            .depthPitch = IsVolume(info) ? TiledDepthPitch(rla, info, request) : 0,
            .xBytesInTile = static_cast<uint16_t>(request.xBytes),
            .yRowsInTile = static_cast<uint16_t>(request.yRows)};
}

} // namespace

SubresourceInfo LocateSubresource(const RlaContext& rla, const Resource& resource, uint32_t subresource)
{
    using enum TextureLayout;
    if (resource.layout == StandardSwizzle64K) {
        return LocateStandardSwizzle(resource, RequestFor(resource, subresource));
    }
    const bool tiled =
        resource.layout == UndefinedSwizzle64K || (resource.layout >= Tiled && resource.layout <= Last4K);
    if (tiled && IsAddressableByPattern(resource.RlaLayout())) {
        return LocateTiled(rla, resource.RlaLayout(), RequestFor(resource, subresource));
    }
    return {};
}

} // namespace NUVRA
