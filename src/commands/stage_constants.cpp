/*
 * Fills the driver constant blocks of the graphics stages and writes the commands that point the
 * stages at them. Binding a pipeline fills the blocks; before a draw, EmitPushConstants brings
 * heap address and views up to date, then emits commands if the root arguments are dirty. Once a
 * command points at a block, replaceBeforeWrite sends the next change into a new block. That
 * replacement marks the arguments dirty, which is what gets the stages pointed at the new block.
 */
#include "commands/stage_constants.h"

#include "commands/command_list.h"
#include "pipelines/graphics_pipeline_state.h"

namespace NUVRA {
namespace {

using Constants = StageConstantsCommand;

constexpr uint32_t RootBuffer = 0;
constexpr uint32_t DriverBuffer = 1;

/// The first two promoted views get the buffers that are left. A kernel with more has given up the other two.
constexpr std::array<uint32_t, Constants::BufferCount> BufferOfPromotedView{2, 3, DriverBuffer, RootBuffer};

// An empty layout drops the block. Otherwise the block is reused in place only if no command
// points at it and its size still fits the layout; a new one starts zeroed before the layout fills
// it.
void WriteBlock(CommandList& list, StageDriverConstants& block, const DriverConstantLayout& layout,
                uint32_t staticSamplerValue)
{
    if (layout.Size() == 0) {
        block = {};
        return;
    }
    if (block.replaceBeforeWrite || block.bytes.size() != layout.Size()) {
        const BlockLocation location = list.arenas.constantData.Allocate(layout.Size(), Constants::ReadUnit);
        // The assignment also resets replaceBeforeWrite, so further changes before the next
        // command go into this same block.
        block = {{location.cpuPointer, layout.Size()}, location.heapAddress};
        std::ranges::fill(block.bytes, std::byte{});
    }
    layout.Fill(block.bytes, staticSamplerValue);
}

// Setting the flag forces a new block even at equal size. Nothing is copied from the old block, so
// callers must write the heap address and views again.
void ReplaceBlock(CommandList& list, const DrawPlan& plan, GraphicsStage stage)
{
    StageDriverConstants& block = list.stageConstants.Of(stage);
    block.replaceBeforeWrite = true;
    WriteBlock(list, block, plan.Stage(stage).driverConstants, 0);
    list.graphicsArguments.MarkDirty();
}

void UpdateHeapAddressConstants(CommandList& list, const DrawPlan& plan)
{
    const uint64_t address = list.heaps.viewHeapAddress;
    for (const GraphicsStage stage : GraphicsStages) {
        const StageDriverConstants& block = list.stageConstants.Of(stage);
        const ConstantSlot<uint64_t> slot = plan.Stage(stage).driverConstants.HeapAddress();
        if (slot.Differs(block.bytes, address)) {
            if (block.replaceBeforeWrite) {
                ReplaceBlock(list, plan, stage);
            }
            // The reference is to the list's own entry, so after a replacement these are the bytes
            // of the new block.
            slot.Write(block.bytes, address);
        }
    }
}

constexpr Constants& AddBuffer(Constants& command, uint32_t buffer, uint64_t address, uint32_t readLength)
{
    const Field length = Constants::ReadLength(buffer);
    return command.Set(length, command.Get(length) | readLength).Set(Constants::Address(buffer), address);
}

// Reads each view's address out of the root arguments and binds it directly. A zero address or
// length leaves the buffer as the command has it. The test comes before the addend, so a null view
// with addend 0x40 does not become address 0x40.
[[gnu::noinline]] void AddPromotedViews(std::byte* written, const StagePlan& plan, ByteSpan rootArguments)
{
    auto command = Load<Constants>(written);
    for (size_t slot = 0; slot < plan.promotedViews.size(); ++slot) {
        const PromotedRootView view = plan.promotedViews[slot];
        const uint64_t address = ConstantSlot<uint64_t>(view.rootOffset).Read(rootArguments);
        if (view.readLength != 0 && address != 0) {
            AddBuffer(command, BufferOfPromotedView[slot], address + view.addend, view.readLength);
        }
    }
    Store(written, command);
}

/// Adds the stage's driver constants to its command once that is in the stream. Changing a copy on the stack would make
/// the wide loads of the copy into the stream wait for the narrow stores of the change.
void AddDriverConstants(std::byte* written, const StageDriverConstants& block)
{
    Constants part;
    AddBuffer(part, DriverBuffer, block.gpuAddress, Low32(block.bytes.size() / Constants::ReadUnit));
    const uint32_t lengths = Constants::ReadLength(DriverBuffer).dword;
    const uint32_t address = Constants::Address(DriverBuffer).dword;
    const auto dwordAt = [written](uint32_t dword) { return written + dword * sizeof(uint32_t); };
    // This dword also carries the root buffer's length, already in the stream, so the new length
    // is merged in. The address dwords belong to this buffer alone and are overwritten.
    Store(dwordAt(lengths), Load<uint32_t>(dwordAt(lengths)) | part.dwords[lengths]);
    Store(dwordAt(address), part.dwords[address]);
    Store(dwordAt(address + 1), part.dwords[address + 1]);
}

} // namespace

void WriteStageDriverConstants(CommandList& list, const GraphicsPipelineState& pipeline)
{
    const DrawPlan& plan = pipeline.Plan();
    StageConstants& constants = list.stageConstants;
    // Set before the loop, so that blocks already written are still known to ChangeOnBind if a
    // later stage fails by exception.
    constants.hasBlocks = true;
    for (const GraphicsStage stage : GraphicsStages) {
        WriteBlock(list, constants.Of(stage), plan.Stage(stage).driverConstants, pipeline.StaticSamplerValue());
    }
    constants.hasBlocks = plan.hasDriverConstants;
}

/// Unbinds the buffers of the stages that the pipeline lacks, and adds each stage's own buffers to those it shares.
void EmitEachStageConstants(StageConstants& constants, const RootArguments& arguments, const DrawPlan& plan,
                            StageMask previous, CommandStream& stream)
{
    const Constants shared = WithRootArguments(arguments);
#pragma GCC unroll 5
    for (size_t index = 0; index < GraphicsStages.size(); ++index) {
        const auto stage = static_cast<GraphicsStage>(index);
        if (plan.stages.Has(MaskOf(stage))) {
            const StagePlan& stagePlan = plan.Stage(stage);
            std::byte* const written = stream.Reserve(sizeof(Constants)).cpuPointer;
            Store(written, shared);
            Store(written, stagePlan.header);
            if (StageDriverConstants& block = constants.Of(stage); !block.bytes.empty()) {
                AddDriverConstants(written, block);
                block.replaceBeforeWrite = true;
            }
            if (stagePlan.hasPromotedViews) {
                // Runs after the driver constants because a third promoted view takes over
                // DriverBuffer and has to win.
                AddPromotedViews(written, stagePlan, arguments.Bytes());
            }
        } else if (previous.Has(MaskOf(stage))) {
            stream.Emit(Constants(stage));
        }
    }
}

void EmitPushConstants(CommandList& list, const DrawPlan& plan, ActiveViews views)
{
    const StageDriverConstants& vertex = list.stageConstants.Of(GraphicsStage::Vertex);
    const bool writesViews = plan.views.IsOn() && views.count != 0;
    if (writesViews && plan.views.HoldsOtherViews(vertex.bytes, views)) {
        ReplaceBlock(list, plan, GraphicsStage::Vertex);
    }
    // Follows the replacement for views, which leaves the vertex block without its heap address.
    if (plan.readsHeapAddress) {
        UpdateHeapAddressConstants(list, plan);
    }
    // Comes last because either replacement above leaves the vertex block without its views.
    if (writesViews) {
        plan.views.Write(vertex.bytes, views);
    }
    if (list.graphicsArguments.IsDirty()) {
        EmitStageConstants(list.stageConstants, list.graphicsArguments, plan, list.Stream3d());
    }
}

} // namespace NUVRA
