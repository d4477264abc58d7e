#pragma once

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

/// Points every stage at the root arguments and at its driver constants.
void EmitStageConstants(CommandList& list, const DrawPlan& plan);

/// Brings the driver constants up to date for a draw of `views`, and points the stages at whatever has changed.
/// Earlier draws keep their values.
void EmitPushConstants(CommandList& list, const DrawPlan& plan, ActiveViews views);

} // namespace NUVRA
