#pragma once

#include <cstddef>
#include <cstdint>

namespace NUVRA {

enum class RootParameterType : uint32_t { DescriptorTable, Constants, ConstantBuffer, ShaderResource, UnorderedAccess };
enum class DescriptorRangeType : uint32_t { ShaderResource, UnorderedAccess, ConstantBuffer, Sampler };
enum class ShaderVisibility : uint32_t { All, Vertex, Hull, Domain, Geometry, Pixel, Amplification, Mesh };
enum class StaticBorderColor : uint32_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct DescriptorRange {
    DescriptorRangeType type;
    uint32_t descriptorCount;
    uint32_t baseShaderRegister;
    uint32_t registerSpace;
    uint32_t flags;
    uint32_t offsetInTable;
};
static_assert(sizeof(DescriptorRange) == 24);

struct RootDescriptorTable {
    uint32_t rangeCount;
    const DescriptorRange* ranges;
};

struct RootConstants {
    uint32_t shaderRegister;
    uint32_t registerSpace;
    uint32_t valueCount;
};

struct RootDescriptor {
    uint32_t shaderRegister;
    uint32_t registerSpace;
    uint32_t flags;
};

struct RootParameter {
    RootParameterType type;
    union {
        RootDescriptorTable table;
        RootConstants constants;
        RootDescriptor descriptor;
    };
    ShaderVisibility visibility;
};
static_assert(sizeof(RootParameter) == 32 && offsetof(RootParameter, visibility) == 24);

struct StaticSampler {
    uint32_t filter;
    uint32_t addressU;
    uint32_t addressV;
    uint32_t addressW;
    float mipLodBias;
    uint32_t maxAnisotropy;
    uint32_t comparisonFunc;
    StaticBorderColor borderColor;
    float minLod;
    float maxLod;
    uint32_t shaderRegister;
    uint32_t registerSpace;
    ShaderVisibility visibility;
};
static_assert(sizeof(StaticSampler) == 52);

/// A root signature in the version 1.1 layout, which is the one that the shader compiler reads.
struct RootSignatureDesc {
    uint32_t parameterCount;
    const RootParameter* parameters;
    uint32_t staticSamplerCount;
    const StaticSampler* staticSamplers;
    uint32_t flags;
};
static_assert(offsetof(RootSignatureDesc, staticSamplers) == 24 && offsetof(RootSignatureDesc, flags) == 32);

} // namespace NUVRA
