/*
 * Checks which commands a draw writes when the pipeline changes, and that the resulting state is
 * right whatever came before. The tests record lists that switch between pipelines, run them on
 * the simulated GPU, and compare the state captured at each draw or count the commands executed.
 * Some state belongs to the list and not to the pipeline: the constant space given to stages, the
 * stencil reference and the sample positions. Those tests follow it across several switches.
 */
#include "commands/command_list.h"
#include "commands/pipeline_application.h"
#include "hw/shader_commands.h"
#include "sim/runtime/pipeline.h"
#include "tests/support/test_queue.h"

#include <thread>

namespace NUVRA {
namespace {

using enum GraphicsStage;
using Features = sim::KernelFeatures;
using DepthStencilTest = DepthStencilTestCommand;

// Differs from the default blend in one field, so a pipeline that uses it needs blend state of its
// own.
BlendDesc AlphaToCoverage()
{
    BlendDesc blend = sim::DefaultBlend();
    blend.alphaToCoverageEnable = true;
    return blend;
}

// Both faces get the same function and replace the stored value where the test passes. Whether
// anything can be written then depends on the function and the reference alone, which is what the
// stencil tests vary.
DepthStencilDesc ReplacingWhere(ComparisonFunc function)
{
    DepthStencilDesc desc = sim::DefaultDepthStencil();
    desc.stencilEnable = desc.frontEnable = desc.backEnable = true;
    desc.frontFace.func = desc.backFace.func = function;
    desc.frontFace.passOp = desc.backFace.passOp = StencilOp::Replace;
    return desc;
}

class PipelineApplicationTest : public QueueTest {
protected:
    // Draws once after each switch, so the index of a draw is the index of its pipeline in the
    // list given.
    const std::vector<sim::GpuDraw>& DrawWithEach(std::initializer_list<PipelineStateHandle> pipelines)
    {
        return Run([&](sim::CommandList& list) {
                   for (const PipelineStateHandle pipeline : pipelines) {
                       list.SetPipelineState(pipeline);
                       list.Draw(3);
                   }
               })
            .draws;
    }

    /// The commands that differ between two draws, less those that name the memory of one recording.
    static std::vector<std::string_view> PipelineDifferences(const sim::GpuDraw& a, const sim::GpuDraw& b)
    {
        std::vector<std::string_view> names = a.state.Differences(b.state);
        // The filter also removes the blend table pointer and the constant space commands. Tests
        // that care about these compare dynamic.blend or call ConstantSpaceAt() as well.
        std::erase_if(names, [](std::string_view name) {
            return name.find("Pointer") != name.npos || name.find("Constant") != name.npos;
        });
        return names;
    }

