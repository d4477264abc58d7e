/*
 * Answers questions about one resource from a `Surface` that was computed beforehand. Five
 * functions fill one table of operations, which all infos share; most entries read a field of the
 * surface's request or layout, and a few setters change what later answers are based on. Sizes and
 * offsets rest on one order in memory: the main data, then the colour auxiliary data, then the
 * clear value. The same surface can be read back from private data, where it is expected right
 * behind the `RlaResourceInfo` base and is recognised by its signature.
 */
#include "sim/rla/resource_info.h"

#include "base/align.h"
#include "base/bytes.h"
#include "sim/rla/formats.h"
#include "sim/rla/probe.h"
#include "sim/rla/rla.h"

namespace NUVRA::sim {
namespace {

using namespace RlaInfoSlot;
using Self = const RlaResourceInfo*;
using MutableSelf = RlaResourceInfo*;
using Table = RlaResourceInfo::Table;

const Surface& SurfaceOf(Self self)
{
    return ResourceInfo::Of(self).surface;
}

Surface& SurfaceOf(MutableSelf self)
{
    return ResourceInfo::Of(self).surface;
}

// Makes a plain function for each field of the request, with the field's own type as its result,
// so that the table can hold it directly.
template <auto Member>
auto Requested(Self self)
{
    return SurfaceOf(self).request.*Member;
}

template <auto Member>
uint32_t MipExtent(Self self, uint32_t mip)
{
    // The extent halves with each level and stops at 1: a width of 100 gives 12 at mip 3 and 1 at
    // mip 7. Levels from 32 on are answered apart, as shifting a 32-bit value that far is
    // undefined.
    return mip < 32 ? std::max(Low32(Requested<Member>(self)) >> mip, 1u) : 1;
}

bool HasSamplesLaidOut(Self self)
{
    // Without a probe the answer stays false. With one that asks for physical layouts, it is true
    // only for multisampled surfaces.
    bool answer = false;
    WithProbe([&](const RlaProbe& probe) {
        answer = probe.physicalLayouts && Requested<&RlaSurfaceRequest::sampleCount>(self) > 1;
    });
    return answer;
}

bool CopiedThroughLinearFootprint(Self)
{
    bool answer = false;
    WithProbe([&](const RlaProbe& probe) { answer = probe.linearFootprints; });
    return answer;
}

uint32_t PhysicalMipHeight(Self self, uint32_t mip)
{
    const uint32_t rows = MipExtent<&RlaSurfaceRequest::height>(self, mip);
    // Samples are laid out as more rows: 64 rows with 4 samples become 256. The physical width is
    // therefore the plain mip width.
    return HasSamplesLaidOut(self) ? rows * Requested<&RlaSurfaceRequest::sampleCount>(self) : rows;
}

template <auto Value>
auto Constant(Self)
{
    return Value;
}

RlaFormat PlaneFormat(Self self, uint32_t plane)
{
    const RlaFormat code = SurfaceOf(self).request.format;
    // The format must be one that `LayoutFormatInfo` knows, as its result is used without a test
    // for null.
    const DxgiFormatInfo& format = *LayoutFormatInfo(code);
    if (!format.IsPlanar()) {
        return code;
    }
    // The second of two planes holds both chroma channels side by side, so its elements are twice
    // as wide. At 8 bits per element, plane 0 gets an 8-bit format and plane 1 a 16-bit one; with
    // three planes, each keeps the single width.
    const bool interleaved = plane == 1 && format.planeCount == 2;
    switch (format.bitsPerElement * (interleaved ? 2 : 1)) {
    case 8: return RlaFormat::Generic8;
    case 16: return RlaFormat::Generic16;
    default: return RlaFormat::Generic32;
    }
}

void AddDescription(Table& table)
{
    using Request = RlaSurfaceRequest;
    // The pointer leads to the info's own flags, so a later `SetFlags` shows through it.
    table.Set<GetFlags>([](Self self) { return &SurfaceOf(self).flags; });
    table.Set<SetFlags>([](MutableSelf self, const RlaFlags* flags) { SurfaceOf(self).flags = *flags; });
    table.Set<GetResourceType>(Requested<&Request::type>);
    table.Set<GetFormat>(Requested<&Request::format>);
    table.Set<GetPlaneFormat>(PlaneFormat);
    table.Set<GetWidth>(Requested<&Request::width>);
    table.Set<GetHeight>(Requested<&Request::height>);
    table.Set<GetDepth>([](Self self) { return SurfaceOf(self).Slices(); });
    table.Set<GetArraySize>(Requested<&Request::arraySize>);
    table.Set<GetLastMipLevel>(Requested<&Request::lastMipLevel>);
    table.Set<GetSampleCount>(Requested<&Request::sampleCount>);
    table.Set<GetSampleLayout>(Requested<&Request::samplePattern>);
    table.Set<GetBitsPerElement>([](Self self) { return SurfaceOf(self).layout.elementBytes * 8; });

    table.Set<GetMipWidth>(MipExtent<&Request::width>);
    table.Set<GetMipHeight>(MipExtent<&Request::height>);
    table.Set<GetMipDepth>(MipExtent<&Request::depth>);
    table.Set<HasPhysicalLayout>(HasSamplesLaidOut);
    table.Set<GetPhysicalMipWidth>(MipExtent<&Request::width>);
    table.Set<GetPhysicalMipHeight>(PhysicalMipHeight);
    table.Set<HasLinearFootprint>(CopiedThroughLinearFootprint);
    table.Set<GetFootprintWidth>(MipExtent<&Request::width>);
    table.Set<GetFootprintHeight>(MipExtent<&Request::height>);
    // Mips from the start of the tail to the last one are packed together into one tile: a last
    // level of 9 and a tail from mip 7 give 9 + 1 - 7 = 3 packed mips. Without a tail both counts
    // are 0.
    table.Set<GetMipPacking>([](Self self, uint32_t* packedMips, uint32_t* packedTiles) {
        const Surface& surface = SurfaceOf(self);
        const bool packs = surface.layout.mipTail != SurfaceLayout::NoMipTail;
        *packedMips = packs ? surface.request.lastMipLevel + 1 - surface.layout.mipTail : 0;
        *packedTiles = packs ? 1 : 0;
    });
}

uint64_t AuxOffset(Self self, RlaAuxKind kind)
{
    const Surface& surface = SurfaceOf(self);
    // Auxiliary data that the surface lacks has offset 0, not the end of the main data.
    if (self->GetAuxSize(kind) == 0) {
        return 0;
    }
    // With 0x10000 bytes of main data and 0x1000 of colour data, the colour data starts at 0x10000
    // and the clear value at 0x11000.
    return surface.mainSize + (kind == RlaAuxKind::ClearValue ? surface.colorAuxSize : 0);
}

uint64_t AuxSize(Self self, RlaAuxKind kind)
{
    switch (kind) {
    case RlaAuxKind::Color: return SurfaceOf(self).colorAuxSize;
    case RlaAuxKind::ClearValue: return SurfaceOf(self).clearValueSize;
    default: return 0;
    }
}

// Finds the place of one subresource and writes only the fields that belong to the requested kind;
// the others keep the caller's values.
void AnswerOffset(Self self, RlaOffsetRequest* request)
{
    const Surface& surface = SurfaceOf(self);
    const SurfaceLayout& layout = surface.layout;
    const bool isCube = request->cubeFace != RlaOffsetRequest::NoCubeFace;
    // Each cube takes six slices in a row, so face 3 of cube 2 is slice 2 * 6 + 3 = 15.
    const uint32_t arraySlice = isCube ? request->arraySlice * 6 + request->cubeFace : request->arraySlice;
    const bool isPlanar = LayoutFormatInfo(surface.request.format)->IsPlanar();
    // The values 0 and 1 both mean the first plane and 2 the second. A format with a single plane
    // ignores the value.
    const uint32_t plane = isPlanar ? std::max(static_cast<uint32_t>(request->plane), 1u) - 1 : 0;

    // Array and depth slices add up to one index, and a plane is reached by its first row within
    // the slice.
    const uint64_t offset = layout.Offset(
        {.y = surface.PlaneFirstRow(plane), .slice = arraySlice + request->depthSlice, .mip = request->mipLevel});
    const uint64_t slicePitch = layout.Size(1);
    switch (request->kind) {
    case RlaOffsetKind::Render:
        request->offset = offset;
        request->xBytes = request->yRows = request->startSlice = 0;
        // This needs a tiled layout, as the tile's dimensions are read. With tiles of 65536 bytes
        // and 32 by 32 elements of 4 bytes, a slice takes 4096 bytes, so offset 77824 becomes tile
        // offset 65536 and start slice 3.
        if (surface.answersStartSlices) {
            // A slice that starts inside a tile is told as the tile and the slice of it.
            const uint64_t sliceBytes = uint64_t{layout.tile->width} * layout.tile->height * layout.elementBytes;
            request->offset = offset / TileBytes * TileBytes;
            request->startSlice = static_cast<uint32_t>(offset % TileBytes / sliceBytes);
        }
        break;
    case RlaOffsetKind::Lock: request->lockPitch = Low32(slicePitch); break;
    case RlaOffsetKind::StandardSwizzle:
        request->standardOffset = offset;
        request->standardRowPitch = layout.pitch;
        request->standardDepthPitch = slicePitch;
        break;
    }
}

void AddSizes(Table& table)
{
    table.Set<GetSize>([](Self self, RlaSizeKind kind) {
        return kind == RlaSizeKind::Total ? SurfaceOf(self).TotalSize() : SurfaceOf(self).mainSize;
    });
    // The new size replaces that of the main data, rounded up to whole pages, so the offsets of
    // the auxiliary data move with it.
    table.Set<SetAllocationSize>(
        [](MutableSelf self, uint64_t size) { SurfaceOf(self).mainSize = AlignUp(size, PageSize); });
    table.Set<GetStandardSwizzleSize>([](Self self) { return SurfaceOf(self).TotalSize(); });
    table.Set<GetBaseAlignment>([](Self self) { return SurfaceOf(self).alignment; });
    table.Set<SetBaseAlignment>([](MutableSelf self, uint32_t alignment) { SurfaceOf(self).alignment = alignment; });
    table.Set<GetAuxOffset>(AuxOffset);
    table.Set<GetAuxSize>(AuxSize);
    table.Set<GetPlaneOffset>(AnswerOffset);
}

void AddTiling(Table& table)
{
    static constexpr uint32_t SmallTileRowBytes = 128;
    static constexpr uint32_t AuxPitchUnit = 512;
    static constexpr uint32_t LinearTileMode = 0;
    static constexpr uint32_t StandardTileMode = 3;
    static constexpr uint32_t LargeTiledResource = 2;

    const auto qPitch = [](Self self) { return SurfaceOf(self).layout.qPitch; };
    table.Set<GetPitch>([](Self self) { return SurfaceOf(self).layout.pitch; });
    // A linear surface has no tiles, so its pitch is counted in units of 128 bytes, rounded up:
    // 300 bytes give 3.
    table.Set<GetPitchInTiles>([](Self self) {
        const SurfaceLayout& layout = SurfaceOf(self).layout;
        return layout.tile ? layout.TilesPerRow() : DivideRoundingUp(layout.pitch, SmallTileRowBytes);
    });
    table.Set<GetQPitch>(qPitch);
    table.Set<GetPlaneQPitch>([](Self self, RlaPlane) { return self->GetQPitch(); });
    // In units of 512 bytes, rounded up, so a pitch of 1300 gives 3.
    table.Set<GetAuxPitch>([](Self self) { return DivideRoundingUp(self->GetPitch(), AuxPitchUnit); });
    table.Set<GetAuxQPitch>(qPitch);

    table.Set<GetTileKind>(
        [](Self self) { return SurfaceOf(self).IsLinear() ? RlaTileKind::Linear : RlaTileKind::Standard; });
    // The shape's value is the tile's height in rows, or 1 for a linear surface. The context's
    // `GetTileRows` turns the shape back into a number, so the two have to agree.
    table.Set<GetTileShape>([](Self self) {
        const auto& tile = SurfaceOf(self).layout.tile;
        return RlaTileShape{tile ? tile->height : 1};
    });
    table.Set<GetTileDepth>([](Self self) {
        const auto& tile = SurfaceOf(self).layout.tile;
        return tile ? tile->depth : 1;
    });
    table.Set<GetTileMode>([](Self self) { return SurfaceOf(self).IsLinear() ? LinearTileMode : StandardTileMode; });
    // 1, 2 and 3 for columns or rows in fours, eights and sixteens.
    table.Set<GetHAlign>(
        [](Self self) { return static_cast<uint32_t>(std::countr_zero(SurfaceOf(self).columnAlignment)) - 1; });
    // The alignment has to be a power of two, as only its lowest set bit counts: 16 has four zeros
    // below it and gives 3.
    table.Set<GetVAlign>(
        [](Self self) { return static_cast<uint32_t>(std::countr_zero(SurfaceOf(self).layout.rowAlignment)) - 1; });
    table.Set<GetSurfaceBit>(Constant<0u>);
    table.Set<GetSurfaceMode>(Constant<0u>);
    table.Set<GetSurfaceNibble>([](Self self) {
        const uint32_t tail = SurfaceOf(self).layout.mipTail;
        return tail == SurfaceLayout::NoMipTail ? 0 : tail;
    });
    table.Set<GetSurfacePair>([](Self self) { return SurfaceOf(self).layout.tile ? LargeTiledResource : 0; });
}

void AddAllocation(Table& table)
{
    // The address in the request counts only when the flag says that the memory exists; otherwise
    // the answer is null.
    table.Set<GetSystemMemory>([](Self self, bool) {
        const Surface& surface = SurfaceOf(self);
        const bool existing = surface.flags.layout.Has(RlaLayoutFlag::ExistingMemory);
        return existing ? reinterpret_cast<void*>(surface.request.existingMemory) : nullptr;
    });
    table.Set<GetVideoPresentSource>(Constant<0u>);
    table.Set<GetStereoMode>(Constant<RlaStereoMode::Mono>);
    table.Set<GetPlacement>([](MutableSelf self) { return &SurfaceOf(self).placement; });
    // The segments are the same for each kind of access; only the result tells whether the CPU can
    // see the memory.
    table.Set<GetSegments>([](Self, uint32_t* supported, uint32_t* preferred, RlaAccessKind access) {
        *supported = CpuVisibleSegmentSet;
        *preferred = PreferredCpuVisibleSegment;
        return access == RlaAccessKind::CpuVisible;
    });
    table.Set<GetAddressWindowKind>([](Self self) { return self->GetFlags()->layout.Has(RlaLayoutFlag::NoCpuAccess); });
    table.Set<GetMapFlags>([](Self self) -> uint64_t { return CachePolicyOf(SurfaceOf(self).request.usage); });
}

/// The texture keeps its order in the heap; it is handed out in runs only so that callers have to loop.
bool AdvanceTileRange(Self self, RlaTileRange* range)
{
    const uint64_t total = SurfaceOf(self).TotalSize();
    // The next run starts where the last one ended, so a caller begins with a zeroed range.
    const uint64_t offset = range->offset + range->size;
    *range = {.offset = offset, .sourceOffset = offset, .size = std::min(total - offset, 4 * TileBytes)};
    // True while more runs follow. Ten tiles come as runs of 4, 4 and 2, and the last comes with
    // false, so a caller must use the range before it looks at the result.
    return offset + range->size < total;
}

void AddMapping(Table& table)
{
    // The fixed address and the mapped address are kept apart; setting one does not change the
    // other.
    table.Set<GetFixedAddress>(
        [](Self self, RlaFixedAddress* block) { block->address = ResourceInfo::Of(self).fixedAddress; });
    table.Set<SetFixedAddress>([](MutableSelf self, const RlaFixedAddress* block, uint32_t) {
        ResourceInfo::Of(self).fixedAddress = block->address;
    });
    table.Set<GetMappedGpuAddress>([](Self self) { return ResourceInfo::Of(self).gpuAddress; });
    table.Set<SetGpuAddress>([](MutableSelf self, uint64_t address) { ResourceInfo::Of(self).gpuAddress = address; });
    table.Set<NextTileRange>(AdvanceTileRange);
    // The heap binding is the start of the tile pools, so `SetTilePools` changes both answers.
    table.Set<GetHeapBinding>([](Self self) -> const RlaTilePool* { return self->GetTilePools(); });
    table.Set<GetTilePoolCount>([](Self self) { return ResourceInfo::Of(self).tilePoolCount; });
    // The count and the pools are set by separate calls, and neither adjusts the other, so a
    // caller has to keep them in step.
    table.Set<SetTilePoolCount>([](MutableSelf self, uint32_t count) { ResourceInfo::Of(self).tilePoolCount = count; });
    table.Set<GetTilePools>([](Self self) { return ResourceInfo::Of(self).tilePools; });
    table.Set<SetTilePools>([](MutableSelf self, RlaTilePool* pools) { ResourceInfo::Of(self).tilePools = pools; });
}

// Built once, before the first info can point at it. Each function sets its own slots, so their
// order does not matter.
const Table Operations = [] {
    Table table;
    for (const auto add : {AddDescription, AddSizes, AddTiling, AddAllocation, AddMapping}) {
        add(table);
    }
    return table;
}();

} // namespace

ResourceInfo::ResourceInfo(const Surface& computed) : RlaResourceInfo{&Operations}, surface(computed) {}

std::optional<Surface> ResourceInfo::SurfaceInPrivateData(const void* privateData)
{
    // The signature is the first thing in a surface, so eight bytes behind the base decide whether
    // the rest is read at all. The data must therefore reach at least that far, and hold a whole
    // surface when the signature matches.
    const std::byte* bytes = static_cast<const std::byte*>(privateData) + sizeof(RlaResourceInfo);
    if (Load<uint64_t>(bytes) != Surface::Signature) {
        return std::nullopt;
    }
    return Load<Surface>(bytes);
}

// Works on the private data alone, without creating an info, and so leaves the counts of live
// objects as they are.
std::optional<RlaAllocationFacts> DescribeAllocation(const void* privateData)
{
    const auto surface = ResourceInfo::SurfaceInPrivateData(privateData);
    if (!surface) {
        return std::nullopt;
    }
    return RlaAllocationFacts{.size = surface->TotalSize(),
                              .alignment = surface->alignment,
                              .usage = surface->request.usage,
                              .flags = surface->flags,
                              .request = surface->request};
}

// Returns a copy, which later changes to the info do not reach.
SurfaceLayout LayoutOf(const RlaResourceInfo& info)
{
    return SurfaceOf(&info).layout;
}

} // namespace NUVRA::sim
