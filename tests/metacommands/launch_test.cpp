/*
 * Records metacommands into command lists, runs the lists on a simulated GPU and inspects the
 * commands, descriptors and kernel data that it saw. Most tests record through Run or RunAll and
 * then read the log, which also stays in `executed`; the others look at the list's own counters or
 * at returned codes. A recurring subject is the state that launches share: a front end command,
 * and an array of 32-byte kernel descriptors that a pointer command loads and a launch indexes.
 * Views have to be bound before a metacommand is executed, as handles are checked against the
 * bound heap.
 */
#include "commands/command_list.h"
#include "commands/query_heap.h"
#include "convolutions.h"
#include "entry/adapter.h"
#include "gpu_fixture.h"
#include "platform/handles.h"
#include "sim/omnibridge/kernel_image.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "tests/support/heap_hooks.h"

#include <velna/ddi_queries.h>

#include <thread>

namespace NUVRA {
namespace {

using FrontEnd = ComputeFrontEndCommand;
using Pointer = KernelDescriptorPointerCommand;

// Supplies a small pooling metacommand with its two views, and readers for the descriptor arrays
// of the latest run. The pooling is created before a test's body runs, so changes that a test
// makes to `compiler.kernel` affect just the metacommands created after them.
class LaunchTest : public MetaCommandTest {
protected:
    // Records all the metacommands into one list with the same buffers, so consecutive launches
    // get the chance to share state. An entry may be repeated.
    const sim::ExecutionLog& RunAll(const std::vector<const sim::MetaCommand*>& metaCommands)
    {
        return Run([&](sim::CommandList& list) {
            BindViews(list);
            for (const sim::MetaCommand* metaCommand : metaCommands) {
                metaCommand->Execute(list, buffers);
            }
        });
    }

    // The second dword of a launch is its descriptor's index in the loaded array. An index that
    // returns to 0 means that a new array has begun.
    std::vector<uint32_t> DescriptorIndices() const
    {
        std::vector<uint32_t> indices;
        for (const sim::GpuLaunch& launch : executed.launches) {
            indices.push_back(launch.command.dwords[1]);
        }
        return indices;
    }

    // The third dword of a pointer command is the array's length in bytes, so 64 stands for two
    // descriptors.
    std::vector<uint32_t> PointerLengths() const
    {
        std::vector<uint32_t> lengths;
        for (const Pointer& pointer : executed.All<Pointer>()) {
            lengths.push_back(pointer.dwords[2]);
        }
        return lengths;
    }

