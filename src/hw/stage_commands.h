#pragma once

#include "hw/graphics_stage.h"
#include "hw/record.h"

namespace NUVRA {

/// A command of which each graphics stage has its own form. They differ only in the header's number.
template <class Derived, uint32_t VertexHeader, uint8_t... StageSteps>
struct PerStageCommand : Command<Derived, VertexHeader> {
    static constexpr uint32_t HeaderFor(GraphicsStage stage)
    {
        constexpr std::array<uint32_t, sizeof...(StageSteps)> Steps{StageSteps...};
        return VertexHeader + (Steps[IndexOf(stage)] << 16);
    }

    constexpr explicit PerStageCommand(GraphicsStage stage) { this->dwords[0] = HeaderFor(stage); }
};

/// Names up to four ranges of memory that are loaded into a stage's registers before its kernel starts.
struct StageConstantsCommand : PerStageCommand<StageConstantsCommand, 0x78150009, 0, 4, 5, 1, 2> {
    static constexpr uint32_t BufferCount = 4;
    static constexpr uint32_t ReadUnit = 32;

    static constexpr Field CachePolicy{.dword = 0, .low = 8, .high = 14};

    /// In units of `ReadUnit` bytes.
    static constexpr Field ReadLength(uint32_t buffer) { return Packed(1, 16, buffer); }
    static constexpr AddressField Address(uint32_t buffer)
    {
        return {.dword = 3 + 2 * buffer, .low = 5, .form = AddressField::Truncated};
    }

    constexpr StageConstantsCommand() : StageConstantsCommand(GraphicsStage{}) {}
    constexpr explicit StageConstantsCommand(GraphicsStage stage) : PerStageCommand(stage) {}
};

/// Gives a stage its part of the on-chip space for those constants.
struct ConstantSpaceAllocCommand : PerStageCommand<ConstantSpaceAllocCommand, 0x79120000, 0, 1, 2, 3, 4> {
    static constexpr Field Size{.dword = 1, .low = 0, .high = 5};
    static constexpr Field Offset{.dword = 1, .low = 16, .high = 20};

    constexpr ConstantSpaceAllocCommand() : ConstantSpaceAllocCommand(GraphicsStage{}) {}
    constexpr explicit ConstantSpaceAllocCommand(GraphicsStage stage, uint32_t offset = 0, uint32_t size = 0)
        : PerStageCommand(stage)
    {
        Set(Offset, offset).Set(Size, size);
    }
};

/// Points a stage at its binding table, by its offset in the surface-table pool.
struct SurfaceTablePointerCommand : PerStageCommand<SurfaceTablePointerCommand, 0x78260000, 0, 1, 2, 3, 4> {
    static constexpr Field Offset{.dword = 1, .low = 5, .high = 15, .dropped = 6};

    constexpr SurfaceTablePointerCommand() : SurfaceTablePointerCommand(GraphicsStage{}) {}
    constexpr explicit SurfaceTablePointerCommand(GraphicsStage stage, uint64_t offset = 0) : PerStageCommand(stage)
    {
        Set(Offset, offset);
    }
};

/// Gives a stage its part of the on-chip storage for outputs. The pixel stage has none.
struct StageOutputSpaceCommand : PerStageCommand<StageOutputSpaceCommand, 0x78300000, 0, 1, 2, 3> {
    static constexpr uint32_t EntryUnit = 64;
    static constexpr uint32_t StartUnit = 8192;

    static constexpr Field EntryCount{.dword = 1, .low = 0, .high = 15};
    static constexpr Field EntrySizeMinusOne{.dword = 1, .low = 16, .high = 24}; ///< In units of `EntryUnit` bytes.
    static constexpr Field Start{.dword = 1, .low = 25, .high = 31};             ///< In units of `StartUnit` bytes.

    constexpr StageOutputSpaceCommand() : StageOutputSpaceCommand(GraphicsStage{}) {}
    constexpr explicit StageOutputSpaceCommand(GraphicsStage stage) : PerStageCommand(stage) {}
};

} // namespace NUVRA
