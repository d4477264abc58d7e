/*
 * Builds the commands that move values between registers, memory and the command itself, and that
 * do 64-bit arithmetic on registers. The moves handle 32 bits each, so a 64-bit quantity takes two
 * of them, the second with `HighHalf` of the register and an address four bytes further on.
 * `RegisterMathCommand` works on whole 64-bit registers, so both halves of its inputs must be
 * loaded before it runs.
 */
#pragma once

#include "hw/record.h"
#include "hw/registers.h"

namespace NUVRA {

// A register offset sits in its dword at its own bit positions: 0x2608 is shifted down to 0x982
// and back up to 0x2608. Offsets must be multiples of 4, and bits above 22 are cut.
constexpr Field RegisterField(uint32_t dword)
{
    return {.dword = dword, .low = 2, .high = 22, .dropped = 2};
}

struct RegisterWriteImmCommand : Command<RegisterWriteImmCommand, 0x11000001> {
    static constexpr Field Destination = RegisterField(1);
    static constexpr Field Value{.dword = 2};

    constexpr RegisterWriteImmCommand() = default;
    constexpr RegisterWriteImmCommand(Register destination, uint32_t value)
    {
        Set(Destination, destination).Set(Value, value);
    }
};

struct MemoryToRegisterCommand : Command<MemoryToRegisterCommand, 0x14800002> {
    static constexpr Field Asynchronous = Bit(0, 21); ///< The next command may start before the value has arrived.
    static constexpr Field Destination = RegisterField(1);
    static constexpr AddressField Source{.dword = 2, .low = 2};

    constexpr MemoryToRegisterCommand() = default;
    // The register comes first here and in `RegisterToMemoryCommand`, whichever way the data
    // moves.
    constexpr MemoryToRegisterCommand(Register destination, uint64_t source)
    {
        Set(Destination, destination).Set(Source, source);
    }
};

struct RegisterToMemoryCommand : Command<RegisterToMemoryCommand, 0x12000002> {
    static constexpr Field Source = RegisterField(1);
    static constexpr AddressField Destination{.dword = 2, .low = 2};

    constexpr RegisterToMemoryCommand() = default;
    constexpr RegisterToMemoryCommand(Register source, uint64_t destination)
    {
        Set(Source, source).Set(Destination, destination);
    }
};

struct RegisterToRegisterCommand : Command<RegisterToRegisterCommand, 0x15000001> {
    static constexpr Field Source = RegisterField(1);
    static constexpr Field Destination = RegisterField(2);

    constexpr RegisterToRegisterCommand() = default;

    /// Takes the source first, as the command does.
    constexpr RegisterToRegisterCommand(Register source, Register destination)
    {
        Set(Source, source).Set(Destination, destination);
    }
};

enum class MathOperation { Load = 0x080, Subtract = 0x101, Or = 0x103, Store = 0x180 };

/// Operands 0 to 15 are the general-purpose registers.
enum class MathOperand { General0, General1, General2, SourceA = 0x20, SourceB = 0x21, Accumulator = 0x31 };

// One dword of a math command, not a command of its own: it has no header and means something only
// after that of `RegisterMathCommand`.
struct MathInstruction : Record<MathInstruction, 1> {
    static constexpr Field Second{.dword = 0, .low = 0, .high = 9};
    static constexpr Field First{.dword = 0, .low = 10, .high = 19};
    static constexpr Field Operation{.dword = 0, .low = 20, .high = 31};

    constexpr MathInstruction() : MathInstruction(MathOperation{}) {}
    // Operands left out are stored as 0, which is also the code of `General0`. That suits
    // arithmetic operations, which work on the two sources already loaded.
    constexpr explicit MathInstruction(MathOperation operation, MathOperand first = {}, MathOperand second = {})
    {
        Set(Operation, operation).Set(First, first).Set(Second, second);
    }
};

/// 64-bit arithmetic on the general-purpose registers: one instruction in each dword after the header.
struct RegisterMathCommand : Command<RegisterMathCommand, 0x0D000003> {
    constexpr RegisterMathCommand() = default;

    /// `General2` = `General1` (operation) `General0`.
    constexpr explicit RegisterMathCommand(MathOperation operation)
    {
        using enum MathOperand;
        // Arithmetic reads only the two sources and leaves its result in the accumulator, hence
        // two loads before it and a store after it. This first dword is 0x08008001.
        dwords[1] = MathInstruction(MathOperation::Load, SourceA, General1).dwords[0];
        // The order matters for `Subtract`: with 10 in `General1` and 3 in `General0`, `General2`
        // becomes 7.
        dwords[2] = MathInstruction(MathOperation::Load, SourceB, General0).dwords[0];
        dwords[3] = MathInstruction(operation).dwords[0];
        dwords[4] = MathInstruction(MathOperation::Store, General2, Accumulator).dwords[0];
    }
};

} // namespace NUVRA
