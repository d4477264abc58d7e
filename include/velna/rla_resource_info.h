#pragma once

#include <velna/function_table.h>
#include <velna/rla_request.h>

namespace NUVRA {

struct RlaResourceInfo;

/// A resource info is also the private data of its allocation: the kernel driver keeps this many of its bytes.
inline constexpr uint32_t RlaPrivateDataSize = 2192;

/// The request's flag words, completed with what the library chose.
struct RlaFlags {
    Flags<RlaUsageFlag> usage;
    Flags<RlaLayoutFlag> layout;
    uint32_t library;
};

enum class RlaSizeKind : uint32_t { MainSurface = 1, Total = 3 };
enum class RlaAuxKind : uint32_t { Color = 1, ClearValue = 4, DepthHierarchy = 6 };
enum class RlaAccessKind : uint32_t { CpuVisible = 3 };
enum class RlaStereoMode : uint32_t { Mono = 0, Stereo = 2 };
enum class RlaTileKind : uint32_t { Display = 0, Standard = 1, Stencil = 2, Linear = 3, Small = 4, Large = 5 };

/// The library's own name for the shape of a tile. The driver only hands it back.
enum class RlaTileShape : uint32_t {};

/// `Whole` for a format that has no planes.
enum class RlaPlane : uint32_t { Whole = 0, First = 1, Second = 2, Third = 3 };

enum class RlaOffsetKind : uint32_t { Render = 1, Lock = 2, StandardSwizzle = 5 };

/// Asks where a subresource lies. Each kind of request fills its own results.
struct alignas(32) RlaOffsetRequest {
    static constexpr uint32_t NoCubeFace = 7;

    RlaOffsetKind kind = RlaOffsetKind::Render;
    uint32_t arraySlice = 0;
    uint32_t mipLevel = 0;
    uint32_t depthSlice = 0;
    uint32_t cubeFace = NoCubeFace;
    RlaPlane plane = RlaPlane::Whole;
    uint32_t reserved[5]{};

    uint32_t lockPitch = 0;

    uint64_t offset = 0;
    uint32_t xBytes = 0;
    uint32_t yRows = 0;
    uint32_t startSlice = 0;

