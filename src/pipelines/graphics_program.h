#pragma once

#include "hw/shader_commands.h"
#include "hw/stream_output_commands.h"
#include "hw/vertex_commands.h"
#include "pipelines/program_memory.h"
#include "pipelines/stage_output_partition.h"
#include "shaders/graphics_compile_context.h"

namespace NUVRA {

struct PipelineContext;

/// The commands that set up the shader stages. The defaults switch a stage off.
struct StageCommands {
    VertexShaderStateCommand vertex = VertexShaderStateCommand::Absent();
    SystemValueInjectCommand systemValues;
    VertexComponentMaskCommand componentMasks = VertexComponentMaskCommand::All();
    VertexFetchCountersCommand fetchCounters{true};

    HullShaderStateCommand hull = HullShaderStateCommand::Absent();
    TessellatorStateCommand tessellator = TessellatorStateCommand::Absent();
    DomainShaderStateCommand domain = DomainShaderStateCommand::Absent();

    GeometryShaderStateCommand geometry = GeometryShaderStateCommand::Absent();
    StreamOutputStateCommand streamOutput = StreamOutputStateCommand::Absent();
    StreamOutputDeclCommand streamOutputDecl;
    uint32_t declEntryCount = StreamOutputDeclCommand::MaxRows;

    PixelShaderStateCommand pixel = PixelShaderStateCommand::Absent();
    PixelDispatchStateCommand pixelDispatch = PixelDispatchStateCommand::Absent();
    PixelShaderTraitsCommand pixelTraits;
    AttributeRoutingStateCommand attributeRouting = AttributeRoutingStateCommand::Absent();
    AttributeSwizzleStateCommand attributeSwizzle;

    PerOutputStage<StageOutputSpaceCommand> stageOutputSpace;
};

/// What recording needs of one stage. The pointers are never null: an absent stage has a record of zeros.
struct StageState {
    const KernelInfo* info = nullptr;
    const KernelConstants* constants = nullptr;
    std::array<KernelPlacement, 3> kernels; ///< By kernel slot.
    KernelPlacement shaderData;
    uint64_t scratchAddress = 0;
};

/// The kernels of a graphics pipeline, compiled and in GPU memory, and the commands that point at them.
class GraphicsProgram : Pinned {
public:
    GraphicsProgram(const PipelineContext& context, const GraphicsCompileDesc& desc);

    /// From the kernels of a stored pipeline, which already hold their share of the stage-output storage, or from
    /// the cache's complete kernels of the same shaders.
    GraphicsProgram(const PipelineContext& context, const GraphicsCompileDesc& desc, LoadedGraphicsKernels stored);

    /// Complete, whatever was asked for, when the cache had the complete kernels of all stages.
    CompileMode Mode() const { return mode_; }

    const GraphicsCompileContext& Compile() const { return compile_; }
    const GraphicsKernels& Kernels() const { return compile_.Kernels(); }
    const ProgramMemory& Memory() const { return memory_; }
    const StageCommands& Commands() const { return commands_; }
    const StageState& Stage(GraphicsStage stage) const { return stages_[IndexOf(stage)]; }

    /// The stages that have a kernel.
    StageMask Stages() const { return compile_.Totals().stagesWithCode; }
    bool Has(GraphicsStage stage) const { return Stages().Has(MaskOf(stage)); }

    /// Bit i is set when the vertex kernel reads element i.
    uint32_t ElementUseMask() const { return elementUseMask_; }

private:
    void PartitionOutputs(const ShaderContext& shaders);
    void TakeStoredPartition();
    void BuildStages(ShaderContext& shaders);

    template <class Head, class StateCommand>
    void Upload(ShaderContext& shaders, const Head& head, StateCommand& command);

    void BuildStage(ShaderContext& shaders, const VertexKernelHead& head);
    void BuildStage(ShaderContext& shaders, const HullKernelHead& head);
    void BuildStage(ShaderContext& shaders, const DomainKernelHead& head);
    void BuildStage(ShaderContext& shaders, const GeometryKernelHead& head);
    void BuildStage(ShaderContext& shaders, const PixelKernelHead& head);
    void BuildStreamOutput(const GeometryKernelHead& head);

    GraphicsCompileContext compile_;
    const CompileMode mode_;
    ProgramMemory memory_;
    StageCommands commands_;
    std::array<StageState, GraphicsStages.size()> stages_;
    uint32_t elementUseMask_ = 0;
};

} // namespace NUVRA
