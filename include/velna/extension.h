#pragma once

#include <velna/dxgi_format.h>
#include <velna/result.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The vendor-extension channel. An application maps an extension heap, writes a header and a payload into it and
// unmaps it. Every payload follows the header directly; an offset in a payload counts from the payload's start, and
// 0 means none.

namespace NUVRA {

/// Most functions exist in a first form and in the one that replaced it.
enum class ExtensionFunction : uint32_t {
    Capabilities = 0,
    LegacyGraphicsShaders = 2,
    ComputeShader = 3,
    LegacyRenderTargetView = 4,
    LegacyResource = 5,
    LegacySampler = 6,
    LegacyCommandQueue = 18,
    GraphicsShaders = 10000,
    RenderTargetView = 10001,
    Resource = 10002,
    Sampler = 10003,
    ReserveGpuRange = 10020,
    HeapAddress = 10021,
    CommandQueue = 20000,
    ComputeKernel = 20001,
    ResourceMips = 20002,
    BufferCopyEscape = 20009, ///< Sent as the source of a buffer copy, never by unmapping.
};

struct ExtensionHeader {
    static constexpr std::string_view CapsMagic = "DX12ZRVXCAPSEXTN";
    static constexpr std::string_view ResourceMagic = "DX12ZRVXRESCEXTN";
    static constexpr std::string_view FuncTag = "FUNC";
    static constexpr std::string_view Fu02Tag = "FU02";

    ExtensionFunction function;
    std::array<char, 16> magic;
    std::array<char, 4> tag;
    uint32_t size; ///< Of header and payload, as the application declares it.
    HRESULT result;

    constexpr bool HasTag(std::string_view text) const { return std::string_view(tag.data(), tag.size()) == text; }

    /// Whether the header carries this magic and either tag.
    constexpr bool IsSigned(std::string_view text) const
    {
        return std::string_view(magic.data(), magic.size()) == text && (HasTag(FuncTag) || HasTag(Fu02Tag));
    }
};
static_assert(sizeof(ExtensionHeader) == 32 && offsetof(ExtensionHeader, size) == 24);

/// How both capability replies describe the GPU.
struct ExtensionGpuInfo {
    uint32_t maxFrequency;
    uint32_t minFrequency;
    uint32_t productCode;
    uint32_t executionUnitCount;
    uint32_t packagePower;
    uint32_t maxFillRate;
};

/// `Capabilities` under the tag "FUNC".
struct ExtensionCapsFunc {
    static constexpr uint32_t LeastRequestSize = 108;
    static constexpr uint32_t DriverInterface = 0x03010002;

    uint32_t clientInterface; ///< In; the rest is out.
    uint32_t driverInterface;
    uint32_t driverBuild;
    ExtensionGpuInfo gpu;
};
static_assert(sizeof(ExtensionCapsFunc) == 36);

/// `Capabilities` under the tag "FU02".
struct ExtensionCapsFu02 {
    static constexpr uint32_t LeastRequestSize = 384;
    static constexpr uint32_t DriverApiVersion = 4;

    uint64_t clientVersion; ///< In, as is the revision; the rest is out.
    uint32_t clientRevision;
    uint32_t featureLevel;
    uint32_t apiVersion;
    uint32_t apiRevision;
    std::array<uint32_t, 3> reserved;
    uint32_t driverBuild;
    std::array<char, 32> driverVersion;
    ExtensionGpuInfo gpu;
};
static_assert(offsetof(ExtensionCapsFu02, driverBuild) == 36 && offsetof(ExtensionCapsFu02, gpu) == 72);

struct ExtensionBlob {
    uint64_t offset;
    uint64_t size;
};

struct ExtensionInputElement {
    static constexpr uint32_t AppendAligned = 0xFFFFFFFF;

    uint64_t semanticName;
    uint32_t semanticIndex;
    DxgiFormat format;
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
    uint32_t inputSlotClass;
    uint32_t instanceDataStepRate;
};
static_assert(sizeof(ExtensionInputElement) == 32);

/// `GraphicsShaders` and `LegacyGraphicsShaders`. Each shader is a DXBC container.
struct ExtensionGraphicsShaders {
    uint64_t reserved;
    uint64_t elementsOffset;
    uint32_t elementCount;
    ExtensionBlob vertexShader;
    ExtensionBlob pixelShader;
    ExtensionBlob domainShader;
    ExtensionBlob hullShader;
    ExtensionBlob geometryShader;
    uint8_t compileFlag;
};
static_assert(offsetof(ExtensionGraphicsShaders, vertexShader) == 24);
static_assert(offsetof(ExtensionGraphicsShaders, compileFlag) == 104);

enum class KernelProgramKind : uint32_t {
    Bytecode = 0,
    Qx = 1,
    QxVectorCompute = 2,
    OpenClC = 3,
    BytecodeWithOptions = 5,
    Binary = 6,
};

/// `ComputeKernel`; of `ComputeShader`, only the program. The options are zero-terminated text.
struct ExtensionKernel {
    uint64_t reserved;
    uint64_t programOffset;
    uint32_t programSize;
    alignas(8) KernelProgramKind programKind;
    uint64_t buildOptionsOffset;
    uint64_t extraOptionsOffset;
};
static_assert(offsetof(ExtensionKernel, programKind) == 24 && offsetof(ExtensionKernel, buildOptionsOffset) == 32);

/// `Resource`; of `LegacyResource`, all but the address.
struct ExtensionResource {
    uint64_t reserved;
    uint32_t surfaceBit;
    alignas(8) DxgiFormat format; ///< Replaces the description's unless it is UNKNOWN.
    alignas(8) uint64_t reservedForView;
    uint64_t gpuAddress;
};
static_assert(offsetof(ExtensionResource, format) == 16 && offsetof(ExtensionResource, gpuAddress) == 32);

struct ExtensionResourceMips {
    uint64_t reserved;
    uint32_t overridesMipLevels;
    alignas(8) uint32_t noColorAux;
    alignas(8) uint16_t mipLevels;
};
static_assert(offsetof(ExtensionResourceMips, noColorAux) == 16 && offsetof(ExtensionResourceMips, mipLevels) == 24);

struct ExtensionHeapAddress {
    uint64_t reserved;
    uint64_t gpuAddress;
};

struct ExtensionGpuRange {
    uint64_t gpuAddress;
    uint64_t size;
};

struct ExtensionSampler {
    uint64_t reserved;
    uint32_t bits;
};

struct ExtensionLegacySampler {
    std::array<uint64_t, 2> reserved;
    uint32_t bits;
};

/// `CommandQueue` and `LegacyCommandQueue`.
struct ExtensionCommandQueue {
    uint64_t reserved;
    uint32_t value;
};

} // namespace NUVRA
