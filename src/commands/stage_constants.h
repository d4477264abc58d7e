#pragma once

#include "commands/command_stream.h"
#include "commands/root_arguments.h"
#include "pipelines/draw_plan.h"
#include "pipelines/view_instancing.h"
#include "shaders/shader_stage.h"

namespace NUVRA {

class CommandList;
class GraphicsPipelineState;

/// One stage's block of driver constants; empty for a stage without any.
struct StageDriverConstants {
    std::span<std::byte> bytes;
    uint64_t gpuAddress = 0;

    /// A command points at the block, so a change goes into a new one.
    bool replaceBeforeWrite = false;
};

/// What a list knows about the constants that its graphics stages have.
struct StageConstants {
    static constexpr StageMask AllStages{uint64_t{0x7FFF}};

    StageDriverConstants& Of(GraphicsStage stage) { return blocks[IndexOf(stage)]; }

    /// Binding a pipeline writes its driver constants, or drops the blocks of the one before. Mostly neither has any.
    bool ChangeOnBind(const DrawPlan& plan) const { return plan.hasDriverConstants || hasBlocks; }

    /// The stages that may still have buffers bound. Those that the pipeline lacks are unbound at the next draw.
    StageMask previousStages;
    bool hasBlocks = false;
    std::array<StageDriverConstants, GraphicsStages.size()> blocks;
};

/// Gives each stage the driver constants of a pipeline that is being bound, where `ChangeOnBind` says so.
void WriteStageDriverConstants(CommandList& list, const GraphicsPipelineState& pipeline);

/// The buffers that all stages share, in a command that has no header yet.
inline StageConstantsCommand WithRootArguments(const RootArguments& arguments)
{
    using Constants = StageConstantsCommand;
    constexpr uint32_t RootBuffer = 0;
    Constants command;
    if (const size_t size = arguments.Bytes().size()) {
        command.Set(Constants::ReadLength(RootBuffer), Low32(size / Constants::ReadUnit))
            .Set(Constants::Address(RootBuffer), arguments.GpuAddress());
    }
    return command;
}

/// Keeps the five commands of one draw in one segment.
inline constexpr size_t StageConstantsReservation = 228;
static_assert(GraphicsStages.size() * sizeof(StageConstantsCommand) <= StageConstantsReservation);

/// `EmitStageConstants` for stages that differ from those of the draw before, or that read more than the root
/// arguments.
void EmitEachStageConstants(StageConstants& constants, const RootArguments& arguments, const DrawPlan& plan,
                            StageMask previous, CommandStream& stream);

/// Points every stage at the root arguments and at its driver constants. Nearly every draw after a change of root
/// arguments or of pipeline comes here, and mostly the stages are those of the draw before with nothing but the root
/// arguments: each command is then the shared buffers under the stage's header.
inline void EmitStageConstants(StageConstants& constants, RootArguments& arguments, const DrawPlan& plan,
                               CommandStream& stream)
{
    stream.EnsureRoom(StageConstantsReservation);
    arguments.MarkShared();
    const StageMask previous = std::exchange(constants.previousStages, plan.stages);
    if (!plan.stages.Has(previous) || constants.hasBlocks || plan.hasPromotedViews) [[unlikely]] {
        EmitEachStageConstants(constants, arguments, plan, previous, stream);
        return;
    }
    const StageConstantsCommand shared = WithRootArguments(arguments);
    const std::span<const uint32_t> headers = plan.ActiveHeaders();
    std::byte* written = stream.TakeEnsured(headers.size() * sizeof shared);
    for (const uint32_t header : headers) {
        Store(written, shared);
        Store(written, header);
        written += sizeof shared;
    }
}

/// Brings the driver constants up to date for a draw of `views`, and points the stages at whatever has changed.
/// Earlier draws keep their values.
void EmitPushConstants(CommandList& list, const DrawPlan& plan, ActiveViews views);

} // namespace NUVRA
