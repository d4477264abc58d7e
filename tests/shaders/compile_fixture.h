/*
 * Builds shaders from generated bytecode and runs graphics compiles directly on the shader context
 * inside a test device. `Make` and its helpers fill a `GraphicsCompileDesc`, and `Compile` hands
 * it to a new `GraphicsCompileContext`, whose input, kernels and totals the tests then read.
 * `CompileTest` adds the device, a compiler probe and the adapter's shader cache, so that a test
 * can set the cache's answers and count compiler calls.
 */
#pragma once

#include "entry/adapter.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "shaders/graphics_compile_context.h"
#include "shaders/shader.h"
#include "sim/zxsc/bytecode.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/test_device.h"

#include <list>

namespace NUVRA {

/// Shaders and compiles on a device, made below the entries so that tests can look at the records.
class CompileBench {
public:
    explicit CompileBench(const sim::Device& device)
        : context(ObjectOf(device.Get()).Shaders()), adapterContext(ObjectOf(device.Owner().Get()).Context())
    {}

    const Shader* Make(ShaderStage stage, const sim::KernelFeatures& features = {}, const ShaderHash& hash = {})
    {
        // The source holds a raw pointer into the words just stored, so they must stay put. A list
        // does not move its elements when it grows.
        const ShaderSource source{.bytecode = bytecodes_.emplace_back(sim::Bytecode(features)).data(), .hash = hash};
        return &shaders_.emplace_back(context, stage, source);
    }

    /// `bytecode` may be null.
    const Shader* MakeWithStreamOutput(const StreamOutputDesc& streamOutput, const uint32_t* bytecode = nullptr)
    {
        return &shaders_.emplace_back(context, ShaderSource{.bytecode = bytecode},
                                      StreamOutputShaderArgs{.streamOutput = streamOutput});
    }

    GraphicsCompileDesc VertexAndPixel(const sim::KernelFeatures& vertex = {}, const sim::KernelFeatures& pixel = {})
    {
        return {.shaders = {.vertex = Make(ShaderStage::Vertex, vertex), .pixel = Make(ShaderStage::Pixel, pixel)}};
    }

    GraphicsCompileDesc AllStages(const sim::KernelFeatures& features = {})
    {
        GraphicsCompileDesc desc = VertexAndPixel(features, features);
        desc.shaders.hull = Make(ShaderStage::Hull, features);
        desc.shaders.domain = Make(ShaderStage::Domain, features);
        desc.shaders.geometry = Make(ShaderStage::Geometry, features);
        return desc;
    }

    std::unique_ptr<GraphicsCompileContext> Compile(const GraphicsCompileDesc& desc) const
    {
        auto compile = std::make_unique<GraphicsCompileContext>(context);
        compile->CompileAll(desc);
        return compile;
    }

    ShaderContext& context;
    AdapterContext& adapterContext;

private:
    // Declared before the shaders, so that the bytecode is destroyed after them.
    std::list<std::vector<uint32_t>> bytecodes_;
    std::list<Shader> shaders_;
};

// `DeviceTest` comes first among the bases because `CompileBench` takes its references from
// `device` during construction.
class CompileTest : public DeviceTest, public CompileBench {
protected:
    CompileTest() : CompileBench(device) {}

    sim::CompilerProbe probe;
    sim::ShaderCache& cache = adapter.shaderCache;
};

template <class Element, class Count>
std::vector<std::byte> BytesIn(const KernelPart<Element, Count>& part)
{
    const ByteSpan bytes = std::as_bytes(std::span(part.data, part.count));
    return {bytes.begin(), bytes.end()};
}

} // namespace NUVRA
