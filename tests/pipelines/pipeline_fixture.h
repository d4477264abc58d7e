/*
 * Gives pipeline tests a ready root signature and short ways from a pipeline handle to the state
 * behind it. A fixture makes a pipeline from a description, the accessors resolve its handle to
 * the driver's object, and the dword helpers turn records into words that tests can compare. A
 * parked request must be alive while the pipeline it is meant for is created.
 */
#pragma once

#include "entry/adapter.h"
#include "entry/device.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"
#include "platform/extension_request.h"
#include "platform/handles.h"
#include "sim/runtime/pipeline.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/test_device.h"

namespace NUVRA {

using Dwords = std::vector<uint32_t>;
using sim::GraphicsDesc;
using sim::KernelFeatures;

inline Dwords DwordsIn(ByteSpan bytes)
{
    // The byte count must be a multiple of 4, since the division rounds down but the copy takes
    // every byte.
    Dwords dwords(bytes.size() / sizeof(uint32_t));
    std::ranges::copy(bytes, reinterpret_cast<std::byte*>(dwords.data()));
    return dwords;
}

template <class Record>
Dwords DwordsOf(const Record& record)
{
    return DwordsIn(BytesOf(record));
}

inline const GraphicsPipelineState& Graphics(PipelineStateHandle handle)
{
    return Required(PipelineAs<GraphicsPipelineState>(&ObjectOf(handle)));
}

inline const ComputeProgram& Compute(PipelineStateHandle handle)
{
    return Required(PipelineAs<ComputePipelineState>(&ObjectOf(handle))).Program();
}

/// All five stages, each with a kernel of its own.
inline GraphicsDesc AllStages(KernelFeatures features = {})
{
    // Each call overwrites the salt in the one by-value copy, so the stages share all other
    // features and a caller's own salt is lost.
    const auto salted = [&](uint32_t salt) {
        features.salt = salt;
        return features;
    };
    return {.vertex = salted(1), .hull = salted(2), .domain = salted(3), .geometry = salted(4), .pixel = salted(5)};
}

/// A graphics-shader request that carries only input elements, parked on this thread for as long as it lives.
struct ParkedElements {
    explicit ParkedElements(const std::vector<ExtensionInputElement>& elements, uint32_t function = 10000)
        : block(32 + 280 + 32 * elements.size())
    {
        // Unwritten bytes stay zero. Elements start at 32 + 280 = 312, so two of them make a block
        // of 376 bytes.
        Store(&block[0], function);
        Store(&block[40], uint64_t{280});
        Store(&block[48], Low32(elements.size()));
        std::ranges::copy(std::as_bytes(std::span(elements)), block.begin() + 32 + 280);
        ExtensionRequestSlot::Park(ExtensionRequest(block));
    }
    ~ParkedElements() { ExtensionRequestSlot::Clear(); }

    std::vector<std::byte> block;
};

class PipelineTest : public DeviceTest {
protected:
    using DeviceTest::DeviceTest;

    AdapterContext& Context() { return ObjectOf(adapter.Get()).Context(); }

    sim::GraphicsPipeline Make(const GraphicsDesc& desc = {}) { return {device, rootSignature, desc}; }
    // Returns a copy, because the pipeline made here is destroyed when the statement ends.
    FixedFunctionState FixedFunctionOf(const GraphicsDesc& desc) { return Graphics(Make(desc)).FixedFunction(); }

    sim::CompilerProbe compiler;
    sim::ShaderCache& cache = adapter.shaderCache;
    // Declared last, so it is created after the probe and destroyed before it, while the base's
    // device still exists.
    sim::RootSignature rootSignature = sim::MakeRootSignature(device, {sim::Constants(4)});
};

} // namespace NUVRA
