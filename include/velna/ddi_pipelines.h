#pragma once

#include <velna/ddi_states.h>
#include <velna/shader_cache_callbacks.h>

namespace NUVRA {

enum class StripCut : uint32_t { Disabled, Index16, Index32 };

/// Names the library entry that a pipeline state is created from. The runtime gives the key as a u32 and leaves the
/// four bytes after it as they were.
struct PipelineStateLibraryReference {
    DriverHandleRecord* library; ///< Null without a library.
    uint32_t key;
    uint32_t unread;
};
static_assert(sizeof(PipelineStateLibraryReference) == 16);

struct PipelineStateArgs {
    ShaderHandle computeShader;
    ShaderHandle vertexShader;
    ShaderHandle pixelShader;
    ShaderHandle domainShader;
    ShaderHandle hullShader;
    ShaderHandle geometryShader;
    RootSignatureHandle rootSignature;
    BlendStateHandle blendState;
    uint32_t sampleMask;
    RasterizerStateHandle rasterizerState;
    DepthStencilStateHandle depthStencilState;
    ElementLayoutHandle elementLayout;
    StripCut stripCut;
    PrimitiveTopologyType topologyType;
    uint32_t renderTargetCount;
    std::array<DxgiFormat, MaxRenderTargets> renderTargetFormats;
    DxgiFormat depthStencilFormat;
    SampleDesc sampleDesc;
    uint32_t nodeMask;
    PipelineStateLibraryReference library;
    ViewInstancingDesc viewInstancing;
    ShaderHandle meshShader;
    ShaderHandle amplificationShader;
};
static_assert(sizeof(PipelineStateArgs) == 216 && offsetof(PipelineStateArgs, elementLayout) == 88);
static_assert(offsetof(PipelineStateArgs, sampleDesc) == 144 && offsetof(PipelineStateArgs, library) == 160);

struct PipelineStateArgsV1 {
    PipelineStateHandle pipelineState;
    Prefix<PipelineStateArgs, offsetof(PipelineStateArgs, library)> members;
};
using PipelineStateArgsV2 = Prefix<PipelineStateArgs, offsetof(PipelineStateArgs, viewInstancing)>;
using PipelineStateArgsV4 = Prefix<PipelineStateArgs, offsetof(PipelineStateArgs, meshShader)>;

/// The bytes of a serialised library; a length of 0 or no bytes make an empty library.
struct PipelineLibraryArgs {
    uint64_t blobLength;
    const void* blob;
};

namespace DeviceSlot {

template <class Args, VersionRange Versions>
using CreatePipelineStateFrom =
    DeviceCoreSlot<34, HRESULT(DeviceHandle, const Args*, PipelineStateHandle, ShaderCacheHandle), Versions>;

using CalcPrivatePipelineStateSize = CalcPrivateStateSize<33, PipelineStateArgsV1, Before(Interface::C000A)>;
using CalcPrivatePipelineStateSizeV2 =
    CalcPrivateStateSize<33, PipelineStateArgsV2, Between(Interface::C000A, Interface::C001E)>;
using CalcPrivatePipelineStateSizeV3 =
    CalcPrivateStateSize<33, PipelineStateArgsV4, Between(Interface::C001E, Interface::C0046)>;
using CalcPrivatePipelineStateSizeV4 = CalcPrivateStateSize<33, PipelineStateArgs, Since(Interface::C0046)>;
using CreatePipelineState =
    DeviceCoreSlot<34, HRESULT(DeviceHandle, const PipelineStateArgsV1*), Before(Interface::C000A)>;
using CreatePipelineStateV2 = DeviceCoreSlot<34, HRESULT(DeviceHandle, const PipelineStateArgsV2*, PipelineStateHandle),
                                             Between(Interface::C000A, Interface::C0014)>;
using CreatePipelineStateV3 = CreatePipelineStateFrom<PipelineStateArgsV2, Between(Interface::C0014, Interface::C001E)>;
using CreatePipelineStateV4 = CreatePipelineStateFrom<PipelineStateArgsV4, Between(Interface::C001E, Interface::C0046)>;
using CreatePipelineStateV5 = CreatePipelineStateFrom<PipelineStateArgs, Since(Interface::C0046)>;
using DestroyPipelineState = DeviceCoreSlot<35, void(DeviceHandle, PipelineStateHandle)>;
/// Describes the GPU code of a pipeline in 4-byte wide characters. Without a buffer it gives the size in bytes, and
/// DXGI_ERROR_MORE_DATA; the buffer is then taken to be that large.
using RetrieveShaderComment =
    DeviceCoreSlot<83, HRESULT(DeviceHandle, PipelineStateHandle, wchar_t* buffer, uint64_t* size)>;
static_assert(sizeof(wchar_t) == 4);
/// Under modes 2 and 3, the mode of a new device, the runtime takes no background work.
using SetBackgroundProcessingMode = DeviceCoreSlot<114, void(DeviceHandle, uint32_t mode), Since(Interface::C0032)>;

// The first interface has no libraries. It stores one pipeline at a time instead, in a blob of the library record's
// form, in four slots of its own; the rest of its table lies four slots further back.
using SerializePipelineState =
    Slot<57, HRESULT(DeviceHandle, const void* unread, PipelineStateHandle, uint64_t* size, void** blob),
         Before(Interface::C000A)>;
using FreeSerializedPipelineState =
    Slot<58, void(DeviceHandle, const void* unread, void* blob), Before(Interface::C000A)>;
/// The blob's length is not passed to these two.
using CalcPrivatePipelineStateFromBlobSize =
    Slot<59, size_t(DeviceHandle, uint32_t handleType, const void* unread, const void* blob), Before(Interface::C000A)>;
using CreatePipelineStateFromBlob =
    Slot<60, HRESULT(DeviceHandle, uint32_t handleType, const void* tested, const void* blob, PipelineStateHandle),
         Before(Interface::C000A)>;

using CalcPrivatePipelineLibrarySize =
    DeviceCoreSlot<85, size_t(DeviceHandle, const PipelineLibraryArgs*), Since(Interface::C000A)>;
using CreatePipelineLibrary =
    DeviceCoreSlot<86, HRESULT(DeviceHandle, const PipelineLibraryArgs*, PipelineLibraryHandle),
                   Since(Interface::C000A)>;
using DestroyPipelineLibrary = DeviceCoreSlot<87, void(DeviceHandle, PipelineLibraryHandle), Since(Interface::C000A)>;
using AddPipelineStateToLibrary =
    DeviceCoreSlot<88, HRESULT(DeviceHandle, PipelineLibraryHandle, PipelineStateHandle, uint32_t index),
                   Since(Interface::C000A)>;
using CalcSerializedLibrarySize =
    DeviceCoreSlot<89, uint64_t(DeviceHandle, PipelineLibraryHandle), Since(Interface::C000A)>;
using SerializeLibrary =
    DeviceCoreSlot<90, HRESULT(DeviceHandle, PipelineLibraryHandle, void* blob), Since(Interface::C000A)>;

} // namespace DeviceSlot
} // namespace NUVRA
