/*
 * Records hundreds of draws and dispatches into one list, with values that follow from the round
 * number, so that an argument lost or mixed up when the list moves to new memory shows as a wrong
 * number. Frame owns the objects and records the calls; the tests then check the executed
 * arguments, the driver's heap allocations on repeated recordings, and the behaviour when
 * allocations fail.
 */
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/heap_hooks.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

/// Everything that is called for each draw or dispatch of a frame, with the number of the round as an argument.
class Frame {
public:
    // Members are initialised in the order of their declaration, and several need an earlier one:
    // the pipelines use the signature, the target heap holds a view of the texture, and target_ is
    // the handle of that view.
    explicit Frame(const sim::Device& device)
        : signature_(
              sim::MakeRootSignature(device, {sim::Constants(40), sim::Table(DescriptorRangeType::ShaderResource)})),
          heap_(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible),
          first_(device, signature_, {.pixel = sim::KernelFeatures{.wantsHeapAddress = true}}),
          second_(device, signature_, {.geometry = sim::KernelFeatures{}}), compute_(device, signature_),
          texture_(sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget})),
          targets_(device, DescriptorHeapType::Rtv, 1), target_(targets_.Write(0, sim::TextureRtv(texture_)))
    {}

    const sim::Resource& Texture() const { return texture_; }

    /// Each round has viewports and scissors of its own, and a blend factor of its number.
    static float WidthIn(uint32_t round) { return static_cast<float>(round % 64 + 1); }

    // The list must be open on entry and is closed on return, so a caller has to reset it before
    // recording into it again.
    void Record(const sim::CommandList& list, uint32_t rounds) const
    {
        list.SetDescriptorHeaps({heap_});
        list.SetGraphicsRootSignature(signature_);
        list.SetComputeRootSignature(signature_);
        for (uint32_t round = 0; round < rounds; ++round) {
            const Viewport viewport{0, 0, WidthIn(round), 16, 0, 1};
            const Rect scissor{0, 0, static_cast<int32_t>(round % 64 + 1), 8};
            const auto factor = static_cast<float>(round);
            const std::array<float, 4> blend{factor, factor, factor, factor};
            list.Call<ListSlot::OmSetRenderTargets>(1u, &target_, 0u, nullptr);
            list.Call<ListSlot::RsSetViewports>(1u, &viewport);
            list.Call<ListSlot::RsSetScissorRects>(1u, &scissor);
            list.Call<ListSlot::OmSetBlendFactor>(blend.data());
            list.SetGraphicsRootTable(1, heap_.Gpu(round % 8));
            // This sets the last of the 40 constants, which lies at byte 39 * 4 = 156, where the
            // test reads it back.
            list.SetGraphicsRootConstant(0, round, 39);
            list.SetPipelineState(first_);
            list.Draw(3);
            list.SetPipelineState(second_);
            list.DrawIndexed(3);
            list.SetPipelineState(compute_);
            list.SetComputeRootConstant(0, round, 39);
            list.Dispatch(1);
        }
        list.Close();
    }

private:
    const sim::RootSignature signature_;
    const sim::DescriptorHeap heap_;
    const sim::GraphicsPipeline first_;
    const sim::GraphicsPipeline second_;
    const sim::ComputePipeline compute_;
    const sim::Resource texture_;
    const sim::DescriptorHeap targets_;
    const CpuDescriptorHandle target_;
};

using LongRecordingTest = QueueTest;

TEST_F(LongRecordingTest, ArgumentsSurviveEveryChangeOfSegmentAndChunk)
{
    constexpr uint32_t Rounds = 250;
    const Frame frame(device);
    const sim::CommandList list(allocator);
    frame.Record(list, Rounds);
    Execute({list});
    const sim::Resource& texture = frame.Texture();

    ASSERT_EQ(executed.draws.size(), 2 * Rounds);
    ASSERT_EQ(executed.launches.size(), Rounds);
    for (uint32_t round = 0; round < Rounds; ++round) {
        // A round adds two draws and one launch, so round 10 owns draws 20 and 21 and launch 10.
        const sim::GpuDraw& first = executed.draws[2 * round];
        ASSERT_EQ(first.Constants(GraphicsStage::Pixel, 0).At(156), round);
        ASSERT_EQ(first.Constants(GraphicsStage::Pixel, 1).At<uint64_t>(sim::ConstantOffset::HeapAddress),
                  CanonicalAddress(first.state.Base(StateBase::BindlessSurface)));
        ASSERT_EQ(executed.draws[2 * round + 1].Constants(GraphicsStage::Geometry, 0).At(156), round);
        ASSERT_EQ(executed.launches[round].data.At(156), round);
        // The hardware limits are inclusive, hence one less than the width: round 70 has width 7
        // and a maxX of 6, which is also 70 % 64 for the scissor.
        ASSERT_EQ(first.dynamic.viewports[0].maxX, Frame::WidthIn(round) - 1);
        ASSERT_EQ(first.dynamic.scissors[0].maxX, round % 64);
        ASSERT_EQ(first.dynamic.blendConstants.blendFactor[3], static_cast<float>(round));
        ASSERT_EQ(first.pixelTable.surfaces.at(0).Get(SurfaceState::BaseAddress), texture.GpuAddress());
    }
}

TEST_F(LongRecordingTest, AWarmRecordingLeavesTheHeapAlone)
{
    const Frame frame(device);
    const sim::CommandList list(allocator);
    const auto allocationsOfARecording = [&] {
        list.Reset(allocator);
        allocator.Reset();
        // The count starts after both resets, so it covers the recording alone.
        const uint64_t before = DriverHeapAllocations();
        frame.Record(list, 250);
        return DriverHeapAllocations() - before;
    };
    list.Close();
    // The first pass has to allocate, or the final zero would prove nothing. The second is run for
    // its effect, and the third must manage with the memory kept from the earlier ones.
    EXPECT_GT(allocationsOfARecording(), 0u);
    allocationsOfARecording();
    EXPECT_EQ(allocationsOfARecording(), 0u);
}

TEST(RecordingFailureTest, IsReportedAndLeaksNothing)
{
    SweepFailures([](sim::Device& device) {
        const Frame frame(device);
        const sim::CommandAllocator allocator(device);
        // The list is a temporary and is destroyed at the end of this statement, before the
        // allocator and the frame it refers to. Everything made in a pass is thus released when
        // the callback ends, also when a failure leaves it early.
        frame.Record(sim::CommandList(allocator), 8);
    });
}

} // namespace
} // namespace NUVRA
