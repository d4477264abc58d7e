#pragma once

#include "hw/record.h"

namespace NUVRA {

struct StreamOutputStateCommand : Command<StreamOutputStateCommand, 0x781E0003> {
    static constexpr Field CountStatistics = Bit(1, 25);
    static constexpr Field RenderedStream{.dword = 1, .low = 27, .high = 28};
    static constexpr Field RenderingDisabled = Bit(1, 30);
    static constexpr Field Enable = Bit(1, 31);

    static constexpr Field ReadLength(uint32_t stream)
    {
        return {.dword = 2, .low = 8 * stream, .high = 8 * stream + 4};
    }
    static constexpr Field ReadOffset(uint32_t stream) { return Bit(2, 8 * stream + 5); }
    static constexpr Field Pitch(uint32_t buffer)
    {
        const Field half = Packed(3, 16, buffer);
        return {.dword = half.dword, .low = half.low, .high = half.low + 11};
    }

    static constexpr StreamOutputStateCommand Absent() { return StreamOutputStateCommand{}.Set(CountStatistics, true); }
};

/// One output register of a stream and the buffer that it goes to. It has 16 bits.
struct StreamOutputDeclaration : Record<StreamOutputDeclaration, 1> {
    static constexpr Field ComponentMask{.dword = 0, .low = 0, .high = 3};
    static constexpr Field OutputRegister{.dword = 0, .low = 4, .high = 9};
    static constexpr Field IsGap = Bit(0, 11);
    static constexpr Field Buffer{.dword = 0, .low = 12, .high = 13};
};

/// The declarations of the four streams, side by side in rows. Only the first `ByteSize` bytes are the command.
struct StreamOutputDeclCommand : Command<StreamOutputDeclCommand, 0x79170101, 259> {
    static constexpr uint32_t MaxRows = 128;

    static constexpr Field Length{.dword = 0, .low = 0, .high = 8};

    static constexpr Field BufferMask(uint32_t stream) { return Packed(1, 4, stream); }
    static constexpr Field DeclarationCount(uint32_t stream) { return Packed(2, 8, stream); }
    static constexpr Field Declaration(uint32_t row, uint32_t stream) { return Packed(3 + 2 * row, 16, stream); }

    constexpr StreamOutputDeclCommand() : StreamOutputDeclCommand(MaxRows) {}
    constexpr explicit StreamOutputDeclCommand(uint32_t rows) { Set(Length, EncodedLength(3 + 2 * rows)); }

    constexpr StreamOutputDeclCommand& Declare(uint32_t row, uint32_t stream, StreamOutputDeclaration declaration)
    {
        return Set(Declaration(row, stream), declaration.dwords[0]);
    }

    static constexpr size_t ByteSizeFor(uint32_t rows) { return (3 + 2 * rows) * sizeof(uint32_t); }
    constexpr size_t ByteSize() const { return (Get(Length) + 2) * sizeof(uint32_t); }
};

struct StreamOutputBufferCommand : Command<StreamOutputBufferCommand, 0x79180006> {
    /// As the starting offset: continue behind what the filled size says is there.
    static constexpr uint32_t Append = 0xFFFFFFFF;

    static constexpr Field HasFilledSizeAddress = Bit(1, 20);
    static constexpr Field WriteFilledSize = Bit(1, 21);
    static constexpr Field CachePolicy{.dword = 1, .low = 22, .high = 28};
    static constexpr Field Slot{.dword = 1, .low = 29, .high = 30};
    static constexpr Field Enable = Bit(1, 31);
    static constexpr AddressField Address{.dword = 2, .low = 2, .form = AddressField::Truncated};
    static constexpr Field DwordCountMinusOne{.dword = 4, .low = 0, .high = 29};
    static constexpr AddressField FilledSizeAddress{.dword = 5, .low = 2, .form = AddressField::Truncated};
    static constexpr Field StartOffset{.dword = 7};
};

} // namespace NUVRA