    // Members are constructed in the order of declaration, and the pipelines take the signature,
    // so it has to stay in front of them.
    const sim::RootSignature signature = sim::MakeRootSignature(device);
    const sim::GraphicsPipeline plain{device, signature};
    const sim::GraphicsPipeline blended{device, signature, {.pixel = Features{.salt = 1}, .blend = AlphaToCoverage()}};
    const sim::GraphicsPipeline withGeometry{device, signature, {.geometry = Features{}}};
    const sim::GraphicsPipeline tessellated{device, signature, {.hull = Features{}, .domain = Features{}}};
};

TEST_F(PipelineApplicationTest, TheStateAtADrawDoesNotDependOnThePipelineBefore)
{
    const PipelineStateHandle pipelines[]{plain, blended, withGeometry, tessellated};
    for (const PipelineStateHandle pipeline : pipelines) {
        // Kept as a copy, because it is the reference for all the runs of the inner loop.
        const sim::GpuDraw alone = DrawWithEach({pipeline}).at(0);
        // The 4 by 4 pairs include a pipeline followed by itself. Draws 1 and 3 both use the
        // pipeline under test, the first after a new transition and the second after a repeated
        // one.
        for (const PipelineStateHandle before : pipelines) {
            // The second time round, the transitions are known.
            const auto& draws = DrawWithEach({before, pipeline, before, pipeline});
            for (const sim::GpuDraw& draw : {draws.at(1), draws.at(3)}) {
                EXPECT_THAT(PipelineDifferences(draw, alone), IsEmpty());
                EXPECT_EQ(draw.dynamic.blend, alone.dynamic.blend);
            }
        }
    }
}

TEST_F(PipelineApplicationTest, WritesOnlyWhatChanges)
{
    // A separate object with the same description as "plain". Going from one to the other has to
    // leave shared state alone: the rasterizer state is written once for all four draws, and the
    // blend table a second time only for "blended".
    const sim::GraphicsPipeline twin(device, signature);
    const auto& draws = DrawWithEach({plain, plain, twin, blended});
    // Adjacent command indices mean that nothing at all was written between the two draws.
    EXPECT_EQ(draws.at(1).commandIndex, draws.at(0).commandIndex + 1);
    EXPECT_EQ(executed.All<RasterizerStateCommand>().size(), 1u);
    EXPECT_EQ(executed.All<BlendTablePointerCommand>().size(), 2u);
    EXPECT_EQ(executed.All<DepthStencilTest>().size(), 3u);
    EXPECT_THAT(RegisterWritesOf(executed), testing::Contains(RegisterWrite{0x7034, 0x40000640}).Times(1));
}

// Leaving 3D mode means that the state on the GPU can no longer be relied on, so the next draw
// must write the pipeline again although the list never sets it a second time.
TEST_F(PipelineApplicationTest, AReturnTo3dPutsThePipelineBack)
{
    for (const PipelineMode detour : {PipelineMode::Gpgpu, PipelineMode::Internal}) {
        const auto& draws =
            Run([&](sim::CommandList& list) {
                list.SetPipelineState(blended);
                // The reference is set after the pipeline and is part of the depth-stencil
                // command, so the comparison of the two draws also shows that 5 is restored and
                // not the pipeline's own value.
                OmSetStencilRef(Inside(list), 5);
                list.Draw(3);
                Inside(list).SetPipelineMode(detour);
                // Written straight into the stream, past the tracking of the pipeline. Without a
                // full write on return, the second draw would have no pixel shader and an empty
                // depth-stencil state.
                Inside(list).CurrentStream().Emit(PixelShaderStateCommand::Absent(), DepthStencilTest{});
                list.Draw(3);
            }).draws;
        EXPECT_THAT(PipelineDifferences(draws.at(0), draws.at(1)), IsEmpty());
        EXPECT_EQ(draws[1].dynamic.blend, draws[0].dynamic.blend);
        EXPECT_EQ(executed.All<StageConstantsCommand>(StageConstantsCommand::HeaderFor(Hull)).size(), 2u);
    }
}

// The mark is cleared by the draw that acts on it. Three draws therefore give two rasterizer
// commands: one at the first draw, one after the mark and none at the last.
TEST_F(PipelineApplicationTest, AReapplyMarkWritesThePipelineAgainOnce)
{
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(plain);
        list.Draw(3);
        Inside(list).bindings.Active().needsReapply = true;
        list.Draw(3);
        list.Draw(3);
    });
    EXPECT_EQ(executed.All<RasterizerStateCommand>().size(), 2u);
}

/// The offset and the size of each stage's part, in the order of the stages.
std::vector<std::pair<uint32_t, uint32_t>> ConstantSpaceAt(const sim::GpuDraw& draw)
{
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    for (const GraphicsStage stage : GraphicsStages) {
        // The high half of the dword is the offset and the low half the size, so 0x00100010 reads
        // as {16, 16}.
        const uint32_t dword = draw.state.Get<ConstantSpaceAllocCommand>(stage).dwords[1];
        parts.emplace_back(dword >> 16, dword & 0xFFFF);
    }
    return parts;
}