    const sim::MetaCommand pooling = NewPooling();
    // The input is view 0 and the output view 1. Tests that need other handles pass arguments of
    // their own.
    const PoolingExecuteArgs buffers{View(0), View(1)};
};

TEST_F(LaunchTest, TheFirstLaunchBringsItsOwnState)
{
    const sim::GpuLaunch& launch = RunAll({&pooling}).launches.at(0);
    std::vector<uint32_t> headers;
    // Takes the four commands before the launch and the launch itself, since their order matters
    // as much as their presence. The index is unsigned, so the launch must have at least four
    // commands before it.
    for (size_t i = launch.commandIndex - 4; i <= launch.commandIndex; ++i) {
        headers.push_back(executed.commands[i].dwords[0]);
    }
    EXPECT_THAT(headers, ElementsAre(0x7A000004, 0x70000007, 0x70040000, 0x70020002, 0x7105000D));
    EXPECT_EQ(executed.commands[launch.commandIndex - 4].dwords[1], 0x00100000u);

    // The data is 160 bytes, or 5 units, and far more than 128 groups of that size fit.
    EXPECT_THAT(launch.state.Get<FrontEnd>().dwords,
                ElementsAre(0x70000007, 0, 0, 447 << 16 | 128 << 8, 0, 5 << 16, 0, 0, 0));
    // The launch gives the data's length in bytes, whereas the front end above counts it in units
    // of 32 bytes.
    EXPECT_EQ(launch.command.dwords[2], 160u);
    EXPECT_THAT(launch.groups, ElementsAre(1, 4, 3));
    // The kernel receives the lower half of a handle shifted left by 6. For the input, 0x140
    // becomes 0x5000.
    EXPECT_EQ(launch.data.At(0), 0x5000u);
    EXPECT_EQ(launch.data.At(4), Low32(buffers.output) << 6);
}

TEST_F(LaunchTest, AListOfMetaCommandWorkAloneClosesWithTheMediaStateCleared)
{
    const sim::GpuLaunch& launch = RunAll({&pooling}).launches.at(0);
    std::vector<uint32_t> syncs;
    // Looks at what follows the launch, which is what closing the list has added, as nothing else
    // was recorded.
    for (size_t i = launch.commandIndex + 1; i < executed.commands.size(); ++i) {
        if (executed.commands[i].Is<PipelineSyncCommand>()) {
            syncs.push_back(executed.commands[i].dwords[1]);
        }
    }
    // Close clears the media state before the list goes back to the 3D pipeline, whose selection begins with a stall.
    ASSERT_GE(syncs.size(), 2u);
    // The two differ in bit 16, so their order shows that the clearing comes before the stall.
    EXPECT_EQ(syncs[0], 0x00110000u);
    EXPECT_EQ(syncs[1], 0x00100000u);
}

TEST_F(LaunchTest, EightLaunchesShareAFrontEnd)
{
    // Eight descriptors of 32 bytes fill an array of 256 bytes. The ninth launch starts again at
    // index 0, with a new front end and an array of 32 bytes.
    RunAll(std::vector(9, &pooling));
    EXPECT_EQ(executed.All<FrontEnd>().size(), 2u);
    EXPECT_THAT(PointerLengths(), ElementsAre(256, 32));
    EXPECT_THAT(DescriptorIndices(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 0));
}

/// A product's launch is the same at every execution but for its buffers, which each take the handles of their own
/// execution, also when the kernel repeats into a second array or an execution gives a short array.
TEST_F(LaunchTest, EachExecutionOfAProductBindsItsOwnHandles)
{
    const auto matrix = [](uint64_t rows, uint64_t columns) { return Packed(Float32, {1, 1, rows, columns}); };
    const GemmDesc desc{matrix(64, 32),
                        matrix(32, 100),
                        Absent<>,
                        matrix(64, 100),
                        {Float32, MatrixTransform::None, MatrixTransform::None, 1, 0, NoActivation}};
    const auto gemm = sim::MetaCommand::From(device, MetaCommandId::Gemm, desc);
    // Ten executions are enough to pass the eighth descriptor, so the last two launches land in a
    // second array.
    std::array<GemmExecuteArgs, 10> executions{};
    for (uint64_t i = 0; i < executions.size(); ++i) {
        // Three consecutive views for each execution, up to view 29, so a handle left over from
        // another execution cannot match. C stays null.
        const auto first = Low32(3 * i);
        executions[i] = {.a = View(first), .b = View(first + 1), .output = View(first + 2)};
    }
    // A, B, C and half of the output's handle, which is then null.
    constexpr size_t ShortArray = 28;
    Run([&](sim::CommandList& list) {
        BindViews(list);
        for (size_t i = 0; i < executions.size(); ++i) {
            // Execution 6 lies in the middle of the first array, so the launches after it also
            // show that a short array leaves nothing behind.
            list.Call<ListSlot::ExecuteMetaCommand>(gemm.Get(), &executions[i],
                                                    i == 6 ? ShortArray : sizeof(GemmExecuteArgs));
        }
    });

    ASSERT_EQ(executed.launches.size(), executions.size());
    for (size_t i = 0; i < executions.size(); ++i) {
        SCOPED_TRACE(i);
        const sim::CapturedRange& data = executed.launches[i].data;
        const GemmExecuteArgs& handles = executions[i];
        // C is absent from the descriptor and gets no place in the data, so the output follows B
        // directly. In execution 6 half a handle counts as none, and the kernel gets 0.
        EXPECT_THAT((std::array{data.At(0), data.At(4), data.At(8)}),
                    ElementsAre(Low32(handles.a) << 6, Low32(handles.b) << 6, i == 6 ? 0 : Low32(handles.output) << 6));
    }
    EXPECT_EQ(executed.All<FrontEnd>().size(), 2u);
    // The null output does not split the array: eight launches take 256 bytes and the remaining
    // two take 64.
    EXPECT_THAT(PointerLengths(), ElementsAre(256, 64));
    EXPECT_THAT(DescriptorIndices(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 0, 1));
}

TEST_F(LaunchTest, ASharedFrontEndFitsItsLargestKernel)
{
    // Added to the 5 units that the pooling needs anyway, this makes 256 units for each group.
    compiler.kernel.extraRegisters = 251;
    const sim::MetaCommand large = NewPooling();
    // The small kernel comes first, so the front end that it brings must already leave room for a
    // larger kernel recorded after it.
    RunAll({&pooling, &large, &pooling});

    // 8 banks of 32 ways hold 32768 units, of which 64 are taken.
    const std::vector<FrontEnd> frontEnds = executed.All<FrontEnd>();
    ASSERT_EQ(frontEnds.size(), 1u);
    EXPECT_EQ(frontEnds[0].dwords[5], 256u << 16);
    // (32768 - 64) / 256 is 127.75, so 127 groups fit. With 5 units the same sum gives 6540, and
    // the limit of 128 applies instead.
    EXPECT_EQ(frontEnds[0].dwords[3] >> 8 & 0xFF, 127u);
    // The kernels really are different, so the shared front end is not the result of launching one
    // kernel three times.
    EXPECT_NE(executed.launches.at(0).kernelAddress, executed.launches.at(1).kernelAddress);
}

TEST_F(LaunchTest, OtherScratchSpaceTakesANewFrontEndAndOtherThreadsANewArray)
{
    compiler.kernel.scratchSize = 1024;
    const sim::MetaCommand withScratch = NewPooling();
    // The scratch size set above still applies, so this kernel differs from the previous one in
    // its threads alone.
    compiler.kernel.maxThreads = 64;
    const sim::MetaCommand fewerThreads = NewPooling();
    RunAll({&pooling, &withScratch, &fewerThreads});

    const std::vector<FrontEnd> frontEnds = executed.All<FrontEnd>();
    ASSERT_EQ(frontEnds.size(), 3u);
    EXPECT_NE(frontEnds[1].dwords[1] >> 10, 0u);
    // The second front end loads the same array again, now with two descriptors, and its launch
    // uses index 1. The third launch starts an array of its own at index 0.
    EXPECT_THAT(PointerLengths(), ElementsAre(32, 64, 32));
    EXPECT_THAT(DescriptorIndices(), ElementsAre(0, 1, 0));
}

TEST_F(LaunchTest, TheScratchAddressGoesAboveTheKernelsScratchSize)
{
    compiler.kernel.scratchSize = 4096;
    const sim::MetaCommand withScratch = NewPooling();
    RunAll({&withScratch});

    // 4 KB for each thread is size class 2.
    const uint32_t scratch = executed.All<FrontEnd>().at(0).dwords[1];
    // The low ten bits hold the size class and the bits above them the address, so the two must
    // not run into each other.
    EXPECT_EQ(scratch & 0x3FF, 2u);
    EXPECT_NE(scratch >> 10, 0u);
}

/// The GPU reads ahead of the instruction that it runs, so each kernel's code has 512 bytes of room behind it.
TEST_F(LaunchTest, AKernelsCodeHasRoomBehindIt)
{
    const sim::GpuLaunch& launch = RunAll({&pooling}).launches.at(0);
    const auto header = gpu.Bus().Read<sim::KernelImageHeader>(launch.kernelAddress);
    // The image in memory is the header, then the program, then the options, and the room is
    // counted from the end of all three.
    const uint64_t length = sizeof header + header.programSize + header.optionsSize;
    const auto live = runtime.memory.Live();
    // Searching by the exact address also checks that the kernel lies at the start of its
    // allocation.
    const auto code = std::ranges::find(live, launch.kernelAddress, &sim::Allocation::gpuAddress);
    // An image of 3600 bytes, for example, would fit in one page, but with the 512 bytes it needs
    // 4112 and so takes two.
    ASSERT_NE(code, live.end());
    // The runtime hands out whole pages.
    EXPECT_EQ(code->bytes.size(), AlignUp(length + 512, 4096));
}

TEST_F(LaunchTest, ADispatchInBetweenDoesNotLendItsKernel)
{
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
    const sim::ComputePipeline pipeline(device, signature);
    const auto& launches = Run([&](sim::CommandList& list) {
                               BindViews(list);
                               list.SetComputeRootSignature(signature);
                               list.SetPipelineState(pipeline);
                               // Launches alternate: 0 and 2 are the metacommand's, 1 and 3 the
                               // application's dispatches. The second round shows that both sides
                               // get their own kernel back.
                               for (int i = 0; i < 2; ++i) {
                                   pooling.Execute(list, buffers);
                                   list.Dispatch(7);
                               }
                           }).launches;
    ASSERT_EQ(launches.size(), 4u);
    EXPECT_NE(launches[1].kernelAddress, launches[0].kernelAddress);
    EXPECT_EQ(launches[2].kernelAddress, launches[0].kernelAddress);
    EXPECT_EQ(launches[3].kernelAddress, launches[1].kernelAddress);
    EXPECT_EQ(launches[2].state.Get<FrontEnd>(), launches[0].state.Get<FrontEnd>());

    // The second metacommand launch brings a front end of its own, although the first one's would fit.
    size_t frontEnds = 0;
    // Counts from the dispatch up to the next metacommand launch, so the front end that the
    // dispatch brought for itself is left out.
    for (size_t command = launches[1].commandIndex; command < launches[2].commandIndex; ++command) {
        frontEnds += executed.commands[command].Is<FrontEnd>();
    }
    EXPECT_EQ(frontEnds, 1u);
}

TEST_F(LaunchTest, AQueryResolvedByAKernelInBetweenDoesNotHideTheArray)
{
    const auto heap = device.Create<QueryHeap, DeviceSlot::CalcPrivateQueryHeapSize, DeviceSlot::CreateQueryHeap,
                                    DeviceSlot::DestroyQueryHeap>(QueryHeapArgs{QueryHeapType::Occlusion, 20, 1});
    // Room for 20 results of 8 bytes.
    const sim::Resource counts = sim::Buffer(device, 8 * 20);
    const auto& launches =
        Run([&](sim::CommandList& list) {
            BindViews(list);
            pooling.Execute(list, buffers);
            list.Call<ListSlot::ResolveQueryData>(heap.Get(), QueryType::Occlusion, 0u, 20u, counts.Get(), uint64_t{0});
            pooling.Execute(list, buffers);
        }).launches;
    // The third launch proves that the resolve ran a kernel and not just copy commands; without it
    // the checks below would show nothing.
    ASSERT_EQ(launches.size(), 3u);
    EXPECT_EQ(launches[2].kernelAddress, launches[0].kernelAddress);
    EXPECT_EQ(launches[2].state.Get<FrontEnd>(), launches[0].state.Get<FrontEnd>());
}

TEST_F(LaunchTest, CountsCallsThatSucceedAndMarksTheListOnlyForWork)
{
    const sim::CommandList list(allocator);
    BindViews(list);
    // Initialising this pooling succeeds and is counted, but it gives the GPU no work, so the list
    // stays unmarked.
    pooling.Initialize(list, buffers);
    EXPECT_EQ(list.Try<ListSlot::ExecuteMetaCommand>(MetaCommandHandle{}, &buffers, sizeof buffers), E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::ExecuteMetaCommand>(pooling.Get(), nullptr, sizeof buffers), E_INVALIDARG);
    // Eight bytes hold the input's handle but not the output's.
    EXPECT_EQ(list.Try<ListSlot::ExecuteMetaCommand>(pooling.Get(), &buffers, 8), E_INVALIDARG);
    EXPECT_FALSE(Inside(list).metaCommandRecorded);

    pooling.Execute(list, buffers);
    EXPECT_TRUE(Inside(list).metaCommandRecorded);
    // One initialisation and one execution. The three refused calls in between are not counted.
    EXPECT_EQ(Inside(list).counters.dispatches, 2u);
}

/// A kernel takes the low half of a handle as a descriptor's place in the bound heap, so any other handle would have
/// it read something that is not the application's view.
TEST_F(LaunchTest, AHandleThatIsNotOfTheBoundHeapIsRefused)
{
    // This heap holds a valid view of the same buffer, so the heap is the sole reason to refuse
    // its handle.
    const sim::DescriptorHeap other{device, DescriptorHeapType::CbvSrvUav, 1, sim::ShaderVisible};
    other.Write(0, sim::RawBufferUav(viewed));
    // Runs a recording with the views bound. The first check below passes an empty runner instead,
    // to have no heap bound.
    const auto bound = [&](const Recording& recording) -> const sim::ExecutionLog& {
        return Run([&](sim::CommandList& list) {
            BindViews(list);
            recording(list);
        });
    };
    const auto refused = [&](const PoolingExecuteArgs& args, const Runner& run) {
        return RefusedWithoutTrace(
            [&](sim::CommandList& list) {
                return list.Try<ListSlot::ExecuteMetaCommand>(pooling.Get(), &args, sizeof args);
            },
            run);
    };
    EXPECT_TRUE(refused(buffers, {})) << "without a heap";
    // The first handle behind the last view.
    EXPECT_TRUE(refused({View(0), View(ViewCount)}, bound)) << "past the heap";
    EXPECT_TRUE(refused({View(0), View(1) + 4}, bound)) << "between descriptors";
    // The lower half is right and would lead the kernel to the proper view, but the whole handle
    // must match.
    EXPECT_TRUE(refused({View(0), Low32(View(1))}, bound)) << "without the heap's upper half";
    EXPECT_TRUE(refused({other.Gpu(0), View(1)}, bound)) << "of another heap";
    // From place 1 this goes back ViewCount + 1 places, to ViewCount places before the heap's
    // start.
    EXPECT_TRUE(refused({View(0), View(1) - sizeof(SurfaceState) * (ViewCount + 1)}, bound)) << "below the heap";
}

TEST_F(LaunchTest, AWarmListRecordsWithoutTheHeap)
{
    const sim::CommandList list(allocator);
    BindViews(list);
    // The first execution may allocate whatever the list goes on using, so counting starts after
    // it.
    pooling.Execute(list, buffers);
    const uint64_t before = DriverHeapAllocations();
    // Together with the first this makes eleven launches, so the change to a second descriptor
    // array at the ninth must not allocate either.
    for (int i = 0; i < 10; ++i) {
        pooling.Execute(list, buffers);
    }
    EXPECT_EQ(DriverHeapAllocations(), before);
}

TEST_F(LaunchTest, ThreadsRecordOneMetaCommandIntoTheirOwnLists)
{
    // The lists need separate allocators because they record at the same time; the metacommand is
    // the one object that both threads use.
    const sim::CommandAllocator other(device);
    const sim::CommandList lists[] = {sim::CommandList(allocator), sim::CommandList(other)};
    {
        // The threads join at the end of this scope, so both lists are closed before they are
        // submitted.
        std::vector<std::jthread> threads;
        for (uint64_t i = 0; i < 2; ++i) {
            // Takes i by value, since the loop changes it while the thread runs.
            threads.emplace_back([&, i] {
                BindViews(lists[i]);
                for (int launch = 0; launch < 50; ++launch) {
                    pooling.Execute(lists[i], PoolingExecuteArgs{View(Low32(i)), View(2)});
                }
                lists[i].Close();
            });
        }
    }
    const auto& launches = Execute({lists[0], lists[1]}).launches;
    ASSERT_EQ(launches.size(), 100u);
    for (size_t i = 0; i < launches.size(); ++i) {
        // The lists run in the order of submission, so the first 50 launches must read view 0 and
        // the rest view 1, with no handle from the other thread.
        EXPECT_EQ(launches[i].data.At(0), Low32(View(i < 50 ? 0 : 1)) << 6);
    }
}

/// Whether the first execution has prepared a static filter is the object's, read and written as lists record.
TEST_F(LaunchTest, ThreadsRecordOneConvolutionWhoseFirstExecutionPreparesItsFilter)
{
    const Layer layer{.input = {1, 16, 56, 56}, .filters = 64, .padding = {1, 1}, .filterFlags = TensorFlags::Static};
    const auto convolution = sim::MetaCommand::From(device, MetaCommandId::Convolution, layer.Desc());
    const sim::CommandAllocator other(device);
    const sim::CommandList lists[] = {sim::CommandList(allocator), sim::CommandList(other)};
    {
        std::vector<std::jthread> threads;
        for (uint64_t i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                BindViews(lists[i]);
                for (int execution = 0; execution < 20; ++execution) {
                    convolution.Execute(lists[i],
                                        ConvolutionExecuteArgs{View(0), View(1), View(2), View(3), View(4), View(5)});
                }
                lists[i].Close();
            });
        }
    }
    for (const sim::CommandList& list : lists) {
        // This counts calls and not launches, so it holds whichever thread's execution prepares
        // the filter. The lists are not submitted, since the test is about recording.
        EXPECT_EQ(Inside(list).counters.dispatches, 20u);
    }
}

