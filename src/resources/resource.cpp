/*
 * Builds a resource from a description or from a shared allocation, gives its surfaces their GPU
 * addresses and takes the mappings down again. The layout and property bases are filled first,
 * because the members and constructor bodies read them. A reserved resource maps itself in the
 * constructor and a placed one binds itself into its base buffer, while the others have no address
 * until `Bind` is called. `DescribeMainSurface` comes after that and stores what later copies and
 * views read. The destructor undoes the mappings in a fixed order.
 */
#include "resources/resource.h"

#include "base/align.h"
#include "base/exception.h"
#include "memory/memory_context.h"
#include "platform/handles.h"
#include "resources/format.h"
#include "resources/heap.h"
#include "resources/resource_overrides.h"
#include "resources/shader_views.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace NUVRA {
namespace {

ResourceLayout RequiredLayout(const MemoryContext& memory, const ResourceDesc& desc, const LayoutOptions& options)
{
    // The format has to be checked before the layout is built, since the layout code looks the
    // format up.
    Require(static_cast<uint32_t>(desc.format) < DxgiFormatCount);
    std::optional<ResourceLayout> layout = BuildResourceLayout(memory, desc, options);
    // An empty result means that the library made no main surface, which the caller sees as a lack
    // of memory.
    Require(layout.has_value(), E_OUTOFMEMORY);
    return std::move(*layout);
}

ResourceProperties PropertiesOf(const ResourceDesc& desc)
{
    // The values go in by position, so their order must stay that of the members of
    // `ResourceProperties`.
    return {desc.resourceType, desc.width,       desc.height,        desc.depthOrArraySize, desc.mipLevels,
            desc.format,       desc.sampleCount, desc.sampleQuality, desc.layout,           desc.flags};
}

// A cube is a two-dimensional texture here, with its faces among the slices. Kinds not listed
// become buffers.
ResourceDimension DimensionOf(RlaSurfaceType type)
{
    switch (type) {
    case RlaSurfaceType::Texture1D: return ResourceDimension::Texture1D;
    case RlaSurfaceType::Texture2D:
    case RlaSurfaceType::Cube:
    case RlaSurfaceType::Primary: return ResourceDimension::Texture2D;
    case RlaSurfaceType::Texture3D: return ResourceDimension::Texture3D;
    default: return ResourceDimension::Buffer;
    }
}

/// A shared allocation comes without a description, so its layout has to tell.
ResourceProperties DescribeOpened(const RlaResourceInfo& info)
{
    const ResourceDimension dimension = DimensionOf(info.GetResourceType());
    const uint32_t slices = dimension == ResourceDimension::Texture3D ? info.GetDepth() : info.GetArraySize();
    // Layout and flags are not named, so they are value-initialised. A last mip of 4 gives 5
    // levels, and a sample count of 0 becomes 1.
    return {.resourceType = dimension,
            .width = info.GetWidth(),
            .height = info.GetHeight(),
            .depthOrArraySize = static_cast<uint16_t>(slices),
            .mipLevels = static_cast<uint16_t>(info.GetLastMipLevel() + 1),
            .format = FirstFormatWithLayout(info.GetFormat()),
            .sampleCount = std::max(info.GetSampleCount(), 1u),
            .sampleQuality =
                info.GetSampleLayout() == RlaSamplePattern::Center ? CenterSampleQuality : StandardSampleQuality};
}

/// The bytes from the start of a resource's memory to the end of the last that it reaches. A buffer reaches its width;
/// the planes of a standard-swizzle texture follow one another.
uint64_t ExtentOf(const Resource& resource)
{
    if (resource.IsBuffer()) {
        return resource.width;
    }
    uint64_t extent = resource.mainSurface.size;
    if (resource.layout == TextureLayout::StandardSwizzle64K) {
        for (const ResourceSurface& plane : resource.Planes()) {
            extent += plane.size;
        }
    }
    // Offsets count from the start of the resource, so the furthest end wins and nothing is
    // summed: a surface of 65536 bytes at 196608 reaches 262144, whatever lies before it. Absent
    // surfaces are skipped.
    for (const ResourceSurface* surface : {&resource.depthHierarchySurface, &resource.stencilSurface,
                                           &resource.auxSurface, &resource.clearValueSurface}) {
        if (*surface) {
            extent = std::max(extent, surface->offset + surface->size);
        }
    }
    return extent;
}

} // namespace

