#include "commands/protected_session.h"

#include "commands/command_list.h"

namespace NUVRA {
namespace {

constexpr Flags<Sync> Drain = Sync::FlushRenderTargets | Sync::Stall;

} // namespace

void EnterProtectedSession(CommandList& list, uint32_t applicationId)
{
    // The id may change only while the GPU is idle and protection is off.
    CommandStream& stream = list.CurrentStream();
    stream.Emit(PipelineSyncCommand(Drain));
    stream.Emit(PipelineSyncCommand(Drain | Sync::DisableProtectedMemory));
    stream.Emit(ProtectedSessionIdCommand(applicationId));
    stream.Emit(PipelineSyncCommand(Drain | Sync::EnableProtectedMemory));
    list.protectedSessionActive = true;
}

void LeaveProtectedSession(CommandList& list)
{
    if (list.protectedSessionActive) {
        list.CurrentStream().Emit(PipelineSyncCommand(Drain | Sync::DisableProtectedMemory));
        list.protectedSessionActive = false;
    }
}

} // namespace NUVRA