TEST_F(LaunchTest, AToolSeesKernelsAndLaunchesAndMayReplaceTheKernel)
{
    // The hooks are plain function pointers and their lambdas cannot capture, so what they note
    // has to be static, and is cleared in case the test runs again.
    static std::vector<KernelReport> reports;
    static std::vector<std::array<uint64_t, 3>> calls;
    reports.clear();
    calls.clear();
    ToolHooks& hooks = ObjectOf(adapter.Get()).Context().toolHooks;
    // The hooks must be on before the metacommand is created, because a kernel is reported when it
    // is compiled.
    hooks.enabled = true;
    hooks.OnDeviceDestroy = [](Device*) {};
    hooks.OnKernelReport = [](Device*, const KernelReport* report) { reports.push_back(*report); };
    hooks.OnDrawOrDispatch = [](Device*, uint64_t id, uint64_t list, uint32_t number) {
        calls.push_back({id, list, number});
    };
    hooks.OnKernelStart = [](Device*, uint64_t kernelId, uint64_t, uint32_t, uint64_t list, uint32_t number,
                             uint32_t* start) {
        calls.push_back({kernelId, list, number});
        *start = number == 1 ? 0x7F : *start;
    };

    // The cache has this kernel, but a tool must see it compiled.
    const auto watched = sim::MetaCommand::From(device, MetaCommandId::Pooling, SmallPooling());
    // One compilation is the fixture's pooling, the other is this one, although the two
    // descriptors are the same.
    EXPECT_EQ(compiler.compiles.size(), 2u);
    ASSERT_EQ(reports.size(), 1u);
    const uint64_t id = reports[0].pipelineId;
    EXPECT_GT(id, 10000u);
    EXPECT_EQ(reports[0].kernelId, id << 4 | 8);
    EXPECT_EQ(reports[0].kind, KernelReport::Kind{5});
    EXPECT_EQ(reports[0].dispatchWidth, 16u);

    const auto& launches = Run(
                               [&](sim::CommandList& list) {
                                   BindViews(list);
                                   watched.Execute(list, buffers);
                                   watched.Execute(list, buffers);
                               },
                               {.listId = 77})
                               .launches;
    // For each launch the tool hears of the dispatch first, with the pipeline's id, and then of
    // the kernel's start. Numbers count from 0 within the list.
    EXPECT_THAT(calls, ElementsAre(ElementsAre(id, 77, 0), ElementsAre(id << 4 | 8, 77, 0), ElementsAre(id, 77, 1),
                                   ElementsAre(id << 4 | 8, 77, 1)));
    EXPECT_NE(launches.at(0).descriptor.dwords[0], 0x40u);
    // The tool set 0x7F, and the descriptor has it without its low six bits, hence 0x40.
    EXPECT_EQ(launches.at(1).descriptor.dwords[0], 0x40u);

    // Switched off, the tool is asked nothing, though its functions are still there.
    hooks.enabled = false;
    calls.clear();
    const auto& quiet = Run([&](sim::CommandList& list) {
                            BindViews(list);
                            watched.Execute(list, buffers);
                            watched.Execute(list, buffers);
                        }).launches;
    EXPECT_THAT(calls, testing::IsEmpty());
    EXPECT_EQ(quiet.at(1).descriptor.dwords[0], launches.at(0).descriptor.dwords[0]);
}

} // namespace
} // namespace NUVRA
