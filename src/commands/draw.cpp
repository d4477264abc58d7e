#include "commands/draw.h"

#include "commands/command_list.h"
#include "commands/tool_calls.h"
#include "pipelines/graphics_pipeline_state.h"
#include "pipelines/kernel_reports.h"
#include "pipelines/root_signature.h"

namespace NUVRA {
namespace {

using Primitive = PrimitiveCommand;

/// A tool may have this draw run a kernel of its own in place of one of the pipeline's. It is asked about each
/// kernel by the name under which the kernel was reported.
void EmitToolKernelStarts(CommandList& list, const GraphicsPipelineState& pipeline, uint32_t drawId)
{
    if (!list.Hooks().OnKernelStart) {
        return;
    }
    const StageCommands& original = pipeline.Program().Commands();
    VertexShaderStateCommand vertex = original.vertex;
    GeometryShaderStateCommand geometry = original.geometry;
    HullShaderStateCommand hull = original.hull;
    DomainShaderStateCommand domain = original.domain;
    PixelShaderStateCommand pixel = original.pixel;
    for (const ToolKernel kernel : ToolKernelsOf(pipeline.Program())) {
        const uint32_t start =
            ToolKernelStart(list, KernelIdOf(pipeline.Id(), kernel.index, kernel.slot), pipeline.Id(), drawId);
        if (start == NoToolKernel) {
            continue;
        }
        switch (kernel.index) {
        case KernelIndex::Vertex: vertex.Set(VertexShaderStateCommand::KernelStart, start); break;
        case KernelIndex::Geometry: geometry.Set(GeometryShaderStateCommand::KernelStart, start); break;
        case KernelIndex::Hull: hull.Set(HullShaderStateCommand::KernelStart, start); break;
        case KernelIndex::Domain: domain.Set(DomainShaderStateCommand::KernelStart, start); break;
        case KernelIndex::SecondDomain: domain.Set(DomainShaderStateCommand::SecondKernelStart, start); break;
        case KernelIndex::Pixel: pixel.Set(PixelShaderStateCommand::KernelStartOfSlot(kernel.slot), start); break;
        case KernelIndex::Compute: break;
        }
    }
    // Every stage is written, so that a kernel which the tool gave an earlier draw does not run in this one.
    list.Stream3d().Emit(vertex, hull, domain, geometry, pixel);
}

/// For a field that is a whole dword of a command in the stream.
template <Field WholeDword>
    requires(WholeDword.low == 0 && WholeDword.high == 31)
void StoreDword(std::byte* command, uint32_t value)
{
    Store(command + WholeDword.ByteOffset(), value);
}

/// A multisampled pipeline needs the null surface of its sample count in the table of the render targets.
void UpdateSampleCountEntry(CommandList& list, const GraphicsPipelineState& pipeline)
{
    constexpr size_t SampleCountEntry = 8;
    const uint32_t sampleCount = pipeline.Desc().sampleDesc.count;
    // Before the first OMSetRenderTargets there is no table to correct.
    if (sampleCount < 2 || !list.targets.renderTargetTable.cpuPointer) {
        return;
    }
    const auto code = static_cast<SurfaceTableEntry>(std::bit_width(sampleCount) - 1);
    Store(list.targets.renderTargetTable.cpuPointer + SampleCountEntry * sizeof code, code);
    list.surfaceTableEntry8Stale = false;
}

/// Writes everything that comes before the draw's own command, for the views that it renders.
[[gnu::always_inline]] inline void PrepareDraw(CommandList& list, const GraphicsPipelineState& pipeline,
                                               ActiveViews views)
{
    const DrawPlan& plan = pipeline.Plan();
    const uint32_t drawId = CountWork(list, pipeline.Id());
    list.SetPipelineMode(PipelineMode::Graphics);
    if (!list.restoreMask.Empty()) [[unlikely]] {
        RestoreApplicationState(list);
    }
    if (list.Hooks().enabled) [[unlikely]] {
        EmitToolKernelStarts(list, pipeline, drawId);
    }

    if (!plan.isPlain) [[unlikely]] {
        EmitPushConstants(list, plan, views);
    } else if (list.graphicsArguments.IsDirty()) {
        EmitStageConstants(list.stageConstants, list.graphicsArguments, plan, list.Stream3d());
    }

    if (list.targets.streamOutputMask != 0) [[unlikely]] {
        EmitStreamOutputBuffers(list);
    }
    if (list.surfaceTableEntry8Stale) [[unlikely]] {
        UpdateSampleCountEntry(list, pipeline);
    }
    if (!plan.isPlain) [[unlikely]] {
        if (plan.drawIndexParameter && list.graphicsArguments.Signature()) {
            list.graphicsArguments.SetAddress(*plan.drawIndexParameter, 0);
        }
    }
    if (list.saved.depthStencilPresent) [[unlikely]] {
        ClampViewportsToDepthBuffer(list);
    }
    if (!plan.isPlain) [[unlikely]] {
        RepeatHullState(list, pipeline);
    }
}

[[gnu::always_inline]] inline void Draw(CommandList& list, bool indexed, uint32_t vertexCount, uint32_t instanceCount,
                                        uint32_t startVertex, int32_t baseVertex, uint32_t startInstance)
{
    const auto* const pipeline = PipelineAs<GraphicsPipelineState>(list.currentPipeline);
    if (!pipeline || vertexCount == 0 || instanceCount == 0) [[unlikely]] {
        return;
    }
    ActiveViews views;
    if (const DrawPlan& plan = pipeline->Plan(); !plan.isPlain) [[unlikely]] {
        views = plan.views.Select(list.viewInstanceMask);
        // The instances of all views are counted in one 32-bit field.
        Require(uint64_t{instanceCount} * views.count <= UINT32_MAX);
        RequireDrawIndexRoom(list, plan);
    }
    PrepareDraw(list, *pipeline, views);

    // The command is completed where it is written: changing a copy on the stack would make the wide loads of the
    // copy into the stream wait for the narrow stores of the change.
    static constexpr Primitive Sequential = Primitive{}.Set(Primitive::Predicated, true);
    static constexpr Primitive Indexed = Primitive(Sequential).Set(Primitive::Indexed, true);
    std::byte* const written = list.Stream3d().Reserve(sizeof(Primitive)).cpuPointer;
    Store(written, indexed ? Indexed : Sequential);
    StoreDword<Primitive::VertexCount>(written, vertexCount);
    StoreDword<Primitive::InstanceCount>(written, instanceCount * views.count);
    StoreDword<Primitive::StartVertex>(written, startVertex);
    StoreDword<Primitive::StartInstance>(written, startInstance);
    StoreDword<Primitive::BaseVertex>(written, static_cast<uint32_t>(baseVertex));
}

} // namespace

void DrawInstanced(CommandList& list, uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                   uint32_t startInstance)
{
    Draw(list, false, vertexCount, instanceCount, startVertex, 0, startInstance);
}

void DrawIndexedInstanced(CommandList& list, uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                          int32_t baseVertex, uint32_t startInstance)
{
    Draw(list, true, indexCount, instanceCount, startIndex, baseVertex, startInstance);
}

void RequireDrawIndexRoom(const CommandList& list, const DrawPlan& plan)
{
    // The draw index goes into the bound root signature, which need not be the pipeline's.
    const RootSignature* const signature = list.graphicsArguments.Signature();
    Require(!plan.drawIndexParameter || !signature ||
            signature->ArgumentHolds(*plan.drawIndexParameter, 0, sizeof(uint64_t)));
}

void RepeatHullState(CommandList& list, const GraphicsPipelineState& pipeline)
{
    if (pipeline.Plan().repeatsHullState) {
        list.Stream3d().Emit(pipeline.Program().Commands().hull);
    }
}

} // namespace NUVRA
