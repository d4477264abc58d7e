#pragma once

#include <velna/ddi_tables.h>

// Command signatures: the layout of the records in an ExecuteIndirect argument buffer.

namespace NUVRA {

enum class IndirectArgumentType : uint32_t {
    Draw = 0,
    DrawIndexed = 1,
    Dispatch = 2,
    VertexBufferView = 3,
    IndexBufferView = 4,
    Constant = 5,
    ConstantBufferView = 6,
    ShaderResourceView = 7,
    UnorderedAccessView = 8,
    DispatchRays = 9,
    DispatchMesh = 10,
};

/// One argument of a record. Which of the values count depends on the type.
struct IndirectArgumentDesc {
    IndirectArgumentType type;
    union {
        uint32_t vertexBufferSlot;
        struct {
            uint32_t rootParameterIndex;
            uint32_t destOffsetIn32BitValues;
            uint32_t num32BitValuesToSet;
        } constant;
        uint32_t rootViewParameterIndex;
    };
};
static_assert(sizeof(IndirectArgumentDesc) == 16);

struct CreateCommandSignatureArgs {
    uint32_t byteStride;
    uint32_t argumentCount;
    const IndirectArgumentDesc* arguments;
    uint32_t nodeMask;
    RootSignatureHandle rootSignature;
};
static_assert(offsetof(CreateCommandSignatureArgs, rootSignature) == 24);

namespace DeviceSlot {
using CalcPrivateCommandSignatureSize = DeviceCoreSlot<71, size_t(DeviceHandle, const CreateCommandSignatureArgs*)>;
using CreateCommandSignature =
    DeviceCoreSlot<72, HRESULT(DeviceHandle, const CreateCommandSignatureArgs*, CommandSignatureHandle)>;
using DestroyCommandSignature = DeviceCoreSlot<73, void(DeviceHandle, CommandSignatureHandle)>;
} // namespace DeviceSlot

} // namespace NUVRA
