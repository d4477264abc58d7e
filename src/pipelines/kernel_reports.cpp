/*
 * Tells a tool's hooks about each kernel that a pipeline can run, with its code, hash, dispatch
 * width and debug data. For a graphics program, ToolKernelsOf first lists the kernels in use, and
 * Reporter then looks up each one in the program's records. The list depends on the finished
 * commands as well as the records, so the program must be fully built. A compute pipeline has a
 * single kernel and is reported directly from its record.
 */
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

// The width reported for each graphics kernel other than those of the pixel stage.
constexpr uint32_t VertexDispatchWidth = 8;

// Carries what the reports of one pipeline have in common. It holds the context by reference, so
// it must not outlive it.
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
        // The report is a local object, so the pointer given to the hook is good only during the
        // call.
        Hooks().OnKernelReport(context.device, &report);
    }

    void Report(const GraphicsProgram& program, ToolKernel kernel) const
    {
        const GraphicsKernels& kernels = program.Kernels();
        // The id is the pipeline id shifted by four bits, with index plus slot below it: pipeline
        // 3 and pixel slot 2 give 48 | (5 + 2) = 55.
        const uint64_t id = KernelIdOf(pipelineId, kernel.index, kernel.slot);
        const auto vertexLike = [&](Kind kind, KernelCode code, const KernelInfo& info, const KernelDebugInfo& debug) {
            Report(kind, id, VertexDispatchWidth, code, info.hash, debug);
        };
        switch (kernel.index) {
        case KernelIndex::Vertex:
            return vertexLike(Kind::Vertex, kernels.vertex.code, kernels.vertex.info, kernels.vertex.info.debug);
        case KernelIndex::Geometry:
            return vertexLike(Kind::Geometry, kernels.geometry.code, kernels.geometry.info,
                              kernels.geometry.info.debug);
        case KernelIndex::Hull:
            return vertexLike(Kind::Hull, kernels.hull.code, kernels.hull.info, kernels.hull.info.debug);
        case KernelIndex::Domain:
            return vertexLike(Kind::Domain, kernels.domain.code[0], kernels.domain.info, kernels.domain.info.debug);
        // The second domain kernel shares its kind and hash with the first. Its id, code and debug
        // data tell the two apart.
        case KernelIndex::SecondDomain:
            return vertexLike(Kind::Domain, kernels.domain.code[1], kernels.domain.info, kernels.domain.secondDebug);
        case KernelIndex::Pixel: {
            const PixelKernelHead& head = kernels.pixel;
            // A slot does not fix the width of its kernel, so the width is taken from the pixel
            // command and then selects the debug data. Any width other than 8 or 16 selects
            // debug32, so slots of width 0 must be filtered out beforehand, as ToolKernelsOf does.
            const uint32_t width = program.Commands().pixel.WidthOfSlot(kernel.slot);
            const KernelDebugInfo debug = width == 8 ? head.info.debug : width == 16 ? head.debug16 : head.debug32;
            return Report(Kind::Pixel, id, width, head.code[kernel.slot], head.info.hash, debug);
        }
        case KernelIndex::Compute: break;
        }
    }
};

} // namespace

// Up to five kernels come before the pixel stage, and that stage adds up to three, which exactly
// fills the eight entries of the array. Another kind of kernel would need a larger one.
ToolKernels ToolKernelsOf(const GraphicsProgram& program)
{
    ToolKernels found;
    const auto add = [&](const void* code, KernelIndex index, uint32_t slot = 0) {
        if (code != nullptr) {
            found.kernels[found.count++] = {index, slot};
        }
    };
    const GraphicsKernels& kernels = program.Kernels();
    add(kernels.vertex.code.data, KernelIndex::Vertex);
    add(kernels.geometry.code.data, KernelIndex::Geometry);
    add(kernels.hull.code.data, KernelIndex::Hull);
    add(kernels.domain.code[0].data, KernelIndex::Domain);
    // The record may have code for a second domain kernel that the command does not dispatch, so
    // the dispatch mode decides whether it is listed.
    if (program.Commands().domain.Get(DomainShaderStateCommand::DispatchMode) ==
        DomainShaderStateCommand::BothKernels) {
        add(kernels.domain.code[1].data, KernelIndex::SecondDomain);
    }
    for (uint32_t slot = 0; slot < std::size(kernels.pixel.code); ++slot) {
        // A width of 0 marks a slot that the pixel command does not use.
        if (program.Commands().pixel.WidthOfSlot(slot) != 0) {
            add(kernels.pixel.code[slot].data, KernelIndex::Pixel, slot);
        }
    }
    return found;
}

void ReportKernelsToToolHooks(const PipelineContext& context, uint64_t pipelineId, const GraphicsProgram& program)
{
    const Reporter reporter{context, pipelineId};
    // Asking the hooks first avoids building the list when no tool wants it.
    if (reporter.Hooks().ReportsKernels()) {
        for (const ToolKernel kernel : ToolKernelsOf(program)) {
            reporter.Report(program, kernel);
        }
    }
}

void ReportKernelsToToolHooks(const PipelineContext& context, uint64_t pipelineId, const ComputeKernelHead& head)
{
    const Reporter reporter{context, pipelineId};
    if (reporter.Hooks().ReportsKernels()) {
        // The compute record has no program commands beside it here, so the width is decoded from
        // the launch command inside the record.
        const uint32_t width =
            SimdWidthOf(Load<ComputeLaunchCommand>(head.launchCommand).Get(ComputeLaunchCommand::SimdCode));
        reporter.Report(Kind::Compute, KernelIdOf(pipelineId, KernelIndex::Compute), width, head.code, head.info.hash,
                        head.info.debug);
    }
}

} // namespace NUVRA