TEST_F(PipelineApplicationTest, StagesKeepTheirConstantSpaceForTheRestOfTheList)
{
    using Parts = std::vector<std::pair<uint32_t, uint32_t>>;
    // The space only gets divided further: the third draw returns to "plain" but keeps the layout
    // with a geometry part. The layout is thus written for draws 0, 1 and 3. In each one the parts
    // fill 0 to 32 without a gap; the last is 6 for pixel, 8 for vertex and 6 each for geometry,
    // hull and domain.
    const auto& draws = DrawWithEach({plain, withGeometry, plain, tessellated});
    EXPECT_EQ(ConstantSpaceAt(draws.at(0)), (Parts{{16, 16}, {}, {}, {}, {0, 16}}));
    EXPECT_EQ(ConstantSpaceAt(draws.at(2)), (Parts{{12, 12}, {}, {}, {24, 8}, {0, 12}}));
    EXPECT_EQ(ConstantSpaceAt(draws.at(3)), (Parts{{6, 8}, {20, 6}, {26, 6}, {14, 6}, {0, 6}}));
    EXPECT_EQ(executed.All<ConstantSpaceAllocCommand>().size(), 3u);

    // Under this adapter flag the pixel part starts at 4 and shrinks to 12, while the vertex part
    // stays at 16.
    const TestQueue other(sim::DefaultAdapterRecord().Set(RecordFlag{952, 31}));
    const sim::RootSignature otherSignature = sim::MakeRootSignature(other.device);
    const sim::GraphicsPipeline pipeline(other.device, otherSignature);
    other.Run([&](sim::CommandList& list) {
        list.SetPipelineState(pipeline);
        list.Draw(3);
    });
    EXPECT_EQ(ConstantSpaceAt(other.executed.draws.at(0)), (Parts{{16, 16}, {}, {}, {}, {4, 12}}));
}

TEST_F(PipelineApplicationTest, TheStencilReferenceOutlastsThePipelineAndCanTurnWritesOff)
{
    // No stored value is greater than 255, so under that reference no pixel passes and nothing is written.
    const sim::GraphicsPipeline stencilled(
        device, signature,
        {.depthStencil = ReplacingWhere(ComparisonFunc::Less), .depthStencilFormat = DxgiFormat::D24_UNORM_S8_UINT});
    // Only the low 8 bits of the reference count, so 0x105 acts as 5. Multiplying by 0x101 puts
    // the value into both bytes of the dword, here 0x0505.
    for (const auto& [reference, writes] : {std::pair{0x105u, true}, {0xFFu, false}}) {
        const auto& draws = Run([&](sim::CommandList& list) {
                                list.SetStencilRef(reference);
                                list.SetPipelineState(plain);
                                list.SetPipelineState(stencilled);
                                list.Draw(3);
                                // Changes the reference while the pipeline stays bound. Writes
                                // that were off under 0xFF have to come back on, since 1 is less
                                // than some stored values.
                                list.SetStencilRef(1);
                                list.Draw(3);
                                // The switches after it carry the new reference, not the one they started with.
                                list.SetPipelineState(plain);
                                list.SetPipelineState(stencilled);
                                list.Draw(3);
                            }).draws;
        EXPECT_EQ(draws.at(0).state.Get<DepthStencilTest>().dwords[3], (reference & 0xFF) * 0x101);
        EXPECT_EQ(draws.at(0).state.Enables<DepthStencilTest>(DepthStencilTest::StencilWrite), writes);
        EXPECT_TRUE(draws.at(1).state.Enables<DepthStencilTest>(DepthStencilTest::StencilWrite));
        EXPECT_EQ(draws.at(2).state.Get<DepthStencilTest>().dwords[3], 0x101u);
    }
}

TEST_F(PipelineApplicationTest, CentredSamplePositionsEndWithTheList)
{
    const sim::GraphicsPipeline centred(device, signature, {.sampleDesc = {4, 0xFFFFFFFE}});
    const auto& draws = DrawWithEach({centred});
    EXPECT_NE(draws.at(0).state.Get<SamplePositionsCommand>(), SamplePositionsCommand::Standard());
    // The list ends by putting the standard positions back, so that its own don't carry over into
    // a list executed after it.
    EXPECT_EQ(executed.All<SamplePositionsCommand>().back(), SamplePositionsCommand::Standard());

    // A pipeline with the standard positions does not take back those that the list has set.
    const auto& custom = Run([&](sim::CommandList& list) {
                             list.SetSamplePositions(2, {{-4, -4}, {4, 4}});
                             list.SetPipelineState(plain);
                             list.Draw(3);
                         }).draws;
    // With 8 added, the coordinate -4 becomes 4 and the coordinate 4 becomes 12, which are the
    // hexadecimal digits of 0xCC44.
    EXPECT_EQ(custom.at(0).state.Get<SamplePositionsCommand>().dwords[8] & 0xFFFF, 0xCC44u);
    EXPECT_EQ(executed.All<SamplePositionsCommand>().back(), SamplePositionsCommand::Standard());
}

