#include "shaders/shader.h"

#include "base/city_hash.h"
#include "data/shader_hash_lists.h"
#include "platform/adapter_settings.h"
#include "shaders/shader_context.h"

#include <algorithm>

namespace NUVRA {
namespace {

std::span<const uint32_t> TokensOf(const uint32_t* bytecode)
{
    return {bytecode, bytecode != nullptr ? bytecode[BytecodeLengthToken] : 0};
}

template <class Head>
CompiledKernel<Head> CreateKernel(const ShaderCompiler& compiler, const ShaderSource& source)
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
        return compiler.Adopt<typename Traits::ReleaseShader>(head);
    } else {
        // The compiler keeps amplification and mesh shaders for as long as its instance lives.
        return {head, nullptr};
    }
}

} // namespace

Shader::Shader(ShaderContext& context, ShaderStage stage, const ShaderSource& source)
    : stage_(stage), source_(source), scratch_(context.scratchPool)
{
    const ShaderCompiler& compiler = context.compiler;
    switch (stage) {
    case ShaderStage::Vertex: kernel_ = CreateKernel<VertexKernelHead>(compiler, source_); break;
    case ShaderStage::Hull: kernel_ = CreateKernel<HullKernelHead>(compiler, source_); break;
    case ShaderStage::Domain: kernel_ = CreateKernel<DomainKernelHead>(compiler, source_); break;
    case ShaderStage::Geometry: kernel_ = CreateKernel<GeometryKernelHead>(compiler, source_); break;
    case ShaderStage::Pixel: kernel_ = CreateKernel<PixelKernelHead>(compiler, source_); break;
    case ShaderStage::Amplification: kernel_ = CreateKernel<AmplificationKernelHead>(compiler, source_); break;
    case ShaderStage::Mesh: kernel_ = CreateKernel<MeshKernelHead>(compiler, source_); break;
    case ShaderStage::Compute: break;
    }
}

Shader::Shader(ShaderContext& context, const ShaderSource& source, const StreamOutputShaderArgs& args)
    : stage_(ShaderStage::Geometry), source_(source), scratch_(context.scratchPool), streamOutput_(args.streamOutput)
{
    GeometryKernelHead head{};
    context.compiler.Call<Zxsc::CreateGeometryShaderWithStreamOutput>(
        source.bytecode, &source_.hash, source.layout, &args, source.signatures, source.createFlags, &head.handle);
    kernel_ = context.compiler.Adopt<Zxsc::ReleaseGeometryShader>(head);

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