// The layout base comes first and rejects an invalid format, so the lookup of `format` further
// down the initialiser list has a valid one.
Resource::Resource(ResourceContext context, const ResourceDesc& desc, const ResourceOptions& options)
    : ResourceLayout(RequiredLayout(context.memory, desc, options)), ResourceProperties(PropertiesOf(desc)),
      baseResource(ObjectOrNull(desc.baseResource)), runtimeHandle(options.runtimeHandle),
      protection(options.protection), isReserved(options.isReserved), isPresentable(options.isPresentable),
      isExtensionChannel(options.isExtensionChannel), hasStencilFamilyFormat(FormatInfo(format).HasStencil()),
      extensionSurfaceBit(options.extensionSurfaceBit), auxDisabled(!options.auxAllowed), context_(context)
{
    // No heap will bind a reserved resource, so its addresses are set here.
    if (isReserved) {
        MapReservedSurfaces();
    }
    if (baseResource) {
        // Whatever lies beyond the buffer is another's, or no memory at all.
        Require(baseResource->IsBuffer() && RangeWithin(desc.placementOffset, ExtentOf(*this), baseResource->width));
        // Heap and host memory are those of the base resource, which must therefore have its own
        // before anything is placed in it.
        hasHostMemory = baseResource->hasHostMemory;
        heap = baseResource->heap;
        placementOffset = desc.placementOffset;
        // A buffer placed in another is a window on the allocation of the first that is not placed, whose pages are
        // the ones to map.
        const Resource* allocated = baseResource;
        // The offset must count from the start of `allocated`, whose address is the base below. A
        // resource at 256 in a buffer that itself lies at 4096 in a third one starts 4352 bytes
        // into the third.
        uint64_t offset = placementOffset;
        for (; allocated->baseResource; allocated = allocated->baseResource) {
            offset += allocated->placementOffset;
        }
        Bind(allocated->GpuAddress(), allocated->allocationHandle, offset);
    }
    // A clear value from the caller wins. Without one, a depth-stencil resource gets its own
    // format and a depth of 1, and other resources keep the zeroed value.
    if (options.clearValue) {
        clearValue = *options.clearValue;
    } else if (flags.Has(ResourceFlag::AllowDepthStencil)) {
        clearValue.format = format;
        clearValue.depthStencil = {.depth = 1.0f};
    }
    // A reserved buffer has a range of its own, which a raw address may name.
    if (isReserved && IsBuffer()) {
        // The address exists only since `MapReservedSurfaces` ran above. The destructor erases the
        // range by the same address and under the same condition.
        context_.memory.LiveRanges().Insert(mainSurface.gpuAddress, width);
    }
}

Resource::Resource(ResourceContext context, const OpenedAllocation& opened, RuntimeResourceHandle owner,
                   Protection session)
    : ResourceLayout(OpenResourceLayout(context.memory, opened.privateData)),
      ResourceProperties(DescribeOpened(RlaLayout())), allocationHandle(opened.allocation), runtimeHandle(owner),
      protection(session), hasStencilFamilyFormat(FormatInfo(format).HasStencil()),
      auxDisabled(!RlaLayout().GetFlags()->layout.Has(RlaLayoutFlag::NoCpuAccess)), context_(context)
{}

