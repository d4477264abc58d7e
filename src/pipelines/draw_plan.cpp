/*
 * Works out once, for a graphics program on an adapter, how each stage gets its constants and
 * which extra steps a draw needs. The constructor plans every stage, whether the program uses it
 * or not, but gathers command headers and promoted views only from those in its stage mask. The
 * plain flag is computed last, since it combines answers found before it.
 */
#include "pipelines/draw_plan.h"

#include "pipelines/graphics_program.h"
#include "platform/adapter_context.h"

#include <algorithm>

namespace NUVRA {
namespace {

StagePlan PlanStage(GraphicsStage stage, const StageState& state, uint32_t cachePolicy)
{
    StagePlan plan{.header =
                       StageConstantsCommand(stage).Set(StageConstantsCommand::CachePolicy, cachePolicy).HeaderValue(),
                   .driverConstants = {*state.constants, state.shaderData.gpuAddress, state.scratchAddress}};
    // The copy is not bounded by its destination, so the kernel's info must not hold more views
    // than the plan has room for. Entries with a read length of 0 are unused.
    std::ranges::copy(state.info->promotedViews, plan.promotedViews.begin());
    plan.hasPromotedViews =
        std::ranges::any_of(plan.promotedViews, [](const PromotedRootView& view) { return view.readLength != 0; });
    return plan;
}

bool LosesHullState(const AdapterRecord& record)
{
    return record.Has(AdapterFlag::HullStateLostAtDraw) || record.Has(AdapterFlag::HullStateLostAtPreemption);
}

} // namespace

DrawPlan::DrawPlan(const AdapterContext& adapter, const GraphicsProgram& program)
    : stages(program.Stages()), repeatsHullState(program.Has(GraphicsStage::Hull) && LosesHullState(adapter.record)),
      usesAlternatePixelCounter(program.Commands().pixelTraits.Has(PixelShaderTraitsCommand::AlternateCounter)),
      views(program.Kernels().vertex)
{
    const uint32_t cachePolicy = adapter.rla.CachePolicy(RlaUsage::ConstantData);
    for (const GraphicsStage stage : GraphicsStages) {
        perStage[IndexOf(stage)] = PlanStage(stage, program.Stage(stage), cachePolicy);
        const DriverConstantLayout& constants = Stage(stage).driverConstants;
        hasDriverConstants |= constants.Size() != 0;
        readsHeapAddress |= constants.HeapAddress().Exists();
        if (stages.Has(MaskOf(stage))) {
            // Headers are packed without gaps: a program with two active stages fills entries 0
            // and 1, whichever stages they are.
            activeHeaders[activeStageCount++] = Stage(stage).header;
            hasPromotedViews |= Stage(stage).hasPromotedViews;
        }
    }
    // The parameter stays empty when there is no request, so that root parameter 0 can be told
    // from none.
    if (const KernelRequest drawIndex = program.Kernels().vertex.drawIndex; drawIndex.enabled) {
        drawIndexParameter = uint32_t{drawIndex.index};
    }
    forbidsScissorClamp = program.Kernels().vertex.forbidsScissorClamp != 0;
    readsArgumentAddress = program.Kernels().vertex.takesArgumentBufferAddress != 0;
    // A plain plan can still have promoted views, driver constants or the scissor restriction, as
    // these are not part of the test.
    isPlain = !views.IsOn() && !readsHeapAddress && !drawIndexParameter && !repeatsHullState;
}

} // namespace NUVRA
