#pragma once

#include "platform/rla_client.h"
#include "resources/surface_plan.h"

#include <span>

namespace NUVRA {

/// One GPU surface of a resource. All zero when the resource does not have it.
struct ResourceSurface {
    explicit operator bool() const { return rlaInfo != nullptr; }

    /// That of the main surface for data that is embedded in it.
    RlaResourceInfo* rlaInfo = nullptr;
    uint64_t gpuAddress = 0;
    uint64_t offset = 0; ///< From the start of the resource's memory.
    uint64_t size = 0;
    RlaInfo ownInfo; ///< Empty for embedded data.
};

/// The surfaces of one resource and their places in its memory.
struct ResourceLayout {
    std::span<ResourceSurface> Planes() { return {planeSurfaces.data(), planeCount}; }
    std::span<const ResourceSurface> Planes() const { return {planeSurfaces.data(), planeCount}; }

    /// The bytes that all planes take with the standard swizzle.
    uint64_t StandardSwizzleSize() const;

    // The library gets its layouts back from the last member to the first.
    ResourceSurface clearValueSurface;
    ResourceSurface auxSurface; ///< The multisample or colour data.
    ResourceSurface stencilSurface;
    ResourceSurface depthHierarchySurface;
    std::array<ResourceSurface, 2> planeSurfaces; ///< The further planes of a standard-swizzle texture.
    ResourceSurface mainSurface;

    uint32_t planeCount = 0;
    AuxFlags auxFlags;
    ResourceAllocationInfo allocationInfo{};
};

/// None when the library cannot lay out the main surface; any other that is missing fails with E_OUTOFMEMORY.
std::optional<ResourceLayout> BuildResourceLayout(const MemoryContext& memory, const ResourceDesc& desc,
                                                  const LayoutOptions& options);

/// The layout of a shared allocation, which has no auxiliary surfaces. Fails with E_OUTOFMEMORY.
ResourceLayout OpenResourceLayout(MemoryContext& memory, const void* privateData);

} // namespace NUVRA
