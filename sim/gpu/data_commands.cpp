/*
 * Carries out the commands that move or compute data, on the registers of one context and on
 * memory. The entry point at the end picks by the action from the command table, reads the command
 * as its own type and hands it to a small function for that kind. Commands pass values to each
 * other through registers and memory, so a compare or a calculation needs its operands loaded by
 * earlier commands. A malformed command ends in a GpuFault.
 */
#include "sim/gpu/data_commands.h"

#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/register_commands.h"
#include "hw/sync_commands.h"
#include "sim/common/violation.h"
#include "sim/gpu/gpu_fault.h"

namespace NUVRA::sim {

namespace {

// Leaves 1 when the outcome is the wanted one: sources 5 and 5 give 1 for the equal test and 0 for
// the other. The streamer skips predicated commands while the result is 0. All 64 bits are
// compared, so the upper halves of both sources must be set even for 32-bit values.
void Run(const PredicateCompareCommand& compare, RegisterFile& registers)
{
    const bool equal = registers.Read64(Register::PredicateSource0) == registers.Read64(Register::PredicateSource1);
    const bool wantsEqual = compare.Get<PredicateTest>(compare.Test) == PredicateTest::Equal;
    registers.Write(Register::PredicateResult, equal == wantsEqual ? 1 : 0);
}

void Run(const RegisterWriteImmCommand& write, RegisterFile& registers)
{
    registers.Write(write.Get<Register>(write.Destination), write.Get(write.Value));
}

void Run(const RegisterToRegisterCommand& copy, RegisterFile& registers)
{
    registers.Write(copy.Get<Register>(copy.Destination), registers.Read(copy.Get<Register>(copy.Source)));
}

void Run(const MemoryToRegisterCommand& load, RegisterFile& registers, const GpuBus& bus)
{
    registers.Write(load.Get<Register>(load.Destination), bus.Read<uint32_t>(load.Get(load.Source)));
}

void Run(const RegisterToMemoryCommand& store, const RegisterFile& registers, const GpuBus& bus)
{
    bus.Write(store.Get(store.Destination), registers.Read(store.Get<Register>(store.Source)));
}

void Run(const MemoryCopyCommand& copy, const GpuBus& bus)
{
    bus.Write(copy.Get(copy.Destination), bus.Read<uint32_t>(copy.Get(copy.Source)));
}

// Does just the write that follows the sync; the flush, invalidate and stall flags are not looked
// at. A timestamp already counts this command, as the streamer advances it before performing one.
void Run(const PipelineSyncCommand& sync, const GpuContext& context, const GpuBus& bus)
{
    const uint64_t address = sync.Get(sync.Address);
    switch (sync.Get<PostSync>(sync.PostSyncOperation)) {
    case PostSync::None: break;
    case PostSync::WriteImmediate: bus.Write(address, sync.Immediate()); break;
    case PostSync::WritePixelCount: bus.Write(address, context.pixelCount); break;
    case PostSync::WriteTimestamp: bus.Write(address, context.registers.Read64(Register::Timestamp)); break;
    }
}

template <class Word>
void RunAtomic(const MemoryAtomicCommand& atomic, bool adds, RegisterFile& registers, const GpuBus& bus)
{
    constexpr bool IsQword = sizeof(Word) == sizeof(uint64_t);
    // The size is given twice, by the flag and by the operation. The check comes before any
    // access, so a mismatch changes neither memory nor registers.
    if (atomic.Has(atomic.IsQword) != IsQword) {
        throw GpuFault("an atomic's size is not that of its operation");
    }
    // The high half is widened before the shift so that its bits are kept: high 1 and low 2 give
    // 0x100000002.
    const uint64_t operand = atomic.Has(atomic.HasInlineOperand)
                                 ? uint64_t{atomic.Get(atomic.OperandHigh)} << 32 | atomic.Get(atomic.Operand)
                                 : registers.Read64(Register::AtomicOperand);
    const uint64_t address = atomic.Get(atomic.Address);
    const auto old = bus.Read<Word>(address);
    // The sum is taken in 64 bits and cut to the word, so a 32-bit add wraps: 0xFFFFFFFF plus 1
    // stores 0.
    bus.Write(address, static_cast<Word>(adds ? old + operand : operand));

    if (!atomic.Has(atomic.ReturnsOldValue)) {
        return;
    }
    if constexpr (IsQword) {
        registers.Write64(Register::AtomicResult, old);
    } else {
        registers.Write(Register::AtomicResult, old);
    }
}

void Run(const MemoryAtomicCommand& atomic, RegisterFile& registers, const GpuBus& bus)
{
    switch (atomic.Get<AtomicOperation>(atomic.Operation)) {
    case AtomicOperation::Move32: return RunAtomic<uint32_t>(atomic, false, registers, bus);
    case AtomicOperation::Add32: return RunAtomic<uint32_t>(atomic, true, registers, bus);
    case AtomicOperation::Move64: return RunAtomic<uint64_t>(atomic, false, registers, bus);
    case AtomicOperation::Add64: return RunAtomic<uint64_t>(atomic, true, registers, bus);
    }
    throw GpuFault("unknown atomic operation " + Hex(atomic.Get(atomic.Operation)));
}

// Stores everything in the command from the value on, so one command can write a run of dwords.
void WriteMemory(const FetchedCommand& command, const GpuBus& bus)
{
    using Write = MemoryWriteImmCommand;
    const auto write = command.As<Write>();
    // The first test keeps the start of the data within the command, as the subspan below needs. A
    // qword write must be exactly as long as the whole record.
    if (command.dwords.size() < Write::Value.dword ||
        (write.Has(Write::IsQword) && command.Bytes().size() != sizeof write)) {
        throw GpuFault("a memory write has the wrong length");
    }
    bus.WriteBytes(write.Get(Write::Address), command.Bytes().subspan(Write::Value.ByteOffset()));
}

// Operands 0 to 15 number the general registers. From 16 on the operand faults, so it cannot
// select a register outside that group.
Register GeneralRegisterOf(MathOperand operand)
{
    constexpr uint32_t GeneralRegisterCount = 16;
    const auto index = static_cast<uint32_t>(operand);
    if (index >= GeneralRegisterCount) {
        throw GpuFault("math operand " + Hex(index) + " is no register");
    }
    return GeneralRegister(index);
}

// Runs the instructions in order. Both sources and the accumulator start at zero in each command,
// so nothing carries over from an earlier calculation. With 10 loaded into SourceA and 3 into
// SourceB, a subtract and a store leave 7 in the target register. An unknown instruction faults,
// but the stores before it stand.
void Calculate(const FetchedCommand& command, RegisterFile& registers)
{
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t accumulator = 0;
    for (const uint32_t dword : std::span(command.dwords).subspan(1)) {
        const auto instruction = std::bit_cast<MathInstruction>(dword);
        const auto operation = instruction.Get<MathOperation>(MathInstruction::Operation);
        const auto first = instruction.Get<MathOperand>(MathInstruction::First);
        const auto second = instruction.Get<MathOperand>(MathInstruction::Second);
        if (operation == MathOperation::Load && first == MathOperand::SourceA) {
            a = registers.Read64(GeneralRegisterOf(second));
        } else if (operation == MathOperation::Load && first == MathOperand::SourceB) {
            b = registers.Read64(GeneralRegisterOf(second));
        } else if (operation == MathOperation::Subtract) {
            // Unsigned, so 3 - 5 wraps to 0xFFFFFFFFFFFFFFFE.
            accumulator = a - b;
        } else if (operation == MathOperation::Or) {
            accumulator = a | b;
        } else if (operation == MathOperation::Store && second == MathOperand::Accumulator) {
            registers.Write64(GeneralRegisterOf(first), accumulator);
        } else {
            throw GpuFault("unknown math instruction " + Hex(dword));
        }
    }
}

} // namespace

void RunDataCommand(const FetchedCommand& command, GpuContext& context, const GpuBus& bus)
{
    RegisterFile& registers = context.registers;
    switch (command.type->action) {
    case Action::ComparePredicate: return Run(command.As<PredicateCompareCommand>(), registers);
    case Action::WriteRegister: return Run(command.As<RegisterWriteImmCommand>(), registers);
    case Action::CopyRegister: return Run(command.As<RegisterToRegisterCommand>(), registers);
    case Action::LoadRegister: return Run(command.As<MemoryToRegisterCommand>(), registers, bus);
    case Action::StoreRegister: return Run(command.As<RegisterToMemoryCommand>(), registers, bus);
    case Action::CopyMemory: return Run(command.As<MemoryCopyCommand>(), bus);
    case Action::Atomic: return Run(command.As<MemoryAtomicCommand>(), registers, bus);
    case Action::Sync: return Run(command.As<PipelineSyncCommand>(), context, bus);
    case Action::WriteMemory: return WriteMemory(command, bus);
    case Action::Calculate: return Calculate(command, registers);
    // The streamer sends every action here that it does not handle itself, so an action without a
    // case in either place faults and does not pass unnoticed.
    default: throw GpuFault(std::string(command.type->name) + " moves no data");
    }
}

} // namespace NUVRA::sim
