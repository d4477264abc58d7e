#pragma once

#include "hw/stage_commands.h"
#include "pipelines/view_instancing.h"
#include "shaders/shader_stage.h"

#include <velna/zxsc_kernels.h>

#include <optional>
#include <span>

namespace NUVRA {

class GraphicsProgram;
struct AdapterContext;

/// How one stage gets its constants.
struct StagePlan {
    /// That of its `StageConstantsCommand`, with the cache policy.
    uint32_t header = 0;
    bool hasPromotedViews = false;
    DriverConstantLayout driverConstants;
    std::array<PromotedRootView, StageConstantsCommand::BufferCount> promotedViews{};
};

/// The answers to everything that binding a pipeline and drawing with it would ask of its kernels and of the adapter.
struct DrawPlan {
    DrawPlan(const AdapterContext& adapter, const GraphicsProgram& program);

    const StagePlan& Stage(GraphicsStage stage) const { return perStage[IndexOf(stage)]; }

    /// The headers of the commands that point the pipeline's stages at their constants, in the order of the stages.
    std::span<const uint32_t> ActiveHeaders() const { return {activeHeaders.data(), activeStageCount}; }

    StageMask stages;
    bool hasDriverConstants = false;
    bool readsHeapAddress = false;
    /// Some stage reads root views through buffers of its own.
    bool hasPromotedViews = false;

    /// None of view instancing, the heap address, the draw index and the hull repeat applies.
    bool isPlain = false;

    /// Some adapters lose the hull stage's state between draws.
    bool repeatsHullState;
    /// Pixel-shader invocations are to be read from the second counter.
    bool usesAlternatePixelCounter;
    /// A root parameter that direct draws zero, and that indirect ones may set to their argument buffer's address.
    std::optional<uint32_t> drawIndexParameter;
    /// The vertex kernel relies on the application's scissors as they stand, even beyond the target.
    bool forbidsScissorClamp = false;
    /// An indirect draw is to pass the address of its arguments in that parameter, not 0.
    bool readsArgumentAddress = false;
    ViewInstancing views;

    std::array<StagePlan, GraphicsStages.size()> perStage;
    std::array<uint32_t, GraphicsStages.size()> activeHeaders{};
    size_t activeStageCount = 0;
};

} // namespace NUVRA