// Two threads record at once with the same pipeline objects, so whatever the pipelines remember
// about transitions is read and filled in from both sides.
TEST_F(PipelineApplicationTest, ThreadsShareThePipelinesTheyAlternate)
{
    const Recording alternate = [&](sim::CommandList& list) {
        for (int round = 0; round < 20; ++round) {
            // "plain" comes twice in a round, so it is entered from two different pipelines and
            // left for two different ones.
            for (const sim::Pipeline* pipeline : {&plain, &blended, &tessellated, &plain, &withGeometry}) {
                list.SetPipelineState(*pipeline);
                list.Draw(3);
            }
        }
    };
    // An allocator can serve only one list that is being recorded, so the second thread needs its
    // own.
    const sim::CommandAllocator otherAllocator(device);
    sim::CommandList first(allocator);
    sim::CommandList second(otherAllocator);
    {
        // The block ends the lifetime of both threads, and a jthread joins when it is destroyed.
        // Recording is therefore finished before the lists are closed.
        const std::jthread one(alternate, std::ref(first));
        const std::jthread other(alternate, std::ref(second));
    }
    first.Close();
    second.Close();

    const auto& draws = Execute({first, second}).draws;
    // 2 lists of 20 rounds with 5 draws each make 200.
    ASSERT_EQ(draws.size(), 200u);
    // The first round is the reference, so the loop starts at 5. The second list begins at draw
    // 100, a multiple of 5, so index % 5 still finds the same pipeline there.
    for (size_t index = 5; index < draws.size(); ++index) {
        EXPECT_THAT(PipelineDifferences(draws[index], draws[index % 5]), IsEmpty()) << index;
    }
}

TEST_F(PipelineApplicationTest, AReferenceOfZeroTurnsOffWritesThatNoPixelCanMake)
{
    // No stored value is less than 0, so under that reference no pixel passes.
    const sim::GraphicsPipeline stencilled(
        device, signature,
        {.depthStencil = ReplacingWhere(ComparisonFunc::Greater), .depthStencilFormat = DxgiFormat::D24_UNORM_S8_UINT});
    // 0x100 is cut to its low 8 bits and acts as 0, so it turns writes off, while 1 and 0xFF are
    // each greater than some stored value.
    for (const auto& [reference, writes] : {std::pair{0x100u, false}, {0u, false}, {1u, true}, {0xFFu, true}}) {
        SCOPED_TRACE(reference);
        const auto& draws = Run([&](sim::CommandList& list) {
                                list.SetStencilRef(reference);
                                list.SetPipelineState(plain);
                                list.SetPipelineState(stencilled);
                                list.Draw(3);
                            }).draws;
        EXPECT_EQ(draws.at(0).state.Enables<DepthStencilTest>(DepthStencilTest::StencilWrite), writes);
    }
    // With no reference set yet, the pipeline's own command is written whole, and its reference of 0 is the list's
    // from then on.
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(stencilled);
                            list.Draw(3);
                            list.SetPipelineState(plain);
                            list.SetPipelineState(stencilled);
                            list.Draw(3);
                        }).draws;
    EXPECT_TRUE(draws.at(0).state.Enables<DepthStencilTest>(DepthStencilTest::StencilWrite));
    EXPECT_FALSE(draws.at(1).state.Enables<DepthStencilTest>(DepthStencilTest::StencilWrite));
}

} // namespace
} // namespace NUVRA
