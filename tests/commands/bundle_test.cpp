/*
 * Records calls into a bundle, executes it from another list and checks that it acts as if the
 * calls had been made there directly. Several tests run the same recording function twice, first
 * on a list and then through a bundle, and compare the logs. The log in executed describes the
 * latest run, so results of the direct run must be copied out before the bundle runs. Other tests
 * look at the calls a bundle keeps through Inside(bundle).bundleCalls, and at which errors appear
 * while recording and which only on execution.
 */
#include "commands/command_list.h"
#include "commands/marker_recorder.h"
#include "hw/raster_commands.h"
#include "sim/common/faults.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"
#include "tests/support/heap_hooks.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_draws.h>
#include <velna/ddi_queries.h>

namespace NUVRA {
namespace {

using enum GraphicsStage;

// Index of the constant buffer in which the shaders see the root constants.
constexpr uint32_t RootBuffer = 0;
constexpr CommandListDesc BundleDesc{.listType = ListType::Bundle};

/// What a draw did, as far as the calls before it decide.
struct DrawEffect {
    std::array<uint32_t, 10> command;
    std::vector<std::byte> vertexRoot;
    std::vector<std::byte> pixelRoot;

    friend bool operator==(const DrawEffect&, const DrawEffect&) = default;
};

/// The commands that carry no address of the driver's own memory, which differs from one list to the next.
std::vector<std::vector<uint32_t>> StateCommands(const sim::ExecutionLog& log)
{
    std::vector<std::vector<uint32_t>> found;
    for (const sim::FetchedCommand& command : log.commands) {
        const std::string_view name = command.type->name;
        // Commands dropped here would differ between two correct runs because of the addresses in
        // them. What they point at has to be compared separately, as the state test does with the
        // dynamic state and surfaces of each draw.
        if (!name.ends_with("Pointer") && name != "StateBases" && name != "SurfaceTablePool" &&
            !name.starts_with("StageConstants")) {
            found.push_back(command.dwords);
        }
    }
    return found;
}

template <class T>
std::vector<std::byte> Bytes(const T& value)
{
    // This views the object's own memory, so T must hold its data directly and not through
    // pointers. The bytes are copied because the span refers to the argument.
    const auto bytes = std::as_bytes(std::span(&value, 1));
    return {bytes.begin(), bytes.end()};
}

// For a vector this overload is the more specialized one and is chosen over the general template,
// which would compare the vector's internal pointers instead of its elements.
template <class T>
std::vector<std::byte> Bytes(const std::vector<T>& values)
{
    const auto bytes = std::as_bytes(std::span(values));
    return {bytes.begin(), bytes.end()};
}

class BundleTest : public QueueTest {
protected:
    std::vector<DrawEffect> Effects() const
    {
        std::vector<DrawEffect> effects;
        for (const sim::GpuDraw& draw : executed.draws) {
            effects.push_back({draw.command.dwords, draw.Constants(Vertex, RootBuffer).bytes,
                               draw.Constants(Pixel, RootBuffer).bytes});
        }
        return effects;
    }

