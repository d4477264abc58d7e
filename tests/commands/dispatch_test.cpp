/*
 * Records compute command lists on a simulated device, runs them and compares what reached the
 * simulated GPU: launch commands, the state in force at a launch, descriptors and the data kernels
 * read. The first fixture binds a root signature and a pipeline, lets the test record its own
 * calls and hands back the launches in order. Tests about reuse compare addresses, command
 * positions or descriptor indices, since equal contents alone would not show sharing. The second
 * fixture calls the binding translation directly, with a dispatch after each call, so that the
 * second call meets the state a launch leaves behind.
 */
#include "commands/binding_translation.h"
#include "commands/command_list.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/root_signature.h"
#include "platform/handles.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using Features = sim::KernelFeatures;
using FrontEnd = ComputeFrontEndCommand;
using DescriptorPointer = KernelDescriptorPointerCommand;
using Launch = ComputeLaunchCommand;

// Needs a compute pipeline, as the result of the cast is dereferenced at once. Keep the pipeline
// alive while the returned program is in use.
const ComputeProgram& ProgramOf(const sim::Pipeline& pipeline)
{
    return PipelineAs<ComputePipelineState>(&ObjectOf(pipeline.Get()))->Program();
}

/// The stand-in's kernels start with their salt.
uint32_t SaltOf(const sim::Runtime& runtime, const sim::GpuLaunch& launch)
{
    // The launch holds a GPU address, which the simulated memory turns into bytes the test can
    // read. Pipelines built with different salts can so be told apart by the kernel that really
    // ran.
    return Load<uint32_t>(runtime.memory.Translate(launch.kernelAddress).data());
}

// The signature has a single parameter of four constants, so valid positions are 0 to 3 and the
// root arguments take 16 bytes.
class DispatchTest : public QueueTest {
protected:
    // Binds the signature and the pipeline before the test's own calls, so a recording may
    // dispatch at once. Tests that need a list with nothing bound call Run themselves.
    const std::vector<sim::GpuLaunch>& LaunchesWith(PipelineStateHandle pipeline, const Recording& recording)
    {
        return Run([&](sim::CommandList& list) {
                   list.SetComputeRootSignature(signature);
                   list.SetPipelineState(pipeline);
                   recording(list);
               })
            .launches;
    }

    const sim::RootSignature signature =
        sim::MakeRootSignature(device, {sim::Constants(4)}, {sim::DefaultStaticSampler()});
    // Built from the signature, and so declared after it: members are initialized in the order of
    // their declaration.
    const sim::ComputePipeline plain{device, signature};
};

TEST_F(DispatchTest, SelectsTheGpgpuPipelineAndLeavesItAgain)
{
    LaunchesWith(plain, [](sim::CommandList& list) { list.Dispatch(1); });

    const std::vector<uint32_t> syncs = SyncsOf(executed);
    // The opening three syncs are compared in order, while the one below may stand anywhere in the
    // list.
    EXPECT_THAT(std::span(syncs).first(3), ElementsAre(0x00100000, 0x00000C0C, 0x10101021));
    EXPECT_THAT(syncs, testing::Contains(0x00110000));
    EXPECT_THAT(RegisterWritesOf(executed), testing::Contains(RegisterWrite{0x7034, 0x40000740}));
    // ElementsAre fixes the number of mode commands too: one switch for the dispatch and one back
    // to graphics, which the recording never asked for.
    EXPECT_THAT(executed.All<PipelineModeCommand>(),
                ElementsAre(PipelineModeCommand(GpuPipeline::Gpgpu), PipelineModeCommand(GpuPipeline::Graphics)));
    EXPECT_EQ(executed.launches.size(), 1u);
}

// The same dispatch of 2, 3, 4 groups is recorded under both pipelines. With swapped axes the
// first two counts trade places, giving 3, 2, 4, and the header stays the same.
TEST_F(DispatchTest, WritesTheGroupCountsInTheKernelsOrder)
{
    const sim::ComputePipeline swapped(device, signature, {.swapsAxes = true});
    const auto& launches = LaunchesWith(plain, [&](sim::CommandList& list) {
        list.Dispatch(2, 3, 4);
        list.SetPipelineState(swapped);
        list.Dispatch(2, 3, 4);
    });
    // Picks the header and the three dwords that hold the group counts; they do not lie next to
    // each other in the command.
    const auto counts = [](const Launch& launch) {
        return std::array{launch.dwords[0], launch.dwords[7], launch.dwords[10], launch.dwords[12]};
    };
    EXPECT_THAT(counts(launches.at(0).command), ElementsAre(0x7105010D, 2, 3, 4));
    EXPECT_THAT(counts(launches.at(1).command), ElementsAre(0x7105010D, 3, 2, 4));
}

