#pragma once

#include <velna/dxgi_format.h>
#include <velna/flags.h>
#include <velna/handles.h>

#include <array>
#include <cstddef>

namespace NUVRA {

enum class ResourceDimension : uint32_t { Unknown = 0, Buffer = 1, Texture1D = 2, Texture2D = 3, Texture3D = 4 };

/// Values from 256 on are the driver's own: it reports them, and the runtime hands them back.
enum class TextureLayout : uint32_t {
    Unknown = 0,
    RowMajor = 1,
    UndefinedSwizzle64K = 2,
    StandardSwizzle64K = 3,
    Tiled = 256,
    DisplayTiled = 257,
    Flat64K8Bit = 259,
    Flat64K32Bit = 260,
    Flat64K128Bit = 261,
    Volume64K16Bit = 262,
    Volume64K32Bit = 263,
    Volume64K128Bit = 264,
    First4K = 265,
    Last4K = 270,
};

constexpr bool IsDriverLayout(TextureLayout layout)
{
    return layout >= TextureLayout::Tiled;
}

enum class ResourceFlag : uint32_t {
    AllowRenderTarget = 0x1,
    AllowDepthStencil = 0x2,
    UnorderedAccess = 0x4,
    DenyShaderResource = 0x8,
    AllowCrossAdapter = 0x10,
    VideoDecodeReferenceOnly = 0x40,
    ShaderWritable = 0x80,
    PadForVideo = 0x1000,
};
void IsFlagEnum(ResourceFlag);

inline constexpr uint32_t CenterSampleQuality = 0xFFFFFFFE;
inline constexpr uint32_t StandardSampleQuality = 0xFFFFFFFF;

/// Set in the width of a buffer that is to be a vendor-extension channel.
inline constexpr uint64_t ExtensionChannelMarker = uint64_t{1} << 63;

struct ResourceDesc {
    ResourceHandle baseResource; ///< The buffer that a placed resource lies in.
    uint64_t placementOffset;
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
    uint32_t initialState;
    const void* rowMajorLayout;
};
static_assert(sizeof(ResourceDesc) == 72 && offsetof(ResourceDesc, width) == 24 && offsetof(ResourceDesc, flags) == 56);

struct ResourceDescV2 : ResourceDesc {
    std::array<uint32_t, 3> samplerFeedbackMipRegion;
};
static_assert(sizeof(ResourceDescV2) == 88);

struct ResourceDescV3 : ResourceDescV2 {
    uint64_t initialBarrierLayout;
};
static_assert(sizeof(ResourceDescV3) == 96);

enum class CpuPageProperty : uint32_t { Unknown = 0, NotAvailable = 1, WriteCombine = 2, WriteBack = 3 };

enum class HeapFlag : uint32_t { Buffers = 0x4, Presentable = 0x10 };
void IsFlagEnum(HeapFlag);

struct HeapDesc {
    uint64_t byteSize;
    uint64_t alignment;
    uint32_t memoryPool;
    CpuPageProperty cpuPageProperty;
    Flags<HeapFlag> flags;
    uint32_t creationNodeMask;
    uint32_t visibleNodeMask;
};

struct ClearValue {
    struct DepthStencil {
        float depth;
        uint8_t stencil;
    };

    DxgiFormat format;
    union {
        std::array<float, 4> color;
        DepthStencil depthStencil;
    };
};
static_assert(sizeof(ClearValue) == 20);

/// How much memory a resource needs. The additional data is that of the auxiliary surfaces behind the main one.
struct ResourceAllocationInfo {
    uint64_t dataSize;
    uint64_t headerSize;
    uint64_t additionalSize;
    uint32_t alignment;
    uint32_t headerAlignment;
    uint32_t auxAlignment;
    TextureLayout layoutCode;
    std::array<uint8_t, 7> layoutFlags;
    uint8_t reserved;

    friend bool operator==(const ResourceAllocationInfo&, const ResourceAllocationInfo&) = default;
};
static_assert(sizeof(ResourceAllocationInfo) == 48 && offsetof(ResourceAllocationInfo, layoutCode) == 36);

/// The form of the first two interfaces.
struct LegacyResourceAllocationInfo {
    uint64_t dataSize;
    uint64_t headerSize;
    uint64_t additionalSize;
    uint64_t alignment;
    uint32_t headerAlignment;
    std::array<uint8_t, 4> mipLayoutFlags;
    uint64_t auxAlignment;
    TextureLayout layoutCode;
    uint8_t layoutFlag;
    uint8_t reserved[3];
};
static_assert(sizeof(LegacyResourceAllocationInfo) == 56 && offsetof(LegacyResourceAllocationInfo, layoutCode) == 48);

struct SubresourceInfo {
    uint64_t offset;
    uint64_t rowPitch;
    uint64_t depthPitch;
    uint16_t xBytesInTile;
    uint16_t yRowsInTile;
    uint16_t sliceInTile;
    uint16_t reserved;
};
static_assert(sizeof(SubresourceInfo) == 32);

struct OpenedAllocation {
    KernelHandle allocation;
    const void* privateData;
    uint32_t privateDataSize;
};

struct OpenHeapAndResourceArgs {
    uint32_t allocationCount;
    const OpenedAllocation* allocations;
};

} // namespace NUVRA