    // Parameter 0 holds four constants and parameter 1 a constant buffer address. The signature is
    // declared before the pipeline because members are initialized in that order and the pipeline
    // is built from it.
    const sim::RootSignature signature = sim::MakeRootSignature(
        device, {sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer)}, {sim::DefaultStaticSampler()});
    const sim::GraphicsPipeline pipeline{device, signature};
};

TEST_F(BundleTest, ReplaysTheValuesOfRecordingTimeOnEachExecution)
{
    std::vector<uint32_t> values{1, 2, 3};
    std::vector<uint32_t> sameValues = values;
    const auto recording = [&](const std::vector<uint32_t>* constants) {
        // The pointer is captured by value, because the parameter it comes from is gone once the
        // outer lambda returns. The vector behind it is read only when the recording runs.
        return [&, constants](sim::CommandList& list) {
            list.SetGraphicsRootSignature(signature);
            list.SetPipelineState(pipeline);
            // The three values go to constants 1 to 3. The later call sets constant 0 to 9 between
            // the two draws, so the draws of one pass must see different root data.
            list.SetGraphicsRootConstants(0, *constants, 1);
            list.Draw(3, 2, 1, 0);
            list.SetGraphicsRootConstant(0, 9, 0);
            list.SetGraphicsRootConstantBuffer(1, 0x8000'0000'1000);
            list.DrawIndexed(6, 1, 2, -3, 4);
        };
    };

    // Two passes in one list mirror the two executions of the bundle below, which gives four draws
    // on each side.
    Run([&](sim::CommandList& list) {
        for (int time = 0; time < 2; ++time) {
            recording (&sameValues)(list);
        }
    });
    const std::vector<DrawEffect> direct = Effects();
    ASSERT_EQ(direct.size(), 4u);
    // Byte 4 is the low byte of constant 1, the first of the three values. This shows that the
    // reference run itself carries the constants.
    EXPECT_EQ(direct[0].vertexRoot.at(4), std::byte{1});

    const sim::CommandList bundle = Record(recording(&values), BundleDesc);
    // Assigning three values to a vector of three reuses its storage, so a bundle that had kept
    // the pointer would now replay sevens.
    values = {7, 7, 7};
    Run([&](sim::CommandList& list) {
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
    });
    EXPECT_EQ(Effects(), direct);
}

TEST_F(BundleTest, LaterSlotsReplayAsTheyWereCalled)
{
    const sim::ComputePipeline compute(device, signature);
    const auto recording = [&](sim::CommandList& list) {
        list.Call<ListSlot::RSSetShadingRate>(ShadingRate::Rate2x1, nullptr);
        list.SetComputeRootSignature(signature);
        list.SetPipelineState(compute);
        list.Dispatch(2, 1, 1);
        list.Call<ListSlot::DispatchMesh>(1u, 1u, 1u);
    };
    // The commands are copied as plain arrays so that the direct run's rates outlive the second
    // run.
    const auto rates = [&] {
        std::vector<std::array<uint32_t, 9>> dwords;
        for (const ShadingRateStateCommand& command : executed.All<ShadingRateStateCommand>()) {
            dwords.push_back(command.dwords);
        }
        return dwords;
    };
    Run(recording);
    const auto direct = rates();
    const size_t launches = executed.launches.size();
    // The dispatch makes the only launch; DispatchMesh adds none while a compute pipeline is set.
    // The bundle has to reproduce both outcomes.
    ASSERT_EQ(launches, 1u);

    const sim::CommandList bundle = Record(recording, BundleDesc);
    Run([&](sim::CommandList& list) { list.Call<ListSlot::ExecuteBundle>(bundle.Get()); });
    EXPECT_EQ(rates(), direct);
    EXPECT_EQ(executed.launches.size(), launches);
}

TEST_F(BundleTest, StateCallsReplayTheArraysOfRecordingTime)
{
    const sim::Resource texture = sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget});
    sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 4};
    // The three targets lie in neighbouring slots, which the second OmSetRenderTargets call needs:
    // it passes one handle and reaches the other two as the descriptors after it.
    const CpuDescriptorHandle target0 = targets.Write(0, sim::TextureRtv(texture));
    const CpuDescriptorHandle target1 = targets.Write(1, sim::TextureRtv(texture));
    const CpuDescriptorHandle target2 = targets.Write(2, sim::TextureRtv(texture));
    std::vector<Viewport> viewports{{0, 0, 64, 32, 0, 1}, {8, 8, 16, 16, 0.25f, 0.75f}};
    std::vector<Rect> scissors{{1, 2, 30, 40}, {0, 0, 8, 8}};
    std::array<float, 4> factor{0.5f, 0.25f, 1, 0};
    IndexBufferView index{0x1000, 600, static_cast<uint32_t>(DxgiFormat::R16_UINT)};
    std::vector<VertexBufferView> vertices{{0x4000, 96, 12}, {0x5000, 48, 16}};
    std::vector<StreamOutputBufferView> outputs{{0x10000, 4096, 0x20000}};
    std::vector<SamplePosition> positions{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
    std::array<CpuDescriptorHandle, 3> separate{target0, target1, target2};
    CpuDescriptorHandle first = target0;
    const auto recording = [&](sim::CommandList& list) {
        list.SetGraphicsRootSignature(signature);
        list.SetPipelineState(pipeline);
        list.Call<ListSlot::IaSetTopology>(5u);
        list.Call<ListSlot::RsSetViewports>(2u, viewports.data());
        list.Call<ListSlot::RsSetScissorRects>(2u, scissors.data());
        list.Call<ListSlot::OmSetBlendFactor>(factor.data());
        list.Call<ListSlot::OmSetStencilRef>(7u);
        list.Call<ListSlot::IaSetIndexBuffer>(&index);
        list.Call<ListSlot::IaSetVertexBuffers>(0u, 2u, vertices.data());
        list.Call<ListSlot::SoSetTargets>(0u, 1u, outputs.data());
        list.Call<ListSlot::OmSetDepthBounds>(0.0f, 1.0f);
        list.Call<ListSlot::SetSamplePositions>(4u, 1u, positions.data());
        // Here each target has its own handle, so three handles are read. With the flag set to 1
        // further down, only one handle may be read although the count is still 3, since first is
        // a single variable.
        list.Call<ListSlot::OmSetRenderTargets>(3u, separate.data(), 0u, nullptr);
        list.DrawIndexed(6, 1, 0, 0, 0);
        list.Call<ListSlot::OmSetRenderTargets>(3u, &first, 1u, nullptr);
        list.Draw(3);
    };
    Run(recording);
    // Names, state commands and draws are copied here, as the bundle's run replaces the log.
    const std::vector<std::string_view> directNames = executed.Names();
    const std::vector<std::vector<uint32_t>> direct = StateCommands(executed);
    const std::vector<sim::GpuDraw> directDraws = executed.draws;
    ASSERT_EQ(directDraws.size(), 2u);

    const sim::CommandList bundle = Record(recording, BundleDesc);
    // One entry per call in the recording: fourteen state calls and two draws.
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 16u);
    // The caller's arrays are cleared in place, not freed, so a bundle that kept pointers to them
    // would replay zeros and the comparisons would fail. The descriptors in the heap stay as they
    // were, because only the handles belong to the call.
    viewports.assign(2, Viewport{});
    scissors.assign(2, Rect{});
    factor.fill(0);
    index = {};
    vertices.assign(2, VertexBufferView{});
    outputs.assign(1, StreamOutputBufferView{});
    positions.assign(4, SamplePosition{});
    separate.fill(CpuDescriptorHandle{});
    first = CpuDescriptorHandle{};
    Run([&](sim::CommandList& list) { list.Call<ListSlot::ExecuteBundle>(bundle.Get()); });
    // The names check the full order of commands, including those whose contents StateCommands
    // leaves out.
    EXPECT_EQ(executed.Names(), directNames);
    EXPECT_EQ(StateCommands(executed), direct);
    ASSERT_EQ(executed.draws.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Bytes(executed.draws[i].dynamic), Bytes(directDraws[i].dynamic)) << i;
        EXPECT_EQ(Bytes(executed.draws[i].pixelTable.surfaces), Bytes(directDraws[i].pixelTable.surfaces)) << i;
    }
}