    uint64_t standardOffset = 0;
    uint64_t standardRowPitch = 0;
    uint64_t standardDepthPitch = 0;
};
static_assert(sizeof(RlaOffsetRequest) == 96 && offsetof(RlaOffsetRequest, cubeFace) == 16);
static_assert(offsetof(RlaOffsetRequest, lockPitch) == 44 && offsetof(RlaOffsetRequest, xBytes) == 56);
static_assert(offsetof(RlaOffsetRequest, standardOffset) == 72);

/// The GPU address that an application demands for a reserved resource; 0 when it has no wish.
struct RlaFixedAddress {
    uint32_t version = 1;
    uint64_t address = 0;
    uint64_t reserved[2]{};
};
static_assert(sizeof(RlaFixedAddress) == 32 && offsetof(RlaFixedAddress, address) == 8);

/// Where the kernel driver is to put an allocation.
struct RlaPlacement {
    uint64_t memoryChoice;
};

/// A run of a standard-swizzle texture that is contiguous both in its GPU range and in its heap.
struct RlaTileRange {
    uint64_t offset;
    uint64_t sourceOffset;
    uint64_t size;
};

/// An allocation whose pages a reserved resource maps.
struct RlaTilePool {
    uint32_t allocation;
    RlaResourceInfo* info;
};

namespace RlaInfoSlot {
using GetPlaneOffset = Slot<13, void(const RlaResourceInfo*, RlaOffsetRequest*)>;
using GetAddressWindowKind = Slot<16, bool(const RlaResourceInfo*)>;
using GetMipPacking = Slot<18, void(const RlaResourceInfo*, uint32_t*, uint32_t*)>;
using GetSystemMemory = Slot<37, void*(const RlaResourceInfo*, bool)>;
using SetFlags = Slot<38, void(RlaResourceInfo*, const RlaFlags*)>;
using GetFlags = Slot<39, const RlaFlags*(const RlaResourceInfo*)>;
using GetResourceType = Slot<40, RlaSurfaceType(const RlaResourceInfo*)>;
using GetFormat = Slot<41, RlaFormat(const RlaResourceInfo*)>;
using GetWidth = Slot<42, uint64_t(const RlaResourceInfo*)>;
using GetHeight = Slot<43, uint32_t(const RlaResourceInfo*)>;
using GetPlaneFormat = Slot<44, RlaFormat(const RlaResourceInfo*, uint32_t)>;
using GetDepth = Slot<46, uint32_t(const RlaResourceInfo*)>;
using GetBaseAlignment = Slot<47, uint32_t(const RlaResourceInfo*)>;
using GetLastMipLevel = Slot<48, uint32_t(const RlaResourceInfo*)>;
using GetArraySize = Slot<49, uint32_t(const RlaResourceInfo*)>;
using SetBaseAlignment = Slot<50, void(RlaResourceInfo*, uint32_t)>;
using GetPitch = Slot<54, uint32_t(const RlaResourceInfo*)>;
using GetTileDepth = Slot<55, uint32_t(const RlaResourceInfo*)>;
using GetPitchInTiles = Slot<56, uint32_t(const RlaResourceInfo*)>;
using GetQPitch = Slot<57, uint32_t(const RlaResourceInfo*)>;
using GetPlaneQPitch = Slot<58, uint32_t(const RlaResourceInfo*, RlaPlane)>;
using GetBitsPerElement = Slot<59, uint32_t(const RlaResourceInfo*)>;
using GetAuxPitch = Slot<60, uint32_t(const RlaResourceInfo*)>;
using GetAuxQPitch = Slot<61, uint32_t(const RlaResourceInfo*)>;
using GetTileKind = Slot<62, RlaTileKind(const RlaResourceInfo*)>;
using GetTileShape = Slot<63, RlaTileShape(const RlaResourceInfo*)>;
using GetSampleCount = Slot<70, uint32_t(const RlaResourceInfo*)>;
using GetSampleLayout = Slot<71, RlaSamplePattern(const RlaResourceInfo*)>;
using GetMipWidth = Slot<72, uint32_t(const RlaResourceInfo*, uint32_t)>;
using GetMipHeight = Slot<73, uint32_t(const RlaResourceInfo*, uint32_t)>;
using GetMipDepth = Slot<74, uint32_t(const RlaResourceInfo*, uint32_t)>;
using HasPhysicalLayout = Slot<75, bool(const RlaResourceInfo*)>;
using GetPhysicalMipWidth = Slot<76, uint32_t(const RlaResourceInfo*, uint32_t)>;
using GetPhysicalMipHeight = Slot<77, uint32_t(const RlaResourceInfo*, uint32_t)>;
using HasLinearFootprint = Slot<78, bool(const RlaResourceInfo*)>;
using GetFootprintWidth = Slot<79, uint32_t(const RlaResourceInfo*, uint32_t)>;
using GetFootprintHeight = Slot<80, uint32_t(const RlaResourceInfo*, uint32_t)>;
using GetSize = Slot<84, uint64_t(const RlaResourceInfo*, RlaSizeKind)>;
using SetAllocationSize = Slot<85, void(RlaResourceInfo*, uint64_t)>;
using GetAuxOffset = Slot<86, uint64_t(const RlaResourceInfo*, RlaAuxKind)>;
using GetAuxSize = Slot<87, uint64_t(const RlaResourceInfo*, RlaAuxKind)>;
using GetStandardSwizzleSize = Slot<96, uint64_t(const RlaResourceInfo*)>;
using NextTileRange = Slot<97, bool(const RlaResourceInfo*, RlaTileRange*)>;
using GetHAlign = Slot<106, uint32_t(const RlaResourceInfo*)>;
using GetVAlign = Slot<107, uint32_t(const RlaResourceInfo*)>;
using GetTileMode = Slot<108, uint32_t(const RlaResourceInfo*)>;
using GetSurfaceBit = Slot<109, uint32_t(const RlaResourceInfo*)>;
using GetSurfacePair = Slot<110, uint32_t(const RlaResourceInfo*)>;
using GetSurfaceNibble = Slot<111, uint32_t(const RlaResourceInfo*)>;
using GetSurfaceMode = Slot<112, uint32_t(const RlaResourceInfo*)>;
using GetMapFlags = Slot<135, uint64_t(const RlaResourceInfo*)>;
using GetPlacement = Slot<136, RlaPlacement*(RlaResourceInfo*)>;
using GetSegments = Slot<137, bool(const RlaResourceInfo*, uint32_t*, uint32_t*, RlaAccessKind)>;
using GetFixedAddress = Slot<139, void(const RlaResourceInfo*, RlaFixedAddress*)>;
using SetFixedAddress = Slot<140, void(RlaResourceInfo*, const RlaFixedAddress*, uint32_t)>;
using GetVideoPresentSource = Slot<163, uint32_t(const RlaResourceInfo*)>;
using GetStereoMode = Slot<164, RlaStereoMode(const RlaResourceInfo*)>;
using GetMappedGpuAddress = Slot<165, uint64_t(const RlaResourceInfo*)>;
using GetTilePoolCount = Slot<166, uint32_t(const RlaResourceInfo*)>;
using GetHeapBinding = Slot<167, const RlaTilePool*(const RlaResourceInfo*)>;
using GetTilePools = Slot<168, RlaTilePool*(const RlaResourceInfo*)>;
using SetTilePoolCount = Slot<169, void(RlaResourceInfo*, uint32_t)>;
using SetTilePools = Slot<170, void(RlaResourceInfo*, RlaTilePool*)>;
using SetGpuAddress = Slot<171, void(RlaResourceInfo*, uint64_t)>;
} // namespace RlaInfoSlot

/// The layout of one surface, as the library computed it.
struct RlaResourceInfo {
    using Table = FunctionTable<172>;
    const Table* table;

