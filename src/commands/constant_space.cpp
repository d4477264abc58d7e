#include "commands/constant_space.h"

#include "commands/command_stream.h"
#include "hw/stage_commands.h"

#include <velna/adapter_record.h>

#include <bit>

namespace NUVRA {
namespace {

using enum GraphicsStage;

/// The stages take their parts in this order.
constexpr std::array PartOrder{Pixel, Vertex, Geometry, Hull, Domain};

/// By the number of stages, of which there are always two.
constexpr uint8_t PartSizes[][PartOrder.size()]{{}, {}, {16, 16}, {12, 12, 8}, {8, 8, 8, 8}, {6, 8, 6, 6, 6}};

/// What an adapter that cannot use the start of the space takes off the first part.
constexpr uint32_t UnusableStart = 4;

} // namespace

void ConstantSpace::Extend(StageMask stages, const AdapterRecord& record, CommandStream& stream)
{
    stages = stages_ | Wanted(stages);
    const uint8_t* nextSize = PartSizes[std::popcount(stages.Value())];

    std::array<ConstantSpaceAllocCommand, GraphicsStages.size()> commands;
    uint32_t start = record.Has(AdapterFlag::ConstantSpaceStartUnusable) ? UnusableStart : 0;
    uint32_t end = 0;
    for (const GraphicsStage stage : PartOrder) {
        ConstantSpaceAllocCommand& command = commands[IndexOf(stage)];
        if (stages.Has(MaskOf(stage))) {
            end += *nextSize++;
            command = ConstantSpaceAllocCommand(stage, start, end - start);
            start = end;
        } else {
            command = ConstantSpaceAllocCommand(stage);
        }
    }
    stream.Emit(commands);
    stages_ = stages;
}

} // namespace NUVRA
