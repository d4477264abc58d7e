#pragma once

#include <velna/zxsc_kernels.h>

#include <array>

namespace NUVRA {

class GraphicsProgram;
struct PipelineContext;

/// Which of a pipeline's kernels a tool is being told about.
enum class KernelIndex : uint32_t { Vertex, Geometry, Hull, Domain, SecondDomain, Pixel, Compute = 8 };

/// The name of a kernel in the tool hooks. The three slots of the pixel stage have consecutive indices.
constexpr uint64_t KernelIdOf(uint64_t pipelineId, KernelIndex index, uint32_t slot = 0)
{
    return pipelineId << 4 | (static_cast<uint32_t>(index) + slot);
}

/// A kernel of a graphics program that a tool is told about.
struct ToolKernel {
    KernelIndex index;
    uint32_t slot;
};

/// The kernels of a graphics program that a tool is told about, in the order in which it is told.
struct ToolKernels {
    std::array<ToolKernel, 8> kernels;
    uint32_t count = 0;

    const ToolKernel* begin() const { return kernels.data(); }
    const ToolKernel* end() const { return kernels.data() + count; }
};

ToolKernels ToolKernelsOf(const GraphicsProgram& program);

// Both do nothing unless a tool has asked for kernels.
void ReportKernelsToToolHooks(const PipelineContext& context, uint64_t pipelineId, const GraphicsProgram& program);
void ReportKernelsToToolHooks(const PipelineContext& context, uint64_t pipelineId, const ComputeKernelHead& head);

} // namespace NUVRA
