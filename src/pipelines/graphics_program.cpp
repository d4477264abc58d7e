/*
 * Turns kernel records, freshly compiled or stored, into kernels in GPU memory and hardware
 * commands that point at them. Both constructors fill the compile context first, size the program
 * memory from its totals, settle how the stage-output storage is divided, and then walk the
 * stages. For a stage with a kernel, the walk goes through Upload, which places code and shader
 * data and patches the addresses into the state command. StageState keeps pointers into the
 * compile context's records, so the records must stay in place as long as the program lives.
 */
#include "pipelines/graphics_program.h"

#include "base/align.h"
#include "base/bytes.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/record_commands.h"
#include "platform/adapter_context.h"
#include "shaders/shader_context.h"
#include "shaders/stage_traits.h"

namespace NUVRA {
namespace {

ProgramSizes SizesOf(const GraphicsKernelTotals& totals)
{
    return {.codeBytes = totals.codeBytes, .blobBytes = totals.dataBytes, .secondBuffer = totals.secondBuffer};
}

// Picks the address field by what the command type declares: a function of the slot, a pair of
// fields, or one field. With a pair, slot 0 gets KernelStart and any later slot gets
// SecondKernelStart. A command with one field returns it for any slot, so such a stage can have
// only one kernel placed.
template <class StateCommand>
AddressField KernelStartOf(uint32_t slot)
{
    if constexpr (requires { StateCommand::KernelStartOfSlot(slot); }) {
        return StateCommand::KernelStartOfSlot(slot);
    } else if constexpr (requires { StateCommand::SecondKernelStart; }) {
        return slot == 0 ? StateCommand::KernelStart : StateCommand::SecondKernelStart;
    } else {
        return StateCommand::KernelStart;
    }
}

/// How many threads of a stage can hold scratch memory at once.
template <class StateCommand>
uint64_t ScratchThreads(const AdapterRecord& record, const StateCommand& command)
{
    // The field holds the limit less one, so a stored 63 means 64 threads.
    const uint64_t threads = command.Get(StateCommand::MaxThreadsMinusOne) + 1;
    if constexpr (std::is_same_v<StateCommand, PixelShaderStateCommand>) {
        // The pixel stage's limit holds for each subslice, and those come in pairs.
        return threads * AlignUp(record.Get(AdapterValue::MaxSubsliceCount), 2);
    } else {
        return threads;
    }
}

} // namespace

// The initializers depend on the order in which the members are declared: compile_ must exist
// before CompileAll runs in the initializer of mode_, and the totals that size memory_ are there
// only after that call. Moving these members in the class would break this.
GraphicsProgram::GraphicsProgram(const PipelineContext& context, const GraphicsCompileDesc& desc)
    : compile_(context.shaders), mode_(compile_.CompileAll(desc)), memory_(context.pools, SizesOf(compile_.Totals()))
{
    PartitionOutputs(context.shaders);
    BuildStages(context.shaders);
}

// The block sizes come from the records, not from the blob's header, so a stored kernel cannot overrun its block.
GraphicsProgram::GraphicsProgram(const PipelineContext& context, const GraphicsCompileDesc& desc,
                                 LoadedGraphicsKernels stored)
    : compile_(context.shaders), mode_(compile_.LoadFromBlob(desc, std::move(stored))),
      memory_(context.pools, SizesOf(compile_.Totals()))
{
    // If the context does not use the stored kernels, the partition is computed from the entry
    // sizes, as in the other constructor.
    if (compile_.UsesStoredKernels()) {
        TakeStoredPartition();
    } else {
        PartitionOutputs(context.shaders);
    }
    BuildStages(context.shaders);
}

void GraphicsProgram::BuildStages(ShaderContext& shaders)
{
    ForEachStage(Kernels(), [&](GraphicsStage stage, const auto& head) {
        // This assignment replaces the whole StageState, so it has to come before BuildStage,
        // which adds placements and the scratch address to the same entry. It also runs for stages
        // without a kernel, so their pointers are set too.
        stages_[IndexOf(stage)] = {.info = &head.info, .constants = &head.constants};
        if (Has(stage)) {
            BuildStage(shaders, head);
        }
    });
    BuildStreamOutput(Kernels().geometry);
}

void GraphicsProgram::TakeStoredPartition()
{
    // The counterpart of the loop at the end of PartitionOutputs: it reads back the shares that
    // were stored in the records. The requires test leaves out the stages whose record has no such
    // command.
    ForEachStage(Kernels(), [&](GraphicsStage stage, const auto& head) {
        if constexpr (requires { head.outputSpaceCommand; }) {
            commands_.stageOutputSpace[IndexOf(stage)] =
                CommandFromRecord(head.outputSpaceCommand, StageOutputSpaceCommand(stage));
        }
    });
}

/// The records get the partition too, because they are all that a stored pipeline keeps of its stages.
void GraphicsProgram::PartitionOutputs(const ShaderContext& shaders)
{
    const AdapterRecord& record = shaders.adapter.record;
    const GraphicsCompileInput& input = compile_.Input();
    // Multiplying before the integer division loses less: 3 banks at scale 5 over 2 slices give 15
    // / 2 = 7, where dividing the scale first would give 6.
    const uint32_t kilobytes =
        record.Get(AdapterValue::L3BankCount) * input.outputStorageScale / shaders.adapter.SliceCount();

    // Only the geometry stage counts its entries in whole units; the others count halves.
    GraphicsKernels& kernels = compile_.Kernels();
    // An odd count of halves rounds up so that the entry still fits: 5 halves become 3 units.
    const auto inUnits = [](uint32_t halves) { return DivideRoundingUp(halves, 2); };
    commands_.stageOutputSpace =
        PartitionStageOutputBuffer(kilobytes,
                                   {inUnits(kernels.vertex.outputEntrySize), inUnits(kernels.hull.outputEntrySize),
                                    inUnits(kernels.domain.outputEntrySize), kernels.geometry.outputEntrySize},
                                   input.flags.alternativePartition);

    ForEachStage(kernels, [&](GraphicsStage stage, auto& head) {
        if constexpr (requires { head.outputSpaceCommand; }) {
            Store(head.outputSpaceCommand, commands_.stageOutputSpace[IndexOf(stage)]);
        }
    });
}

/// Takes the compiler's state command, and points it at the stage's kernels and scratch memory.
template <class Head, class StateCommand>
void GraphicsProgram::Upload(ShaderContext& shaders, const Head& head, StateCommand& command)
{
    constexpr GraphicsStage Stage = StageTraits<Head>::Stage;
    StageState& state = stages_[IndexOf(Stage)];
    // This overwrites the whole command, so it must precede the address changes below.
    // ScratchThreads and the scratch size class also read their fields from this copy.
    command = CommandFromRecord<StateCommand>(head.stateCommand);

    const auto code = CodeOf(head);
    // StageState has room for three placements, so CodeOf may yield at most three slots.
    for (uint32_t slot = 0; slot < code.size(); ++slot) {
        state.kernels[slot] = memory_.PlaceKernel(code[slot]);
        // A slot without a placed kernel leaves its start field as the record had it.
        if (state.kernels[slot].cpuAddress != nullptr) {
            command.Set(KernelStartOf<StateCommand>(slot), state.kernels[slot].gpuAddress);
        }
    }

    if (head.info.scratchSize != 0 || head.info.spillSize != 0) {
        ScratchSpace& space = shaders.scratchSpaces[ShaderStageOf(Stage)];
        // ScratchThreads returns 64 bits, so the product does not wrap: 2 MiB for each of 2048
        // threads is 4 GiB, one more than 32 bits can hold.
        const uint64_t size = head.info.scratchSize * ScratchThreads(shaders.adapter.record, command);
        state.scratchAddress = space.Buffer(command.Get(StateCommand::ScratchSizeClass), size).heapOffset;
        command.Set(StateCommand::ScratchBase, state.scratchAddress);
        if constexpr (requires { StateCommand::ScratchBaseHigh; }) {
            // The heap offset goes into ScratchBase alone, so a command that also has a high part
            // gets zero there.
            command.Set(StateCommand::ScratchBaseHigh, 0);
        }
    }

    state.shaderData = memory_.PlaceShaderData(head.constants);
}

// Runs only when there is a vertex kernel. Otherwise componentMasks keeps its default of All() and
// elementUseMask_ stays 0.
void GraphicsProgram::BuildStage(ShaderContext& shaders, const VertexKernelHead& head)
{
    Upload(shaders, head, commands_.vertex);
    commands_.systemValues = CommandFromRecord<SystemValueInjectCommand>(head.systemValueCommand);

    // The elements that the kernel does not read are not fetched, so the masks of the others close up.
    commands_.componentMasks = {};
    uint32_t fetched = 0;
    for (uint32_t element = 0; element < MaxVertexElements; ++element) {
        // Masks {0xF, 0, 0x3} put 0xF in position 0 and 0x3 in position 1, while elementUseMask_
        // becomes 0b101, because its bits keep the original element numbers.
        if (const uint8_t components = head.componentMasks[element]) {
            commands_.componentMasks.Set(VertexComponentMaskCommand::Components(fetched++), components);
            elementUseMask_ |= 1u << element;
        }
    }
}

// The tessellator command comes from the hull record, so it stays Absent() when there is no hull
// kernel.
void GraphicsProgram::BuildStage(ShaderContext& shaders, const HullKernelHead& head)
{
    Upload(shaders, head, commands_.hull);
    commands_.tessellator = CommandFromRecord<TessellatorStateCommand>(head.tessellatorCommand);
}

void GraphicsProgram::BuildStage(ShaderContext& shaders, const DomainKernelHead& head)
{
    Upload(shaders, head, commands_.domain);
}

void GraphicsProgram::BuildStage(ShaderContext& shaders, const GeometryKernelHead& head)
{
    Upload(shaders, head, commands_.geometry);
}

void GraphicsProgram::BuildStage(ShaderContext& shaders, const PixelKernelHead& head)
{
    Upload(shaders, head, commands_.pixel);
    commands_.pixelTraits = CommandFromRecord<PixelShaderTraitsCommand>(head.traitsCommand);
    commands_.pixelDispatch = CommandFromRecord<PixelDispatchStateCommand>(head.dispatchCommand);
    commands_.attributeRouting = CommandFromRecord<AttributeRoutingStateCommand>(head.attributeRoutingCommand);
}

/// Stream output needs no geometry kernel: without one it takes the outputs of the stage before.
void GraphicsProgram::BuildStreamOutput(const GeometryKernelHead& head)
{
    if (head.hasStreamOutput) {
        // The count sets the size of the declaration command built below, so it is checked before
        // that command exists.
        Require(head.streamOutputEntryCount <= StreamOutputDeclCommand::MaxRows);
        commands_.streamOutput = CommandFromRecord<StreamOutputStateCommand>(head.streamOutputStateCommand);
        commands_.streamOutputDecl =
            CommandFromRecord(head.streamOutputDeclCommand, StreamOutputDeclCommand(head.streamOutputEntryCount));
        // Without stream output this keeps its default of MaxRows, and a serialized pipeline
        // records that value.
        commands_.declEntryCount = head.streamOutputEntryCount;
    }
}

} // namespace NUVRA
