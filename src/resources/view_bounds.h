#pragma once

#include "base/align.h"
#include "resources/resource.h"

#include <velna/view_desc.h>

#include <algorithm>

// What a view names must lie within its resource: the driver's own clears write through a view, and shaders read and
// write through it, as far as it reaches. These are the tests that a view passes before it is written; they ask only
// of fields that the resource keeps, so that views stay cheap.

namespace NUVRA {

/// The slices that mip `mip` of a texture has: its depth at that mip for a volume, else its array size.
inline uint32_t SlicesAtMip(const Resource& texture, uint32_t mip)
{
    if (texture.resourceType != ResourceDimension::Texture3D) {
        return texture.depthOrArraySize;
    }
    return mip < 32 ? std::max<uint32_t>(texture.depthOrArraySize >> mip, 1) : 1;
}

/// `count` elements of `elementSize` bytes from element `first` on. A count of 0 still makes a view of one element.
inline bool BufferElementsWithin(const Resource& buffer, uint64_t first, uint32_t count, uint32_t elementSize)
{
    return buffer.IsBuffer() && elementSize != 0 &&
           RangeWithin(first, std::max<uint32_t>(count, 1), buffer.width / elementSize);
}

/// One mip and some of its slices of a texture, for a view that is written to. No slices would make a view of as
/// many as the hardware can name.
inline bool WrittenSlicesWithin(const Resource& texture, const MipSlices& slices)
{
    return !texture.IsBuffer() && slices.mipSlice < texture.mipLevels && slices.sliceCount != 0 &&
           RangeWithin(slices.firstSlice, slices.sliceCount, SlicesAtMip(texture, slices.mipSlice));
}

/// The depth slices of one mip of a volume that a written view covers; a size of all ones is all those from the
/// first on.
inline bool WrittenDepthWithin(const Resource& texture, const MipSlices& slices)
{
    constexpr uint32_t AllSlices = ~0u;
    const uint32_t depth = SlicesAtMip(texture, slices.mipSlice);
    return !texture.IsBuffer() && slices.mipSlice < texture.mipLevels && slices.sliceCount != 0 &&
           slices.firstSlice < depth &&
           (slices.sliceCount == AllSlices || RangeWithin(slices.firstSlice, slices.sliceCount, depth));
}

/// The mips that a sampled view reads, from the most detailed on; a count of all ones is all of them.
inline bool SampledMipsWithin(const Resource& texture, uint32_t mostDetailedMip, uint32_t mipLevels)
{
    constexpr uint32_t AllMips = ~0u;
    return !texture.IsBuffer() && mostDetailedMip < texture.mipLevels && mipLevels != 0 &&
           (mipLevels == AllMips || RangeWithin(mostDetailedMip, mipLevels, texture.mipLevels));
}

/// The slices that a sampled view reads; `sliceSize` is 6 for cubes. A count of 0 reads the first alone.
inline bool SampledSlicesWithin(const Resource& texture, uint32_t first, uint32_t count, uint32_t sliceSize = 1)
{
    return RangeWithin(first, uint64_t{std::max<uint32_t>(count, 1)} * sliceSize, texture.depthOrArraySize);
}

} // namespace NUVRA