// Goes through the reasons to drop a dispatch: no pipeline bound, a graphics pipeline, a pipeline
// state without a shader, and then a usable kernel with a zero count on each axis in turn.
TEST_F(DispatchTest, RecordsNothingWithoutGroupsOrAKernel)
{
    const sim::GraphicsPipeline graphics(device, signature);
    const sim::PipelineState noShader = sim::MakePipelineState(device, {});
    Run([&](sim::CommandList& list) {
        list.Dispatch(1);
        list.SetPipelineState(graphics);
        list.Dispatch(1);
        list.SetPipelineState(noShader);
        list.Dispatch(1);
        list.SetPipelineState(plain);
        list.Dispatch(0, 1, 1);
        list.Dispatch(1, 0, 1);
        list.Dispatch(1, 1, 0);
        // The mode is still unset after seven dispatches, so a dropped one returns before it
        // switches the pipeline and leaves no trace in the list's mode.
        EXPECT_EQ(Inside(list).Mode(), PipelineMode::None);
    });
    EXPECT_THAT(executed.launches, IsEmpty());
}

// The kernel's data has three parts: the 16 bytes of root arguments padded to 32, the driver
// constants from byte 32 and the payload from byte 96. The 4 bytes of payload are padded as well,
// which makes 128 in all. Four launches then show which changes lead to new data.
TEST_F(DispatchTest, IndirectDataIsRootArgumentsDriverConstantsAndPayload)
{
    const sim::ComputePipeline pipeline(device, signature,
                                        {.shaderDataSize = 8,
                                         .wantsShaderDataAddress = true,
                                         .wantsStaticSampler = true,
                                         .wantsHeapAddress = true,
                                         .payloadSize = 4});
    const sim::DescriptorHeap heap(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    const auto& launches = LaunchesWith(pipeline, [&](sim::CommandList& list) {
        list.SetComputeRootConstants(0, {1, 2, 3, 4});
        list.Dispatch(1);
        list.Dispatch(1);
        list.SetDescriptorHeaps({heap});
        list.Dispatch(1);
        list.SetComputeRootConstant(0, 9, 1);
        list.Dispatch(1);
    });

    using Values = std::array<uint32_t, 4>;
    namespace Offset = sim::ConstantOffset;
    const sim::CapturedRange& data = launches.at(0).data;
    EXPECT_EQ(data.size, 128u);
    EXPECT_EQ(data.At<Values>(0), (Values{1, 2, 3, 4}));
    EXPECT_EQ(data.At<uint64_t>(32 + Offset::ShaderDataAddress),
              CanonicalAddress(ProgramOf(pipeline).ShaderData().gpuAddress));
    EXPECT_EQ(data.At(32 + Offset::StaticSampler), ObjectOf<RootSignature>(signature).StaticSamplerValue());
    // No descriptor heap is bound at the first launch, so its address reads as zero.
    EXPECT_EQ(data.At<uint64_t>(32 + Offset::HeapAddress), 0u);
    EXPECT_EQ(data.At(96), 0x04030201u);

    // Nothing changed between the first two dispatches, so the second launch reads the very same
    // copy.
    EXPECT_EQ(launches.at(1).data.address, data.address);
    // Binding a heap must renew the data although no root argument changed, because the heap's
    // address is one of the driver constants.
    EXPECT_EQ(launches.at(2).data.At<uint64_t>(32 + Offset::HeapAddress),
              CanonicalAddress(launches[2].state.Base(StateBase::BindlessSurface)));
    // Value 9 went to position 1 alone; the other three constants carry over from the earlier
    // call.
    EXPECT_EQ(launches.at(3).data.At<Values>(0), (Values{1, 9, 3, 4}));
}

TEST_F(DispatchTest, ClearedRootArgumentsAreZeroAndARefusedWriteStillRenewsTheData)
{
    const auto& launches = LaunchesWith(plain, [&](sim::CommandList& list) {
        list.SetComputeRootConstants(0, {1, 2, 3, 4});
        list.Dispatch(1);
        list.Call<ListSlot::ClearRootArguments>();
        list.Dispatch(1);
        // Written after the clear, so the third launch shows 0, 0, 5, 0: the new value at position
        // 2 and nothing left of 1, 2, 3, 4.
        list.SetComputeRootConstant(0, 5, 2);
        list.SetComputeRootSignature(signature);
        list.Dispatch(1);
        // One value at position 0 fits the parameter, so it is the null source that makes the call
        // fail. Unlike a write outside its parameter, this failure still leads to a fresh copy for
        // the next launch, with unchanged values.
        EXPECT_EQ(list.Try<ListSlot::SetComputeRoot32BitConstants>(0u, 1u, nullptr, 0u), E_INVALIDARG);
        list.Dispatch(1);
    });
    using Values = std::array<uint32_t, 4>;
    ASSERT_EQ(launches.size(), 4u);
    EXPECT_EQ(launches[0].data.At<Values>(0), (Values{1, 2, 3, 4}));
    EXPECT_EQ(launches[1].data.At<Values>(0), Values{});
    EXPECT_EQ(launches[2].data.At<Values>(0), (Values{0, 0, 5, 0})) << "binding the same signature keeps its values";
    EXPECT_EQ(launches[3].data.At<Values>(0), (Values{0, 0, 5, 0}));
    EXPECT_NE(launches[3].data.address, launches[2].data.address) << "the refused call marked the arguments changed";
}

// Every refused call must report one error and leave the arguments unmarked, so that the next
// dispatch reuses the earlier copy. The signature has parameter 0 only, which makes 1 the first
// invalid index.
TEST_F(DispatchTest, RefusesRootArgumentsOutsideTheirParameters)
{
    constexpr uint32_t Most = UINT32_MAX;
    const std::array<uint32_t, 4> values{7, 7, 7, 7};
    const auto& launches = LaunchesWith(plain, [&](sim::CommandList& list) {
        list.SetComputeRootConstants(0, {1, 2, 3, 4});
        list.Dispatch(1);
        const size_t errors = runtime.errors.size();
        // Position 4 is the first one past the constants. Position 0x40000000 times four bytes is
        // 0 in 32 bits, so a check on the wrapped byte offset would take it for position 0.
        for (const auto& [parameter, position] : {std::pair{1u, 0u}, {Most, 0}, {0, 4}, {0, 0x40000000}}) {
            EXPECT_EQ(list.Try<ListSlot::SetComputeRoot32BitConstant>(parameter, 9u, position), E_INVALIDARG);
        }
        // Each of the last three wraps in 32 bits: 0x40000001 values are 4 bytes, UINT32_MAX + 1
        // is 0, and 1 + 0x3FFFFFFF is 0x40000000, which is 0 bytes.
        for (const auto& [count, position] : {std::pair{5u, 0u}, {0x40000001, 0}, {Most, 1}, {1, 0x3FFFFFFF}}) {
            EXPECT_EQ(list.Try<ListSlot::SetComputeRoot32BitConstants>(0u, count, values.data(), position),
                      E_INVALIDARG);
        }
        EXPECT_EQ(list.Try<ListSlot::SetComputeRoot32BitConstants>(1u, 1u, values.data(), 0u), E_INVALIDARG);
        for (const uint32_t parameter : {1u, Most}) {
            EXPECT_EQ(list.Try<ListSlot::SetComputeRootConstantBufferView>(parameter, uint64_t{0x2000}), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::SetComputeRootShaderResourceView>(parameter, uint64_t{0x2000}), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::SetComputeRootUnorderedAccessView>(parameter, uint64_t{0x2000}), E_INVALIDARG);
            EXPECT_EQ(list.Try<ListSlot::SetComputeRootDescriptorTable>(parameter, GpuDescriptorHandle{0x1000}),
                      E_INVALIDARG);
        }
        // Four single writes, four writes of several values, one to a missing parameter, and four
        // kinds of view or table for each of two parameters.
        EXPECT_EQ(runtime.errors.size(), errors + 4 + 4 + 1 + 8);
        list.Dispatch(1);
        // Position 3 is the last valid one. This write shows that the refusals have not blocked
        // later changes.
        list.SetComputeRootConstant(0, 9, 3);
        list.Dispatch(1);
    });
    using Values = std::array<uint32_t, 4>;
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(launches[1].data.At<Values>(0), (Values{1, 2, 3, 4}));
    EXPECT_EQ(launches[1].data.address, launches[0].data.address) << "nothing was changed";
    EXPECT_EQ(launches[2].data.At<Values>(0), (Values{1, 2, 3, 9}));
}

// The signature holds 64 constants, or 256 bytes, while the kernel's data is only 64 bytes long.
// Copying all the arguments would run over whatever lies behind that data.
TEST_F(DispatchTest, ALargerRootSignatureStaysInsideTheKernelsData)
{
    const sim::RootSignature large = sim::MakeRootSignature(device, {sim::Constants(64)});
    LaunchesWith(plain, [&](sim::CommandList& list) {
        // Takes 64 bytes from the arena so that the kernel's data is expected at bytes 64 to 127
        // from here. The marker bytes from 128 on then lie right behind it and must survive the
        // dispatch. This relies on the arena placing its blocks one after another.
        const BlockLocation before = Inside(list).arenas.indirectObjects.Allocate(64);
        std::fill_n(before.cpuPointer + 128, 64, std::byte{0xEE});
        list.SetComputeRootSignature(large);
        list.Dispatch(1);
        EXPECT_EQ(before.cpuPointer[128], std::byte{0xEE});
    });
    EXPECT_EQ(executed.launches.at(0).data.size, 64u);
}

// Seventeen pipelines that differ in their salt are dispatched in turn, one more than a descriptor
// array holds. The second also asks for a larger payload, which must not break up the shared front
// end.
TEST_F(DispatchTest, CompatiblePipelinesShareAFrontEndAndSixteenDescriptors)
{
    std::vector<sim::ComputePipeline> pipelines;
    for (uint32_t salt = 0; salt < 17; ++salt) {
        pipelines.emplace_back(device, signature, Features{.salt = salt, .payloadSize = salt == 1 ? 320u : 0});
    }
    const auto& launches = LaunchesWith(pipelines[0], [&](sim::CommandList& list) {
        for (const sim::ComputePipeline& pipeline : pipelines) {
            list.SetPipelineState(pipeline);
            list.Dispatch(1);
        }
    });

    ASSERT_EQ(launches.size(), 17u);
    for (uint32_t index = 0; index < launches.size(); ++index) {
        EXPECT_EQ(SaltOf(runtime, launches[index]), index);
        // Dword 1 is the launch's place in its descriptor array. The seventeenth launch starts a
        // new array and so has index 0 again.
        EXPECT_EQ(launches[index].command.dwords[1], index % 16);
    }
    // The first sixteen launches follow each other directly, without any state command in between.
    EXPECT_EQ(launches[15].commandIndex, launches[0].commandIndex + 15);
    // The first pipeline has no payload. The entry size seen here comes from the second one, whose
    // need was written back into the front end already recorded.
    EXPECT_EQ(launches[0].state.Get<FrontEnd>().Get(FrontEnd::EntrySize), 11u);
    // The length is in bytes: sixteen descriptors of 32 bytes are 512, and the second array holds
    // just one. The first launch sees the full length, so it too is updated as the array fills.
    EXPECT_EQ(launches[0].state.Get<DescriptorPointer>().dwords[2], 512u);
    EXPECT_EQ(launches[16].state.Get<DescriptorPointer>().dwords[2], 32u);
}

TEST(MergedFrontEndTest, TakesTheLargerEntriesAndTheFewerOfThem)
{
    // With one slice of one bank, a kernel with much data per group has room for fewer groups than the most.
    const TestQueue test(
        sim::DefaultAdapterRecord().Set(AdapterValue::SliceCount, 1).Set(AdapterValue::L3BankCount, 1));
    const sim::RootSignature signature = sim::MakeRootSignature(test.device, {sim::Constants(4)});
    const sim::ComputePipeline small(test.device, signature);
    const sim::ComputePipeline large(test.device, signature, {.salt = 1, .payloadSize = 4096});
    const auto& launches = test.Run([&](sim::CommandList& list) {
                                   list.SetComputeRootSignature(signature);
                                   for (const sim::ComputePipeline* pipeline : {&small, &large, &small}) {
                                       list.SetPipelineState(*pipeline);
                                       list.Dispatch(1);
                                   }
                               })
                               .launches;

    const FrontEnd few = ProgramOf(large).Commands().frontEnd;
    const FrontEnd many = ProgramOf(small).Commands().frontEnd;
    // These two checks guard the setup. The merge is tested in both directions only if the large
    // kernel has fewer entries and, at the same time, bigger ones.
    ASSERT_LT(few.Get(FrontEnd::EntryCount), many.Get(FrontEnd::EntryCount));
    ASSERT_GT(few.Get(FrontEnd::EntrySize), many.Get(FrontEnd::EntrySize));
    ASSERT_EQ(launches.size(), 3u);
    // The front end in force is changed where it lies, so the first launch runs under the merged one too.
    for (const sim::GpuLaunch& launch : launches) {
        EXPECT_EQ(launch.state.Get<FrontEnd>().Get(FrontEnd::EntryCount), few.Get(FrontEnd::EntryCount));
        EXPECT_EQ(launch.state.Get<FrontEnd>().Get(FrontEnd::EntrySize), few.Get(FrontEnd::EntrySize));
    }
    // The small pipeline was already launched at index 0, yet coming back to it takes a new place
    // in the array.
    EXPECT_EQ(launches[2].command.dwords[1], 2u) << "one descriptor array";
}

// A change of scratch class, or leaving compute mode, must start a new front end and with it a new
// descriptor array. The steps go from a pipeline that can share to one that cannot, then to a mode
// switch with the pipeline unchanged.
TEST_F(DispatchTest, OtherScratchMemoryOrAModeSwitchNeedsANewFrontEnd)
{
    const sim::ComputePipeline sameClass(device, signature, {.salt = 1, .scratchClass = 0});
    const sim::ComputePipeline otherClass(device, signature, {.salt = 2, .scratchClass = 2});
    const auto& launches = LaunchesWith(plain, [&](sim::CommandList& list) {
        for (const sim::ComputePipeline* pipeline : {&plain, &sameClass, &otherClass}) {
            list.SetPipelineState(*pipeline);
            list.Dispatch(1);
        }
        Inside(list).SetPipelineMode(PipelineMode::Graphics);
        list.Dispatch(1);
    });

    const auto arrayOf = [&](size_t launch) { return launches.at(launch).state.Get<DescriptorPointer>().dwords[3]; };
    // Without scratch memory here, sharing an array with the plain pipeline would show nothing
    // about scratch memory.
    ASSERT_NE(ProgramOf(sameClass).ScratchAddress(), 0u);
    EXPECT_EQ(launches.at(1).state.Get<FrontEnd>(), ProgramOf(sameClass).Commands().frontEnd);
    EXPECT_EQ(arrayOf(1), arrayOf(0));
    EXPECT_NE(arrayOf(2), arrayOf(1));
    EXPECT_NE(arrayOf(3), arrayOf(2));
    // The pipeline was not set again after the mode switch, so the salt shows that the list still
    // launches the one bound before.
    EXPECT_EQ(SaltOf(runtime, launches[3]), 2u);
}

TEST_F(DispatchTest, TheStateInForceCanBeWrittenAgainAfterAForeignLaunch)
{
    const auto& launches = LaunchesWith(plain, [&](sim::CommandList& list) {
        list.Dispatch(1);
        CommandStream& stream = Inside(list).StreamGpgpu();
        // Stands for a foreign launch: both commands go straight into the stream, past the list's
        // own record of what is in force. The call below must bring back the real state, as the
        // next dispatch sees no change of its own.
        stream.Emit(FrontEnd{}, DescriptorPointer{});
        ReemitComputeState(Inside(list), ProgramOf(plain).Commands(), stream);
        list.Dispatch(1);
    });
    EXPECT_THAT(launches.at(1).state.Differences(launches.at(0).state), IsEmpty());
}

TEST_F(DispatchTest, AToolMayGiveOneDispatchAKernelOfItsOwn)
{
    // The hook is a lambda without captures and can reach these only because they are static.
    // Static data outlives the test, so the list is cleared before use.
    static std::vector<std::array<uint64_t, 5>> asked;
    static uint32_t replacement;
    asked.clear();
    const sim::ComputePipeline other(device, signature, {.salt = 5});
    replacement = ProgramOf(other).Commands().kernelDescriptor.Get(KernelDescriptorRecord::KernelStart);
    Run(
        [&](sim::CommandList& list) {
            ToolHooks& hooks = Inside(list).Services().adapter.toolHooks;
            hooks.enabled = true;
            // The kernel start comes in as all ones, and leaving it so keeps the pipeline's own
            // kernel. Only the second dispatch, number 1, gets another. The low six bits are set
            // on purpose: the descriptor must come out with the plain start address.
            hooks.OnKernelStart = [](Device*, uint64_t kernelId, uint64_t pipelineId, uint32_t reserved,
                                     uint64_t listId, uint32_t number, uint32_t* kernelStart) {
                asked.push_back({kernelId, pipelineId, reserved, listId, number});
                EXPECT_EQ(*kernelStart, ~0u);
                if (number == 1) {
                    *kernelStart = replacement | 0x3F;
                }
            };
            list.SetComputeRootSignature(signature);
            list.SetPipelineState(plain);
            for (int i = 0; i < 3; ++i) {
                list.Dispatch(1);
            }
            // The hooks belong to the adapter and not to the list, so they are taken back once the
            // dispatches are recorded.
            hooks.enabled = false;
            hooks.OnKernelStart = nullptr;
        },
        {.listId = 77});

    const uint64_t id = ObjectOf(plain.Get()).Id();
    // A kernel's number is the pipeline's shifted left by four, with 8 in the low bits for
    // compute. The last column counts the dispatches of the list.
    EXPECT_THAT(asked, ElementsAre(ElementsAre(id << 4 | 8, id, 0, 77, 0), ElementsAre(id << 4 | 8, id, 0, 77, 1),
                                   ElementsAre(id << 4 | 8, id, 0, 77, 2)));
    ASSERT_EQ(executed.launches.size(), 3u);
    EXPECT_EQ(SaltOf(runtime, executed.launches[0]), 0u);
    EXPECT_EQ(SaltOf(runtime, executed.launches[1]), 5u);
    EXPECT_EQ(SaltOf(runtime, executed.launches[2]), 0u);
    // Only the kernel differs.
    const KernelDescriptorRecord first = executed.launches[0].descriptor;
    EXPECT_EQ(KernelDescriptorRecord(first).Set(KernelDescriptorRecord::KernelStart, replacement),
              executed.launches[1].descriptor);
}

/// Three tables behind a first parameter: a buffer, an image and a buffer.
class BindingTranslationTest : public QueueTest {
protected:
    using Flag = ComputeBindingFlag;

    // A copy of one translation: the root arguments as 64-bit words and the size of the indirect
    // data. With this signature, words 0 and 1 cover the four constants and words 2 to 4 the
    // tables.
    struct Translated {
        std::vector<uint64_t> words;
        uint32_t dataSize;
    };

    BindingTranslationTest()
    {
        for (uint32_t index = 0; index < 3; ++index) {
            SurfaceState surface = SurfaceState::Of(index == 1 ? SurfaceType::Texture2D : SurfaceType::Buffer);
            // Descriptors 0, 1 and 2 point at 0x1000, 0x2000 and 0x3000, so an address in a result
            // tells which table it came from.
            Store(heap.Cpu(index), surface.Set(SurfaceState::BaseAddress, 0x1000 * (index + 1)));
        }
    }

    /// Translates twice, with a launch after each, and returns the second result.
    Translated TranslateTwice(const ComputeBindingInfo& binding, const std::vector<DescriptorHeapHandle>& heaps)
    {
        Translated result;
        Run([&](sim::CommandList& list) {
            list.SetDescriptorHeaps(heaps);
            list.SetComputeRootSignature(signature);
            list.SetPipelineState(pipeline);
            for (uint32_t index = 0; index < 3; ++index) {
                // Parameter 0 holds the constants, so the table for descriptor 0 is parameter 1.
                list.SetComputeRootTable(index + 1, heap.Gpu(index));
            }
            // The translation is called here without a dispatch before it, so the mode has to be
            // switched by hand.
            Inside(list).SetPipelineMode(PipelineMode::Gpgpu);
            for (int round = 0; round < 2; ++round) {
                const KernelArguments arguments = TranslateComputeBindings(Inside(list), ProgramOf(pipeline), binding);
                // The vector gets one word for each eight bytes, so the arguments must be a
                // multiple of eight bytes long for the copy to fit.
                result = {std::vector<uint64_t>(arguments.rootArguments.size() / 8), arguments.indirectDataSize};
                std::ranges::copy(arguments.rootArguments, reinterpret_cast<std::byte*>(result.words.data()));
                list.Dispatch(1);
            }
        });
        return result;
    }

    // What a table's root argument holds when it is left untranslated: the low half of the GPU
    // handle.
    uint64_t Handle(uint32_t index) const { return Low32(heap.Gpu(index)); }

    const sim::Parameter table = sim::Table(DescriptorRangeType::UnorderedAccess);
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4), table, table, table});
    const sim::ComputePipeline pipeline{device, signature};
    const sim::DescriptorHeap heap{device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible};
};