TEST_F(BundleTest, RenderTargetsKeepNoMoreHandlesThanCanBeBound)
{
    const sim::Resource texture = sim::Texture(device, {.flags = ResourceFlag::AllowRenderTarget});
    sim::DescriptorHeap targets{device, DescriptorHeapType::Rtv, 1};
    std::array<CpuDescriptorHandle, 8> eight{};
    // One descriptor is enough, since all eight handles may name the same target.
    eight.fill(targets.Write(0, sim::TextureRtv(texture)));
    const sim::CommandList bundle = Record(
        [&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(signature);
            list.SetPipelineState(pipeline);
            // The count is the caller's, but only eight handles are ever read.
            list.Call<ListSlot::OmSetRenderTargets>(0x40000000u, eight.data(), 0u, nullptr);
            list.Draw(3);
        },
        BundleDesc);
    Run([&](sim::CommandList& list) { list.Call<ListSlot::ExecuteBundle>(bundle.Get()); });
    ASSERT_EQ(executed.draws.size(), 1u);
    const std::vector<SurfaceTableEntry>& table = executed.draws[0].pixelTable.entries;
    ASSERT_GE(table.size(), 8u);
    // Entry 7 belongs to the eighth handle, so a nonzero entry shows that the last bindable target
    // was kept too.
    EXPECT_NE(table[7], 0u);
}

