/*
 * Records texture, buffer and whole-resource copies on a command list. A TextureLocation names
 * either a subresource or a buffer range with a footprint, and CopyTextureRegion turns each side
 * into the location and placement that the driver's entry takes.
 */
#pragma once

#include "sim/runtime/command_list.h"

#include <velna/ddi_copies.h>

#include <optional>

namespace NUVRA::sim {

/// One side of a region copy.
struct TextureLocation {
    TextureLocation(ResourceHandle resource, uint32_t subresource = 0) : location{resource, subresource} {}
    TextureLocation(ResourceHandle buffer, uint64_t offset, const CopyFootprint& shape)
        : location{buffer, offset}, footprint(shape)
    {}

    // The footprint alone decides the kind. The placement points into this object, so it is valid
    // only while the location lives and its footprint is not replaced.
    CopyPlacement Placement() const
    {
        return footprint ? CopyPlacement{CopyLocationKind::Footprint, &*footprint}
                         : CopyPlacement{CopyLocationKind::Subresource, nullptr};
    }

    CopyLocation location;
    std::optional<CopyFootprint> footprint;
};

using Point = std::array<uint32_t, 3>;

inline void CopyTextureRegion(const CommandList& list, const TextureLocation& destination, Point point,
                              const TextureLocation& source, std::optional<Box> box = std::nullopt)
{
    // Without a box the driver gets a null pointer. Temporary locations are fine as arguments,
    // since they live until the call has returned.
    list.Call<ListSlot::CopyTextureRegion>(&destination.location, destination.Placement(), point[0], point[1], point[2],
                                           &source.location, source.Placement(), box ? &*box : nullptr);
}

inline void ResourceCopy(const CommandList& list, ResourceHandle destination, ResourceHandle source)
{
    list.Call<ListSlot::ResourceCopy>(destination, source);
}

inline void CopyBufferRegion(const CommandList& list, ResourceHandle destination, uint64_t destinationOffset,
                             ResourceHandle source, uint64_t sourceOffset, uint64_t size)
{
    list.Call<ListSlot::CopyBufferRegion>(destination, destinationOffset, source, sourceOffset, size);
}

} // namespace NUVRA::sim