    const RlaFlags* GetFlags() const { return table->Call<RlaInfoSlot::GetFlags>(this); }
    void SetFlags(const RlaFlags* flags) { table->Call<RlaInfoSlot::SetFlags>(this, flags); }
    RlaSurfaceType GetResourceType() const { return table->Call<RlaInfoSlot::GetResourceType>(this); }
    RlaFormat GetFormat() const { return table->Call<RlaInfoSlot::GetFormat>(this); }
    /// The format in which one plane is copied, counted from 0; the surface's own format unless it is planar.
    RlaFormat GetPlaneFormat(uint32_t plane) const { return table->Call<RlaInfoSlot::GetPlaneFormat>(this, plane); }
    uint64_t GetWidth() const { return table->Call<RlaInfoSlot::GetWidth>(this); }
    uint32_t GetHeight() const { return table->Call<RlaInfoSlot::GetHeight>(this); }
    /// The depth of a volume, and the array size of anything else.
    uint32_t GetDepth() const { return table->Call<RlaInfoSlot::GetDepth>(this); }
    uint32_t GetArraySize() const { return table->Call<RlaInfoSlot::GetArraySize>(this); }
    uint32_t GetLastMipLevel() const { return table->Call<RlaInfoSlot::GetLastMipLevel>(this); }
    uint32_t GetSampleCount() const { return table->Call<RlaInfoSlot::GetSampleCount>(this); }
    RlaSamplePattern GetSampleLayout() const { return table->Call<RlaInfoSlot::GetSampleLayout>(this); }
    uint32_t GetBitsPerElement() const { return table->Call<RlaInfoSlot::GetBitsPerElement>(this); }

    uint32_t GetMipWidth(uint32_t mip) const { return table->Call<RlaInfoSlot::GetMipWidth>(this, mip); }
    uint32_t GetMipHeight(uint32_t mip) const { return table->Call<RlaInfoSlot::GetMipHeight>(this, mip); }
    uint32_t GetMipDepth(uint32_t mip) const { return table->Call<RlaInfoSlot::GetMipDepth>(this, mip); }
    /// Whether copies must go by the physical extents of a mip instead of its logical ones.
    bool HasPhysicalLayout() const { return table->Call<RlaInfoSlot::HasPhysicalLayout>(this); }
    uint32_t GetPhysicalMipWidth(uint32_t mip) const
    {
        return table->Call<RlaInfoSlot::GetPhysicalMipWidth>(this, mip);
    }
    uint32_t GetPhysicalMipHeight(uint32_t mip) const
    {
        return table->Call<RlaInfoSlot::GetPhysicalMipHeight>(this, mip);
    }
    /// Whether the surface is copied as a linear block of the footprint's extents.
    bool HasLinearFootprint() const { return table->Call<RlaInfoSlot::HasLinearFootprint>(this); }
    uint32_t GetFootprintWidth(uint32_t mip) const { return table->Call<RlaInfoSlot::GetFootprintWidth>(this, mip); }
    uint32_t GetFootprintHeight(uint32_t mip) const { return table->Call<RlaInfoSlot::GetFootprintHeight>(this, mip); }
    void GetMipPacking(uint32_t* packedMips, uint32_t* packedTiles) const
    {
        table->Call<RlaInfoSlot::GetMipPacking>(this, packedMips, packedTiles);
    }

    uint64_t GetSize(RlaSizeKind kind) const { return table->Call<RlaInfoSlot::GetSize>(this, kind); }
    void SetAllocationSize(uint64_t size) { table->Call<RlaInfoSlot::SetAllocationSize>(this, size); }
    uint64_t GetStandardSwizzleSize() const { return table->Call<RlaInfoSlot::GetStandardSwizzleSize>(this); }
    uint32_t GetBaseAlignment() const { return table->Call<RlaInfoSlot::GetBaseAlignment>(this); }
    void SetBaseAlignment(uint32_t alignment) { table->Call<RlaInfoSlot::SetBaseAlignment>(this, alignment); }
    uint64_t GetAuxOffset(RlaAuxKind kind) const { return table->Call<RlaInfoSlot::GetAuxOffset>(this, kind); }
    uint64_t GetAuxSize(RlaAuxKind kind) const { return table->Call<RlaInfoSlot::GetAuxSize>(this, kind); }
    void GetPlaneOffset(RlaOffsetRequest* request) const { table->Call<RlaInfoSlot::GetPlaneOffset>(this, request); }

