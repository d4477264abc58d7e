#pragma once

#include "base/byte_reader.h"
#include "shaders/compiler_output.h"
#include "shaders/scratch_space.h"
#include "shaders/stream_output.h"

#include <mutex>
#include <optional>
#include <variant>

namespace NUVRA {

struct AdapterSettings;
struct ShaderContext;

/// What a shader is created from. The bytecode and the layout are borrowed, and the bytecode may be null.
struct ShaderSource {
    const uint32_t* bytecode;
    ShaderHash hash;
    const RootSignatureLayout* layout;
    uint64_t signatures;
    uint32_t createFlags;
};

/// The record of the shader's stage in a pipeline that a library keeps, read in place of the compiler's record.
/// A compute record's payload length is kept outside it; other stages have none.
struct StoredShaderRecord {
    ByteReader reader;
    uint64_t payloadSize = 0;
};

/// What an extension request with build options forces on the compiles of a compute shader, from then on.
struct ForcedComputeOptions {
    uint8_t dispatchAlongX = 0;
    uint8_t tiledWalk = 0;
    uint32_t forcedSimdWidth = 0;
    uint32_t forcedRegisterCount = 0;
};

/// A shader of any stage. The compiler only takes note of it here: kernels are made for each pipeline that uses it.
/// Apart from its scratch space and the options that requests force on a compute shader it never changes, so
/// pipelines on any thread read it without a lock.
class Shader : Pinned {
public:
    /// With a stored record the shader comes from a pipeline library. It then keeps the record, still naming the
    /// compiler's shader, which is never handed back. Mesh and amplification shaders have no stored record, and only
    /// take note of where they come from. A record that does not hold together is E_INVALIDARG.
    Shader(ShaderContext& context, ShaderStage stage, const ShaderSource& source,
           std::optional<StoredShaderRecord> stored = std::nullopt);

    /// A geometry shader with stream output. It keeps copies of its bytecode and of the description in `args`.
    Shader(ShaderContext& context, const ShaderSource& source, const StreamOutputShaderArgs& args,
           std::optional<StoredShaderRecord> stored = std::nullopt);

    ShaderStage Stage() const { return stage_; }
    const ShaderSource& Source() const { return source_; }
    bool HasBytecode() const { return source_.bytecode != nullptr; }

    /// Zero without bytecode.
    uint64_t BytecodeHash() const { return bytecodeHash_; }

    /// The compiler's name for the shader. A compute shader has none.
    CompilerHandle Handle() const;

    bool FromLibrary() const { return fromLibrary_; }

    /// The record of the shader's stage: all zero but for the compiler's name, unless it came from a library.
    template <class Head>
    const Head& Record() const
    {
        return *std::get<CompiledKernel<Head>>(kernel_);
    }

    /// Null unless the shader was created with stream output.
    const StreamOutput* StreamOutputs() const { return streamOutput_ ? &*streamOutput_ : nullptr; }

    ScratchSpace& Scratch() const { return scratch_; }

    ForcedComputeOptions ForcedOptions() const
    {
        const std::lock_guard lock(forcedMutex_);
        return forced_;
    }
    void Force(const ForcedComputeOptions& options) const
    {
        const std::lock_guard lock(forcedMutex_);
        forced_ = options;
    }

private:
    uint64_t HashBytecode() const;

    const ShaderStage stage_;
    const bool fromLibrary_;
    ShaderSource source_;
    const uint64_t bytecodeHash_ = HashBytecode();
    mutable ScratchSpace scratch_;
    mutable std::mutex forcedMutex_;
    mutable ForcedComputeOptions forced_;
    std::variant<CompiledKernel<ComputeKernelHead>, CompiledKernel<VertexKernelHead>, CompiledKernel<HullKernelHead>,
                 CompiledKernel<DomainKernelHead>, CompiledKernel<GeometryKernelHead>, CompiledKernel<PixelKernelHead>,
                 CompiledKernel<AmplificationKernelHead>, CompiledKernel<MeshKernelHead>>
        kernel_;
    std::optional<StreamOutput> streamOutput_;
    std::vector<uint32_t> bytecodeCopy_;
};

/// Applies the SIMD width that the settings force on a compute shader, if any. The built-in list resets all other
/// options, and the override map has the last word on the width.
void ApplySimdOverrides(const AdapterSettings& settings, const ShaderHash& hash, ComputeCompileOptions& options);

} // namespace NUVRA
