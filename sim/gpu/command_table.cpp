/*
 * Recognises the GPU's commands by their first dword and reads them whole from memory. One
 * constant table gives each entry its name, its header, the header bits that may vary, the way to
 * read its length and the action that the streamer takes. A fetch reads the header, looks it up,
 * works out the length from the entry and then reads all the dwords. The fetched command keeps a
 * pointer to its entry, which serves as the identity of its kind when the log and the descriptions
 * ask what it is.
 */
#include "sim/gpu/command_table.h"

#include "hw/compute_commands.h"
#include "hw/context_commands.h"
#include "hw/depth_commands.h"
#include "hw/dynamic_state.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/raster_commands.h"
#include "hw/register_commands.h"
#include "hw/shader_commands.h"
#include "hw/stage_commands.h"
#include "hw/stream_output_commands.h"
#include "hw/sync_commands.h"
#include "hw/vertex_commands.h"
#include "sim/common/violation.h"
#include "sim/gpu/gpu_fault.h"

namespace NUVRA::sim {

namespace {

using enum Action;
using enum GraphicsStage;

// Goes in the length mask column. With a mask of zero, DwordCount gives 1 whatever the header
// holds.
constexpr uint32_t OneDword = 0;
// Goes in the variable bits column, where it lets the low eight bits of the header take any value.
// They hold the dword count less two, so a low byte of 3 means 5 dwords and 0xFF means 257.
constexpr uint32_t AnyLength = 0xFF;
constexpr uint32_t ConstantsPolicy = StageConstantsCommand::CachePolicy.Mask();
// Operation, size and source of the operand are all header bits of an atomic, so without this mask
// each combination would need its own entry. RunAtomic checks later that the size bit and the
// operation agree.
constexpr uint32_t AtomicOptions = MemoryAtomicCommand::Operation.Mask() | MemoryAtomicCommand::ReturnsOldValue.Mask() |
                                   MemoryAtomicCommand::Stall.Mask() | MemoryAtomicCommand::HasInlineOperand.Mask() |
                                   MemoryAtomicCommand::IsQword.Mask() | MemoryAtomicCommand::AfterEarlierWork.Mask();

// Columns left out take the defaults of CommandType: KeepState, no variable bits, the low byte as
// length and no slot. So an entry without variable bits accepts one exact header, and the same
// command with another length counts as unknown. The stage is part of the header, so the commands
// of a stage need an entry for each stage. A memory write names its length field twice, once to
// let it vary and once to count by it.
constexpr CommandType CommandTypes[] = {
    {"NoOperation", NoOperationCommand::Header, Nothing, NoOperationCommand::Tag.Mask(), OneDword},
    {"BatchEnd", BatchEndCommand::Header, End, 0, OneDword},
    {"BatchJump", BatchJumpCommand::Header, Jump, BatchJumpCommand::IsCall.Mask()},
    {"PredicateMode", PredicateModeCommand::Header, SetPredicateMode, PredicateModeCommand::Mode.Mask(), OneDword},
    {"PredicateCompare", PredicateCompareCommand::Header, ComparePredicate, PredicateCompareCommand::Test.Mask(),
     OneDword},
    {"PipelineSync", PipelineSyncCommand::Header, Action::Sync},
    {"RegisterWriteImm", RegisterWriteImmCommand::Header, WriteRegister},
    {"MemoryToRegister", MemoryToRegisterCommand::Header, LoadRegister, MemoryToRegisterCommand::Asynchronous.Mask()},
    {"RegisterToMemory", RegisterToMemoryCommand::Header, StoreRegister},
    {"RegisterToRegister", RegisterToRegisterCommand::Header, CopyRegister},
    {"RegisterMath", RegisterMathCommand::Header, Calculate, AnyLength},
    {"MemoryWriteImm", MemoryWriteImmCommand::Header, WriteMemory,
     MemoryWriteImmCommand::Length.Mask() | MemoryWriteImmCommand::IsQword.Mask(),
     MemoryWriteImmCommand::Length.Mask()},
    {"MemoryCopy", MemoryCopyCommand::Header, CopyMemory},
    {"MemoryAtomic", MemoryAtomicCommand::Header, Atomic, AtomicOptions},
    {"Primitive", PrimitiveCommand::Header, Draw,
     PrimitiveCommand::Predicated.Mask() | PrimitiveCommand::Indirect.Mask()},
    {"ComputeLaunch", ComputeLaunchCommand::Header, Launch,
     ComputeLaunchCommand::Predicated.Mask() | ComputeLaunchCommand::Indirect.Mask()},
    {"DepthHierarchyOp", DepthHierarchyOpCommand::Header, DepthOperation},

    // State of the context
    {"PipelineMode", PipelineModeCommand::Header, KeepState, PipelineModeCommand::Pipeline.Mask(), OneDword},
    {"ProtectedSessionId", ProtectedSessionIdCommand::Header, KeepState,
     ProtectedSessionIdCommand::ApplicationId.Mask(), OneDword},
    {"StateBases", StateBasesCommand::Header, MoveBases},
    {"SurfaceTablePool", SurfaceTablePoolCommand::Header},
    {"SystemRoutine", SystemRoutineCommand::Header},
    {"SystemRoutineSurface", SystemRoutineSurfaceCommand::Header},
    {"RenderBounds", RenderBoundsCommand::Header},
    {"LineSmoothingState", LineSmoothingStateCommand::Header},
    {"ColorKeyState", ColorKeyStateCommand::Header},
    {"StateTablePointer", StateTablePointerCommand::Header},
    {"RenderModeBits", RenderModeBitsCommand::Header},

    // State of the GPGPU pipeline
    {"ComputeFrontEnd", ComputeFrontEndCommand::Header},
    {"KernelDescriptorPointer", KernelDescriptorPointerCommand::Header},
    {"ComputeStateFence", ComputeStateFenceCommand::Header, Nothing},

    // State of the 3D pipeline
    {"VertexBufferBind", VertexBufferBindCommand::Header, BindVertexBuffers, AnyLength},
    {"VertexLayout", VertexLayoutCommand::Header, KeepState, AnyLength},
    {"VertexInputMode", VertexInputModeCommand::Header, KeepState, VertexInputModeCommand::CutEnable.Mask()},
    {"VertexFetchCounters", VertexFetchCountersCommand::Header, KeepState, VertexFetchCountersCommand::Enable.Mask(),
     OneDword},
    {"StreamOutputDecl", StreamOutputDeclCommand::Header, KeepState, StreamOutputDeclCommand::Length.Mask(),
     StreamOutputDeclCommand::Length.Mask()},
    {.name = "InstanceStep", .header = InstanceStepCommand::Header, .slot = InstanceStepCommand::Element},
    {.name = "StreamOutputBuffer",
     .header = StreamOutputBufferCommand::Header,
     .slot = StreamOutputBufferCommand::Slot},
    {"PrimitiveTopology", PrimitiveTopologyCommand::Header},
    {"IndexBufferBind", IndexBufferBindCommand::Header},
    {"SystemValueInject", SystemValueInjectCommand::Header},
    {"SystemValueInjectExt", SystemValueInjectExtCommand::Header},
    {"VertexComponentMask", VertexComponentMaskCommand::Header},
    {"VertexShaderState", VertexShaderStateCommand::Header},
    {"HullShaderState", HullShaderStateCommand::Header},
    {"TessellatorState", TessellatorStateCommand::Header},
    {"DomainShaderState", DomainShaderStateCommand::Header},
    {"GeometryShaderState", GeometryShaderStateCommand::Header},
    {"StreamOutputState", StreamOutputStateCommand::Header},
    {"ClipperState", ClipperStateCommand::Header},
    {"RasterizerState", RasterizerStateCommand::Header},
    {"TriangleSetupState", TriangleSetupStateCommand::Header},
    {"SampleCountState", SampleCountStateCommand::Header},
    {"SamplePositions", SamplePositionsCommand::Header},
    {"CoverageMask", CoverageMaskCommand::Header},
    {"ShadingRateState", ShadingRateStateCommand::Header},
    {"AttributeRoutingState", AttributeRoutingStateCommand::Header},
    {"AttributeSwizzleState", AttributeSwizzleStateCommand::Header},
    {"PixelDispatchState", PixelDispatchStateCommand::Header},
    {"PixelShaderState", PixelShaderStateCommand::Header},
    {"PixelShaderTraits", PixelShaderTraitsCommand::Header},
    {"BlendEnableState", BlendEnableStateCommand::Header},
    {"DepthSurface", DepthSurfaceCommand::Header},
    {"StencilSurface", StencilSurfaceCommand::Header},
    {"DepthHierarchySurface", DepthHierarchySurfaceCommand::Header},
    {"DepthClearValue", DepthClearValueCommand::Header},
    {"DepthStencilTest", DepthStencilTestCommand::Header},
    {"ScissorRectsPointer", ScissorRectsPointerCommand::Header},
    {"ViewportTransformPointer", ViewportTransformPointerCommand::Header},
    {"DepthRangePointer", DepthRangePointerCommand::Header},
    {"BlendTablePointer", BlendTablePointerCommand::Header},
    {"BlendConstantsPointer", BlendConstantsPointerCommand::Header},
    {"StageConstants(vertex)", StageConstantsCommand::HeaderFor(Vertex), KeepState, ConstantsPolicy},
    {"StageConstants(hull)", StageConstantsCommand::HeaderFor(Hull), KeepState, ConstantsPolicy},
    {"StageConstants(domain)", StageConstantsCommand::HeaderFor(Domain), KeepState, ConstantsPolicy},
    {"StageConstants(geometry)", StageConstantsCommand::HeaderFor(Geometry), KeepState, ConstantsPolicy},
    {"StageConstants(pixel)", StageConstantsCommand::HeaderFor(Pixel), KeepState, ConstantsPolicy},
    {"ConstantSpaceAlloc(vertex)", ConstantSpaceAllocCommand::HeaderFor(Vertex)},
    {"ConstantSpaceAlloc(hull)", ConstantSpaceAllocCommand::HeaderFor(Hull)},
    {"ConstantSpaceAlloc(domain)", ConstantSpaceAllocCommand::HeaderFor(Domain)},
    {"ConstantSpaceAlloc(geometry)", ConstantSpaceAllocCommand::HeaderFor(Geometry)},
    {"ConstantSpaceAlloc(pixel)", ConstantSpaceAllocCommand::HeaderFor(Pixel)},
    {"SurfaceTablePointer(vertex)", SurfaceTablePointerCommand::HeaderFor(Vertex)},
    {"SurfaceTablePointer(hull)", SurfaceTablePointerCommand::HeaderFor(Hull)},
    {"SurfaceTablePointer(domain)", SurfaceTablePointerCommand::HeaderFor(Domain)},
    {"SurfaceTablePointer(geometry)", SurfaceTablePointerCommand::HeaderFor(Geometry)},
    {"SurfaceTablePointer(pixel)", SurfaceTablePointerCommand::HeaderFor(Pixel)},
    {"StageOutputSpace(vertex)", StageOutputSpaceCommand::HeaderFor(Vertex)},
    {"StageOutputSpace(hull)", StageOutputSpaceCommand::HeaderFor(Hull)},
    {"StageOutputSpace(domain)", StageOutputSpaceCommand::HeaderFor(Domain)},
    {"StageOutputSpace(geometry)", StageOutputSpaceCommand::HeaderFor(Geometry)},
};

} // namespace

// Returns the first entry that fits, so entries must not overlap, or the later one would be
// hidden. The reference points into the constant table and stays valid for the whole run.
// FetchedCommand::Is relies on this, as it compares the addresses of entries and not their
// contents.
const CommandType& TypeOfHeader(uint32_t header)
{
    for (const CommandType& type : CommandTypes) {
        // The XOR leaves the bits in which the two headers differ, and the mask drops those that
        // may. If they differ by 0x05, an entry with variable bits 0xFF gives 0 and matches, while
        // an entry with none gives 0x05 and does not.
        if (((header ^ type.header) & ~type.variableBits) == 0) {
            return type;
        }
    }
    // Without an entry the length is unknown too, so the streamer could not find the next command.
    throw GpuFault("unknown header " + Hex(header));
}

// Reads in two steps, since the length is known only from the header. An unknown header faults
// before anything more is read.
FetchedCommand FetchedCommand::At(const GpuBus& bus, uint64_t address)
{
    const auto header = bus.Read<uint32_t>(address);
    const CommandType& type = TypeOfHeader(header);
    // The vector gets its full size here, because the read below fills exactly the bytes that it
    // has.
    FetchedCommand command{&type, address, std::vector<uint32_t>(type.DwordCount(header))};
    // Reads the header once more, so that dword 0 is the header and field positions count from the
    // start of the command.
    bus.ReadBytes(address, std::as_writable_bytes(std::span(command.dwords)));
    return command;
}

} // namespace NUVRA::sim
