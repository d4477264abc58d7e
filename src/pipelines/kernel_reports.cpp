#include "pipelines/kernel_reports.h"

#include "base/bytes.h"
#include "hw/compute_commands.h"
#include "pipelines/graphics_program.h"
#include "pipelines/pipeline_context.h"
#include "platform/adapter_context.h"
#include "shaders/shader_context.h"

namespace NUVRA {
namespace {

using Kind = KernelReport::Kind;

constexpr uint32_t VertexDispatchWidth = 8;

struct Reporter {
    const PipelineContext& context;
    uint64_t pipelineId;

    const ToolHooks& Hooks() const { return context.shaders.adapter.toolHooks; }

    void Report(Kind kind, uint64_t kernelId, uint32_t width, KernelCode code, uint64_t hash,
                KernelDebugInfo debug) const
    {
        const KernelReport report{.kind = kind,
                                  .dispatchWidth = width,
                                  .code = code.data,
                                  .codeSize = code.count,
                                  .hash = hash,
                                  .kernelId = kernelId,
                                  .pipelineId = pipelineId,
                                  .symbols = debug.symbols,
                                  .sourceMap = debug.sourceMap,
                                  .sourceMapSize = debug.sourceMapSize};
        Hooks().OnKernelReport(context.device, &report);
    }

    void ReportVertexKernel(Kind kind, KernelIndex index, KernelCode code, uint64_t hash, KernelDebugInfo debug) const
    {
        if (code.data != nullptr) {
            Report(kind, KernelIdOf(pipelineId, index), VertexDispatchWidth, code, hash, debug);
        }
    }

    void ReportPixelKernels(const PixelKernelHead& head, const PixelShaderStateCommand& command) const
    {
        for (uint32_t slot = 0; slot < std::size(head.code); ++slot) {
            const uint32_t width = command.WidthOfSlot(slot);
            if (width != 0 && head.code[slot].data != nullptr) {
                const KernelDebugInfo debug = width == 8 ? head.info.debug : width == 16 ? head.debug16 : head.debug32;
                Report(Kind::Pixel, KernelIdOf(pipelineId, KernelIndex::Pixel, slot), width, head.code[slot],
                       head.info.hash, debug);
            }
        }
    }
};

} // namespace

void ReportKernelsToToolHooks(const PipelineContext& context, uint64_t pipelineId, const GraphicsProgram& program)
{
    const Reporter reporter{context, pipelineId};
    if (!reporter.Hooks().ReportsKernels()) {
        return;
    }
    const auto report = [&](Kind kind, KernelIndex index, KernelCode code, const KernelInfo& info) {
        reporter.ReportVertexKernel(kind, index, code, info.hash, info.debug);
    };
    const GraphicsKernels& kernels = program.Kernels();
    const DomainKernelHead& domain = kernels.domain;
    report(Kind::Vertex, KernelIndex::Vertex, kernels.vertex.code, kernels.vertex.info);
    report(Kind::Geometry, KernelIndex::Geometry, kernels.geometry.code, kernels.geometry.info);
    report(Kind::Hull, KernelIndex::Hull, kernels.hull.code, kernels.hull.info);
    report(Kind::Domain, KernelIndex::Domain, domain.code[0], domain.info);
    if (program.Commands().domain.Get(DomainShaderStateCommand::DispatchMode) ==
        DomainShaderStateCommand::BothKernels) {
        reporter.ReportVertexKernel(Kind::Domain, KernelIndex::SecondDomain, domain.code[1], domain.info.hash,
                                    domain.secondDebug);
    }
    reporter.ReportPixelKernels(kernels.pixel, program.Commands().pixel);
}

void ReportKernelsToToolHooks(const PipelineContext& context, uint64_t pipelineId, const ComputeKernelHead& head)
{
    const Reporter reporter{context, pipelineId};
    if (reporter.Hooks().ReportsKernels()) {
        const uint32_t width =
            SimdWidthOf(Load<ComputeLaunchCommand>(head.launchCommand).Get(ComputeLaunchCommand::SimdCode));
        reporter.Report(Kind::Compute, KernelIdOf(pipelineId, KernelIndex::Compute), width, head.code, head.info.hash,
                        head.info.debug);
    }
}

} // namespace NUVRA