TEST_F(BundleTest, ComputeValuesWithoutARootSignatureAreDroppedSilently)
{
    const sim::CommandList bundle = Record(
        [](sim::CommandList& list) {
            list.Call<ListSlot::SetComputeRoot32BitConstant>(0u, 1u, 0u);
            list.Call<ListSlot::SetComputeRootConstantBufferView>(1u, uint64_t{0x1000});
            list.Call<ListSlot::SetComputeRootShaderResourceView>(1u, uint64_t{0x1000});
            list.Call<ListSlot::SetComputeRootUnorderedAccessView>(1u, uint64_t{0x1000});
            list.Call<ListSlot::OmSetDepthBounds>(0.0f, 1.0f);
            list.Call<ListSlot::SetViewInstanceMask>(3u);
        },
        BundleDesc);
    // Recording does not judge the compute calls: all six are kept, and what becomes of them is
    // settled on execution.
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 6u);
    sim::CommandList list(allocator);
    EXPECT_EQ(list.Try<ListSlot::ExecuteBundle>(bundle.Get()), S_OK);
    // The mask is the last call in the bundle, so finding it on the list shows that the calls
    // before it did not stop the replay.
    EXPECT_EQ(Inside(list).viewInstanceMask, 3u);
    EXPECT_EQ(list.Try<ListSlot::SetGraphicsRoot32BitConstant>(0u, 1u, 0u), E_INVALIDARG) << "graphics still reports";
}

// Values that no root signature has room for are refused as the call is kept, before they are copied; whether the
// signature bound where the bundle runs has room is known only there, and is reported there once.
TEST_F(BundleTest, RootConstantsAreRefusedWhereItIsKnownThatTheyCannotBePlaced)
{
    const std::array<uint32_t, 5> values{1, 2, 3, 4, 5};
    size_t errors = runtime.errors.size();
    const sim::CommandList bundle = Record(
        [&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(signature);
            // The count is refused by itself: 0x40000001 values of four bytes are 0x100000004
            // bytes, which would wrap to 4 in 32 bits.
            EXPECT_EQ(list.Try<ListSlot::SetGraphicsRoot32BitConstants>(0u, 0x40000001u, values.data(), 0u),
                      E_INVALIDARG);
            // Here the count is harmless and the offset is what no signature can hold.
            EXPECT_EQ(list.Try<ListSlot::SetComputeRoot32BitConstants>(0u, 1u, values.data(), 0x3FFFFFF8u),
                      E_INVALIDARG);
            // Five values exceed the four of this signature, yet the call is kept, because the
            // signature that counts is the one bound when it is replayed.
            list.Call<ListSlot::SetGraphicsRoot32BitConstants>(0u, 5u, values.data(), 0u);
            list.SetPipelineState(pipeline);
            list.Draw(3);
        },
        BundleDesc);
    EXPECT_EQ(runtime.errors.size(), errors + 2);
    // The two refused calls leave no entry; signature, five values, pipeline and draw make four.
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 4u);

    // The count is taken again because recording has already added two errors.
    errors = runtime.errors.size();
    Run([&](sim::CommandList& list) { EXPECT_EQ(list.Try<ListSlot::ExecuteBundle>(bundle.Get()), E_INVALIDARG); });
    ASSERT_EQ(runtime.errors.size(), errors + 1) << "the call that the list's signature has no room for";
    EXPECT_EQ(runtime.errors.back(), E_INVALIDARG);
    ASSERT_EQ(executed.draws.size(), 1u);
    // The oversized call writes nothing at all, not even the four values that would fit, and the
    // draw after it still runs.
    EXPECT_EQ(executed.draws[0].Constants(Vertex, RootBuffer).At<uint32_t>(0), 0u);
}

