#include "commands/execute_indirect.h"

#include "commands/application_state.h"
#include "commands/command_list.h"
#include "commands/compute_state.h"
#include "commands/dispatch.h"
#include "commands/draw.h"
#include "commands/patch_parameters.h"
#include "commands/tool_calls.h"
#include "hw/flow_commands.h"
#include "hw/register_commands.h"
#include "hw/sync_commands.h"
#include "memory/memory_context.h"
#include "memory/pool_backing.h"
#include "pipelines/command_signature.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"
#include "shaders/shader_stage.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace NUVRA {
namespace {

using Load = MemoryToRegisterCommand;
using Primitive = PrimitiveCommand;
using Launch = ComputeLaunchCommand;

/// Runs of this length or more, and counts that only the GPU knows, are left to a patch program.
constexpr uint32_t LongestDirectRun = 11;
/// Room for all that one indirect draw writes, so that it never straddles two segments.
constexpr size_t DrawGroupBytes = 512;
constexpr uint32_t IndirectDataAlignment = 64;

Load AsyncLoad(Register destination, uint64_t source)
{
    return Load(destination, source).Set(Load::Asynchronous, true);
}

void LoadDrawArguments(CommandStream& stream, bool indexed, uint64_t address)
{
    using Plain = IndirectDrawArguments;
    using Indexed = IndirectIndexedDrawArguments;
    static_assert(offsetof(Plain, instanceCount) == offsetof(Indexed, instanceCount) &&
                  offsetof(Plain, startVertex) == offsetof(Indexed, startIndex));
    stream.Emit(AsyncLoad(Register::DrawVertexCount, address),
                AsyncLoad(Register::DrawInstanceCount, address + offsetof(Plain, instanceCount)),
                AsyncLoad(Register::DrawStartVertex, address + offsetof(Plain, startVertex)));
    if (indexed) {
        stream.Emit(AsyncLoad(Register::DrawBaseVertex, address + offsetof(Indexed, baseVertex)),
                    Load(Register::DrawStartInstance, address + offsetof(Indexed, startInstance)));
    } else {
        stream.Emit(Load(Register::DrawStartInstance, address + offsetof(Plain, startInstance)));
    }
}

void LoadDispatchArguments(CommandStream& stream, bool swap, uint64_t address)
{
    using Groups = IndirectDispatchArguments;
    const uint64_t x = address + offsetof(Groups, groupsX);
    const uint64_t y = address + offsetof(Groups, groupsY);
    stream.Emit(AsyncLoad(Register::LaunchGroupsX, swap ? y : x), AsyncLoad(Register::LaunchGroupsY, swap ? x : y),
                Load(Register::LaunchGroupsZ, address + offsetof(Groups, groupsZ)));
}

/// The instance count comes from memory, so each view is a draw of its own. Every view's constants go into a block
/// that no earlier draw points at, and the stages are pointed at it before its draw.
template <class Draw>
void ForEachView(CommandList& list, const DrawPlan& plan, ActiveViews views, Draw draw)
{
    if (!plan.views.IsOn()) {
        return draw();
    }
    for (uint32_t view = 0; view < views.count; ++view) {
        EmitPushConstants(list, plan, views.Only(view));
        draw();
    }
}

void DrawDirect(CommandList& list, const GraphicsPipelineState& pipeline, const CommandSignature& signature,
                uint32_t maxCount, uint64_t argumentAddress, ActiveViews views)
{
    CommandStream& stream = list.Stream3d();
    const Primitive primitive = Primitive{}
                                    .Set(Primitive::Predicated, true)
                                    .Set(Primitive::Indirect, true)
                                    .Set(Primitive::Indexed, signature.IsIndexed());
    // The predicate result is kept aside for the length of the run, and put back behind it.
    stream.Emit(RegisterToRegisterCommand(Register::PredicateResult, Register::General6));
    for (uint32_t i = 0; i < maxCount; ++i) {
        stream.EnsureRoom(DrawGroupBytes);
        LoadDrawArguments(stream, signature.IsIndexed(), argumentAddress + uint64_t{i} * signature.ByteStride());
        RepeatHullState(list, pipeline);
        ForEachView(list, pipeline.Plan(), views, [&] { stream.Emit(primitive); });
        stream.Emit(PredicateModeCommand(false));
    }
    stream.Emit(RegisterToRegisterCommand(Register::General6, Register::PredicateResult));
}

void DispatchDirect(CommandList& list, const ComputeProgram& program, const CommandSignature& signature,
                    uint32_t maxCount, uint64_t argumentAddress)
{
    const uint32_t dataLength = AlignUp(list.compute.data.size, IndirectDataAlignment);
    for (uint32_t i = 0; i < maxCount; ++i) {
        LoadDispatchArguments(list.StreamGpgpu(), program.Kernel().swapsAxes,
                              argumentAddress + uint64_t{i} * signature.ByteStride());
        Launch launch = program.Commands().launch;
        EmitLaunch(list, launch.Set(Launch::Indirect, true).Set(Launch::DataLength, dataLength));
    }
}

/// A slot's commands run on into the next slot's; the first slot that no record filled ends the batch.
uint64_t ReserveCommandSlots(CommandList& list, uint32_t slotSize, uint32_t maxCount)
{
    const uint64_t total = uint64_t{slotSize} * maxCount;
    const ArenaAllocation slots = list.arenas.executeIndirect.Allocate(total + sizeof(BatchEndCommand), 4);
    std::memset(slots.cpuPointer, 0, total);
    for (uint64_t offset = 0; offset <= total; offset += slotSize) {
        Store(slots.cpuPointer + offset, BatchEndCommand{});
        if (slotSize == 0) {
            break;
        }
    }
    return slots.heapAddress;
}

struct PatchAddresses {
    uint64_t commandSlots = 0;
    uint64_t rootTables = 0;
    uint64_t rootBase = 0;
};

/// The data of one launch of a patch program: where its buffers lie, the constants of this execution, and the
/// create-time buffers that the compiler put at its end.
uint64_t WritePatchData(CommandList& list, const CommandSignature& signature, const PatchLaunchBlock& launch,
                        const IndirectSources& sources, const PatchAddresses& addresses,
                        const PatchParameters& parameters)
{
    const ArenaAllocation block = list.arenas.indirectObjects.Allocate(launch.indirectDataSize, 64);
    std::span data(block.cpuPointer, launch.indirectDataSize);
    std::ranges::fill(data, std::byte{});
    const uint64_t* const offsets = signature.PatchLayout().offsets;
    const std::array<uint64_t, 5> buffers{sources.argumentAddress, sources.countAddress, addresses.rootBase,
                                          addresses.commandSlots, addresses.rootTables};
    for (size_t i = 0; i < buffers.size(); ++i) {
        Store(&data[offsets[1 + i]], buffers[i] != 0 ? CanonicalAddress(buffers[i]) : 0);
    }
    std::memcpy(&data[offsets[6]], parameters.data(), sizeof parameters);
    std::ranges::copy(launch.payload, data.end() - std::ssize(launch.payload));
    return block.heapAddress;
}

/// The patch program runs under the GPGPU pipeline in whichever stream the list is writing, and the counter of
/// compute invocations does not count it.
void EmitPatchLaunch(CommandList& list, const PatchLaunchBlock& launch, uint32_t maxCount, uint64_t dataAddress)
{
    using Compute = ComputeLaunchCommand;
    CommandStream& stream = list.CurrentStream();
    const bool graphics = list.Mode() == PipelineMode::Graphics;
    stream.Emit(RegisterToRegisterCommand(Register::ComputeInvocations, Register::General3),
                RegisterToRegisterCommand(HighHalf(Register::ComputeInvocations), HighHalf(Register::General3)));
    if (graphics) {
        list.SelectPipeline(GpuPipeline::Gpgpu, stream);
    }
    const uint32_t groups = DivideRoundingUp(maxCount, CommandSignature::CommandsPerPatchGroup);
    Compute command = launch.launch;
    command.Set(launch.swapsAxes ? Compute::GroupsY : Compute::GroupsX, groups).SetWholeDataOffset(dataAddress);
    stream.Emit(PipelineSyncCommand(Sync::Stall), launch.frontEnd, launch.fence, launch.descriptorPointer);
    list.compute.lastLaunch = stream.EmitLocated(command).cpuPointer;
    list.compute.fullStateDue = true;
    list.gpgpuWorkRecorded = true;
    if (graphics) {
        list.SelectPipeline(GpuPipeline::Graphics, stream);
    }
    stream.Emit(RegisterToRegisterCommand(Register::General3, Register::ComputeInvocations),
                RegisterToRegisterCommand(HighHalf(Register::General3), HighHalf(Register::ComputeInvocations)),
                PipelineSyncCommand(Sync::Stall), PipelineSyncCommand(Sync::Stall | Sync::FlushDataPort));
}

/// Writes the slots and launches the patch program that fills them; the caller then calls the slots.
uint64_t GenerateCommands(CommandList& list, const CommandSignature& signature, uint32_t variant, uint32_t maxCount,
                          const IndirectSources& sources, PatchAddresses addresses, const PatchParameters& parameters)
{
    const PatchLaunchBlock& launch = signature.PatchLaunchOf(variant);
    const auto slotSize = static_cast<uint32_t>(signature.Variant(variant).commandTemplate.size());
    addresses.commandSlots = ReserveCommandSlots(list, slotSize, maxCount);
    const uint64_t data = WritePatchData(list, signature, launch, sources, addresses, parameters);
    EmitPatchLaunch(list, launch, maxCount, data);
    return addresses.commandSlots;
}

/// The variant that writes the constants of the vertex and pixel stages alone serves pipelines that have no other,
/// and that follow one that had none either.
uint32_t DrawVariant(CommandList& list, const CommandSignature& signature, const DrawPlan& plan)
{
    if (!signature.HasVertexPixelVariant()) {
        return 0;
    }
    const StageMask previous = std::exchange(list.stageConstants.previousStages, plan.stages);
    const uint64_t emitted = (plan.stages | previous).Value();
    using enum ShaderStage;
    constexpr uint64_t VertexAndPixel = (MaskOf(Vertex) | MaskOf(Pixel)).Value();
    // The five classic stages and the amplification stage; of these only vertex and pixel may be on, and no mesh stage.
    constexpr uint64_t Relevant =
        (MaskOf(Vertex) | MaskOf(Hull) | MaskOf(Domain) | MaskOf(Geometry) | MaskOf(Pixel) | MaskOf(Amplification))
            .Value();
    constexpr uint64_t MeshStage = MaskOf(Mesh).Value();
    return (emitted & Relevant) == VertexAndPixel && (emitted & MeshStage) == 0 ? 2 : 0;
}

/// Per stage, in the order of the patch shader's constants.
void WriteStageParameters(CommandList& list, const CommandSignature& signature, uint32_t variant, const DrawPlan& plan,
                          PatchParameters& parameters)
{
    using namespace PatchParameter;
    constexpr uint32_t InheritedView = 0xFFFFFFFE;
    const ByteSpan rootArguments = list.graphicsArguments.Bytes();
    const std::map<uint32_t, uint32_t>& viewPairs = signature.Variant(variant).rootDescriptorPairs;
    for (size_t index = 0; index < GraphicsStages.size(); ++index) {
        const GraphicsStage stage = GraphicsStages[index];
        StageDriverConstants& block = list.stageConstants.Of(stage);
        const auto driverLength = static_cast<uint32_t>(block.bytes.size() / StageConstantsCommand::ReadUnit);
        if (driverLength != 0) {
            parameters[DriverLengths + index] = driverLength;
            parameters[DriverAddresses + 2 * index] = Low32(block.gpuAddress);
            parameters[DriverAddresses + 2 * index + 1] = High32(CanonicalAddress(block.gpuAddress));
            // The generated commands point at the block, so a later change goes into a new one.
            block.replaceBeforeWrite = block.replaceBeforeWrite || signature.HasRootArguments();
        }
        const PromotedRootView view = plan.Stage(stage).promotedViews[0];
        uint32_t viewLength = 0;
        if (view.readLength != 0) {
            const auto pair = viewPairs.find(view.rootOffset);
            parameters[ViewPairs + index] = pair != viewPairs.end() ? pair->second : InheritedView;
            parameters[ViewLengths + index] = viewLength = view.readLength;
            parameters[ViewOffsets + index] = view.addend;
            // Without a root signature there is no address to inherit.
            const uint64_t inherited = view.rootOffset + sizeof(uint64_t) <= rootArguments.size()
                                           ? ConstantSlot<uint64_t>(view.rootOffset).Read(rootArguments)
                                           : 0;
            parameters[InheritedViews + 2 * index] = Low32(inherited);
            parameters[InheritedViews + 2 * index + 1] = High32(inherited);
        }
        if (plan.stages.Has(MaskOf(stage))) {
            parameters[RootTableLengths + index] =
                RootTableLength(signature.RootTableSize() / StageConstantsCommand::ReadUnit);
        }
        parameters[OtherLengths + index] = OtherLengthsOf(viewLength, driverLength);
    }
}

void GenerateDraws(CommandList& list, const CommandSignature& signature, const DrawPlan& plan, uint32_t maxCount,
                   const IndirectSources& sources)
{
    const uint32_t variant = DrawVariant(list, signature, plan);
    PatchAddresses addresses{.rootBase = list.graphicsArguments.GpuAddress()};
    // Every draw signature with a root signature has room for each record's root table.
    if (const uint64_t size = uint64_t{signature.RootTableSize()} * maxCount; size != 0) {
        addresses.rootTables = list.arenas.constantData.Allocate(size, StageConstantsCommand::ReadUnit).heapAddress;
        if (signature.HasRootArguments()) {
            // The patch program reads the block when the list runs, so later changes go into a copy.
            list.graphicsArguments.MarkShared();
        }
    }
    PatchParameters parameters = CommonPatchParameters(maxCount, sources.countAddress != 0, addresses.rootTables);
    WriteStageParameters(list, signature, variant, plan, parameters);
    const uint64_t slots = GenerateCommands(list, signature, variant, maxCount, sources, addresses, parameters);
    list.CurrentStream().Emit(BatchJumpCommand::Call(slots));
}

/// The bytes from the start of a record's data up to the end of the last that its root arguments write.
uint32_t RootArgumentReach(const CommandSignature& signature)
{
    uint32_t reach = 0;
    for (const PatchPair& pair : signature.Variant(0).rootTablePatches) {
        reach = std::max<uint32_t>(reach, pair.destination + sizeof(uint32_t));
    }
    return reach;
}

/// The list's indirect data, in a block of `length` bytes that the patch program may read whole: the list's own
/// block where it is as long, otherwise a longer copy of it with zeros behind.
uint64_t InheritedData(CommandList& list, uint32_t length)
{
    const IndirectData& data = list.compute.data;
    if (length <= data.bytes.size()) {
        return data.offset;
    }
    const ArenaAllocation copy = list.arenas.indirectObjects.Allocate(length, IndirectDataAlignment);
    std::ranges::fill(std::span(copy.cpuPointer, length), std::byte{});
    std::ranges::copy(data.bytes, copy.cpuPointer);
    return copy.heapAddress;
}

/// Each record's launch takes a copy of the list's indirect data, which it may change.
void GenerateDispatches(CommandList& list, const ComputeProgram& program, const CommandSignature& signature,
                        uint32_t maxCount, const IndirectSources& sources)
{
    const uint32_t dataLength = AlignUp(list.compute.data.size, IndirectDataAlignment);
    // A kernel built for fewer root arguments than the bound signature reads less than a record may write: each copy
    // is long enough for both, and the launch reads its own part of it.
    const uint32_t stride = std::max(dataLength, AlignUp(RootArgumentReach(signature), IndirectDataAlignment));
    const uint64_t inherited = InheritedData(list, stride);
    const ArenaAllocation tables =
        list.arenas.indirectObjects.Allocate(uint64_t{stride} * maxCount, IndirectDataAlignment);
    const uint64_t base = HeapRangeOf(list.Services().memory, IndirectObjectHeapPool).start;
    const PatchAddresses addresses{.rootTables = base + tables.heapAddress, .rootBase = base + inherited};

    PatchParameters parameters = CommonPatchParameters(maxCount, sources.countAddress != 0, tables.heapAddress);
    const Launch& launch = program.Commands().launch;
    parameters[PatchParameter::RootTableStride] = stride;
    parameters[PatchParameter::WalkerDataLength] = dataLength;
    parameters[PatchParameter::WalkerSimd] = launch.Get(Launch::ThreadLayout);
    parameters[PatchParameter::WalkerRight] = launch.Get(Launch::RightMask);
    parameters[PatchParameter::WalkerBottom] = launch.Get(Launch::BottomMask);
    const uint32_t variant = program.Kernel().swapsAxes ? 1 : 0;
    const uint64_t slots = GenerateCommands(list, signature, variant, maxCount, sources, addresses, parameters);

    // The generated launches run with the pipeline's own state, and the next dispatch builds its data anew.
    list.SetPipelineMode(PipelineMode::Gpgpu);
    list.SelectPipeline(GpuPipeline::Gpgpu, list.StreamGpgpu());
    EmitComputeState(list, program.Commands());
    list.bindings.Active().computeArguments.MarkDirty();
    list.StreamGpgpu().Emit(BatchJumpCommand::Call(slots));
}

/// The tool is told of the work under the number of the draw or dispatch that comes next, which this does not take.
void ReportIndirectWork(CommandList& list, const PipelineState& pipeline)
{
    ReportWork(list, pipeline.Id(), Low32(list.counters.work));
}

bool TakesGeneratedPath(const CommandSignature& signature, uint32_t maxCount, const IndirectSources& sources)
{
    return !signature.NoBindingChanges() || sources.countAddress != 0 || maxCount > LongestDirectRun;
}

void ExecuteDispatches(CommandList& list, const CommandSignature& signature, uint32_t maxCount,
                       const IndirectSources& sources)
{
    const ComputePipelineState* const pipeline = DispatchablePipeline(list);
    if (!pipeline) {
        return;
    }
    ReportIndirectWork(list, *pipeline);
    PrepareComputeState(list, pipeline->Program());
    if (!TakesGeneratedPath(signature, maxCount, sources)) {
        DispatchDirect(list, pipeline->Program(), signature, maxCount, sources.argumentAddress);
    } else {
        GenerateDispatches(list, pipeline->Program(), signature, maxCount, sources);
    }
}

void ExecuteDraws(CommandList& list, const CommandSignature& signature, uint32_t maxCount,
                  const IndirectSources& sources)
{
    const auto* const pipeline = PipelineAs<GraphicsPipelineState>(list.currentPipeline);
    if (!pipeline) {
        return;
    }
    const DrawPlan& plan = pipeline->Plan();
    const ActiveViews views = plan.views.Select(list.viewInstanceMask);
    if (plan.views.IsOn() && views.count == 0) {
        return;
    }
    ReportIndirectWork(list, *pipeline);
    if (plan.drawIndexParameter && list.graphicsArguments.Signature()) {
        // A pipeline that reads its argument buffer's address finds it in place of the draw index.
        const bool passesAddress = plan.readsArgumentAddress && signature.FirstIsDraw();
        list.graphicsArguments.SetAddress(*plan.drawIndexParameter,
                                          passesAddress ? CanonicalAddress(sources.argumentAddress) : 0);
    }
    EmitPushConstants(list, plan, views.Only(0));
    EmitStreamOutputBuffers(list);
    if (!TakesGeneratedPath(signature, maxCount, sources)) {
        DrawDirect(list, *pipeline, signature, maxCount, sources.argumentAddress, views);
    } else if (signature.Variant(0).built) {
        ForEachView(list, plan, views, [&] { GenerateDraws(list, signature, plan, maxCount, sources); });
    }
}

} // namespace

