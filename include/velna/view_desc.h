#pragma once

#include <velna/dxgi_format.h>
#include <velna/flags.h>
#include <velna/handles.h>

#include <initializer_list>

namespace NUVRA {

enum class ViewDimension : uint32_t { Buffer = 1, Texture1D, Texture2D, Texture3D, TextureCube, AccelerationStructure };

enum class BufferViewFlag : uint32_t { Raw = 0x1 };
void IsFlagEnum(BufferViewFlag);

enum class MappedComponent : uint32_t { Red, Green, Blue, Alpha, Zero, One };

/// Where each of the four components that a shader reads comes from.
struct ComponentMapping {
    static constexpr uint32_t SourceBits = 3;

    uint32_t bits;

    static constexpr ComponentMapping Of(MappedComponent red, MappedComponent green, MappedComponent blue,
                                         MappedComponent alpha)
    {
        uint32_t packed = 1;
        for (const MappedComponent source : {alpha, blue, green, red}) {
            packed = packed << SourceBits | static_cast<uint32_t>(source);
        }
        return {packed};
    }

    constexpr MappedComponent Source(uint32_t component) const
    {
        return MappedComponent{bits >> component * SourceBits & ((1 << SourceBits) - 1)};
    }
};

inline constexpr ComponentMapping IdentityMapping =
    ComponentMapping::Of(MappedComponent::Red, MappedComponent::Green, MappedComponent::Blue, MappedComponent::Alpha);

struct ConstantBufferViewArgs {
    uint64_t bufferLocation;
    uint32_t sizeInBytes;
};

/// Raw if flagged so, else structured if it has a stride, else typed.
struct BufferSrv {
    uint64_t firstElement;
    uint32_t elementCount;
    uint32_t structureByteStride;
    Flags<BufferViewFlag> flags;
};

struct Texture1DSrv {
    uint32_t mostDetailedMip;
    uint32_t firstArraySlice;
    uint32_t mipLevels;
    uint32_t arraySize;
    float minLodClamp;
};

struct Texture2DSrv {
    uint32_t mostDetailedMip;
    uint32_t firstArraySlice;
    uint32_t mipLevels;
    uint32_t arraySize;
    uint32_t planeSlice;
    float minLodClamp;
};

struct Texture3DSrv {
    uint32_t mostDetailedMip;
    uint32_t mipLevels;
    float minLodClamp;
};

struct TextureCubeSrv {
    uint32_t mostDetailedMip;
    uint32_t mipLevels;
    uint32_t firstFace;
    uint32_t cubeCount;
    float minLodClamp;
};

struct ShaderResourceViewArgs {
    ResourceHandle resource;
    DxgiFormat format;
    ViewDimension dimension;
    ComponentMapping componentMapping;
    union {
        Texture2DSrv texture2D{};
        BufferSrv buffer;
        Texture1DSrv texture1D;
        Texture3DSrv texture3D;
        TextureCubeSrv cube;
        uint64_t accelerationStructure;
    };
};
static_assert(offsetof(ShaderResourceViewArgs, dimension) == 12 && offsetof(ShaderResourceViewArgs, buffer) == 24);

/// The slices of one mip level that a writable view covers: those of an array or, for a volume, its depth slices.
struct MipSlices {
    uint32_t mipSlice;
    uint32_t firstSlice;
    uint32_t sliceCount;
};

/// The member of every texture dimension. Only a Texture2D view has the plane.
struct WritableTextureView {
    MipSlices slices;
    uint32_t planeSlice;
};

struct BufferUav {
    ResourceHandle counter;
    uint64_t firstElement;
    uint32_t elementCount;
    uint32_t structureByteStride;
    uint64_t counterOffset;
    Flags<BufferViewFlag> flags;
};

struct UnorderedAccessViewArgs {
    ResourceHandle resource;
    DxgiFormat format;
    ViewDimension dimension;
    union {
        BufferUav buffer{};
        WritableTextureView texture;
    };
};
static_assert(offsetof(UnorderedAccessViewArgs, buffer) == 16);

struct BufferRtv {
    uint64_t firstElement;
    uint32_t elementCount;
};

struct RenderTargetViewArgs {
    ResourceHandle resource;
    DxgiFormat format;
    ViewDimension dimension;
    union {
        WritableTextureView texture{};
        BufferRtv buffer;
    };
};
static_assert(offsetof(RenderTargetViewArgs, buffer) == 16);

enum class DepthStencilViewFlag : uint32_t { ReadOnlyDepth = 0x1, ReadOnlyStencil = 0x2 };
void IsFlagEnum(DepthStencilViewFlag);

struct DepthStencilViewArgs {
    ResourceHandle resource;
    DxgiFormat format;
    ViewDimension dimension;
    Flags<DepthStencilViewFlag> flags;
    MipSlices slices;
};
static_assert(offsetof(DepthStencilViewArgs, slices) == 20);

} // namespace NUVRA