TEST_F(BundleTest, ItsMarkersCountOnFromTheListsLast)
{
    const sim::CommandList bundle = Record(
        [](sim::CommandList& list) {
            list.Call<ListSlot::SetMarker>(uint64_t{0x500000001});
            list.Call<ListSlot::SetMarker>(uint64_t{0x500000002});
        },
        BundleDesc);
    const sim::CommandList list(allocator, {.instrumentationFlags = Instrumentation::Markers});
    list.Call<ListSlot::ExecuteBundle>(bundle.Get());
    list.Call<ListSlot::SetMarker>(uint64_t{0x500000007});
    list.Call<ListSlot::ExecuteBundle>(bundle.Get());
    list.Call<ListSlot::SetMarker>(uint64_t{0x500000003});
    const MarkerRecorder& markers = *Inside(list).markerRecorder;
    // A marker in a bundle is numbered from the list's last one: after 7, the bundle's 1 and 2
    // become 8 and 9. The first execution has nothing before it and keeps 1 and 2, and the list's
    // own 3 is taken as given.
    EXPECT_THAT(markers.MarkerIds(), ElementsAre(1, 2, 7, 8, 9, 3));
    // The base applies only while a bundle runs. If it stayed at 7, the list's marker 3 would have
    // come out as 10.
    EXPECT_EQ(markers.markerBase, 0u);
}

TEST_F(BundleTest, ResettingABundleForgetsItsCalls)
{
    const sim::CommandList bundle(allocator, BundleDesc);
    bundle.SetGraphicsRootSignature(signature);
    bundle.SetPipelineState(pipeline);
    bundle.Draw(3);
    bundle.Reset(allocator);
    // Reset empties the list of calls at once, so signature and pipeline have to be set again
    // before the new draws.
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 0u);
    bundle.SetGraphicsRootSignature(signature);
    bundle.SetPipelineState(pipeline);
    bundle.Draw(4);
    bundle.Draw(5);
    bundle.Close();

    Run([&](sim::CommandList& list) { list.Call<ListSlot::ExecuteBundle>(bundle.Get()); });
    ASSERT_EQ(executed.draws.size(), 2u);
    // Vertex counts 4 and 5 identify the new draws; a surviving old one would show up as a draw of
    // 3.
    EXPECT_EQ(executed.draws[0].command.Get(PrimitiveCommand::VertexCount), 4u);
    EXPECT_EQ(executed.draws[1].command.Get(PrimitiveCommand::VertexCount), 5u);
}

