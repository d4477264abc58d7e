#pragma once

#include <velna/flags.h>

#include <cstddef>
#include <cstdint>

namespace NUVRA {

enum class RlaSurfaceType : uint32_t {
    None = 0,
    Texture1D = 1,
    Texture2D = 2,
    Texture3D = 3,
    Cube = 4,
    LinearBuffer = 5,
    Buffer = 6,
    Primary = 25,
};

/// The layout library's format codes. The format table holds them all; only those that code refers to have names.
enum class RlaFormat : uint32_t {
    None = 0,
    Generic8 = 325,
    Generic16 = 326,
    Generic32 = 328,
    Generic64 = 330,
    Generic96 = 331,
    Generic128 = 332,
    LastGeneric = 334,
    Opaque420 = 347,
    Nv12 = 349,
    P010 = 353,
    P016 = 356,
    BiasedR10G10B10A2 = 359,
};

/// What memory is used for. The library chooses the cache policy by it.
enum class RlaUsage : uint32_t {
    Default = 0,
    CommandBuffer = 1,
    AuxiliaryData = 8,
    PostSync = 21,
    BindingTable = 28,
    ColorAux = 29,
    DepthSurface = 31,
    DisplaySurface = 32,
    SurfaceState = 35,
    DynamicState = 36,
    GeneralState = 37,
    Stateless = 40,
    IndirectObject = 41,
    Instruction = 42,
    DepthHierarchy = 43,
    VertexBuffer = 44,
    IndexBuffer = 45,
    StreamOutput = 47,
    ConstantData = 48,
    ConstantBuffer = 49,
    Query = 50,
    RenderTarget = 51,
    ShaderResource = 52,
    SeparateStencil = 54,
    ReservedColorAux = 65,
    ReservedDepthHierarchy = 67,
    ReservedUnorderedAccess = 72,
    InternalVertices = 73,
    UnorderedAccess = 78,
    CrossAdapter = 79,
    Timestamp = 81,
    SystemRoutineSurface = 82,
    UnorderedResource = 241,
};

/// The usage word: the roles that a surface plays for the GPU.
enum class RlaUsageFlag : uint64_t {
    ColorAux = 1ull << 1,
    Depth = 1ull << 6,
    Primary = 1ull << 7,
    Timestamp = 1ull << 9,
    DepthHierarchy = 1ull << 10,
    EmbeddedClearValue = 1ull << 12,
    Buffer = 1ull << 18,
    Presentable = 1ull << 20,
    UndefinedSwizzle = 1ull << 21,
    Query = 1ull << 22,
    Writable = 1ull << 23,
    SeparateStencil = 1ull << 29,
    State = 1ull << 30,
    Sampled = 1ull << 34,
    Reserved = 1ull << 35,
    Heap = 1ull << 36,
    EmbeddedAux = 1ull << 37,
};
void IsFlagEnum(RlaUsageFlag);

/// The layout word: how a surface is arranged, and where it may live.
enum class RlaLayoutFlag : uint64_t {
    Cacheable = 1ull << 2,
    ExtensionSurface = 1ull << 4,
    ExistingMemory = 1ull << 5,
    VideoMemoryOnly = 1ull << 18,
    Linear = 1ull << 19,
    ExplicitResidency = 1ull << 21,
    NoCpuAccess = 1ull << 24,
    SystemMemoryOnly = 1ull << 25,
    StandardSwizzle = 1ull << 26,
    NoHierarchyResolve = 1ull << 30, ///< A depth hierarchy operation leaves the depth and the hierarchy as they are.
    Shared = 1ull << 32,
    ReservedHierarchy = 1ull << 35, ///< The depth hierarchy lies in memory that tile mappings back.
    LargeTiles = 1ull << 36,
    StencilTiling = 1ull << 37,
    DisplayTiling = 1ull << 38,
    Tiled = 1ull << 39,
    Tiles4K = 1ull << 40,
    Tiles64K = 1ull << 41,
    Coherent = 1ull << 43,
    DriverMapped = 1ull << 51,
    Placed = 1ull << 54,
    ApplicationOwned = 1ull << 55,
    SizeQuery = 1ull << 56,
};
void IsFlagEnum(RlaLayoutFlag);

enum class RlaOption : uint32_t { GpuOnly = 0x80 };
void IsFlagEnum(RlaOption);

enum class RlaSamplePattern : uint32_t { None = 0, Standard = 1, Center = 2 };

/// Describes one surface or buffer for the library to lay out.
struct RlaSurfaceRequest {
    RlaSurfaceType type;
    RlaFormat format;
    Flags<RlaUsageFlag> usageFlags;
    Flags<RlaLayoutFlag> layoutFlags;
    uint32_t libraryFlags;
    RlaSamplePattern samplePattern;
    uint32_t sampleCount;
    RlaUsage usage;
    uint32_t protectionTag;
    uint64_t width; ///< Of a buffer, its size in bytes.
    uint32_t height;
    uint32_t depth;
    uint32_t lastMipLevel;
    uint32_t arraySize;
    uint32_t baseAlignment; ///< 0 leaves it to the library.
    uint32_t reservedAfterAlignment;
    uint32_t refreshNumerator;
    uint32_t refreshDenominator;
    Flags<RlaOption> options;
    uint32_t legacyFormat;
    uint64_t reservedAfterFormat;
    uint64_t existingMemory; ///< With `ExistingMemory`, the host memory that backs the allocation.
    uint64_t existingMemorySize;
    uint32_t reservedBeforeMarker[3];
    uint8_t submitMarker;
    uint8_t reservedTail[59];
};
static_assert(sizeof(RlaSurfaceRequest) == 192);
static_assert(offsetof(RlaSurfaceRequest, samplePattern) == 28 && offsetof(RlaSurfaceRequest, protectionTag) == 40);
static_assert(offsetof(RlaSurfaceRequest, width) == 48 && offsetof(RlaSurfaceRequest, baseAlignment) == 72);
static_assert(offsetof(RlaSurfaceRequest, refreshNumerator) == 80 && offsetof(RlaSurfaceRequest, legacyFormat) == 92);
static_assert(offsetof(RlaSurfaceRequest, existingMemory) == 104 && offsetof(RlaSurfaceRequest, submitMarker) == 132);

/// A request for `size` plain bytes, still without flags.
constexpr RlaSurfaceRequest RlaBufferRequest(uint64_t size)
{
    return {.type = RlaSurfaceType::Buffer,
            .format = RlaFormat::Generic8,
            .width = size,
            .height = 1,
            .depth = 1,
            .arraySize = 1};
}

} // namespace NUVRA
