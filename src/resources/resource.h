#pragma once

#include "memory/gpu_allocation.h"
#include "memory/page_table_manager.h"
#include "resources/filter_switches.h"
#include "resources/layout_description.h"
#include "resources/resource_context.h"
#include "resources/resource_layout.h"
#include "resources/view_layout.h"

#include <mutex>

namespace NUVRA {

class ExtensionHeap;

/// What a resource keeps of its description.
struct ResourceProperties {
    ResourceDimension resourceType;
    uint64_t width;
    uint32_t height;
    uint16_t depthOrArraySize;
    uint16_t mipLevels;
    DxgiFormat format;
    uint32_t sampleCount;
    uint32_t sampleQuality;
    TextureLayout layout;
    Flags<ResourceFlag> flags;

    bool IsBuffer() const { return resourceType == ResourceDimension::Buffer; }
};

struct ResourceOptions : LayoutOptions {
    RuntimeResourceHandle runtimeHandle = nullptr;
    const ClearValue* clearValue = nullptr;
    bool isExtensionChannel = false;
};

/// A buffer or texture: committed, placed, reserved or opened. It owns its layouts and GPU ranges but never its
/// memory, which is the heap's.
///
/// Views, copies and clears read the members directly. Only the tile mapping changes after creation.
class Resource : public ResourceLayout, public ResourceProperties, Pinned {
public:
    /// A placed or reserved resource is complete; a committed one is then given to the constructor of its heap.
    Resource(ResourceContext context, const ResourceDesc& desc, const ResourceOptions& options);

    /// Describes a shared allocation. It is then given to the constructor of its heap.
    Resource(ResourceContext context, const OpenedAllocation& opened, RuntimeResourceHandle owner, Protection session);

    ~Resource();

    uint64_t GpuAddress() const { return mainSurface.gpuAddress; }
    RlaResourceInfo& RlaLayout() const { return *mainSurface.rlaInfo; }
    bool IsProtected() const { return static_cast<bool>(protection.session); }
    GpuAllocation MainAllocation() const
    {
        return {
            .handle = allocationHandle, .heapOffset = GpuAddress(), .rlaInfo = &RlaLayout(), .size = mainSurface.size};
    }

    /// Gives every surface its address. The resource starts `offset` bytes into `allocation`, which lies at `base`.
    void Bind(uint64_t base, KernelHandle allocation, uint64_t offset);

    /// Asks the layout library once for what copies and views would otherwise ask it at every call. Called when the
    /// resource is complete: a heap made for it sets the memory flags of its layout.
    void DescribeMainSurface();

    KernelHandle allocationHandle = 0; ///< 0 for a placed or reserved resource.
    Heap* heap = nullptr;              ///< Null for a reserved resource.
    Resource* baseResource = nullptr;  ///< Set for a placed resource.
    uint64_t placementOffset = 0;
    RuntimeResourceHandle runtimeHandle;
    Protection protection;
    ClearValue clearValue{};

    bool isReserved = false;
    bool isPresentable = false;
    bool isExtensionChannel = false;
    /// Its memory is the host memory of a vendor-extension channel, whose address is no GPU address.
    bool hasHostMemory = false;
    bool hasStencilFamilyFormat;
    bool extensionSurfaceBit = false;
    bool auxDisabled;
    /// Barriers that flush its writes flush every cache. Nothing sets it yet.
    bool flushAllOnBarrier = false;
    /// It may stay compressed in the common state. Nothing sets it yet.
    bool keepCompressed = false;

    std::shared_ptr<ExtensionHeap> extensionHeap;

    /// What the main layout says of the whole main surface, for copies that start from it. It depends on that layout
    /// and on the protection, both fixed at creation, and on no address, format, view or tile mapping.
    std::optional<LayoutDescription> mainDescription;
    /// Whether a copy of one of its mips can start from `mainDescription` and select the mip and slice by index: the
    /// description `hasPlainTexels`, its layout has no footprint of its own, and it has no planes and is no depth or
    /// stencil surface. Set with the description; auxiliary data, which can be dropped later, is not considered.
    bool hasIndexedMips = false;
    /// As `hasIndexedMips`, for a buffer of one sample that holds footprints of textures.
    bool hasIndexedFootprints = false;
    /// Mips and slices of each plane (the depth and stencil of a depth-stencil surface, or those of a planar format),
    /// or 1 for a buffer, which a copy names by index. Set with the description, and 0 before.
    uint64_t subresourceCount = 0;
    /// Different for each description that any resource is given, and 0 before, so that what a list keeps from one
    /// copy is never taken for a later resource that lies where this one lay.
    uint64_t descriptionSerial = 0;
    /// What views of the main surface would otherwise ask its layout each time. Kept beside `mainDescription`.
    std::optional<ViewLayout> mainViewLayout;

    /// Set after creation for a resource that the image filters take.
    ImageFilterStates filterStates;
    /// Whether a filter that is still on for the device has a state for it.
    bool IsFiltered() const
    {
        return (filterStates.antiAlias && context_.filters.antiAliasEnabled) ||
               (filterStates.sharpen && context_.filters.sharpenEnabled);
    }

    /// Backs the auxiliary surface of a reserved resource from its first tile-mapping update on.
    std::unique_ptr<Heap> tileMapping;
    std::mutex tileMappingMutex;

private:
    void MapReservedSurfaces();
    void MapStandardSwizzlePlanes(KernelHandle allocation, uint64_t offset);
    void DropColorAux();
    void ReleaseTileMapping() noexcept;
    void FreeTilePools(RlaResourceInfo& info) const noexcept;

    const ResourceContext context_;
    std::array<ReservedMapping, 3> reservedMappings_;
    std::array<GpuRange, 3> standardSwizzleRanges_;
};

} // namespace NUVRA