    uint32_t GetPitch() const { return table->Call<RlaInfoSlot::GetPitch>(this); }
    uint32_t GetPitchInTiles() const { return table->Call<RlaInfoSlot::GetPitchInTiles>(this); }
    /// Rows from one slice to the next.
    uint32_t GetQPitch() const { return table->Call<RlaInfoSlot::GetQPitch>(this); }
    uint32_t GetPlaneQPitch(RlaPlane plane) const { return table->Call<RlaInfoSlot::GetPlaneQPitch>(this, plane); }
    uint32_t GetAuxPitch() const { return table->Call<RlaInfoSlot::GetAuxPitch>(this); }
    uint32_t GetAuxQPitch() const { return table->Call<RlaInfoSlot::GetAuxQPitch>(this); }
    RlaTileKind GetTileKind() const { return table->Call<RlaInfoSlot::GetTileKind>(this); }
    RlaTileShape GetTileShape() const { return table->Call<RlaInfoSlot::GetTileShape>(this); }
    uint32_t GetTileDepth() const { return table->Call<RlaInfoSlot::GetTileDepth>(this); }

    /// This and the following six are codes that go into a surface state unchanged.
    uint32_t GetTileMode() const { return table->Call<RlaInfoSlot::GetTileMode>(this); }
    uint32_t GetHAlign() const { return table->Call<RlaInfoSlot::GetHAlign>(this); }
    uint32_t GetVAlign() const { return table->Call<RlaInfoSlot::GetVAlign>(this); }
    uint32_t GetSurfaceBit() const { return table->Call<RlaInfoSlot::GetSurfaceBit>(this); }
    uint32_t GetSurfaceMode() const { return table->Call<RlaInfoSlot::GetSurfaceMode>(this); }
    /// The tiled-resource mode.
    uint32_t GetSurfacePair() const { return table->Call<RlaInfoSlot::GetSurfacePair>(this); }
    /// The level at which the mip tail starts.
    uint32_t GetSurfaceNibble() const { return table->Call<RlaInfoSlot::GetSurfaceNibble>(this); }

    /// The host memory that is to back the allocation, or null.
    void* GetSystemMemory(bool aligned) const { return table->Call<RlaInfoSlot::GetSystemMemory>(this, aligned); }
    uint32_t GetVideoPresentSource() const { return table->Call<RlaInfoSlot::GetVideoPresentSource>(this); }
    RlaStereoMode GetStereoMode() const { return table->Call<RlaInfoSlot::GetStereoMode>(this); }
    RlaPlacement* GetPlacement() { return table->Call<RlaInfoSlot::GetPlacement>(this); }
    bool GetSegments(uint32_t* supported, uint32_t* preferred, RlaAccessKind access) const
    {
        return table->Call<RlaInfoSlot::GetSegments>(this, supported, preferred, access);
    }
    /// Whether the allocation belongs in the second of the two general address ranges.
    bool GetAddressWindowKind() const { return table->Call<RlaInfoSlot::GetAddressWindowKind>(this); }
    /// The driver protection with which the allocation is mapped.
    uint64_t GetMapFlags() const { return table->Call<RlaInfoSlot::GetMapFlags>(this); }

    void GetFixedAddress(RlaFixedAddress* block) const { table->Call<RlaInfoSlot::GetFixedAddress>(this, block); }
    void SetFixedAddress(const RlaFixedAddress* block, uint32_t size)
    {
        table->Call<RlaInfoSlot::SetFixedAddress>(this, block, size);
    }
    uint64_t GetMappedGpuAddress() const { return table->Call<RlaInfoSlot::GetMappedGpuAddress>(this); }
    void SetGpuAddress(uint64_t address) { table->Call<RlaInfoSlot::SetGpuAddress>(this, address); }
    /// Advances `range`, which starts zeroed, and returns whether more ranges follow it.
    bool NextTileRange(RlaTileRange* range) const { return table->Call<RlaInfoSlot::NextTileRange>(this, range); }
    const RlaTilePool* GetHeapBinding() const { return table->Call<RlaInfoSlot::GetHeapBinding>(this); }
    uint32_t GetTilePoolCount() const { return table->Call<RlaInfoSlot::GetTilePoolCount>(this); }
    void SetTilePoolCount(uint32_t count) { table->Call<RlaInfoSlot::SetTilePoolCount>(this, count); }
    /// The array comes from `malloc`, and the driver frees it.
    RlaTilePool* GetTilePools() const { return table->Call<RlaInfoSlot::GetTilePools>(this); }
    void SetTilePools(RlaTilePool* pools) { table->Call<RlaInfoSlot::SetTilePools>(this, pools); }
};

} // namespace NUVRA