Resource::~Resource()
{
    // The range goes first, so that it is no longer listed when its mapping is taken down.
    if (isReserved && IsBuffer()) {
        context_.memory.LiveRanges().Erase(mainSurface.gpuAddress);
    }
    for (ReservedMapping& mapping : reservedMappings_) {
        // The layout is fetched before the reset, which empties the mapping. Then the mapping
        // goes, then the heap of the tile mapping, and the other pools last, so memory is released
        // after what was mapped onto it. Slots that were never filled are skipped.
        if (RlaResourceInfo* const info = mapping.get()) {
            mapping.reset();
            ReleaseTileMapping();
            FreeTilePools(*info);
        }
    }
}

void Resource::Bind(uint64_t base, KernelHandle allocation, uint64_t offset)
{
    // Each plane of such a texture gets a range of its own, so `base` does not give the address of
    // the main surface here.
    if (layout == TextureLayout::StandardSwizzle64K && !IsBuffer()) {
        MapStandardSwizzlePlanes(allocation, offset);
    } else {
        mainSurface.gpuAddress = base + offset;
    }
    // A handle that is still 0 marks a resource without its own allocation. This must run before
    // the loop below, which then finds the dropped surfaces empty and gives them no address.
    if (allocationHandle == 0 && !context_.memory.Adapter().record.Has(Capability::InterfaceC0032)) {
        DropColorAux();
    }
    // The range of a standard-swizzle plane holds that plane alone, so these are always reached through the heap's.
    for (ResourceSurface* surface : {&depthHierarchySurface, &stencilSurface, &auxSurface, &clearValueSurface}) {
        // With a base of 0x10000, an offset of 0x2000 and a surface at 0x8000 in the resource, the
        // address is 0x1A000.
        if (*surface) {
            surface->gpuAddress = base + offset + surface->offset;
        }
    }
}

void Resource::DescribeMainSurface()
{
    const RlaContext& rla = context_.memory.Rla().Context();
    const DxgiFormatInfo& formatInfo = FormatInfo(format);
    mainDescription = LayoutDescription::Of(rla, RlaLayout(), formatInfo, IsProtected());
    // One counter serves the resources of the whole process. Adding 1 to the old value makes the
    // first serial 1 and leaves 0 for a resource without a description. Relaxed order is enough,
    // since the numbers need only differ.
    static constinit std::atomic<uint64_t> lastSerial = 0;
    descriptionSerial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool isIndexed = !mainDescription->hasLinearFootprint && planeCount == 0;
    hasIndexedMips = isIndexed && mainDescription->hasPlainTexels && !flags.Has(ResourceFlag::AllowDepthStencil) &&
                     !hasStencilFamilyFormat;
    hasIndexedFootprints = isIndexed && IsBuffer() && mainDescription->shape.sampleCount == 1;
    if (IsBuffer()) {
        subresourceCount = 1;
    } else {
        const bool depthStencil = flags.Has(ResourceFlag::AllowDepthStencil) || hasStencilFamilyFormat;
        // A planar format gives its own count. Otherwise a stencil adds a second plane, and a
        // depth surface without one has a single plane.
        const uint32_t planes = formatInfo.planeCount != 0                                   ? formatInfo.planeCount
                                : (hasStencilFamilyFormat || stencilSurface) && depthStencil ? 2
                                                                                             : 1;
        // The cast makes the product 64 bits wide. A depth-stencil array of 10 mips and 6 slices
        // has 120 subresources; the depth of a volume is not counted.
        subresourceCount = uint64_t{mainDescription->shape.MipCount()} * mainDescription->shape.arraySize * planes;
    }
    mainViewLayout = ViewLayout::Of(rla, RlaLayout(), formatInfo.layoutFormat);
    // The fields are stored before the next call, which is passed the view layout with them in it.
    mainViewLayout->sampledFields = SampledLayoutFields(context_.memory.Rla(), *this, *mainViewLayout);
    mainViewLayout->sampledView = PreparedSampledView(context_.memory.Rla(), *this, *mainViewLayout);
}

