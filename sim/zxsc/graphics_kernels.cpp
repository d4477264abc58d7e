/*
 * Turns the compile input of a graphics pipeline into kernel records, stage by stage. A compile
 * function that makes a kernel opens with Begin, which finds the stage's program, gathers the
 * state it depends on into a digest and fills the common part of the record; the function then
 * adds the stage's commands and code. Consumers must be compiled before the stages that feed them,
 * because DescribeInputs leaves in the linkage record the registers that ConsumedRegisters later
 * reads. Releasing passes a kernel's handle back with the index of the entry for its stage.
 */
#include "base/bytes.h"
#include "hw/graphics_stage.h"
#include "hw/shader_commands.h"
#include "hw/vertex_commands.h"
#include "sim/common/violation.h"
#include "sim/zxsc/entry_frame.h"
#include "sim/zxsc/kernel_writer.h"

#include <bit>

namespace NUVRA::sim::zxsc {
namespace {

using Input = GraphicsCompileInput;

const Program& ProgramOf(const Input& input, GraphicsStage stage)
{
    // Static, so that a reference to it can be returned for a stage without a shader; such a stage
    // has the default features.
    static const Program Empty;
    const CompilerHandle handle = input.stageHandles[IndexOf(stage)];
    return handle.value != 0 ? Output::Find(handle).program : Empty;
}

/// What the stage's consumer reads. It comes from the consumer's record, which must be there by now.
uint32_t ConsumedRegisters(const Input& input, GraphicsStage stage)
{
    // Generic because each stage has its own type of linkage record, with the same two members.
    const auto read = [](const auto* linkage) -> uint32_t {
        if (!linkage->hasInputMap) {
            Violation("a stage was compiled before the stage that reads its outputs");
        }
        return linkage->inputMap[0];
    };
    // The first later stage that has a handle is the consumer. With vertex, geometry and pixel
    // shaders, the vertex stage gets the registers that the geometry stage reads, and the geometry
    // stage those of the pixel stage.
    for (const GraphicsStage later : std::span(GraphicsStages).subspan(IndexOf(stage) + 1)) {
        if (input.stageHandles[IndexOf(later)].value != 0) {
            switch (later) {
            case GraphicsStage::Hull: return read(input.hullLinkage);
            case GraphicsStage::Domain: return read(input.domainLinkage);
            case GraphicsStage::Geometry: return read(&input.geometryLinkage->stage);
            default: return read(input.pixelLinkage);
            }
        }
    }
    // No later stage is present, as for the pixel stage. This gives the same value as a consumer
    // that reads no registers.
    return 0;
}

/// Starts the kernel of a stage. `state` covers the pipeline state that only this stage depends on.
template <class ReleaseEntry, class Head>
KernelWriter Begin(const Input& input, GraphicsStage stage, Head& head, Digest state = {})
{
    // Noted ahead of the checks, so the probe has the input even if one of them fails.
    Note([&](CompilerProbe& probe) { probe.graphicsInput = input; });
    // Writing over a live handle would leave the earlier kernel with nothing to release it by.
    if (head.handle.value != 0) {
        Violation("a stage was compiled into a record that is in use");
    }
    const SpecializationList list = input.stageLists[IndexOf(stage)][0];
    // What the consumer reads is part of the digest, as are the stage and its specialization list,
    // so the same shader in front of another consumer is compiled from a different state.
    state.Mix(stage, ConsumedRegisters(input, stage)).Add(std::as_bytes(std::span(list.data, list.count)));
    if (input.rootSignatureLayout != nullptr) {
        state.Mix(input.rootSignatureLayout->stageKeys[IndexOf(stage)]);
    }
    // Whatever is to tell this kernel from others of the same program must be in `state` by now.
    KernelWriter writer(ProgramOf(input, stage), state, ReleaseEntry::Index);
    writer.WriteCommon(head);
    return writer;
}

template <class State>
State StateCommand(const KernelWriter& writer, uint32_t maxThreads)
{
    // The command holds the highest thread number rather than the count: the vertex stage's 16
    // threads are stored as 15.
    return State::Absent()
        .Set(State::ScratchSizeClass, writer.ScratchClass())
        .Set(State::MaxThreadsMinusOne, maxThreads - 1);
}

template <class Linkage>
void DescribeInputs(Linkage& linkage, const KernelFeatures& features)
{
    // ConsumedRegisters rejects a record without this flag, so it is set even when the stage reads
    // nothing and the map is 0.
    linkage.hasInputMap = true;
    linkage.inputMap[0] = features.inputRegisters;
}

RasterOutputs RasterOutputsOf(const KernelFeatures& features)
{
    return {features.writesViewportIndex != 0, features.writesRenderTargetIndex != 0};
}

void CompileVertex(Zxsc::Instance, Input* input, VertexKernelHead* head)
{
    // The view count and the vertex mode matter to this stage alone, so they are mixed in here and
    // not in Begin. The `+ 0` passes the mode as a plain integer value instead of the member
    // itself.
    KernelWriter writer = Begin<Zxsc::ReleaseVertexKernel>(*input, GraphicsStage::Vertex, *head,
                                                           Digest().Mix(input->viewCount, input->flags.vertexMode + 0));
    const KernelFeatures& f = writer.Features();
    Store(head->stateCommand, StateCommand<VertexShaderStateCommand>(writer, MaxThreads::Vertex));
    Store(head->systemValueCommand, SystemValueInjectCommand{});
    head->code = writer.Code(f.codeSize);
    head->outputEntrySize = f.outputEntrySize;
    head->rasterOutputs = RasterOutputsOf(f);
    for (uint32_t element = 0; element < std::size(head->componentMasks); ++element) {
        // With input registers 0b101 and a component mask of 0xF, elements 0 and 2 get 0xF and
        // element 1 gets 0.
        head->componentMasks[element] = (f.inputRegisters >> element & 1) != 0 ? f.componentMask : 0;
    }
    head->forbidsScissorClamp = f.forbidsScissorClamp;
    // None is all ones, not zero, because 0 is a parameter index that a shader may ask for.
    if (f.drawIndexParameter != KernelFeatures::None) {
        head->drawIndex = {true, f.drawIndexParameter};
    }
    head->takesArgumentBufferAddress = f.takesArgumentBufferAddress;
    // Any view count other than zero turns instancing on, even a count of one.
    head->viewInstancing = {.byInstancing = input->viewCount != 0,
                            .viewCount = input->viewCount,
                            .usesListMask = (input->viewFlags & ViewInstancingDesc::EnableMasking) != 0,
                            .constants = writer.ViewConstants()};
    head->linkage.writesVertexHeader = f.writesVertexHeader;
    head->linkage.orderIndependent = f.orderIndependent;
}

void CompileHull(Zxsc::Instance, Input* input, HullKernelHead* head)
{
    KernelWriter writer = Begin<Zxsc::ReleaseHullKernel>(*input, GraphicsStage::Hull, *head);
    Store(head->stateCommand, StateCommand<HullShaderStateCommand>(writer, MaxThreads::Hull));
    Store(head->tessellatorCommand,
          TessellatorStateCommand::Absent().Set(TessellatorStateCommand::MaxOddFactor, 15.0f));
    head->code = writer.Code(writer.Features().codeSize);
    head->outputEntrySize = writer.Features().outputEntrySize;
    DescribeInputs(head->linkage, writer.Features());
}

void CompileDomain(Zxsc::Instance, Input* input, DomainKernelHead* head)
{
    using State = DomainShaderStateCommand;
    KernelWriter writer = Begin<Zxsc::ReleaseDomainKernel>(*input, GraphicsStage::Domain, *head);
    const KernelFeatures& f = writer.Features();
    // The mode and the second code part below follow the same size, so the command asks for both
    // kernels just when there is a second one.
    Store(head->stateCommand, StateCommand<State>(writer, MaxThreads::Domain)
                                  .Set(State::DispatchMode, f.secondCodeSize != 0 ? State::BothKernels : 0));
    head->code[0] = writer.Code(f.codeSize);
    head->code[1] = writer.Code(f.secondCodeSize);
    head->secondDebug = writer.DebugInfo();
    head->outputEntrySize = f.outputEntrySize;
    head->rasterOutputs = RasterOutputsOf(f);
    head->writesVertexHeader = f.writesVertexHeader;
    DescribeInputs(head->linkage, f);
}

void CompileGeometryLto(Zxsc::Instance, Input* input, GeometryLtoRecord* record)
{
    // No kernel is begun here, so there is no handle to release. If the input of the pixel stage
    // points to this record, PixelState adds its bytes to the pixel kernel's digest, so the record
    // must be written before that stage is compiled.
    record->hasOutputMap = true;
    record->outputMap[0] = ProgramOf(*input, GraphicsStage::Geometry).features.outputEntrySize;
}

void CompileGeometry(Zxsc::Instance, Input* input, GeometryKernelHead* head)
{
    KernelWriter writer = Begin<Zxsc::ReleaseGeometryKernel>(*input, GraphicsStage::Geometry, *head);
    const KernelFeatures& f = writer.Features();
    Store(head->stateCommand, StateCommand<GeometryShaderStateCommand>(writer, MaxThreads::Geometry));
    head->code = writer.Code(f.codeSize);
    head->outputEntrySize = f.outputEntrySize;
    head->rasterOutputs = RasterOutputsOf(f);
    head->writesVertexHeader = f.writesVertexHeader;
    DescribeInputs(head->linkage.stage, f);
}

Digest PixelState(const Input& input)
{
    Digest state;
    state.Mix(input.sampleDesc.count, input.flags.pixelMode + 0);
    // Stops at the targets in use, so values left in the entries beyond them do not make a
    // different kernel.
    for (uint32_t i = 0; i < input.renderTargetCount; ++i) {
        state.Mix(input.outputMasks[i], input.blendClasses[i]);
    }
    if (input.geometryLto != nullptr) {
        state.Add(BytesOf(*input.geometryLto));
    }
    return state;
}

void CompilePixel(Zxsc::Instance, Input* input, PixelKernelHead* head)
{
    using State = PixelShaderStateCommand;
    using Traits = PixelShaderTraitsCommand;
    KernelWriter writer = Begin<Zxsc::ReleasePixelKernel>(*input, GraphicsStage::Pixel, *head, PixelState(*input));
    const KernelFeatures& f = writer.Features();

    // A lone width takes slot 0. Otherwise the slots hold the widths 8, 32 and 16.
    const uint32_t widths = input->forcedPixelSimdWidth != 0 ? input->forcedPixelSimdWidth : f.dispatchWidths;
    // Widths of 24, which is 8 and 16, fill slots 0 and 2 and leave slot 1 empty. A forced width
    // of 32 goes to slot 0 by itself.
    const auto slotWidths = std::has_single_bit(widths) ? std::array{widths, 0u, 0u} : std::array{8u, 32u, 16u};
    for (size_t slot = 0; slot < slotWidths.size(); ++slot) {
        // Unused slots still go through the writer, with size 0. A slot width of 0 never matches,
        // which empties slots 1 and 2 for a lone width.
        head->code[slot] = writer.Code((widths & slotWidths[slot]) != 0 ? f.codeSize : 0);
    }
    head->debug16 = writer.DebugInfo();
    head->debug32 = writer.DebugInfo();

    Traits traits = Traits{}.Set(Traits::Valid, true);
    // Combined with the dword as Set left it, so a shader's traits can add bits but not clear any.
    traits.dwords[1] |= f.traits;
    // Dividing by 8 turns the sum of widths into enable bits: 8, 16 and 32 become 1, 2 and 4, and
    // 24 becomes 3.
    Store(head->stateCommand, StateCommand<State>(writer, MaxThreads::Pixel).Set(State::DispatchEnables, widths / 8));
    Store(head->traitsCommand, traits);
    Store(head->dispatchCommand,
          PixelDispatchStateCommand::Absent().Set(PixelDispatchStateCommand::PerspectiveInterpolation, true));
    // Counts the registers that are read, not the highest one: 0b1011 gives 3 attributes.
    Store(head->attributeRoutingCommand,
          AttributeRoutingStateCommand::Absent().Set(AttributeRoutingStateCommand::AttributeCount,
                                                     std::popcount(f.inputRegisters)));
    head->usesNonPerspectiveInterpolation = f.usesNonPerspectiveInterpolation;
    head->foldsSecondSource = f.foldsSecondSource;
    head->needsStrictDepthTest = f.needsStrictDepthTest;
    DescribeInputs(head->linkage, f);
}

/// Of the stages that it compiles in one call, only the pixel stage has a kernel here.
void CompilePipeline(Zxsc::Instance instance, Input* input, GraphicsKernels* kernels, const RootSignatureLayout*,
                     WholePipelineState)
{
    // Begin notes the input as well, but it does not run when the pipeline has no pixel shader.
    Note([&](CompilerProbe& probe) { probe.graphicsInput = *input; });
    if (input->stageHandles[IndexOf(GraphicsStage::Pixel)].value != 0) {
        CompilePixel(instance, input, &kernels->pixel);
    }
}

template <class Head>
void ReleaseKernel(Head* head, uint32_t entry)
{
    // A record that was never compiled has neither handle nor hash and passes. A hash without a
    // handle means that the record was filled in by something other than this compiler.
    if (head->handle.value == 0 && head->info.hash != 0) {
        Violation("the compiler was handed a kernel that it did not compile");
    }
    Output::Release(head->handle.value, entry);
}

void ReleasePipeline(GraphicsKernels* kernels, uint32_t)
{
    // Each kernel goes back under the index of its own stage's entry, because Begin gave the
    // writer that index even when the whole pipeline was compiled in one call. The pipeline's own
    // index is therefore ignored.
    ReleaseKernel(&kernels->vertex, Zxsc::ReleaseVertexKernel::Index);
    ReleaseKernel(&kernels->hull, Zxsc::ReleaseHullKernel::Index);
    ReleaseKernel(&kernels->domain, Zxsc::ReleaseDomainKernel::Index);
    ReleaseKernel(&kernels->geometry, Zxsc::ReleaseGeometryKernel::Index);
    ReleaseKernel(&kernels->pixel, Zxsc::ReleasePixelKernel::Index);
    ReleaseKernel(&kernels->amplification, Zxsc::ReleaseAmplificationKernel::Index);
    ReleaseKernel(&kernels->mesh, Zxsc::ReleaseMeshKernel::Index);
}

} // namespace

void FillGraphicsKernelEntries(Zxsc::Table& table)
{
    using namespace Zxsc;
    // The wrapper hands an entry's arguments on unchanged, so the parameters of each body must
    // match those of its entry.
    SetCreating<CompileVertexShader, CompileVertex>(table);
    SetCreating<CompileHullShader, CompileHull>(table);
    SetCreating<CompileDomainShader, CompileDomain>(table);
    SetCreating<CompileGeometryShaderLto, CompileGeometryLto>(table);
    SetCreating<CompileGeometryShader, CompileGeometry>(table);
    SetCreating<CompilePixelShader, CompilePixel>(table);
    SetCreating<CompileGraphicsPipeline, CompilePipeline>(table);
    // The template argument picks the record type, while the wrapper supplies the entry's index at
    // the call; one body thus serves every stage.
    SetReleasing<ReleaseVertexKernel, ReleaseKernel<VertexKernelHead>>(table);
    SetReleasing<ReleaseHullKernel, ReleaseKernel<HullKernelHead>>(table);
    SetReleasing<ReleaseDomainKernel, ReleaseKernel<DomainKernelHead>>(table);
    SetReleasing<ReleaseGeometryKernel, ReleaseKernel<GeometryKernelHead>>(table);
    SetReleasing<ReleasePixelKernel, ReleaseKernel<PixelKernelHead>>(table);
    SetReleasing<ReleaseAmplificationKernel, ReleaseKernel<AmplificationKernelHead>>(table);
    SetReleasing<ReleaseMeshKernel, ReleaseKernel<MeshKernelHead>>(table);
    SetReleasing<ReleaseGraphicsPipeline, ReleasePipeline>(table);
}

} // namespace NUVRA::sim::zxsc
