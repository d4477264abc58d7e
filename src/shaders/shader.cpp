#include "shaders/shader.h"

#include "base/city_hash.h"
#include "data/shader_hash_lists.h"
#include "platform/adapter_settings.h"
#include "shaders/kernel_serialization.h"
#include "shaders/shader_context.h"

#include <algorithm>

namespace NUVRA {
namespace {

std::span<const uint32_t> TokensOf(const uint32_t* bytecode)
{
    return {bytecode, bytecode != nullptr ? bytecode[BytecodeLengthToken] : 0};
}

/// The compiler's name for the shader stays with the stored record, and is never handed back.
template <class Head>
CompiledKernel<Head> ReadStoredKernel(StoredShaderRecord stored, Head head)
{
    const CompilerHandle handle = head.handle;
    LoadedParts parts = ReadKernel(stored.reader, head, stored.payloadSize);
    head.handle = handle;
    return {head, std::move(parts)};
}

template <class Head, class ReleaseEntry>
CompiledKernel<Head> AdoptOrRead(const ShaderCompiler& compiler, const Head& head,
                                 std::optional<StoredShaderRecord>& stored)
{
    CompiledKernel<Head> created = compiler.Adopt<ReleaseEntry>(head);
    if (!stored) {
        return created;
    }
    CompiledKernel<Head> read = ReadStoredKernel(*stored, head);
    created.Disown();
    return read;
}

template <class Head>
CompiledKernel<Head> CreateKernel(const ShaderCompiler& compiler, const ShaderSource& source,
                                  std::optional<StoredShaderRecord>& stored)
{
    using Traits = StageTraits<Head>;
    using Create = typename Traits::Create;

    Head head{};
    if constexpr (std::is_same_v<typename Create::Function, Zxsc::CreateShader>) {
        compiler.Call<Create>(source.bytecode, &source.hash, source.layout, source.createFlags, &head.handle);
    } else {
        compiler.Call<Create>(source.bytecode, &source.hash, source.layout, source.signatures, source.createFlags,
                              &head.handle);
    }
    if constexpr (requires { typename Traits::ReleaseShader; }) {
        return AdoptOrRead<Head, typename Traits::ReleaseShader>(compiler, head, stored);
    } else {
        // The compiler keeps amplification and mesh shaders for as long as its instance lives.
        return {head, nullptr};
    }
}

} // namespace

Shader::Shader(ShaderContext& context, ShaderStage stage, const ShaderSource& source,
               std::optional<StoredShaderRecord> stored)
    : stage_(stage), fromLibrary_(stored.has_value()), source_(source), scratch_(context.scratchPool)
{
    const ShaderCompiler& compiler = context.compiler;
    switch (stage) {
    case ShaderStage::Vertex: kernel_ = CreateKernel<VertexKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Hull: kernel_ = CreateKernel<HullKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Domain: kernel_ = CreateKernel<DomainKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Geometry: kernel_ = CreateKernel<GeometryKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Pixel: kernel_ = CreateKernel<PixelKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Amplification: kernel_ = CreateKernel<AmplificationKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Mesh: kernel_ = CreateKernel<MeshKernelHead>(compiler, source_, stored); break;
    case ShaderStage::Compute:
        if (stored) {
            kernel_ = ReadStoredKernel(*stored, ComputeKernelHead{});
        }
        break;
    }
}

Shader::Shader(ShaderContext& context, const ShaderSource& source, const StreamOutputShaderArgs& args,
               std::optional<StoredShaderRecord> stored)
    : stage_(ShaderStage::Geometry), fromLibrary_(stored.has_value()), source_(source), scratch_(context.scratchPool),
      streamOutput_(args.streamOutput)
{
    GeometryKernelHead head{};
    context.compiler.Call<Zxsc::CreateGeometryShaderWithStreamOutput>(
        source.bytecode, &source_.hash, source.layout, &args, source.signatures, source.createFlags, &head.handle);
    kernel_ = AdoptOrRead<GeometryKernelHead, Zxsc::ReleaseGeometryShader>(context.compiler, head, stored);

    const auto tokens = TokensOf(source.bytecode);
    bytecodeCopy_.assign(tokens.begin(), tokens.end());
    source_.bytecode = tokens.empty() ? nullptr : bytecodeCopy_.data();
}

CompilerHandle Shader::Handle() const
{
    return std::visit([](const auto& kernel) { return kernel->handle; }, kernel_);
}

uint64_t Shader::HashBytecode() const
{
    return HasBytecode() ? CityHash64(std::as_bytes(TokensOf(source_.bytecode))) : 0;
}

void ApplySimdOverrides(const AdapterSettings& settings, const ShaderHash& hash, ComputeCompileOptions& options)
{
    if (settings.useSimd32List && std::ranges::find(Simd32ComputeShaders, hash) != Simd32ComputeShaders.end()) {
        options = {.shaderHash = hash, .forcedSimdWidth = 32};
    }
    if (const auto width = settings.simdOverrides.CheckForMatchingHash(hash)) {
        options.shaderHash = hash;
        options.forcedSimdWidth = *width;
    }
}

} // namespace NUVRA
