#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"
#include "pipelines/pipeline_blob.h"
#include "pipelines/pipeline_library.h"
#include "pipelines/root_signature.h"
#include "shaders/shader.h"

#include <algorithm>

namespace NUVRA::DdiDevice {
namespace {

size_t RecordSizeIf(const void* present)
{
    return present != nullptr ? sizeof(DriverHandleRecord) : 0;
}

size_t CalcPrivateShaderSize(Device&, const uint32_t* bytecode, RootSignatureHandle)
{
    return RecordSizeIf(bytecode);
}

size_t CalcPrivateShaderSizeV2(Device&, const ShaderArgsV2* args)
{
    return RecordSizeIf(Required(args).bytecode);
}

template <class S>
size_t CalcPrivateShaderSizeV3(Device& device, const ShaderArgs* args)
{
    const size_t size = RecordSizeIf(Required(args).common.bytecode);
    return size + CallCompanion<S>(device, args);
}

size_t CalcPrivateStreamOutputShaderSize(Device&, const void* args)
{
    return RecordSizeIf(args);
}

size_t CalcPrivateStreamOutputShaderSizeV3(Device& device, const StreamOutputShaderArgs* args)
{
    return RecordSizeIf(args) +
           CallCompanion<DeviceSlot::CalcPrivateGeometryShaderWithStreamOutput::Third>(device, args);
}

ShaderSource SourceOf(const ShaderArgsV2& args, const ShaderHash& hash = {})
{
    return {.bytecode = args.bytecode,
            .hash = hash,
            .layout = &ObjectOf(args.rootSignature).Layout(),
            .signatures = args.signatures,
            .createFlags = args.createFlags};
}

/// Only a key that the library loaded has a stored record. Any other key leaves the shader to the compiler, and the
/// library as it is.
std::optional<StoredShaderRecord> StoredRecordOf(const PipelineLibraryReference& library, ShaderStage stage)
{
    if (library.library == nullptr) {
        return std::nullopt;
    }
    const ByteSpan pipeline = ObjectOf(PipelineLibraryHandle{library.library}).StoredRecord(library.key);
    if (pipeline.empty()) {
        return std::nullopt;
    }
    return StoredShaderRecordOf(pipeline, stage);
}

template <ShaderStage Stage>
void CreateShaderV3(Device& device, const ShaderArgs* args, NewHandle<Shader> shader)
{
    Require(args != nullptr);
    shader.Create(device.Shaders(), Stage, SourceOf(args->common, args->hash),
                  StoredRecordOf(args->common.library, Stage));
}

template <ShaderStage Stage>
void CreateShaderV2(Device& device, const ShaderArgsV2* args, NewHandle<Shader> shader)
{
    shader.Create(device.Shaders(), Stage, SourceOf(Required(args)), StoredRecordOf(args->library, Stage));
}

template <ShaderStage Stage>
void CreateShader(Device& device, const uint32_t* bytecode, RootSignatureHandle rootSignature, NewHandle<Shader> shader,
                  uint64_t signatures, uint32_t createFlags)
{
    shader.Create(device.Shaders(), Stage, SourceOf({rootSignature, bytecode, signatures, createFlags}));
}

void CreateComputeShader(Device& device, const uint32_t* bytecode, RootSignatureHandle rootSignature,
                         NewHandle<Shader> shader, uint32_t createFlags)
{
    CreateShader<ShaderStage::Compute>(device, bytecode, rootSignature, shader, 0, createFlags);
}

void CreateStreamOutputShaderV3(Device& device, const StreamOutputShaderArgs* args, NewHandle<Shader> shader)
{
    Require(args != nullptr);
    const ShaderArgsV2& common = args->shader.common;
    shader.Create(device.Shaders(), SourceOf(common, args->shader.hash), *args,
                  StoredRecordOf(common.library, ShaderStage::Geometry));
}

/// The compiler reads the newest form of the block, which this one lacks only the shader hash of.
void CreateStreamOutputShaderV2(Device& device, const StreamOutputShaderArgsV2* args, NewHandle<Shader> shader)
{
    const ShaderArgsV2& old = Required(args).shader;
    const StreamOutputShaderArgs newest{{old}, args->streamOutput};
    shader.Create(device.Shaders(), SourceOf(old), newest, StoredRecordOf(old.library, ShaderStage::Geometry));
}

/// The first form of the block has no flags and no library, so neither has the newest form rebuilt from it; the
/// compiler still gets the flags beside it.
void CreateStreamOutputShader(Device& device, const StreamOutputShaderArgsV1* args, NewHandle<Shader> shader,
                              uint64_t signatures, uint32_t createFlags)
{
    Require(args != nullptr);
    const ShaderArgsV2 old{args->rootSignature, args->bytecode, signatures};
    const StreamOutputShaderArgs newest{{old}, args->streamOutput};
    shader.Create(device.Shaders(), SourceOf({args->rootSignature, args->bytecode, signatures, createFlags}), newest);
}

template <class Sizes>
std::array<TableRow, 3> SizeRows()
{
    using Third = typename Sizes::Third;
    return {Entry<typename Sizes::First, CalcPrivateShaderSize>(),
            Entry<typename Sizes::Second, CalcPrivateShaderSizeV2>(), Entry<Third, CalcPrivateShaderSizeV3<Third>>()};
}

template <class Creates, ShaderStage Stage, auto FirstBody = CreateShader<Stage>>
std::array<TableRow, 3> CreateRows()
{
    return {Entry<typename Creates::First, FirstBody>(), Entry<typename Creates::Second, CreateShaderV2<Stage>>(),
            ForwardedEntry<typename Creates::Third, CreateShaderV3<Stage>>()};
}

auto StreamOutputRows()
{
    using Sizes = DeviceSlot::CalcPrivateGeometryShaderWithStreamOutput;
    using Creates = DeviceSlot::CreateGeometryShaderWithStreamOutput;
    return std::array{
        Entry<Sizes::First, CalcPrivateStreamOutputShaderSize>(),
        Entry<Sizes::Second, CalcPrivateStreamOutputShaderSize>(),
        Entry<Sizes::Third, CalcPrivateStreamOutputShaderSizeV3>(),
        Entry<Creates::First, CreateStreamOutputShader>(),
        Entry<Creates::Second, CreateStreamOutputShaderV2>(),
        ForwardedEntry<Creates::Third, CreateStreamOutputShaderV3>(),
    };
}

auto MeshRows()
{
    using Size = DeviceSlot::CalcPrivateMeshShaderSize;
    return std::array{
        Entry<Size, CalcPrivateShaderSizeV3<Size>>(),
        ForwardedEntry<DeviceSlot::CreateAmplificationShader, CreateShaderV3<ShaderStage::Amplification>>(),
        ForwardedEntry<DeviceSlot::CreateMeshShader, CreateShaderV3<ShaderStage::Mesh>>(),
    };
}

template <size_t... Counts>
auto Joined(const std::array<TableRow, Counts>&... groups)
{
    std::array<TableRow, (Counts + ...)> rows;
    auto next = rows.begin();
    ((next = std::ranges::copy(groups, next).out), ...);
    return rows;
}

} // namespace

TableRows ShaderEntries()
{
    using enum ShaderStage;
    // clang-format off
    static const auto rows = Joined(
        SizeRows<DeviceSlot::CalcPrivateShaderSize>(),
        SizeRows<DeviceSlot::CalcPrivateTessellationShaderSize>(),
        CreateRows<DeviceSlot::CreateVertexShader, Vertex>(),
        CreateRows<DeviceSlot::CreateHullShader, Hull>(),
        CreateRows<DeviceSlot::CreateDomainShader, Domain>(),
        CreateRows<DeviceSlot::CreateGeometryShader, Geometry>(),
        CreateRows<DeviceSlot::CreatePixelShader, Pixel>(),
        CreateRows<DeviceSlot::CreateComputeShader, Compute, CreateComputeShader>(),
        StreamOutputRows(),
        MeshRows(),
        std::array{ForwardedDestroyEntry<DeviceSlot::DestroyShader>()});
    // clang-format on
    return rows;
}

} // namespace NUVRA::DdiDevice
