#pragma once

#include "hw/depth_commands.h"
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"

namespace NUVRA {

/// Sets a depth clear value that may exist only in GPU memory. The copy writes it into the last command, and the jump
/// to that very command makes the GPU fetch it anew.
struct DepthClearValueLoad {
    MemoryCopyCommand copy;
    BatchJumpCommand jump;
    DepthClearValueCommand value{0.0f};

    /// `ownAddress` is where this piece lies in the command buffer.
    constexpr void LoadFrom(uint64_t clearValueAddress, uint64_t ownAddress)
    {
        const uint64_t valueCommand = ownAddress + offsetof(DepthClearValueLoad, value);
        copy = {valueCommand + DepthClearValueCommand::Value.ByteOffset(), clearValueAddress};
        jump = BatchJumpCommand(valueCommand);
    }

    /// For a value that is known while recording.
    constexpr void Use(float depth)
    {
        copy.TurnIntoNoOperations();
        jump.TurnIntoNoOperations();
        value.Set(DepthClearValueCommand::Value, depth);
    }

    constexpr void TurnIntoNoOperations()
    {
        Use(0);
        value.TurnIntoNoOperations();
    }
};
static_assert(sizeof(DepthClearValueLoad) == 44);

} // namespace NUVRA
