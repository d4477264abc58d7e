#include "blit/buffer_values.h"

#include "commands/command_list.h"
#include "commands/register_store.h"
#include "hw/memory_commands.h"

namespace NUVRA {
namespace {

constexpr RegisterToRegisterCommand MoveLowHalf(Register::AtomicResult, Register::AtomicOperand);
constexpr RegisterToRegisterCommand MoveHighHalf(HighHalf(Register::AtomicResult), HighHalf(Register::AtomicOperand));

/// The room that keeps a predicated copy in one segment. The predicate would skip a jump to the next one too.
constexpr size_t PredicatedCopyRoom = 128;

} // namespace

void AtomicCopyBuffer(CommandList& list, uint64_t destination, uint64_t source, uint32_t size)
{
    CommandStream& stream = list.CurrentStream();
    if (list.predicationEnabled) {
        stream.EnsureRoom(PredicatedCopyRoom);
        stream.Emit(PredicateModeCommand(true));
    }

    if (size == sizeof(uint64_t)) {
        stream.Emit(MemoryAtomicCommand::Load64(source), MoveLowHalf, MoveHighHalf,
                    MemoryAtomicCommand::Store64(destination));
    } else if (size == sizeof(uint32_t)) {
        stream.Emit(MemoryAtomicCommand::Load32(source), MoveLowHalf);
        EmitRegisterStore(stream, list.Services().adapter.record, Register::AtomicOperand, destination);
    }

    if (list.predicationEnabled) {
        stream.Emit(PredicateModeCommand(false));
    }
}

void WriteBufferImmediate(CommandList& list, std::span<const WriteImmediateParameter> parameters,
                          const WriteImmediateMode* modes)
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        const auto [address, value] = parameters[i];
        if (address < LowestImmediateAddress) {
            continue;
        }
        if (modes && modes[i] == WriteImmediateMode::MarkerOut) {
            // A marker that waits for earlier work is written under the 3D pipeline, never among a
            // metacommand's launches.
            if (list.Mode() == PipelineMode::MetaCommand) {
                list.SetPipelineMode(PipelineMode::Graphics);
            }
            list.CurrentStream().Emit(MemoryAtomicCommand::StoreAfterEarlierWork(address, value));
        } else {
            list.CurrentStream().Emit(MemoryWriteImmCommand(address, value));
        }
    }
}

} // namespace NUVRA
