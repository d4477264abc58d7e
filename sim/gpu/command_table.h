#pragma once

#include "hw/record.h"
#include "sim/gpu/gpu_bus.h"

#include <optional>
#include <string_view>
#include <vector>

namespace NUVRA::sim {

/// What the GPU does for a command.
enum class Action {
    Nothing,
    End,
    Jump,
    SetPredicateMode,
    ComparePredicate,
    WriteRegister,
    LoadRegister,
    StoreRegister,
    CopyRegister,
    Calculate,
    WriteMemory,
    CopyMemory,
    Atomic,
    Sync,
    KeepState,
    MoveBases,
    BindVertexBuffers,
    Draw,
    Launch,
    DepthOperation,
};

/// One command that the GPU knows.
struct CommandType {
    std::string_view name;
    uint32_t header;
    Action action = Action::KeepState;
    uint32_t variableBits = 0;  ///< The bits of the header that may differ from `header`.
    uint32_t lengthMask = 0xFF; ///< Zero for a command of one dword.
    std::optional<Field> slot;  ///< For state of which the GPU keeps several.

    size_t DwordCount(uint32_t firstDword) const { return lengthMask == 0 ? 1 : (firstDword & lengthMask) + 2; }
};

/// Faults on an unknown header.
const CommandType& TypeOfHeader(uint32_t header);

/// A command as the GPU found it in memory.
struct FetchedCommand {
    const CommandType* type;
    uint64_t address;
    std::vector<uint32_t> dwords;
    bool skipped = false; ///< By the predicate.

    static FetchedCommand At(const GpuBus& bus, uint64_t address);

    std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(dwords)); }

    /// For the commands that each stage has, the stage's own header says which one is meant.
    template <class Command>
    bool Is(uint32_t header = Command::Header) const
    {
        return type == &TypeOfHeader(header);
    }

    template <class Command>
    Command As() const
    {
        return FromBytes<Command>(Bytes());
    }
};

} // namespace NUVRA::sim
