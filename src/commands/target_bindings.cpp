/*
 * Writes the commands that bind render targets, depth-stencil surfaces and stream-output buffers,
 * and keeps in the list's TargetBindings what later work needs of them. Render targets become
 * surface states plus a ten-entry table for the pixel stage, while depth-stencil surfaces are
 * emitted directly. Stream-output commands are written once when they are set, and
 * EmitStreamOutputBuffers copies them from where they were recorded.
 */
#include "commands/target_bindings.h"

#include "commands/command_list.h"
#include "commands/surface_tables.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "pipelines/graphics_pipeline_state.h"

#include <bit>

namespace NUVRA {
namespace {

// Has the GPU note in the resource's auxiliary state record that it holds compressed colour, and
// with which surface description. A target without a record, or in another auxiliary mode, is left
// alone.
void MarkCompressedRenderTarget(CommandStream& stream, const RtvDescriptor& target)
{
    if (target.clearValueAddress == 0 ||
        target.surface.Get<AuxMode>(SurfaceState::AuxiliaryMode) != AuxMode::CompressedColor) {
        return;
    }
    // The short form of the command, without the high dword.
    constexpr size_t Size = 4 * sizeof(uint32_t);
    const auto write = [&](uint64_t address, uint32_t value) {
        MemoryWriteImmCommand command(address, value);
        // The length has to agree with the four dwords that are copied, or the GPU would take the
        // start of the next command for the end of this one.
        command.Set(MemoryWriteImmCommand::Length, 2);
        std::memcpy(stream.Reserve(Size).cpuPointer, command.dwords.data(), Size);
    };
    write(target.clearValueAddress + offsetof(AuxStateRecord, compressed), 1);
    write(target.clearValueAddress + offsetof(AuxStateRecord, surfaceDescription),
          target.surface.Get(SurfaceState::Description));
}

/// The copy puts the resource's clear value into the command that follows the jump, once the GPU gets there.
void EmitTrackedDepthClearValue(CommandStream& stream, const DsvDescriptor& depthStencil)
{
    constexpr size_t Size = sizeof(MemoryCopyCommand) + sizeof(BatchJumpCommand) + sizeof(DepthClearValueCommand);
    // One reservation keeps the three commands together, because the copy and the jump both
    // address the third by its distance from the start of this block.
    const BlockLocation place = stream.Reserve(Size);
    const uint64_t clearCommand = place.heapAddress + sizeof(MemoryCopyCommand) + sizeof(BatchJumpCommand);
    // The destination is one dword into the clear command, past its header, so that only the value
    // is overwritten.
    const MemoryCopyCommand copy(clearCommand + sizeof(uint32_t), depthStencil.clearValueAddress);
    // The jump lands on the command right behind it and so skips nothing.
    const BatchJumpCommand jump(clearCommand);
    const DepthClearValueCommand clear = DepthClearValueCommand{}.Set(DepthClearValueCommand::Valid, true);
    Store(place.cpuPointer, copy);
    Store(place.cpuPointer + sizeof copy, jump);
    Store(place.cpuPointer + sizeof copy + sizeof jump, clear);
}

/// Unlike the depth commands around it, it goes into the stream of the current mode.
void EmitPreDepthHierarchySync(CommandList& list)
{
    if (list.Services().adapter.record.Has(AdapterFlag::PreDrawSync)) {
        const uint64_t scratch = list.Services().pools.postSyncPage.Address();
        list.CurrentStream().Emit(PipelineSyncCommand(Flags<Sync>{}, PostSync::WriteImmediate, scratch));
    }
}

// A null handle binds null surfaces and writes no clear value. In both cases the hierarchy surface
// comes last, behind the sync that some adapters need.
void EmitDepthStencilSurfaces(CommandList& list, const CpuDescriptorHandle* depthStencil)
{
    CommandStream& stream = list.Stream3d();
    if (!depthStencil) {
        stream.Emit(DepthSurfaceCommand::Null(), StencilSurfaceCommand{});
        EmitPreDepthHierarchySync(list);
        stream.Emit(DepthHierarchySurfaceCommand{});
        return;
    }
    const DsvDescriptor descriptor = DsvDescriptor::At(*depthStencil);
    if (descriptor.clearValueAddress != 0) {
        EmitTrackedDepthClearValue(stream, descriptor);
        // Only a descriptor with a clear value address replaces this one. Binding another surface,
        // or none, leaves it in place.
        list.targets.trackedDepthStencil = descriptor;
    } else {
        stream.Emit(DepthClearValueCommand{}
                        .Set(DepthClearValueCommand::Value, descriptor.clearValue.depthStencil.depth)
                        .Set(DepthClearValueCommand::Valid, true));
    }
    stream.Emit(descriptor.depth, descriptor.stencil);
    EmitPreDepthHierarchySync(list);
    stream.Emit(descriptor.hierarchy);
}

// The base-two logarithm of the sample count: 4 samples have a bit width of 3 and give 2, and 1
// sample gives 0. A count of 0 is taken as 1, and without a graphics pipeline the result is 0 too.
uint32_t SampleCountCodeOfPipeline(const CommandList& list)
{
    const auto* const pipeline = PipelineAs<GraphicsPipelineState>(list.currentPipeline);
    return pipeline ? std::bit_width(std::max(pipeline->Desc().sampleDesc.count, 1u)) - 1 : 0;
}

} // namespace

// Builds a new table on every call, even with no targets bound, since entry 8 is needed
// regardless. The depth-stencil argument takes effect only while the application's bindings are
// active.
void SetRenderTargets(CommandList& list, uint32_t count, const CpuDescriptorHandle* targets, bool singleHandleRange,
                      const CpuDescriptorHandle* depthStencil)
{
    constexpr uint32_t TableEntries = 10;
    constexpr uint32_t SampleCountEntry = 8;
    TargetBindings& bindings = list.targets;
    const uint32_t bound = targets ? std::min(count, MaxRenderTargets) : 0;
    // Room for all the surface states is made before the first is placed. If the base moved inside
    // the loop, the entries already written would name places in the old chunk.
    const BlockLocation table = ReserveGraphicsSurfaceTable(list, bound, TableEntries);

    CommandStream& stream = list.Stream3d();
    std::array<SurfaceTableEntry, TableEntries> entries{};
    bindings.firstRenderTarget = {};
    for (uint32_t i = 0; i < bound; ++i) {
        // With a single range, targets[0] heads a run of descriptors: target 2 lies two stored
        // sizes behind it, and targets[1] is not read.
        const std::byte* stored = singleHandleRange ? targets[0] + size_t{i} * RtvDescriptor::StoredSize : targets[i];
        const RtvDescriptor target = RtvDescriptor::At(stored);
        const BlockLocation surface = PlaceSurfaceState(list, target.surface);
        if (i == 0) {
            bindings.firstRenderTarget = surface;
        }
        MarkCompressedRenderTarget(stream, target);
        entries[i] = SurfaceTableEntryAt(surface.chunkOffset);
    }
    // Unbound entries stay zero: with two targets, those are entries 2 to 7 and 9. The sample
    // count is that of the pipeline current now, so the table is up to date and its stale mark
    // goes.
    entries[SampleCountEntry] = static_cast<SurfaceTableEntry>(SampleCountCodeOfPipeline(list));
    list.surfaceTableEntry8Stale = false;
    Store(table.cpuPointer, entries);
    bindings.renderTargetTable = table;
    stream.Emit(SurfaceTablePointerCommand(GraphicsStage::Pixel, table.chunkOffset));

    if (list.bindings.ApplicationIsActive()) {
        EmitDepthStencilSurfaces(list, depthStencil);
    }
    // Both bindings no longer await a restore, whereas the scissors now do.
    list.restoreMask.Clear(Restore::RenderTargets | Restore::DepthStencil);
    list.restoreMask.Set(Restore::Scissors);
}

// Binds or unbinds the slots from startSlot on, where startSlot + count must not exceed
// StreamOutputSlots, the size of the array indexed below. Null views unbind the whole range.
void SetStreamOutputTargets(CommandList& list, uint32_t startSlot, uint32_t count, const StreamOutputBufferView* views)
{
    using Buffer = StreamOutputBufferCommand;
    const uint32_t cachePolicy = list.Services().adapter.rla.CachePolicy(RlaUsage::StreamOutput);
    TargetBindings& bindings = list.targets;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = startSlot + i;
        // An unbound slot gets this command as well, without the enable bit, which turns off a
        // buffer bound there before.
        Buffer command = Buffer{}.Set(Buffer::Slot, slot).Set(Buffer::CachePolicy, cachePolicy);
        const StreamOutputBufferView* view = views ? &views[i] : nullptr;
        // Fewer than four bytes would leave a buffer of -1 dwords, which the GPU reads as 4 GB.
        const bool enabled = view && view->address != 0 && Low32(view->size) >= sizeof(uint32_t);
        if (enabled) {
            command.Set(Buffer::Enable, true).Set(Buffer::WriteFilledSize, true);
            command.Set(Buffer::HasFilledSizeAddress, true).Set(Buffer::Address, view->address);
            // The division drops a partial dword: 4099 bytes hold 1024 whole dwords, and the field
            // gets 1023.
            command.Set(Buffer::DwordCountMinusOne, Low32(view->size) / sizeof(uint32_t) - 1);
            command.Set(Buffer::FilledSizeAddress, view->filledSizeAddress).Set(Buffer::StartOffset, Buffer::Append);
        }
        const BlockLocation location = list.Stream3d().EmitLocated(command);
        // Pointer and mask bit change together, because EmitStreamOutputBuffers loads from the
        // pointer of every slot whose bit is set. Slot 2, for example, has bit 4.
        bindings.streamOutputCommands[slot] = enabled ? location.cpuPointer : nullptr;
        const auto bit = static_cast<uint8_t>(1u << slot);
        bindings.streamOutputMask = enabled ? bindings.streamOutputMask | bit : bindings.streamOutputMask & ~bit;
    }
}

// Emits copies of the recorded commands and then a single stall. The pointers keep naming the
// commands that SetStreamOutputTargets wrote, so their memory has to last as long as the slots are
// bound. Without bound slots there is no stall either.
void EmitStreamOutputBuffers(CommandList& list)
{
    const TargetBindings& bindings = list.targets;
    if (bindings.streamOutputMask == 0) {
        return;
    }
    CommandStream& stream = list.Stream3d();
    for (uint32_t slot = 0; slot < StreamOutputSlots; ++slot) {
        if (bindings.streamOutputMask & (1u << slot)) {
            stream.Emit(Load<StreamOutputBufferCommand>(bindings.streamOutputCommands[slot]));
        }
    }
    stream.Emit(PipelineSyncCommand(Sync::Stall));
}

} // namespace NUVRA
