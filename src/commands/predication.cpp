/*
 * Makes a list's predicated commands depend on a value in GPU memory, or lets them all run again.
 * The outcome is kept in two result registers, which are written together, and the list remembers
 * whether predication is on.
 */
#include "commands/predication.h"

#include "commands/command_list.h"
#include "hw/register_commands.h"

namespace NUVRA {

void SetPredication(CommandList& list, uint64_t address, PredicationOperation operation)
{
    // The operation says when work is skipped, and the comparison when it runs.
    const bool skipsOnZero = operation == PredicationOperation::EqualZero;

    CommandStream& stream = list.CurrentStream();
    // The 64-bit value is loaded as two dwords, and the second source is set to 0 to compare it
    // with.
    stream.Emit(MemoryToRegisterCommand(Register::PredicateSource0, address));
    stream.Emit(MemoryToRegisterCommand(HighHalf(Register::PredicateSource0), address + sizeof(uint32_t)));
    stream.Emit(RegisterWriteImmCommand(Register::PredicateSource1, 0));
    stream.Emit(RegisterWriteImmCommand(HighHalf(Register::PredicateSource1), 0));
    // With EqualZero, a value of 0 fails the NotEqual test and the work is skipped, while a value
    // of 5 passes it and the work runs.
    stream.Emit(PredicateCompareCommand(skipsOnZero ? PredicateTest::NotEqual : PredicateTest::Equal));
    // Copies the outcome, so that both result registers agree.
    stream.Emit(RegisterToRegisterCommand(Register::PredicateResult, Register::SecondPredicateResult));
    list.predicationEnabled = true;
}

void ClearPredication(CommandList& list)
{
    EmitPredicateTrue(list.CurrentStream());
    list.predicationEnabled = false;
}

void EmitPredicateTrue(CommandStream& stream)
{
    stream.Emit(RegisterWriteImmCommand(Register::PredicateResult, 1));
    stream.Emit(RegisterWriteImmCommand(Register::SecondPredicateResult, 1));
}

} // namespace NUVRA