TEST_F(BundleTest, UsesTheHeapsOfTheExecutingList)
{
    // The kernels ask for the heap address, so the heap bound at each draw matters to the state
    // that is compared.
    const sim::KernelFeatures features{.wantsHeapAddress = true};
    const sim::GraphicsPipeline heapPipeline(device, signature, {.vertex = features, .pixel = features});
    const sim::DescriptorHeap own(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const sim::DescriptorHeap bundles(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const sim::CommandList bundle = Record(
        [&](sim::CommandList& list) {
            list.SetDescriptorHeaps({bundles});
            list.SetGraphicsRootSignature(signature);
            list.SetPipelineState(heapPipeline);
            list.Draw(3);
        },
        BundleDesc);
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 3u) << "the heaps are not recorded";

    Run([&](sim::CommandList& list) {
        // The first draw runs in the bundle under own, the second directly under bundles. If the
        // bundle brought its heap along, both draws would have the same surface base.
        list.SetDescriptorHeaps({own});
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
        list.SetDescriptorHeaps({bundles});
        list.Draw(3);
    });
    ASSERT_EQ(executed.draws.size(), 2u);
    EXPECT_NE(executed.draws[0].state.Base(StateBase::BindlessSurface),
              executed.draws[1].state.Base(StateBase::BindlessSurface));
}

TEST_F(BundleTest, AFailingCallIsReportedOnTheExecutingListAndTheRestRuns)
{
    const sim::CommandList bundle = Record(
        [&](sim::CommandList& list) {
            list.SetGraphicsRootConstant(0, 1); // There is no root signature yet.
            list.SetGraphicsRootSignature(signature);
            list.SetPipelineState(pipeline);
            list.Draw(3);
        },
        BundleDesc);

    sim::CommandList list(allocator);
    list.Call<ListSlot::SetViewInstanceMask>(5u);
    EXPECT_EQ(list.Try<ListSlot::ExecuteBundle>(bundle.Get()), E_INVALIDARG);
    // The bundle sets no mask, yet the 5 from before is gone: execution starts from a mask of 0. A
    // mask set inside a bundle does remain on the list afterwards, as the 3 in the compute test
    // shows.
    EXPECT_EQ(Inside(list).viewInstanceMask, 0u) << "and it stays so";
    // A null bundle is an error of its own, after which the list can still be closed and executed.
    EXPECT_EQ(list.Try<ListSlot::ExecuteBundle>(CommandListHandle{}), E_INVALIDARG);
    list.Close();
    Execute({list});
    EXPECT_EQ(executed.draws.size(), 1u);
}

TEST_F(BundleTest, ABundleGivesBackWhatItsCallsKept)
{
    const std::array<SamplePosition, 4> positions{};
    const std::array<float, 4> factor{};
    // Blocks left behind by recording and destroying a bundle, with its calls or without them.
    const auto blocksLeft = [&](bool withCalls) {
        const int64_t before = LiveHeapBlocks();
        {
            const sim::CommandList bundle(allocator, BundleDesc);
            if (withCalls) {
                bundle.Call<ListSlot::SetSamplePositions>(4u, 1u, positions.data());
                bundle.Call<ListSlot::OmSetBlendFactor>(factor.data());
            }
            bundle.Close();
        }
        return LiveHeapBlocks() - before;
    };
    // The first round is run for its side effects only: blocks that are allocated once and then
    // kept would otherwise count against the first measurement.
    blocksLeft(true);
    // Comparing with a bundle that has no calls cancels out whatever a list itself leaves behind,
    // so only copies made for the calls can cause a difference.
    EXPECT_EQ(blocksLeft(true), blocksLeft(false));
}

TEST_F(BundleTest, ACallWhoseCopyCannotBeMadeIsReportedOnTheBundle)
{
    sim::CommandList bundle(allocator, BundleDesc);
    bundle.SetGraphicsRootSignature(signature);
    for (const uint64_t passing : {0, 1}) {
        SCOPED_TRACE(passing);
        sim::Faults::Arm(passing);
        // The temporary array lives until the end of the full expression, so its pointer is valid
        // throughout the call.
        EXPECT_EQ(bundle.Try<ListSlot::SetGraphicsRoot32BitConstants>(0u, 1u, std::array{5u}.data(), 0u),
                  E_OUTOFMEMORY);
        EXPECT_TRUE(sim::Faults::Disarm());
    }
    // Only the root signature set beforehand is counted. A call whose copy failed must leave no
    // partial entry that a later execution would replay.
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 1u);
}

} // namespace
} // namespace NUVRA
