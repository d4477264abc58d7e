#include "commands/command_list.h"
#include "pipelines/graphics_pipeline_state.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using enum GraphicsStage;
using Constants = StageConstantsCommand;
namespace Offset = sim::ConstantOffset;

constexpr uint32_t RootBuffer = 0;
constexpr uint32_t DriverBuffer = 1;

class DrawTest : public QueueTest {
protected:
    /// Records with the root signature and `pipeline` bound, and returns the draws that ran.
    const std::vector<sim::GpuDraw>& DrawsWith(PipelineStateHandle pipeline, const Recording& recording)
    {
        return Run([&](sim::CommandList& list) {
                   list.SetGraphicsRootSignature(signature);
                   list.SetPipelineState(pipeline);
                   recording(list);
               })
            .draws;
    }

    // The arguments lie at bytes 0, 16 and 24.
    const sim::RootSignature signature =
        sim::MakeRootSignature(device,
                               {sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer),
                                sim::Table(DescriptorRangeType::ShaderResource)},
                               {sim::DefaultStaticSampler()});
    const sim::GraphicsPipeline plain{device, signature};
};

TEST_F(DrawTest, WritesItsArgumentsAsGiven)
{
    const auto& draws = DrawsWith(plain, [](sim::CommandList& list) {
        list.Draw(3, 4, 5, 6);
        list.DrawIndexed(6, 2, 3, -1, 5);
    });
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].command.dwords, (std::array<uint32_t, 10>{0x7B000108, 0, 3, 5, 4, 6, 0, 0, 0, 0}));
    EXPECT_EQ(draws[1].command.dwords, (std::array<uint32_t, 10>{0x7B000108, 0x100, 6, 3, 2, 5, 0xFFFFFFFF, 0, 0, 0}));
    EXPECT_EQ(draws[1].commandIndex, draws[0].commandIndex + 1);
}

TEST_F(DrawTest, RecordsNothingWithoutVerticesOrAGraphicsPipeline)
{
    const sim::ComputePipeline compute(device, signature);
    Run([&](sim::CommandList& list) {
        list.Draw(3);
        list.SetPipelineState(compute);
        list.DrawIndexed(3);
        list.SetPipelineState(plain);
        list.Draw(0);
        list.DrawIndexed(3, 0);
        EXPECT_EQ(Inside(list).Mode(), PipelineMode::None);
        EXPECT_EQ(Inside(list).counters.work, 0u);
    });
    EXPECT_TRUE(executed.draws.empty());
}

} // namespace
} // namespace NUVRA
