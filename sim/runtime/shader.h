#pragma once

#include "sim/runtime/device.h"
#include "sim/zxsc/bytecode.h"

#include <velna/ddi_shaders.h>

namespace NUVRA::sim {

enum class Stage { Vertex, Hull, Domain, Geometry, Pixel, Compute, Amplification, Mesh };

/// The arguments of a shader that most callers leave alone. Older interface versions drop some of them.
struct ShaderOptions {
    ShaderHash hash{};
    uint64_t signatures = 0;
    uint32_t createFlags = 0;
    PipelineLibraryReference library{};
};

/// A shader with its bytecode, created through the entry of the device's interface version.
/// Empty bytecode is passed as a null pointer, and a default-constructed shader is the null handle.
class Shader {
public:
    Shader() = default;
    Shader(const Device& device, Stage stage, RootSignatureHandle rootSignature, const KernelFeatures& features = {});
    Shader(const Device& device, Stage stage, RootSignatureHandle rootSignature, std::vector<uint32_t> bytecode,
           const ShaderOptions& options);

    /// A geometry shader with stream output.
    Shader(const Device& device, RootSignatureHandle rootSignature, const StreamOutputDesc& streamOutput,
           std::vector<uint32_t> bytecode = {}, const ShaderOptions& options = {});

    ShaderHandle Get() const { return object_; }
    operator ShaderHandle() const { return object_; }

    const std::vector<uint32_t>& Tokens() const { return bytecode_; }

private:
    ShaderArgs ArgsFor(RootSignatureHandle rootSignature, const ShaderOptions& options) const;

    std::vector<uint32_t> bytecode_;
    Object<NUVRA::Shader> object_;
};

} // namespace NUVRA::sim
