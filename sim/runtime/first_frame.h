#pragma once

#include "sim/gpu/execution_log.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/root_signature.h"

#include <array>

namespace NUVRA::sim {

/// What a first frame draws with: a target and a depth buffer, a vertex buffer, and a graphics and a compute
/// pipeline on a root signature with one constant.
struct FirstFrame {
    static constexpr uint32_t Width = 320;
    static constexpr uint32_t Height = 200;
    static constexpr uint32_t VertexStride = 12;
    static constexpr uint32_t VertexCount = 36;
    static constexpr std::array<float, 4> Background{0.2f, 0.6f, 0.0f, 1.0f};
    static constexpr float FarDepth = 1.0f;

    explicit FirstFrame(const Device& device);

    /// Clears the target and the depth buffer, then draws 36 vertices with the root constant 1 and 6 vertices four
    /// times with 2, in a viewport over the target and a scissor over its upper half, and dispatches one group per 8 x
    /// 8 pixels with the constant 3. Closes the list.
    void Record(const CommandList& list) const;

    /// The frame's own draws, without those of the driver's clear.
    static std::vector<GpuDraw> Draws(const ExecutionLog& log);

    Resource target;
    Resource depth;
    DescriptorHeap targets;
    DescriptorHeap depths;
    CpuDescriptorHandle targetView;
    CpuDescriptorHandle depthView;
    Resource vertices;
    RootSignature signature;
    GraphicsPipeline pipeline;
    ComputePipeline kernel;
};

} // namespace NUVRA::sim
