#include "commands/command_queue.h"
#include "hw/raster_commands.h"
#include "hw/register_commands.h"
#include "memory/page_table_manager.h"
#include "memory/pool_backing.h"
#include "shaders/system_routine.h"

// A new kernel context has no defined state. Its first batch sets what command lists rely on and never set themselves.

namespace NUVRA {
namespace {

constexpr RegisterWriteImmCommand DefaultSamplers(Register::SamplerOptions, DefaultSamplerOptions);

void EmitNullSurfaceTablePointers(CommandStream& stream)
{
    for (const GraphicsStage stage : GraphicsStages) {
        stream.Emit(SurfaceTablePointerCommand(stage));
    }
    stream.Emit(RegisterWriteImmCommand(Register::StreamerOptions, DefaultStreamerOptions));
}

StateBasesCommand HeapBases(const CommandServices& services)
{
    struct StateHeapRow {
        StateBase base;
        Field size;
        const PoolKind& kind;
    };
    constexpr StateHeapRow Heaps[] = {
        {StateBase::General, StateBasesCommand::GeneralSize, GeneralStateHeapPool},
        {StateBase::Dynamic, StateBasesCommand::DynamicSize, DynamicStateHeapPool},
        {StateBase::IndirectObject, StateBasesCommand::IndirectObjectSize, IndirectObjectHeapPool},
        {StateBase::Instruction, StateBasesCommand::InstructionSize, InstructionHeapPool},
    };

    StateBasesCommand command = services.stateBases;
    for (const StateHeapRow& heap : Heaps) {
        const GpuAddressRange range = HeapRangeOf(services.memory, heap.kind);
        // The field cannot hold a full 4 GB.
        const uint64_t size = std::min<uint64_t>(range.end - range.start, heap.size.Mask());
        command.SetBase(heap.base, range.start).SetSize(heap.size, size);
    }
    return command.SetBase(StateBase::BindlessSurface, 0);
}

} // namespace

void CommandQueue::InitRenderContext()
{
    BeginInternalBatch();
    CommandStream& stream = InternalBatch();

    services_.selectGpgpu.EmitContextPipelineSelect(stream);
    stream.Emit(DefaultSamplers);
    services_.select3d.EmitContextPipelineSelect(stream);

    EmitNullSurfaceTablePointers(stream);
    stream.Emit(RenderBoundsCommand::Unbounded());
    stream.Emit(LineSmoothingStateCommand::Standard());
    stream.Emit(ColorKeyStateCommand{});
    stream.Emit(HeapBases(services_));
    stream.Emit(services_.systemRoutine.InstallCommands());
    stream.Emit(SystemRoutineSurfaceCommand(systemRoutineSurface_->heapOffset));
    stream.Emit(DefaultSamplers);
    stream.Emit(SamplePositionsCommand::Standard());
    unitBalance_.Emit(services_.adapter.record, stream);
    if (RlaPageTableManager& pageTables = services_.pageTables.Rla(); pageTables.IsActive()) {
        pageTables.SetUpContext(this, 0);
    }

    SubmitInternalBatch();
    // Later work is ordered behind the batch anyway, so a failed wait does no harm.
    services_.memory.Callbacks().WaitFromCpu(InternalBatchFence().SyncObject(), InternalBatchFence().value);
}

} // namespace NUVRA
