/*
 * Creates shaders through whichever generation of the driver's entries the device offers, and ties
 * each one's destruction to the object that is returned. A Shader first stores its bytecode, then
 * ArgsFor builds the newest form of the arguments around it. The helpers above pass that form on
 * whole or cut it down for older entries. Stream output takes a path of its own, because its
 * arguments are shaped differently.
 */
#include "sim/runtime/shader.h"

namespace NUVRA::sim {
namespace {

using namespace DeviceSlot;
using ShaderObject = Object<NUVRA::Shader>;

template <class SizeSlot, class CreateSlot, class Args, class... More>
ShaderObject CreateFrom(const Device& device, const Args& args, More... more)
{
    return device.Create<NUVRA::Shader, SizeSlot, CreateSlot, DestroyShader>(args, more...);
}

/// `extra` is what the first interface version passes after the shader's handle.
template <class Sizes, class Creates, class... Extra>
ShaderObject CreateInVersion(const Device& device, const ShaderArgs& args, Extra... extra)
{
    // The newest entry wins. Only the third version receives the hash; the second gets `common`
    // alone, and the first gets loose arguments without the library reference.
    if (device.Has<typename Creates::Third>()) {
        return CreateFrom<typename Sizes::Third, typename Creates::Third>(device, args);
    }
    const ShaderArgsV2& common = args.common;
    if (device.Has<typename Creates::Second>()) {
        return CreateFrom<typename Sizes::Second, typename Creates::Second>(device, common);
    }
    // The first version has no argument structure that CreateFrom could pass on, so its steps are
    // spelled out: ask for the size, provide that memory, then create the shader in it. The handle
    // is made from the memory's own record.
    PrivateMemory memory(device.Call<typename Sizes::First>(common.bytecode, common.rootSignature));
    memory.CheckCreated(device.Try<typename Creates::First>(common.bytecode, common.rootSignature,
                                                            ShaderHandle{memory.Record()}, extra...));
    // The memory moves into the result so that it lives as long as the handle. The destroy
    // function holds the device by reference, so the device must outlive the shader.
    return {std::move(memory), [&device](ShaderHandle handle) { device.Call<DestroyShader>(handle); }};
}

template <class Sizes, class Creates>
ShaderObject CreateGraphics(const Device& device, const ShaderArgs& args)
{
    // In the first version, graphics entries take the signatures and the flags after the handle,
    // in this order. Compute has no signatures and passes the flags alone.
    return CreateInVersion<Sizes, Creates>(device, args, args.common.signatures, args.common.createFlags);
}

ShaderObject Create(const Device& device, Stage stage, const ShaderArgs& args)
{
    switch (stage) {
    case Stage::Vertex: return CreateGraphics<CalcPrivateShaderSize, CreateVertexShader>(device, args);
    case Stage::Hull: return CreateGraphics<CalcPrivateTessellationShaderSize, CreateHullShader>(device, args);
    case Stage::Domain: return CreateGraphics<CalcPrivateTessellationShaderSize, CreateDomainShader>(device, args);
    case Stage::Geometry: return CreateGraphics<CalcPrivateShaderSize, CreateGeometryShader>(device, args);
    case Stage::Pixel: return CreateGraphics<CalcPrivateShaderSize, CreatePixelShader>(device, args);
    case Stage::Compute:
        return CreateInVersion<CalcPrivateShaderSize, CreateComputeShader>(device, args, args.common.createFlags);
    // Amplification and mesh shaders have a single entry that takes the full arguments, so no
    // version is looked up.
    case Stage::Amplification: return CreateFrom<CalcPrivateMeshShaderSize, CreateAmplificationShader>(device, args);
    case Stage::Mesh: return CreateFrom<CalcPrivateMeshShaderSize, CreateMeshShader>(device, args);
    }
    // Reached only by a value outside the enumeration, which gives an empty object.
    return {};
}

ShaderObject CreateWithStreamOutput(const Device& device, const ShaderArgs& args, const StreamOutputDesc& streamOutput)
{
    using Sizes = CalcPrivateGeometryShaderWithStreamOutput;
    using Creates = CreateGeometryShaderWithStreamOutput;
    const ShaderArgsV2& common = args.common;
    if (device.Has<Creates::Third>()) {
        return CreateFrom<Sizes::Third, Creates::Third>(device, StreamOutputShaderArgs{args, streamOutput});
    }
    if (device.Has<Creates::Second>()) {
        return CreateFrom<Sizes::Second, Creates::Second>(device, StreamOutputShaderArgsV2{common, streamOutput});
    }
    // Unlike the plain shaders, the first version here already takes a structure. Signatures and
    // flags do not fit in it and follow as separate arguments.
    const StreamOutputShaderArgsV1 first{common.bytecode, common.rootSignature, streamOutput};
    return CreateFrom<Sizes::First, Creates::First>(device, first, common.signatures, common.createFlags);
}

} // namespace

Shader::Shader(const Device& device, Stage stage, RootSignatureHandle rootSignature, const KernelFeatures& features)
    : Shader(device, stage, rootSignature, Bytecode(features), {})
{}

Shader::Shader(const Device& device, Stage stage, RootSignatureHandle rootSignature, std::vector<uint32_t> bytecode,
               const ShaderOptions& options)
    : bytecode_(std::move(bytecode)), object_(Create(device, stage, ArgsFor(rootSignature, options)))
{}

Shader::Shader(const Device& device, RootSignatureHandle rootSignature, const StreamOutputDesc& streamOutput,
               std::vector<uint32_t> bytecode, const ShaderOptions& options)
    : bytecode_(std::move(bytecode)),
      object_(CreateWithStreamOutput(device, ArgsFor(rootSignature, options), streamOutput))
{}

ShaderArgs Shader::ArgsFor(RootSignatureHandle rootSignature, const ShaderOptions& options) const
{
    // The result points into bytecode_ and is valid only while that vector is unchanged. Null is
    // chosen explicitly because data() of an empty vector need not be null.
    return {.common = {.rootSignature = rootSignature,
                       .bytecode = bytecode_.empty() ? nullptr : bytecode_.data(),
                       .signatures = options.signatures,
                       .createFlags = options.createFlags,
                       .library = options.library},
            .hash = options.hash};
}

} // namespace NUVRA::sim
