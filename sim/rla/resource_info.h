#pragma once

#include "sim/rla/surface.h"

namespace NUVRA::sim {

/// The object behind an `RlaResourceInfo`. Only `surface` has a meaning in another process.
struct ResourceInfo : RlaResourceInfo {
    explicit ResourceInfo(const Surface& computed);

    static ResourceInfo& Of(RlaResourceInfo* info) { return *static_cast<ResourceInfo*>(info); }
    static const ResourceInfo& Of(const RlaResourceInfo* info) { return *static_cast<const ResourceInfo*>(info); }

    /// None when the bytes are not those of a resource info.
    static std::optional<Surface> SurfaceInPrivateData(const void* privateData);

    Surface surface;
    uint64_t fixedAddress = 0;
    uint64_t gpuAddress = 0;
    RlaTilePool* tilePools = nullptr;
    uint32_t tilePoolCount = 0;

    /// The kernel driver reads the whole private-data size from the object's address.
    std::array<std::byte, RlaPrivateDataSize - sizeof(Surface)> padding{};
};

} // namespace NUVRA::sim
