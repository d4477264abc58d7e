/*
 * Records graphics command lists on a simulated device, runs them and checks each draw as the
 * simulated GPU met it: its command, the state in force and the constant buffers of every stage
 * looked at. The fixture binds a root signature and a pipeline before the test's own calls, and
 * the draws come back in the order they ran. Root arguments and driver constants reach the stages
 * through separate buffers, so many tests change one input and check which buffer gets a new copy.
 * Tests that need another adapter or address range build their own queue, and the last ones
 * install tool hooks.
 */
#include "commands/command_list.h"
#include "pipelines/graphics_pipeline_state.h"
#include "pipelines/root_signature.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "sim/runtime/command_signature.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_draws.h>

namespace NUVRA {
namespace {

using enum GraphicsStage;
using Constants = StageConstantsCommand;
namespace Offset = sim::ConstantOffset;

// The constant buffers of a stage are numbered. Root arguments use buffer 0 and driver constants
// buffer 1, unless a promoted view takes that place.
constexpr uint32_t RootBuffer = 0;
constexpr uint32_t DriverBuffer = 1;

// The signature has one parameter of each size: 16 bytes of constants, 8 for a view's address and
// 4 for a table. Padded to 32 bytes, they read as eight dwords: four constants, the address with
// its low half first, the table and a zero.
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
    // The command's order differs from the call's: the start vertex, 5, comes before the instance
    // count, 4.
    EXPECT_EQ(draws[0].command.dwords, (std::array<uint32_t, 10>{0x7B000108, 0, 3, 5, 4, 6, 0, 0, 0, 0}));
    // An indexed draw sets a flag in dword 1 and puts the base vertex last, here -1 as 0xFFFFFFFF.
    EXPECT_EQ(draws[1].command.dwords, (std::array<uint32_t, 10>{0x7B000108, 0x100, 6, 3, 2, 5, 0xFFFFFFFF, 0, 0, 0}));
    // Nothing changed between the draws, so no state command stands between them.
    EXPECT_EQ(draws[1].commandIndex, draws[0].commandIndex + 1);
}

// Covers no pipeline at all, a compute pipeline, no vertices and no instances. A dropped draw must
// neither choose a pipeline mode nor count as work.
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

// The arguments are copied for a draw, so later writes must not alter what an earlier draw reads.
// The steps cover partial writes, binding the same signature again and a clear.
TEST_F(DrawTest, EachDrawKeepsTheRootArgumentsItWasRecordedWith)
{
    const sim::DescriptorHeap heap(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const auto& draws = DrawsWith(plain, [&](sim::CommandList& list) {
        // Starts at position 1, so the constant at position 0 has never been written and reads as
        // zero.
        list.SetGraphicsRootConstants(0, {1, 2, 3}, 1);
        // Bit 47 is set, so the address is stored in its canonical form, with 0xFFFF8000 as the
        // upper dword.
        list.SetGraphicsRootConstantBuffer(1, 0x8000'0000'1000);
        list.SetGraphicsRootTable(2, heap.Gpu(3));
        list.Draw(3);
        list.SetGraphicsRootConstant(0, 7, 0);
        list.SetGraphicsRootConstant(0, 8, 3);
        // Binding the signature already in force must keep the values, or the second draw would
        // read zeros.
        list.SetGraphicsRootSignature(signature);
        list.Draw(3);
        list.Call<ListSlot::ClearRootArguments>();
        list.Draw(3);
    });

    using Block = std::array<uint32_t, 8>;
    const uint32_t table = Low32(heap.Gpu(3));
    for (const GraphicsStage stage : {Vertex, Pixel}) {
        EXPECT_EQ(draws.at(0).Constants(stage, RootBuffer).At<Block>(0),
                  (Block{0, 1, 2, 3, 0x1000, 0xFFFF8000, table, 0}));
        EXPECT_EQ(draws.at(1).Constants(stage, RootBuffer).At<Block>(0),
                  (Block{7, 1, 2, 8, 0x1000, 0xFFFF8000, table, 0}));
        EXPECT_EQ(draws.at(2).Constants(stage, RootBuffer).At<Block>(0), Block{});
    }
    // One copy takes 32 bytes. Had each of the two writes made its own, the second draw's data
    // would lie 64 bytes on.
    EXPECT_EQ(draws[1].Constants(Vertex, RootBuffer).address, draws[0].Constants(Vertex, RootBuffer).address + 32)
        << "two changes between draws share one copy";
    // The command's header also carries the cache policy for constant data, from bit 8 up.
    EXPECT_EQ(draws[0].state.Get<Constants>(Pixel).dwords[0], 0x78170009 | sim::CachePolicyOf(RlaUsage::ConstantData)
                                                                               << 8);
}

// With hull, domain and geometry kernels added, all the stages are in use, and each must be
// pointed at the new copy after a change.
TEST_F(DrawTest, PointsEveryStageOfThePipelineAtChangedRootArguments)
{
    const sim::GraphicsPipeline tessellated(
        device, signature,
        {.hull = sim::KernelFeatures{}, .domain = sim::KernelFeatures{}, .geometry = sim::KernelFeatures{}});
    const auto& draws = DrawsWith(tessellated, [&](sim::CommandList& list) {
        list.SetGraphicsRootConstant(0, 5, 0);
        list.Draw(3);
        list.SetGraphicsRootConstant(0, 9, 2);
        list.Draw(3);
    });

    using Block = std::array<uint32_t, 4>;
    for (const GraphicsStage stage : GraphicsStages) {
        SCOPED_TRACE(IndexOf(stage));
        EXPECT_EQ(draws.at(0).Constants(stage, RootBuffer).At<Block>(0), (Block{5, 0, 0, 0}));
        // The new copy starts from the old values: the 5 is still there although only position 2
        // was written since.
        EXPECT_EQ(draws.at(1).Constants(stage, RootBuffer).At<Block>(0), (Block{5, 0, 9, 0}));
        // Only the address may differ between the two draws; the header dword, cache policy
        // included, must not.
        EXPECT_EQ(draws.at(1).state.Get<Constants>(stage).dwords[0], draws.at(0).state.Get<Constants>(stage).dwords[0]);
    }
}

TEST_F(DrawTest, RefusesMissingArguments)
{
    // The list is used without being run, and no root signature is bound at first: this test is
    // about the returned results alone.
    const sim::CommandList list(allocator);
    EXPECT_EQ(list.Try<ListSlot::SetPipelineState>(PipelineStateHandle{}), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::SetComputeRootSignature>(RootSignatureHandle{}), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::SetDescriptorHeaps>(1u, nullptr), E_INVALIDARG);
    // No graphics signature is bound yet, so there is no parameter the value could belong to.
    EXPECT_EQ(list.Try<ListSlot::SetGraphicsRoot32BitConstant>(0u, 1u, 0u), E_INVALIDARG);
    // The compute entries of one value have no failure to report.
    EXPECT_EQ(list.Try<ListSlot::SetComputeRoot32BitConstant>(0u, 1u, 0u), S_OK);
    EXPECT_EQ(list.Try<ListSlot::SetComputeRootConstantBufferView>(1u, uint64_t{0x1000}), S_OK);
    EXPECT_EQ(list.Try<ListSlot::SetComputeRootShaderResourceView>(1u, uint64_t{0x1000}), S_OK);
    EXPECT_EQ(list.Try<ListSlot::SetComputeRootUnorderedAccessView>(1u, uint64_t{0x1000}), S_OK);
    EXPECT_EQ(list.Try<ListSlot::ClearRootArguments>(), S_OK);
    list.SetGraphicsRootSignature(signature);
    // With a signature bound and a valid parameter and position, the null source is the one thing
    // left to refuse.
    EXPECT_EQ(list.Try<ListSlot::SetGraphicsRoot32BitConstants>(0u, 1u, nullptr, 0u), E_INVALIDARG);
}

// A value outside its parameter, however the sums that place it wrap, changes nothing: not even by the copy that the
// first write after a draw makes.
TEST_F(DrawTest, RefusesRootArgumentsOutsideTheirParameters)
{
    // In 32 bits, UINT32_MAX + 1 is 0 and 0x40000000 * 4 is 0. A check made after such a sum would
    // accept several of the values below, so they are chosen to wrap.
    constexpr uint32_t Most = UINT32_MAX;
    const std::array<uint32_t, 4> values{7, 7, 7, 7};
    const auto& draws = DrawsWith(plain, [&](sim::CommandList& list) {
        list.SetGraphicsRootConstants(0, {1, 2, 3, 4});
        list.SetGraphicsRootConstantBuffer(1, 0x1000);
        list.Draw(3);
        const size_t errors = runtime.errors.size();
        size_t refused = 0;
        // Counts the refusals as it goes. The running number is printed with a failure, so the
        // case can be found, and serves below as the expected number of errors.
        const auto expectRefused = [&](HRESULT result) {
            EXPECT_EQ(result, E_INVALIDARG) << refused;
            ++refused;
        };
        // Past the signature, past the four constants, past the view's address and the table's value.
        for (const auto& [parameter, position] :
             {std::pair{3u, 0u}, {Most, 0}, {0, 4}, {0, Most}, {0, 0x40000000}, {1, 2}, {2, 1}}) {
            expectRefused(list.Try<ListSlot::SetGraphicsRoot32BitConstant>(parameter, 9u, position));
        }
        // Hides the fixture's function of the same name inside this lambda.
        struct Run {
            uint32_t parameter;
            uint32_t count;
            uint32_t position;
        };
        for (const auto [parameter, count, position] :
             {Run{3, 1, 0}, {0, 5, 0}, {0, 2, 3}, {0, 0x40000001, 0}, {0, Most, 1}, {0, 1, 0x3FFFFFFF}}) {
            // Two values at position 3 start inside the four constants and end outside, so the end
            // has to be checked as well as the start.
            expectRefused(list.Try<ListSlot::SetGraphicsRoot32BitConstants>(parameter, count, values.data(), position));
        }
        // Parameter 2 is the table. Its 4 bytes cannot take the 8 bytes of an address, so a view
        // is refused there although the parameter exists.
        for (const uint32_t parameter : {2u, 3u, Most}) {
            expectRefused(list.Try<ListSlot::SetGraphicsRootConstantBufferView>(parameter, uint64_t{0x2000}));
            expectRefused(list.Try<ListSlot::SetGraphicsRootShaderResourceView>(parameter, uint64_t{0x2000}));
            expectRefused(list.Try<ListSlot::SetGraphicsRootUnorderedAccessView>(parameter, uint64_t{0x2000}));
        }
        for (const uint32_t parameter : {3u, Most}) {
            expectRefused(list.Try<ListSlot::SetGraphicsRootDescriptorTable>(parameter, GpuDescriptorHandle{0x1000}));
        }
        // Seven single writes, six of several values, nine views and two tables make 24 refusals,
        // with one error for each.
        EXPECT_EQ(runtime.errors.size(), errors + refused);
        list.Draw(3);
        // The last valid position still takes a value and leads to a new copy, so the refusals
        // have done no lasting harm.
        list.SetGraphicsRootConstant(0, 9, 3);
        list.Draw(3);
    });

    using Block = std::array<uint32_t, 8>;
    ASSERT_EQ(draws.size(), 3u);
    for (const GraphicsStage stage : {Vertex, Pixel}) {
        EXPECT_EQ(draws[1].Constants(stage, RootBuffer).At<Block>(0), (Block{1, 2, 3, 4, 0x1000, 0, 0, 0}));
        // An equal address shows that the refused writes made no copy; equal values alone would
        // not.
        EXPECT_EQ(draws[1].Constants(stage, RootBuffer).address, draws[0].Constants(stage, RootBuffer).address);
        EXPECT_EQ(draws[2].Constants(stage, RootBuffer).At<Block>(0), (Block{1, 2, 3, 9, 0x1000, 0, 0, 0}));
    }
}

// A stage that only the old pipeline uses must have its constants written once more, to empty
// them. Otherwise it would keep pointing at the old pipeline's data.
TEST_F(DrawTest, WritesConstantsForTheStagesOfTheOldAndTheNewPipeline)
{
    const sim::GraphicsPipeline withGeometry(device, signature, {.geometry = sim::KernelFeatures{}});
    const auto& draws = DrawsWith(withGeometry, [&](sim::CommandList& list) {
        list.Draw(3);
        list.SetPipelineState(plain);
        list.Draw(3);
        list.SetGraphicsRootConstant(0, 1);
        list.Draw(3);
    });

    // Compares the upper half of the header, which names the command and its stage. The lower half
    // is left out, as it also carries the cache policy.
    const auto written = [&](GraphicsStage stage) {
        return std::ranges::count_if(executed.commands, [&](const sim::FetchedCommand& command) {
            return command.dwords[0] >> 16 == Constants::HeaderFor(stage) >> 16;
        });
    };
    // Vertex and pixel are written for each of the three draws. Geometry is written for the first
    // and emptied at the switch. Hull and domain, in neither pipeline, are written once.
    EXPECT_THAT((std::array{written(Vertex), written(Hull), written(Domain), written(Geometry), written(Pixel)}),
                ElementsAre(3, 1, 1, 2, 3));
    EXPECT_EQ(draws.at(0).Constants(Geometry, RootBuffer).size, 32u);
    // What empties a stage is a bare header, with every size and address zero.
    EXPECT_EQ(draws.at(1).state.Get<Constants>(Geometry).dwords, (std::array<uint32_t, 11>{0x78160009}));
}

// Both stages ask for the addresses of their shader data and scratch memory and for the static
// sampler. The addresses are looked up per stage, so a mix-up between vertex and pixel would show.
TEST_F(DrawTest, GivesEachStageItsDriverConstants)
{
    const sim::KernelFeatures features{.scratchClass = 1,
                                       .shaderDataSize = 16,
                                       .wantsShaderDataAddress = true,
                                       .wantsScratchAddress = true,
                                       .wantsStaticSampler = true};
    const sim::GraphicsPipeline pipeline(device, signature, {.vertex = features, .pixel = features});
    const auto& draws = DrawsWith(pipeline, [&](sim::CommandList& list) {
        list.Draw(3);
        list.SetPipelineState(plain);
        list.Draw(3);
    });

    const GraphicsProgram& program = PipelineAs<GraphicsPipelineState>(&ObjectOf(pipeline.Get()))->Program();
    for (const GraphicsStage stage : {Vertex, Pixel}) {
        const sim::CapturedRange& block = draws.at(0).Constants(stage, DriverBuffer);
        EXPECT_EQ(block.size, 64u);
        EXPECT_EQ(block.At<uint64_t>(Offset::ShaderDataAddress),
                  CanonicalAddress(program.Stage(stage).shaderData.gpuAddress));
        EXPECT_EQ(block.At<uint64_t>(Offset::ScratchAddress), CanonicalAddress(program.Stage(stage).scratchAddress));
        EXPECT_EQ(block.At(Offset::StaticSampler), ObjectOf<RootSignature>(signature).StaticSamplerValue());
        // The plain pipeline asks for no driver constants, so the buffer of the pipeline before it
        // must not stay bound.
        EXPECT_EQ(draws.at(1).Constants(stage, DriverBuffer).size, 0u);
    }
}

// The heap's address is a driver constant, so the copy and the heap base in the state have to
// change together for later draws and stay as they were for earlier ones.
TEST_F(DrawTest, AChangeOfHeapReachesOnlyLaterDraws)
{
    const sim::KernelFeatures features{.wantsHeapAddress = true};
    const sim::GraphicsPipeline pipeline(device, signature, {.vertex = features, .pixel = features});
    const sim::DescriptorHeap first(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const sim::DescriptorHeap second(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const auto& draws = DrawsWith(pipeline, [&](sim::CommandList& list) {
        list.Draw(3);
        // The first heap is bound twice in a row, to show that a binding without change records
        // nothing.
        for (const sim::DescriptorHeap* heap : {&first, &first, &second}) {
            list.SetDescriptorHeaps({*heap});
            list.Draw(3);
        }
    });

    ASSERT_EQ(draws.size(), 4u);
    for (const sim::GpuDraw& draw : draws) {
        for (const GraphicsStage stage : {Vertex, Pixel}) {
            // Compared with the base in force at that very draw, which also covers the first one,
            // recorded before any heap was bound.
            EXPECT_EQ(draw.Constants(stage, DriverBuffer).At<uint64_t>(Offset::HeapAddress),
                      CanonicalAddress(draw.state.Base(StateBase::BindlessSurface)));
        }
    }
    EXPECT_NE(draws[2].state.Base(StateBase::BindlessSurface), draws[3].state.Base(StateBase::BindlessSurface));
    // Draws 1 and 2 have the repeated binding between them and still follow each other directly.
    EXPECT_EQ(draws[2].commandIndex, draws[1].commandIndex + 1);
}

TEST(UpperHalfDrawTest, TheAddressesInTheDriverConstantsAreCanonical)
{
    // Stands before the queue so that the device's memory is handed out while it is in effect.
    const UpperHalfAddresses upperHalf;
    const TestQueue test;
    const sim::RootSignature signature = sim::MakeRootSignature(test.device);
    const sim::KernelFeatures features{.shaderDataSize = 16, .wantsShaderDataAddress = true, .wantsHeapAddress = true};
    const sim::GraphicsPipeline pipeline(test.device, signature, {.pixel = features});
    const sim::DescriptorHeap heap(test.device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const auto& draws = test.Run([&](sim::CommandList& list) {
                                list.SetGraphicsRootSignature(signature);
                                list.SetPipelineState(pipeline);
                                list.SetDescriptorHeaps({heap});
                                list.Draw(3);
                            })
                            .draws;

    ASSERT_EQ(draws.size(), 1u);
    const GraphicsProgram& program = PipelineAs<GraphicsPipelineState>(&ObjectOf(pipeline.Get()))->Program();
    const sim::CapturedRange& block = draws[0].Constants(Pixel, DriverBuffer);
    for (const auto& [offset, address] :
         {std::pair{Offset::HeapAddress, draws[0].state.Base(StateBase::BindlessSurface)},
          {Offset::ShaderDataAddress, program.Stage(Pixel).shaderData.gpuAddress}}) {
        SCOPED_TRACE(offset);
        // Makes sure the test has something to show: if bit 47 were clear, the canonical form
        // would equal the plain address.
        ASSERT_NE(address & uint64_t{1} << 47, 0u);
        // Builds the expected value by hand, with ones in bits 48 to 63, and so does not lean on
        // CanonicalAddress.
        EXPECT_EQ(block.At<uint64_t>(offset), TruncatedAddress(address) | 0xFFFF'0000'0000'0000);
    }
}

TEST_F(DrawTest, PushesAPromotedViewOnceItHasAnAddress)
{
    // The second slot reads the address at root offset 16, which is parameter 1, adds 64 and takes
    // two units of 32 bytes: bytes 64 to 127 of the buffer.
    const sim::KernelFeatures features{.promotedViews = {{}, {.rootOffset = 16, .addend = 64, .readLength = 2}}};
    const sim::GraphicsPipeline pipeline(device, signature, {.pixel = features});
    const sim::Resource buffer = sim::Buffer(device, Counting(256));
    const auto& draws = DrawsWith(pipeline, [&](sim::CommandList& list) {
        list.Draw(3);
        list.SetGraphicsRootConstantBuffer(1, buffer.GpuAddress());
        list.Draw(3);
    });

    // The view's address is still zero at the first draw, so nothing is pushed, rather than data
    // from address 64.
    EXPECT_EQ(draws.at(0).Constants(Pixel, 3).size, 0u);
    EXPECT_THAT(draws.at(1).Constants(Pixel, 3).bytes, ElementsAreArray(&Counting(256)[64], 64));
    // The vertex kernel has no promoted view, so its buffer stays empty although both stages share
    // the root arguments.
    EXPECT_EQ(draws.at(1).Constants(Vertex, 3).size, 0u);
}

TEST_F(DrawTest, EachPromotedViewSlotHasItsOwnBuffer)
{
    // The last two slots take the places of the driver constants and the root arguments.
    const sim::Resource buffer = sim::Buffer(device, Counting(256));
    // Pairs each slot with the buffer it must fill: slots 0 and 1 use buffers 2 and 3, while slots
    // 2 and 3 fall back to buffers 1 and 0.
    for (const auto& [slot, target] : {std::pair{0u, 2u}, {1u, 3u}, {2u, DriverBuffer}, {3u, RootBuffer}}) {
        SCOPED_TRACE(slot);
        sim::KernelFeatures features;
        features.promotedViews[slot] = {.rootOffset = 16, .addend = 32, .readLength = 1};
        const sim::GraphicsPipeline pipeline(device, signature, {.pixel = features});
        const auto& draws = DrawsWith(pipeline, [&](sim::CommandList& list) {
            list.SetGraphicsRootConstantBuffer(1, buffer.GpuAddress());
            list.Draw(3);
        });
        ASSERT_EQ(draws.size(), 1u);
        const sim::CapturedRange& pushed = draws[0].Constants(Pixel, target);
        // The stage is pointed straight into the application's buffer, at its address plus the
        // addend, and not at a copy.
        EXPECT_EQ(pushed.address, buffer.GpuAddress() + 32);
        EXPECT_THAT(pushed.Slice(0, 32), ElementsAreArray(&Counting(256)[32], 32));
    }
}

// A draw of 5 instances is repeated for each view that the mask leaves active, so three views give
// 15. The kernel learns from the driver constants how many views there are and which.
TEST_F(DrawTest, MultipliesTheInstancesByTheActiveViews)
{
    const sim::GraphicsPipeline pipeline(device, signature,
                                         {.vertex = sim::KernelFeatures{.wantsViewConstants = true},
                                          .views = {{}, {}, {}},
                                          .viewFlags = ViewInstancingDesc::EnableMasking});
    const struct {
        // View indices are packed in two bits each, lowest first: mask 0x7 gives 0, 1, 2 and mask
        // 0xD gives 0 and 2. Bit 3 has no view in this pipeline and is ignored, so mask 0x8 leaves
        // none. The row with 0x2 is repeated to test reuse.
        uint32_t mask, views, packedIndices;
    } cases[]{{0x7, 3, 0b10'01'00}, {0x2, 1, 1}, {0x2, 1, 1}, {0x8, 0, 0}, {0xD, 2, 0b10'00}};

    const auto& draws = DrawsWith(pipeline, [&](sim::CommandList& list) {
        for (const auto& row : cases) {
            list.Call<ListSlot::SetViewInstanceMask>(row.mask);
            list.Draw(3, 5);
        }
    });

    // The draw without active views is still recorded, with zero instances.
    ASSERT_EQ(draws.size(), std::size(cases));
    for (size_t index = 0; index < draws.size(); ++index) {
        SCOPED_TRACE(index);
        const sim::CapturedRange& block = draws[index].Constants(Vertex, DriverBuffer);
        EXPECT_EQ(draws[index].arguments.instanceCount, 5 * cases[index].views);
        if (cases[index].views != 0) {
            EXPECT_EQ(block.At(Offset::ViewCount), cases[index].views);
            EXPECT_EQ(block.At(Offset::ViewIndices), cases[index].packedIndices);
        }
    }
    // The mask did not change between these two draws, so the driver constants are not written
    // again.
    EXPECT_EQ(draws[2].Constants(Vertex, DriverBuffer).address, draws[1].Constants(Vertex, DriverBuffer).address);
}

// The instance count times the number of views has to fit in 32 bits. With three views, 0x55555556
// gives 0x100000002 and is refused, while 0x55555555 gives exactly UINT32_MAX and passes.
TEST_F(DrawTest, RefusesMoreInstancesOverItsViewsThanADrawCanCount)
{
    const sim::GraphicsPipeline pipeline(device, signature,
                                         {.vertex = sim::KernelFeatures{.wantsViewConstants = true},
                                          .views = {{}, {}, {}},
                                          .viewFlags = ViewInstancingDesc::EnableMasking});
    const auto& draws = DrawsWith(pipeline, [&](sim::CommandList& list) {
        list.Call<ListSlot::SetViewInstanceMask>(0x7u);
        const size_t errors = runtime.errors.size();
        EXPECT_EQ(list.Try<ListSlot::DrawInstanced>(3u, 0x55555556u, 0u, 0u), E_INVALIDARG);
        EXPECT_EQ(list.Try<ListSlot::DrawIndexedInstanced>(3u, UINT32_MAX, 0u, 0, 0u), E_INVALIDARG);
        EXPECT_EQ(runtime.errors.size(), errors + 2);
        // The check comes before anything is recorded, so a refused draw does not count as work.
        EXPECT_EQ(Inside(list).counters.work, 0u);
        list.Draw(3, 0x55555555);
        // With a single active view the same count that was refused above is allowed.
        list.Call<ListSlot::SetViewInstanceMask>(0x1u);
        list.DrawIndexed(3, UINT32_MAX);
    });
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].arguments.instanceCount, UINT32_MAX);
    EXPECT_EQ(draws[1].arguments.instanceCount, UINT32_MAX);
}

// The kernel reads its draw index from root parameter 1, at byte 16. The first draw still sees the
// 0x5000 written there; the zero takes effect after it, so the second draw reads 0 although
// nothing was set in between.
TEST_F(DrawTest, ZeroesTheDrawIndexAfterTheConstantsWereWritten)
{
    const sim::GraphicsPipeline pipeline(device, signature, {.vertex = sim::KernelFeatures{.drawIndexParameter = 1}});
    const auto& draws = DrawsWith(pipeline, [](sim::CommandList& list) {
        list.SetGraphicsRootConstantBuffer(1, 0x5000);
        list.Draw(3);
        list.Draw(3);
    });
    EXPECT_EQ(draws.at(0).Constants(Vertex, RootBuffer).At<uint64_t>(16), 0x5000u);
    EXPECT_EQ(draws.at(1).Constants(Vertex, RootBuffer).At<uint64_t>(16), 0u);
}

TEST_F(DrawTest, RefusesADrawWhoseIndexTheBoundRootSignatureHasNoRoomFor)
{
    const sim::GraphicsPipeline pipeline(device, signature, {.vertex = sim::KernelFeatures{.drawIndexParameter = 1}});
    // Its arguments take 8 bytes in all, while the pipeline was built for a signature whose
    // parameter 1 lies at bytes 16 to 23.
    const sim::RootSignature small = sim::MakeRootSignature(device, {sim::Constants(1), sim::Constants(1)});
    const auto& draws = Run([&](sim::CommandList& list) {
                            list.SetPipelineState(pipeline);
                            list.SetGraphicsRootSignature(small);
                            EXPECT_EQ(list.Try<ListSlot::DrawInstanced>(3u, 1u, 0u, 0u), E_INVALIDARG);
                            EXPECT_EQ(Inside(list).counters.work, 0u);
                            // Binding the fitting signature is enough to draw; the refusal leaves
                            // the list usable.
                            list.SetGraphicsRootSignature(signature);
                            list.Draw(3);
                        }).draws;
    EXPECT_EQ(draws.size(), 1u);
}

TEST(HullRepeatTest, PrecedesEveryDrawOnAdaptersThatLoseTheState)
{
    // Each call builds its own queue, since the flag is part of the adapter record the device is
    // made from. It counts the hull state commands over two draws with one pipeline.
    const auto hullStates = [](RecordFlag flag, bool hasHull) {
        const TestQueue test(sim::DefaultAdapterRecord().Set(flag));
        const sim::RootSignature signature = sim::MakeRootSignature(test.device);
        const sim::GraphicsPipeline pipeline(
            test.device, signature,
            hasHull ? sim::GraphicsDesc{.hull = sim::KernelFeatures{}, .domain = sim::KernelFeatures{}}
                    : sim::GraphicsDesc{});
        test.Run([&](sim::CommandList& list) {
            list.SetPipelineState(pipeline);
            list.Draw(3);
            list.DrawIndexed(3);
        });
        return test.executed.All<HullShaderStateCommand>().size();
    };
    // Three commands are one for the pipeline and one more for each of the two draws. The last
    // flag does not ask for the repeat, so the pipeline's own command is the only one.
    for (const auto& [flag, expected] : {std::pair{RecordFlag{1030, 2}, 3u}, {{991, 5}, 3u}, {{991, 4}, 1u}}) {
        EXPECT_EQ(hullStates(flag, true), expected);
    }
    // Without a hull stage there is no state to lose.
    EXPECT_EQ(hullStates({1030, 2}, false), hullStates({991, 4}, false));
}

TEST_F(DrawTest, ToolsSeeEachDrawAndDispatchWithItsNumber)
{
    // Static because the hook is a lambda without captures, and cleared because it outlives the
    // test.
    static std::vector<std::array<uint64_t, 3>> seen;
    seen.clear();
    const sim::ComputePipeline compute(device, signature);
    const sim::CommandSignature draws = sim::MakeCommandSignature(device, 16, {{.type = IndirectArgumentType::Draw}});
    const sim::CommandSignature dispatches =
        sim::MakeCommandSignature(device, 16, {{.type = IndirectArgumentType::Dispatch}});
    // Serves both kinds of indirect work. As a dispatch it is one group on each axis; as a draw it
    // is one vertex, one instance, start vertex 1 and start instance 0.
    const std::array<uint32_t, 4> counts{1, 1, 1, 0};
    const sim::Resource arguments = sim::Buffer(device, std::as_bytes(std::span(counts)));
    const auto executeIndirect = [&](const sim::CommandList& list, const sim::CommandSignature& commands) {
        list.Call<ListSlot::ExecuteIndirect>(commands.Get(), 1, arguments.Get(), 0, ResourceHandle{}, 0);
    };
    Run(
        [&](sim::CommandList& list) {
            ToolHooks& hooks = Inside(list).Services().adapter.toolHooks;
            hooks.enabled = true;
            // The draw hook is called only if this one is set as well, so an empty function is
            // enough.
            hooks.OnDeviceDestroy = [](Device*) {};
            hooks.OnDrawOrDispatch = [](Device*, uint64_t pipelineId, uint64_t listId, uint32_t number) {
                seen.push_back({pipelineId, listId, number});
            };
            list.SetPipelineState(plain);
            list.Draw(3);
            list.SetPipelineState(compute);
            list.Dispatch(1);
            // Indirect work is told under the number of the next draw or dispatch, and takes none.
            executeIndirect(list, dispatches);
            list.Dispatch(1);
            list.SetPipelineState(plain);
            executeIndirect(list, draws);
            list.DrawIndexed(3);
            hooks.enabled = false;
        },
        {.listId = 77});

    const uint64_t id = ObjectOf(plain.Get()).Id();
    const uint64_t computeId = ObjectOf(compute.Get()).Id();
    // Six calls for four numbers: the indirect dispatch shares number 2 with the dispatch after
    // it, and the indirect draw shares number 3 with the indexed draw.
    EXPECT_THAT(seen, ElementsAre(ElementsAre(id, 77, 0), ElementsAre(computeId, 77, 1), ElementsAre(computeId, 77, 2),
                                  ElementsAre(computeId, 77, 2), ElementsAre(id, 77, 3), ElementsAre(id, 77, 3)));

    // A tool without the draw hook is not called through it, and the work is still recorded.
    Run([&](sim::CommandList& list) {
        ToolHooks& hooks = Inside(list).Services().adapter.toolHooks;
        hooks.enabled = true;
        hooks.OnDrawOrDispatch = nullptr;
        list.SetPipelineState(plain);
        list.Draw(3);
        executeIndirect(list, draws);
        list.SetPipelineState(compute);
        list.Dispatch(1);
        hooks.enabled = false;
    });
    // Still the six calls of the first run.
    EXPECT_EQ(seen.size(), 6u);
    // The direct draw and the indirect one were both run without the hook.
    EXPECT_EQ(executed.draws.size(), 2u);
}

TEST_F(DrawTest, AToolMayGiveADrawKernelsOfItsOwn)
{
    static std::vector<std::array<uint64_t, 5>> asked;
    asked.clear();
    const auto vertexStartAt = [](const sim::GpuDraw& draw) {
        return draw.state.Get<VertexShaderStateCommand>().Get(VertexShaderStateCommand::KernelStart);
    };
    DrawsWith(plain, [](sim::CommandList& list) { list.Draw(3); });
    ASSERT_EQ(executed.draws.size(), 1u);
    // Copied now, as the next run replaces the executed commands. It is the kernel start without
    // any tool.
    const uint64_t own = vertexStartAt(executed.draws[0]);
    const auto pixelOf = [](const sim::GpuDraw& draw) { return draw.state.Get<PixelShaderStateCommand>(); };
    const PixelShaderStateCommand pixel = pixelOf(executed.draws[0]);

    Run(
        [&](sim::CommandList& list) {
            ToolHooks& hooks = Inside(list).Services().adapter.toolHooks;
            // Without the device-end slot the tool hears of no draw, but is still asked for kernels.
            hooks.enabled = true;
            hooks.OnKernelStart = [](Device*, uint64_t kernelId, uint64_t pipelineId, uint32_t reserved,
                                     uint64_t listId, uint32_t drawCount, uint32_t* kernelStart) {
                // The hook is asked for each kernel of each draw. All ones on entry means that no
                // replacement has been given.
                asked.push_back({kernelId, pipelineId, reserved, listId, drawCount});
                EXPECT_EQ(*kernelStart, ~0u);
                // A new vertex kernel for the first draw only; the pixel kernel stays.
                if ((kernelId & 15) == 0 && drawCount == 0) {
                    *kernelStart = 0x12345677;
                }
            };
            list.SetGraphicsRootSignature(signature);
            list.SetPipelineState(plain);
            list.Draw(3);
            list.Draw(3);
            hooks.enabled = false;
            hooks.OnKernelStart = nullptr;
        },
        {.listId = 77});

    const uint64_t id = ObjectOf(plain.Get()).Id();
    // The low four bits of a kernel's number tell the stage, 0 for vertex and 5 for pixel. Both
    // kernels are asked for at each draw, even if the last answer was no change.
    EXPECT_THAT(asked, ElementsAre(ElementsAre(id << 4, id, 0, 77, 0), ElementsAre(id << 4 | 5, id, 0, 77, 0),
                                   ElementsAre(id << 4, id, 0, 77, 1), ElementsAre(id << 4 | 5, id, 0, 77, 1)));
    ASSERT_EQ(executed.draws.size(), 2u);
    // The low six bits of the tool's value are dropped: 0x12345677 becomes 0x12345640.
    EXPECT_EQ(vertexStartAt(executed.draws[0]), 0x12345640u);
    // A replacement holds for one draw. The second draw must go back to the pipeline's own kernel,
    // although the pipeline was not set again.
    EXPECT_EQ(vertexStartAt(executed.draws[1]), own);
    EXPECT_EQ(pixelOf(executed.draws[0]), pixel);
    EXPECT_EQ(pixelOf(executed.draws[1]), pixel);

    // A tool that is switched off is asked nothing, though its function is still there.
    asked.clear();
    DrawsWith(plain, [](sim::CommandList& list) {
        ToolHooks& hooks = Inside(list).Services().adapter.toolHooks;
        // This hook would replace every kernel, so a single call would show both in the list of
        // questions and in the kernel start.
        hooks.OnKernelStart = [](Device*, uint64_t kernelId, uint64_t, uint32_t, uint64_t, uint32_t, uint32_t* start) {
            asked.push_back({kernelId});
            *start = 0x12345677;
        };
        list.Draw(3);
        hooks.OnKernelStart = nullptr;
    });
    EXPECT_THAT(asked, testing::IsEmpty());
    ASSERT_EQ(executed.draws.size(), 1u);
    EXPECT_EQ(vertexStartAt(executed.draws[0]), own);
}

} // namespace
} // namespace NUVRA