TEST_F(BindingTranslationTest, TablesBecomeAddressesOrIndices)
{
    const ComputeBindingInfo addresses{.mode = KernelProgramMode::BufferAddresses,
                                       .workSizes = {{{0, 7}, {6, 8}, {8, 9}}}};
    // The work sizes land on the constants. Offset 6 is rounded down to 4, so 7 and 8 share the
    // first word and 9 stands alone in the second.
    EXPECT_THAT(TranslateTwice(addresses, {heap}).words,
                ElementsAre(0x8'0000'0007, 9, 0x1000, 0x2000, 0x3000, 0, 0, 0));
    // Neighbouring descriptors get neighbouring indices, and here the heap's first one has index
    // 5.
    EXPECT_THAT(TranslateTwice({.flags = Flag::TableIndices}, {heap}).words, ElementsAre(0, 0, 5, 6, 7, 0, 0, 0));

    const sim::DescriptorHeap samplers(device, DescriptorHeapType::Sampler, 8, sim::ShaderVisible);
    // Only a sampler heap is bound, so the table cannot be looked up and its argument stays a
    // handle.
    EXPECT_EQ(TranslateTwice(addresses, {samplers}).words.at(2), Handle(0));

    // A buffer in the upper half is handed over in its canonical form.
    Store(heap.Cpu(2), SurfaceState::Of(SurfaceType::Buffer).Set(SurfaceState::BaseAddress, 0x8000'0000'3000));
    // Bit 47 is set, so bits 48 to 63 become ones. This check comes last because it overwrites
    // descriptor 2, which the earlier ones expect at 0x3000.
    EXPECT_EQ(TranslateTwice(addresses, {heap}).words.at(4), 0xFFFF'8000'0000'3000u);
}

TEST_F(BindingTranslationTest, EachLaunchGetsATableAndADescriptorOfItsOwn)
{
    const Translated translated =
        TranslateTwice({.mode = KernelProgramMode::BindingTable,
                        .flags = Flag::WriteReadLengths | Flag::WriteTableEntryCount | Flag::TrailingWorkSizes,
                        .workSizes = {{{0, 7}, {8, 8}, {16, 9}}}},
                       {heap});
    // The image's handle is gone and the two buffers move together in words 2 and 3. The work
    // sizes follow from byte 32, at their offsets 0, 8 and 16.
    EXPECT_THAT(translated.words, ElementsAre(0, 0, Handle(0), Handle(2), 7, 8, 9, 0));
    EXPECT_EQ(translated.dataSize, 64u - 40 + 32 + 32);

    ASSERT_EQ(executed.launches.size(), 2u);
    for (uint32_t index = 0; index < 2; ++index) {
        const sim::GpuLaunch& launch = executed.launches[index];
        // The low bits hold the three table entries, and the table's place moves by 32 for each
        // launch: 3 for the first, 35 for the second.
        EXPECT_EQ(launch.descriptor.dwords[4], index << 5 | 3);
        EXPECT_EQ(launch.descriptor.dwords[5] >> 16, 1u);
        EXPECT_EQ(launch.descriptor.dwords[7], 1u);
        EXPECT_EQ(launch.table.surfaces.at(2).Get(SurfaceState::BaseAddress), 0x3000u);
    }
}

} // namespace
} // namespace NUVRA
