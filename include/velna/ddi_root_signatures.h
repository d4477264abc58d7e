/*
 * Describes root signatures in the version 1.0 layout and the device entries that size, create and
 * destroy them. The size and create entries switch together at C000A from the plain 1.0
 * description to one that carries a version number, while the destroy entry is the same
 * throughout.
 */
#pragma once

#include <velna/ddi_tables.h>
#include <velna/root_signature_desc.h>

namespace NUVRA {

struct DescriptorRangeV1 {
    DescriptorRangeType type;
    uint32_t descriptorCount;
    uint32_t baseShaderRegister;
    uint32_t registerSpace;
    uint32_t offsetInTable;
};
static_assert(sizeof(DescriptorRangeV1) == 20);

struct RootDescriptorTableV1 {
    uint32_t rangeCount;
    const DescriptorRangeV1* ranges;
};

struct RootDescriptorV1 {
    uint32_t shaderRegister;
    uint32_t registerSpace;
};

// `type` tells which union member is valid. The union starts at byte 8 and takes 16 bytes because
// of the table's pointer, so `visibility` is at byte 24 and padding brings the size to 32.
struct RootParameterV1 {
    RootParameterType type;
    union {
        RootDescriptorTableV1 table;
        RootConstants constants;
        RootDescriptorV1 descriptor;
    };
    ShaderVisibility visibility;
};
static_assert(sizeof(RootParameterV1) == 32);

/// A root signature in the version 1.0 layout, whose ranges and root descriptors have no flags.
struct RootSignatureDescV1 {
    uint32_t parameterCount;
    const RootParameterV1* parameters;
    uint32_t staticSamplerCount;
    const StaticSampler* staticSamplers;
    uint32_t flags;
};

struct RootSignatureArgsV1 {
    const RootSignatureDescV1* desc;
};

// The version comes before the pointer, so this block and RootSignatureArgsV1 are not
// interchangeable: reading one as the other would take pointer bytes for the version.
struct RootSignatureArgs {
    uint32_t version;
    const RootSignatureDesc* desc;
};

namespace DeviceSlot {
using CalcPrivateRootSignatureSize =
    DeviceCoreSlot<54, size_t(DeviceHandle, const RootSignatureArgsV1*), Before(Interface::C000A)>;
using CalcPrivateRootSignatureSizeV2 =
    DeviceCoreSlot<54, size_t(DeviceHandle, const RootSignatureArgs*), Since(Interface::C000A)>;
using CreateRootSignature = DeviceCoreSlot<55, HRESULT(DeviceHandle, const RootSignatureArgsV1*, RootSignatureHandle),
                                           Before(Interface::C000A)>;
using CreateRootSignatureV2 =
    DeviceCoreSlot<55, HRESULT(DeviceHandle, const RootSignatureArgs*, RootSignatureHandle), Since(Interface::C000A)>;
using DestroyRootSignature = DeviceCoreSlot<56, void(DeviceHandle, RootSignatureHandle)>;

} // namespace DeviceSlot
} // namespace NUVRA
