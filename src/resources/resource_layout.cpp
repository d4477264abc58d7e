/*
 * Works out which surfaces a resource consists of, where each lies and how much memory they take
 * together. For a new resource a plan is turned into library layouts, the main surface then gives
 * size, alignment and layout code, and the auxiliary surfaces are placed behind it last, since
 * their offsets depend on the final data size. A shared allocation takes a shorter path, which
 * rebuilds the main surface from private data and places nothing.
 */
#include "resources/resource_layout.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/memory_context.h"
#include "resources/format.h"

#include <algorithm>

namespace NUVRA {
namespace {

constexpr uint8_t EveryMipHasLayout = 0xFF;

ResourceSurface OwnSurface(RlaInfo info)
{
    ResourceSurface surface{.ownInfo = std::move(info)};
    // The pointer is taken from the new owner, because `info` is empty after the move. A filled
    // `ownInfo` is also what tells `PlaceAuxSurfaces` to place the surface.
    surface.rlaInfo = surface.ownInfo.get();
    surface.size = surface.rlaInfo->GetSize(RlaSizeKind::Total);
    return surface;
}

ResourceSurface EmbeddedSurface(RlaResourceInfo& main, RlaAuxKind kind)
{
    // `ownInfo` stays empty, so the surface does not own the main layout and keeps the offset that
    // the library gives.
    return {.rlaInfo = &main, .offset = main.GetAuxOffset(kind), .size = main.GetAuxSize(kind)};
}

/// The driver's own code for the 64 KB swizzle that a texture gets when it leaves the choice open.
TextureLayout ChosenSwizzle(const ResourceDesc& desc)
{
    using enum TextureLayout;
    const bool volume = desc.resourceType == ResourceDimension::Texture3D;
    // A one-dimensional texture counts as flat only if it allows depth-stencil; otherwise it gets
    // no swizzle code.
    const bool flat =
        desc.resourceType == ResourceDimension::Texture2D ||
        (desc.resourceType == ResourceDimension::Texture1D && desc.flags.Has(ResourceFlag::AllowDepthStencil));
    if (!volume && !flat) {
        return Unknown;
    }
    // Some sizes share the code of the next larger one: 8 bits in a volume, 16 bits in a flat
    // texture, and 64 bits in both.
    switch (FormatInfo(desc.format).bitsPerElement) {
    case 8: return volume ? Volume64K16Bit : Flat64K8Bit;
    case 16: return volume ? Volume64K16Bit : Flat64K32Bit;
    case 32: return volume ? Volume64K32Bit : Flat64K32Bit;
    case 64:
    case 128: return volume ? Volume64K128Bit : Flat64K128Bit;
    default: return Unknown;
    }
}

/// The layout that the flag words show. They cannot tell the swizzles apart, so any counts as the standard one.
TextureLayout LayoutInFlags(const RlaFlags& flags)
{
    using enum RlaLayoutFlag;
    // The first match decides, so the flags with a tile size are tested before the general one.
    if (flags.layout.Has(Linear)) {
        return TextureLayout::RowMajor;
    }
    if (flags.layout.HasAny(Tiles4K | Tiles64K)) {
        return TextureLayout::StandardSwizzle64K;
    }
    if (flags.layout.Has(Tiled)) {
        return TextureLayout::Tiled;
    }
    return flags.layout.Has(DisplayTiling) ? TextureLayout::DisplayTiled : TextureLayout::Unknown;
}

TextureLayout ReportedLayout(const RlaFlags& flags, const ResourceDesc& desc)
{
    const TextureLayout layout = LayoutInFlags(flags);
    // Only a standard swizzle that the description did not ask for needs a closer look.
    if (layout != TextureLayout::StandardSwizzle64K || desc.layout == layout) {
        return layout;
    }
    const bool open =
        desc.layout == TextureLayout::UndefinedSwizzle64K || flags.usage.Has(RlaUsageFlag::UndefinedSwizzle);
    // A flat 32-bit texture that left the swizzle open reports `Flat64K32Bit`. One that named a
    // layout gets that layout back.
    return open ? ChosenSwizzle(desc) : desc.layout;
}

ResourceAllocationInfo MainAllocationInfo(const ResourceSurface& main, TextureLayout layoutCode, size_t flagCount)
{
    ResourceAllocationInfo info{.dataSize = main.size,
                                .alignment = main.rlaInfo->GetBaseAlignment(),
                                .headerAlignment = 1,
                                .auxAlignment = 1,
                                .layoutCode = layoutCode};
    // Other layouts keep their flags as initialised. `flagCount` must not exceed the size of the
    // array.
    if (IsDriverLayout(layoutCode)) {
        std::fill_n(info.layoutFlags.begin(), flagCount, EveryMipHasLayout);
    }
    return info;
}

/// Puts the surfaces that have layouts of their own behind the main one.
void PlaceAuxSurfaces(ResourceLayout& layout)
{
    ResourceAllocationInfo& info = layout.allocationInfo;
    // This start value holds when the auxiliary data is embedded. Otherwise the last surface
    // placed below replaces it, apart from the clear value.
    if (!layout.auxFlags.Empty()) {
        info.auxAlignment = info.alignment;
    }
    // The standard swizzle changes the room that the planes take in the heap, and what follows them moves along.
    const uint64_t shift = info.dataSize - layout.mainSurface.size;
    uint64_t end = layout.mainSurface.size;
    for (ResourceSurface* surface :
         {&layout.depthHierarchySurface, &layout.stencilSurface, &layout.auxSurface, &layout.clearValueSurface}) {
        // Absent and embedded surfaces have no layout of their own and take no extra room.
        if (!surface->ownInfo) {
            continue;
        }
        const uint32_t alignment = surface->rlaInfo->GetBaseAlignment();
        const uint64_t start = AlignUp(end, alignment);
        end = start + surface->size;
        surface->offset = start + shift;
        // The sum is rounded up after each surface: 70000 bytes aligned to 65536 add 131072.
        info.additionalSize = AlignUp(info.additionalSize + surface->size, alignment);
        if (surface != &layout.clearValueSurface) {
            info.auxAlignment = alignment;
        }
    }
}

} // namespace

uint64_t ResourceLayout::StandardSwizzleSize() const
{
    // Each plane must have its layout by now, as its pointer is followed without a test.
    uint64_t size = mainSurface.rlaInfo->GetStandardSwizzleSize();
    for (const ResourceSurface& plane : Planes()) {
        size += plane.rlaInfo->GetStandardSwizzleSize();
    }
    return size;
}

std::optional<ResourceLayout> BuildResourceLayout(const MemoryContext& memory, const ResourceDesc& desc,
                                                  const LayoutOptions& options)
{
    const SurfacePlan plan = PlanSurfaces(memory, desc, options);
    RlaInfo mainInfo = memory.Rla().TryCreateInfo(plan.main);
    // Only a main surface that cannot be made ends in an empty result.
    if (!mainInfo) {
        return std::nullopt;
    }
    const auto create = [&](const std::optional<RlaSurfaceRequest>& request) {
        return request ? OwnSurface(memory.Rla().CreateInfo(*request)) : ResourceSurface{};
    };

    // The reference stays valid when `mainInfo` is moved below, since the move passes on ownership
    // and leaves the layout where it is.
    RlaResourceInfo& main = *mainInfo;
    ResourceLayout layout{
        .mainSurface = OwnSurface(std::move(mainInfo)), .planeCount = plan.planeCount, .auxFlags = plan.auxFlags};
    for (uint32_t plane = 0; plane < plan.planeCount; ++plane) {
        layout.planeSurfaces[plane] = create(plan.planes[plane]);
    }
    layout.depthHierarchySurface = create(plan.depthHierarchy);
    layout.stencilSurface = create(plan.stencil);
    layout.auxSurface = create(plan.colorAux);
    layout.clearValueSurface = create(plan.clearValue);
    // This replaces what `create` gave above, so it has to come after it.
    if (plan.auxFlags.Has(AuxFlag::Embedded)) {
        layout.auxSurface = EmbeddedSurface(main, RlaAuxKind::Color);
    }
    if (plan.auxFlags.Has(AuxFlag::Embedded | AuxFlag::ClearValue)) {
        layout.clearValueSurface = EmbeddedSurface(main, RlaAuxKind::ClearValue);
    }

    ResourceAllocationInfo& info = layout.allocationInfo;
    info = MainAllocationInfo(layout.mainSurface, ReportedLayout(*main.GetFlags(), desc), info.layoutFlags.size());
    // The data size must be final before `PlaceAuxSurfaces`, which shifts the offsets by its
    // difference from the main size.
    if (info.layoutCode == TextureLayout::StandardSwizzle64K) {
        info.dataSize = layout.StandardSwizzleSize();
    }
    PlaceAuxSurfaces(layout);
    return layout;
}

ResourceLayout OpenResourceLayout(MemoryContext& memory, const void* privateData)
{
    constexpr size_t LayoutFlagsOfOpenedResource = 5;
    // A null result is raised as a lack of memory. `Adopt` then hands the new layout to an owner,
    // which the surface keeps.
    RlaResourceInfo& info =
        Required(memory.Rla().Context().CreateResourceInfoFromPrivateData(privateData, &memory), E_OUTOFMEMORY);
    // Planes, auxiliary surfaces and auxiliary flags are left empty for an opened resource.
    ResourceLayout layout{.mainSurface = OwnSurface(memory.Rla().Adopt(&info))};
    layout.allocationInfo =
        MainAllocationInfo(layout.mainSurface, LayoutInFlags(*info.GetFlags()), LayoutFlagsOfOpenedResource);
    return layout;
}

} // namespace NUVRA