void Resource::MapReservedSurfaces()
{
    // The fixed address has to be in the layout before `MapReserved` is called with it.
    if (const std::optional<uint64_t> address = ParkedReservedAddress()) {
        const RlaFixedAddress block{.address = *address};
        RlaLayout().SetFixedAddress(&block, sizeof block);
    }
    RlaMappingBlock block{};
    // The address is read back from the layout, which has it only once the mapping is made.
    const auto map = [&](ResourceSurface& surface) {
        ReservedMapping mapping = context_.pageTables.MapReserved(*surface.rlaInfo, block);
        surface.gpuAddress = surface.rlaInfo->GetMappedGpuAddress();
        return mapping;
    };
    reservedMappings_[0] = map(mainSurface);
    // There is one slot for both kinds, and the depth hierarchy wins. An absent surface leaves the
    // slot empty, which the destructor passes over.
    if (ResourceSurface& aux = depthHierarchySurface ? depthHierarchySurface : auxSurface) {
        reservedMappings_[1] = map(aux);
    }
    // Depth-stencil and stencil views point at the stencil surface as at the main one.
    if (stencilSurface) {
        reservedMappings_[2] = map(stencilSurface);
    }
}

/// The hardware has no such swizzle across tiles, so each plane gets a range whose pages are mapped in its order.
void Resource::MapStandardSwizzlePlanes(KernelHandle allocation, uint64_t offset)
{
    // Index 0 is the main surface and plane 1 is `planeSurfaces[0]`. The ranges are kept in an
    // array of three, so `planeCount` may be 2 at most.
    for (uint32_t plane = 0; plane <= planeCount; ++plane) {
        ResourceSurface& surface = plane == 0 ? mainSurface : planeSurfaces[plane - 1];
        const GpuRange& range = standardSwizzleRanges_[plane] = context_.pageTables.ReserveRange(surface.size);
        surface.gpuAddress = range.Address();
        RlaTileRange run{};
        // The call fills `run` and tells whether more follow, so the run that comes with false is
        // mapped too. `run` also carries the position from call to call and must not be reset
        // inside the loop.
        for (bool more = true; more;) {
            more = surface.rlaInfo->NextTileRange(&run);
            range.Map(run.offset, run.size, allocation, offset + run.sourceOffset);
        }
        // The next plane starts where this one ends, in line with the sum that `ExtentOf` makes.
        offset += surface.size;
    }
}

/// Older runtimes do not initialise placed resources, whose auxiliary data would then be another resource's leavings.
void Resource::DropColorAux()
{
    // The flag is tested before the color flags are cleared below. Without it, the clear value
    // surface stays.
    if (auxFlags.Has(AuxFlag::PlainColor)) {
        auxFlags.Clear(AuxFlag::ClearValue);
        clearValueSurface = {};
    }
    auxFlags.Clear(AnyColorAux);
    auxSurface = {};
}

void Resource::ReleaseTileMapping() noexcept
{
    // Without a tile mapping this does nothing, so the destructor can call it for each reserved
    // mapping. The handle is copied because the call takes its address, and eviction comes before
    // the heap is destroyed.
    if (tileMapping) {
        const KernelHandle allocation = tileMapping->Allocation().handle;
        context_.memory.Callbacks().Kernel<KernelThunk::pfnEvictCb>(EvictArgs{.count = 1, .allocations = &allocation});
        tileMapping.reset();
    }
}

/// The first pool is the tile mapping's heap; the library allocated the others.
void Resource::FreeTilePools(RlaResourceInfo& info) const noexcept
{
    RlaTilePool* const pools = info.GetTilePools();
    // With 3 pools, entries 1 and 2 are freed. With 0 or 1 the loop does not run, and freeing a
    // null array has no effect.
    for (uint32_t i = 1; i < info.GetTilePoolCount(); ++i) {
        Deallocate(context_.memory.Callbacks(), pools[i].allocation, runtimeHandle);
        context_.memory.Rla().Context().DestroyResourceInfo(pools[i].info);
    }
    std::free(pools);
    // The layout itself is destroyed later, with the base class, and must not name pools that are
    // gone.
    info.SetTilePools(nullptr);
    info.SetTilePoolCount(0);
}

} // namespace NUVRA
