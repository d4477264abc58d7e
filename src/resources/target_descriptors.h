#pragma once

#include "base/bytes.h"
#include "hw/depth_commands.h"
#include "hw/surface_state.h"

#include <velna/resource_desc.h>

// Render-target and depth-stencil descriptors hold everything that binding or clearing the view needs, ready made.
// The default of each is the view of no resource.

namespace NUVRA {

/// In a heap these lie `StoredSize` apart, without padding and so without alignment: work on a copy.
struct RtvDescriptor {
    static constexpr uint32_t StoredSize = 82;

    SurfaceState surface = SurfaceState::Null();
    uint64_t clearValueAddress = 0; ///< Of the resource's `AuxStateRecord`, if the view uses one.
    Resource* resource = nullptr;
    bool wholeResource = false; ///< All slices of mip 0.
    bool hasPlainColorAux = false;

    static RtvDescriptor At(const std::byte* stored)
    {
        RtvDescriptor descriptor;
        std::memcpy(static_cast<void*>(&descriptor), stored, StoredSize);
        return descriptor;
    }

    void StoreAt(CpuDescriptorHandle handle) const { std::memcpy(handle, this, StoredSize); }
};
static_assert(offsetof(RtvDescriptor, hasPlainColorAux) + 1 == RtvDescriptor::StoredSize);

struct DsvDescriptor {
    static constexpr uint32_t StoredSize = 184;

    DepthSurfaceCommand depth = DepthSurfaceCommand::Null();
    StencilSurfaceCommand stencil;
    DepthHierarchySurfaceCommand hierarchy;
    SurfaceState stencilSurface = SurfaceState::Null(); ///< Only a Texture1D view fills it.
    Resource* resource = nullptr;
    ClearValue clearValue{};
    uint32_t sampleCount = 0;
    uint64_t clearValueAddress = 0; ///< Of the resource's `AuxStateRecord`, if it has a depth hierarchy.
    bool wholeResource = false;     ///< All slices of a resource that has one mip.
    std::array<uint8_t, 7> padding{};

    static DsvDescriptor At(const std::byte* stored) { return Load<DsvDescriptor>(stored); }
    void StoreAt(CpuDescriptorHandle handle) const { Store(handle, *this); }
};
static_assert(sizeof(DsvDescriptor) == DsvDescriptor::StoredSize && offsetof(DsvDescriptor, stencilSurface) == 72);
static_assert(offsetof(DsvDescriptor, clearValue) == 144 && offsetof(DsvDescriptor, clearValueAddress) == 168);

} // namespace NUVRA