void ExecuteIndirect(CommandList& list, const CommandSignature& signature, uint32_t maxCount,
                     const IndirectSources& sources)
{
    if (maxCount == 0) {
        return;
    }
    const bool draws = !signature.IsDispatch() && !signature.IsDispatchMesh() && !signature.IsDispatchRays();
    if (const auto* pipeline = PipelineAs<GraphicsPipelineState>(list.currentPipeline); draws && pipeline) {
        RequireDrawIndexRoom(list, pipeline->Plan());
    }
    // A record's root arguments land where the command signature's root signature puts them, in the data of the bound
    // one: arguments past its end would be written into whatever follows. Within it, each record's copy is made long
    // enough for them, however little of it the pipeline reads.
    if (signature.IsDispatch()) {
        Require(RootArgumentReach(signature) <= list.bindings.Active().computeArguments.Bytes().size());
    }
    if (list.pipelineChoice || (signature.IsDispatch() && signature.NoBindingChanges())) {
        list.SetPipelineMode(PipelineMode::Gpgpu);
        ++list.counters.dispatches;
    } else {
        list.SetPipelineMode(PipelineMode::Graphics);
        if (!list.restoreMask.Empty()) {
            RestoreApplicationState(list);
        }
    }

    if (signature.IsDispatch()) {
        ExecuteDispatches(list, signature, maxCount, sources);
    } else if (draws) {
        ExecuteDraws(list, signature, maxCount, sources);
    }
}

} // namespace NUVRA
