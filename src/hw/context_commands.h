#pragma once

#include "hw/record.h"

namespace NUVRA {

/// The heaps that other commands address by offset.
enum class StateBase { General, Surface, Dynamic, IndirectObject, Instruction, BindlessSurface, BindlessSampler };

inline constexpr size_t StateBaseCount = 7;

/// Moves the bases whose modify bit is set and leaves the others where they are.
struct StateBasesCommand : Command<StateBasesCommand, 0x61010014> {
    static constexpr Field StatelessCachePolicy{.dword = 3, .low = 16, .high = 22};
    static constexpr Field GeneralSize = Aligned(12, 12);
    static constexpr Field DynamicSize = Aligned(13, 12);
    static constexpr Field IndirectObjectSize = Aligned(14, 12);
    static constexpr Field InstructionSize = Aligned(15, 12);
    static constexpr Field BindlessSurfaceCountMinusOne{.dword = 18, .low = 12, .high = 31};
    static constexpr Field BindlessSamplerSize = Aligned(21, 12);

    static constexpr Field Modify(StateBase base) { return Bit(DwordOf(base), 0); }
    static constexpr Field Modify(Field size) { return Bit(size.dword, 0); }
    static constexpr Field CachePolicy(StateBase base) { return {.dword = DwordOf(base), .low = 4, .high = 10}; }
    static constexpr AddressField Address(StateBase base) { return {.dword = DwordOf(base), .low = 12}; }

    constexpr StateBasesCommand& SetBase(StateBase base, uint64_t address)
    {
        return Set(Address(base), address).Set(Modify(base), true);
    }

    /// For the four heaps whose size has a modify bit of its own; the bindless sizes go with their bases.
    constexpr StateBasesCommand& SetSize(Field size, uint64_t bytes)
    {
        return Set(size, bytes).Set(Modify(size), true);
    }

private:
    static constexpr uint32_t DwordOf(StateBase base)
    {
        constexpr std::array<uint32_t, StateBaseCount> Dwords{1, 4, 6, 8, 10, 16, 19};
        return Dwords[static_cast<size_t>(base)];
    }
};

/// Names the memory that binding tables are offsets into.
struct SurfaceTablePoolCommand : Command<SurfaceTablePoolCommand, 0x79190002> {
    static constexpr Field CachePolicy{.dword = 1, .low = 0, .high = 6};
    static constexpr Field Enable = Bit(1, 11);
    static constexpr AddressField Address{.dword = 1, .low = 12, .form = AddressField::Truncated};
    static constexpr Field Size = Aligned(3, 12);

    constexpr SurfaceTablePoolCommand() = default;
    constexpr SurfaceTablePoolCommand(uint64_t address, uint64_t size, uint32_t cachePolicy)
    {
        Set(Enable, true).Set(Address, address).Set(Size, size).Set(CachePolicy, cachePolicy);
    }
};

/// Names the kernel that threads enter on an exception.
struct SystemRoutineCommand : Command<SystemRoutineCommand, 0x61020001> {
    static constexpr AddressField KernelStart{.dword = 1, .low = 4};

    constexpr SystemRoutineCommand() : SystemRoutineCommand(0) {}
    constexpr explicit SystemRoutineCommand(uint64_t instructionOffset) { Set(KernelStart, instructionOffset); }
};

/// Names the memory in which the system routine saves thread state.
struct SystemRoutineSurfaceCommand : Command<SystemRoutineSurfaceCommand, 0x61040001> {
    static constexpr AddressField Address{.dword = 1, .low = 12};

    constexpr SystemRoutineSurfaceCommand() : SystemRoutineSurfaceCommand(0) {}
    constexpr explicit SystemRoutineSurfaceCommand(uint64_t address) { Set(Address, address); }
};

/// The rectangle outside which nothing is drawn. Its maximum corner is inclusive.
struct RenderBoundsCommand : Command<RenderBoundsCommand, 0x79000002> {
    static constexpr Field MinX{.dword = 1, .low = 0, .high = 15};
    static constexpr Field MinY{.dword = 1, .low = 16, .high = 31};
    static constexpr Field MaxX{.dword = 2, .low = 0, .high = 15};
    static constexpr Field MaxY{.dword = 2, .low = 16, .high = 31};
    static constexpr Field Origin{.dword = 3};

    static constexpr RenderBoundsCommand Unbounded() { return RenderBoundsCommand{}.Set(MaxX, 16383).Set(MaxY, 16383); }
};

/// How the coverage of an anti-aliased line falls off along its sides and at its ends.
struct LineSmoothingStateCommand : Command<LineSmoothingStateCommand, 0x790A0001> {
    static constexpr Field SideCoverage{.dword = 1};
    static constexpr Field EndCoverage{.dword = 2};

    static constexpr LineSmoothingStateCommand Standard()
    {
        return LineSmoothingStateCommand{}.Set(SideCoverage, 0x54549292).Set(EndCoverage, 0x35359292);
    }
};

/// The driver only ever turns colour keying off.
struct ColorKeyStateCommand : Command<ColorKeyStateCommand, 0x784C0000> {};

/// Points at the table that spreads pixels over unit groups of unequal size.
struct StateTablePointerCommand : Command<StateTablePointerCommand, 0x79200000> {
    static constexpr Field Valid = Bit(1, 0);
    static constexpr Field Offset = Aligned(1, 6);

    constexpr StateTablePointerCommand() : StateTablePointerCommand(0) {}
    constexpr explicit StateTablePointerCommand(uint64_t offset) { Set(Valid, true).Set(Offset, offset); }
};

enum class RenderMode : uint16_t {
    PixelDistribution = 3u << 2,
    SecondBalanceTable = 1u << 5,
    UnitBalanceTable = 1u << 6,
    All = 0xFFFF,
};
void IsFlagEnum(RenderMode);

/// Changes the mode bits that the write mask selects.
struct RenderModeBitsCommand : Command<RenderModeBitsCommand, 0x791E0000> {
    static constexpr Field Modes{.dword = 1, .low = 0, .high = 15};
    static constexpr Field WriteMask{.dword = 1, .low = 16, .high = 31};

    constexpr RenderModeBitsCommand() = default;
    constexpr RenderModeBitsCommand(Flags<RenderMode> modes, Flags<RenderMode> writeMask)
    {
        Set(Modes, modes).Set(WriteMask, writeMask);
    }
};

} // namespace NUVRA
