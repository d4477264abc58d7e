/*
 * Brackets the driver's own compute work inside an application's recording. The frame captures the
 * application's bindings, switches to the internal ones and parks the invocation counter; at its
 * end it writes a sync, puts the counter back and makes the application's bindings current again.
 */
#include "commands/internal_operation.h"

#include "commands/command_list.h"
#include "hw/register_commands.h"
#include "memory/device_pools.h"

namespace NUVRA {
namespace {

// There is one slot, so a second save before the restore would overwrite the parked count.
constexpr Register SaveSlot = Register::General3;

} // namespace

void SaveComputeInvocationCount(CommandList& list)
{
    list.CurrentStream().Emit(RegisterToRegisterCommand(Register::ComputeInvocations, SaveSlot),
                              RegisterToRegisterCommand(HighHalf(Register::ComputeInvocations), HighHalf(SaveSlot)));
}

void RestoreComputeInvocationCount(CommandList& list)
{
    list.CurrentStream().Emit(RegisterToRegisterCommand(SaveSlot, Register::ComputeInvocations),
                              RegisterToRegisterCommand(HighHalf(SaveSlot), HighHalf(Register::ComputeInvocations)));
}

void EmitInternalOperationSync(CommandList& list)
{
    CommandStream& stream = list.CurrentStream();
    stream.Emit(PipelineSyncCommand(Sync::InvalidateReadCaches));
    // The value written tells a reader of the scratch page which sync wrote it last.
    const Flags<Sync> flush = list.pipelineChoice ? Sync::FlushDataPort | Sync::Stall : Sync::FlushAll;
    // Space is reserved before the command is built, because the command's immediate value is its
    // own address in the recording.
    const BlockLocation sync = stream.Reserve(sizeof(PipelineSyncCommand));
    Store(sync.cpuPointer,
          PipelineSyncCommand(flush, PostSync::WriteImmediate, list.Services().pools.postSyncPage.Address(),
                              reinterpret_cast<uintptr_t>(sync.cpuPointer)));
}

ApplicationBindings CaptureApplicationBindings(const CommandList& list)
{
    return {list.currentPipeline, list.heaps.viewHeapAddress, list.heaps.viewHeapMemory};
}

void RestoreApplicationBindingState(CommandList& list, const ApplicationBindings& bindings)
{
    if (list.bindings.ApplicationIsActive()) {
        return;
    }
    // This comes first, so that Active() further down means the application's bindings and not the
    // internal ones.
    list.bindings.ActivateApplication();
    list.heaps.viewHeapAddress = bindings.viewHeapAddress;
    list.heaps.viewHeapMemory = bindings.viewHeapMemory;

    // The recorded commands stay as they ran. The copy takes the heaps of the application's last SetDescriptorHeaps
    // and the surface-state chunk that is in use now, which a growth during the operation may have replaced.
    const BlockLocation& image =
        list.heaps.stateBasesLocation.cpuPointer ? list.heaps.stateBasesLocation : list.stateBasesLocation;
    if (image.cpuPointer) {
        // A copy is loaded and patched, so the command already recorded keeps its old surface
        // base.
        auto bases = Load<StateBasesCommand>(image.cpuPointer);
        if (list.stateBasesLocation.cpuPointer) {
            bases.SetBase(StateBase::Surface, list.arenas.surfaceStates.Current().allocation.heapOffset);
        }
        list.StreamGpgpu().Emit(bases);
    }

    list.currentPipeline = bindings.pipeline;
    list.bindings.Active().needsReapply = true;
}

// The bindings are captured in the initialiser, before the body makes the internal ones active.
InternalOperationFrame::InternalOperationFrame(CommandList& list)
    : list_(list), bindings_(CaptureApplicationBindings(list))
{
    list.bindings.ActivateInternal();
    SaveComputeInvocationCount(list);
}

InternalOperationFrame::~InternalOperationFrame() noexcept(false)
{
    // Comparing counts, not testing for zero, lets a frame opened during unwinding finish
    // normally: 1 at both ends restores, 0 then 1 does not.
    if (std::uncaught_exceptions() > uncaughtExceptions_) {
        return;
    }
    // Driver threads still running once the counter is restored would add to it, so the sync is
    // written first.
    EmitInternalOperationSync(list_);
    RestoreComputeInvocationCount(list_);
    RestoreApplicationBindingState(list_, bindings_);
}

} // namespace NUVRA
