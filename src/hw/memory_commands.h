/*
 * Builds the commands that store, copy and atomically change GPU memory. Each record starts zeroed
 * apart from its header, then its constructor fills in the address and operands. Static functions
 * such as `Qword` and `Load32` add the header bits that a variant needs. Atomics can pass values
 * through registers, so a caller must order them with the commands that fill or read those
 * registers.
 */
#pragma once

#include "hw/record.h"

namespace NUVRA {

/// Stores a 32-bit or a 64-bit value. Both forms take five dwords of a stream: the 32-bit form is four dwords long
/// and its fifth is a no-operation.
struct MemoryWriteImmCommand : Command<MemoryWriteImmCommand, 0x10000002, 5> {
    static constexpr Field Length{.dword = 0, .low = 0, .high = 9};
    static constexpr Field IsQword = Bit(0, 21);
    static constexpr AddressField Address{.dword = 1, .low = 2, .form = AddressField::Truncated};
    static constexpr Field Value{.dword = 3};
    static constexpr Field ValueHigh{.dword = 4};

    constexpr MemoryWriteImmCommand() = default;
    constexpr MemoryWriteImmCommand(uint64_t address, uint32_t value) { Set(Address, address).Set(Value, value); }

    static constexpr MemoryWriteImmCommand Qword(uint64_t address, uint64_t value)
    {
        // The constructor stores the low half and the shift below supplies the high half:
        // 0x1122334455667788 puts 0x55667788 in dword 3 and 0x11223344 in dword 4.
        MemoryWriteImmCommand command(address, static_cast<uint32_t>(value));
        // The header constant encodes four dwords as 2. The length must become 3 here, or the GPU
        // would read the high half as the header of the next command.
        return command.Set(Length, EncodedLength(5)).Set(IsQword, true).Set(ValueHigh, value >> 32);
    }
};

/// The start of a `MemoryWriteImmCommand` that stores the `dwordCount` dwords which follow it in the stream.
struct MemoryWriteImmPrefix : Command<MemoryWriteImmPrefix, MemoryWriteImmCommand::Header, 3> {
    // The length counts the three prefix dwords and leaves out two, so 1022 dwords encode as 1023,
    // the most that ten bits hold. One dword more would be cut to a length of 0.
    static constexpr uint32_t MaxDwordCount = 1022;

    // The caller must append exactly `dwordCount` dwords, since the GPU looks for the next header
    // right after them.
    constexpr MemoryWriteImmPrefix(uint64_t address, size_t dwordCount)
    {
        Set(MemoryWriteImmCommand::Length, EncodedLength(dwords.size() + dwordCount));
        Set(MemoryWriteImmCommand::Address, address);
    }
};

/// Copies one dword.
struct MemoryCopyCommand : Command<MemoryCopyCommand, 0x17000003> {
    static constexpr AddressField Destination{.dword = 1, .low = 2};
    static constexpr AddressField Source{.dword = 3, .low = 2};

    constexpr MemoryCopyCommand() = default;
    constexpr MemoryCopyCommand(uint64_t destination, uint64_t source)
    {
        Set(Destination, destination).Set(Source, source);
    }
};

enum class AtomicOperation { Move32 = 0x04, Add32 = 0x07, Move64 = 0x24, Add64 = 0x27 };

/// An atomic read-modify-write. Its operand is in the command, or else in `Register::AtomicOperand`.
struct MemoryAtomicCommand : Command<MemoryAtomicCommand, 0x17800009> {
    static constexpr Field Operation{.dword = 0, .low = 8, .high = 15};
    static constexpr Field ReturnsOldValue = Bit(0, 16); ///< In `Register::AtomicResult`.
    static constexpr Field Stall = Bit(0, 17);
    static constexpr Field HasInlineOperand = Bit(0, 18);
    static constexpr Field IsQword = Bit(0, 19);
    static constexpr Field AfterEarlierWork = Bit(0, 21);
    static constexpr AddressField Address{.dword = 1, .low = 2, .form = AddressField::Truncated};
    static constexpr Field Operand{.dword = 3};
    static constexpr Field OperandHigh{.dword = 4};

    constexpr MemoryAtomicCommand() = default;
    constexpr MemoryAtomicCommand(AtomicOperation operation, uint64_t address)
    {
        Set(Operation, operation).Set(Address, address);
        // The operand size has its own bit beside the operation code, so code that changes
        // `Operation` later must update this bit too.
        Set(IsQword, operation == AtomicOperation::Move64 || operation == AtomicOperation::Add64);
    }

    /// Reads memory into `Register::AtomicResult`.
    static constexpr MemoryAtomicCommand Load32(uint64_t address) { return AddZero(AtomicOperation::Add32, address); }
    static constexpr MemoryAtomicCommand Load64(uint64_t address) { return AddZero(AtomicOperation::Add64, address); }

    /// Writes `Register::AtomicOperand` to memory.
    static constexpr MemoryAtomicCommand Store64(uint64_t address)
    {
        // Without an inline operand the value comes from the register, so both of its halves must
        // be loaded before this command.
        return MemoryAtomicCommand(AtomicOperation::Move64, address).Set(Stall, true);
    }

    // Carries its value inline and so leaves the registers alone. Unlike `Store64`, it does not
    // set `Stall`.
    static constexpr MemoryAtomicCommand StoreAfterEarlierWork(uint64_t address, uint32_t value)
    {
        MemoryAtomicCommand command(AtomicOperation::Move32, address);
        return command.Set(HasInlineOperand, true).Set(AfterEarlierWork, true).Set(Operand, value);
    }

private:
    static constexpr MemoryAtomicCommand AddZero(AtomicOperation add, uint64_t address)
    {
        // Adding zero leaves memory as it was and hands back the old value. The inline operand is
        // never set because the record starts zeroed.
        MemoryAtomicCommand command(add, address);
        return command.Set(HasInlineOperand, true).Set(ReturnsOldValue, true).Set(Stall, true);
    }
};

} // namespace NUVRA
