/*
 * Drives the replacement of provisional pipelines by complete ones that are built in the
 * background. In processing mode 0 a pipeline whose complete kernel is not cached starts out
 * provisional; binding or resolving it asks the runtime for a unit of work, and running that unit
 * builds the pipeline that Resolved returns from then on. The simulated runtime holds accepted
 * units until a test runs or cancels them, so a test decides at which point in the life of a
 * pipeline, a library or the device the build happens. The task queue and AsyncMeta are also
 * driven directly, with small items that note what ran.
 */
#include "entry/device.h"
#include "pipelines/async_meta.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/graphics_pipeline_state.h"
#include "platform/handles.h"
#include "shaders/background_task_queue.h"
#include "sim/runtime/pipeline.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/test_queue.h"

#include <ranges>
#include <thread>

namespace NUVRA {
namespace {

using DeviceSlot::SetBackgroundProcessingMode;

const ComputePipelineState& ComputeOf(const PipelineState& pipeline)
{
    return Required(PipelineAs<ComputePipelineState>(&pipeline));
}

const ComputePipelineState& ComputeOf(PipelineStateHandle pipeline)
{
    return ComputeOf(ObjectOf(pipeline));
}

// Puts the device in mode 0 before a test makes its first pipeline, as the mode in force at
// creation decides whether a pipeline may be provisional.
class BackgroundBuildTest : public QueueTest {
protected:
    BackgroundBuildTest() { device.Call<SetBackgroundProcessingMode>(0u); }

    /// Where the kernel of the list's one dispatch lay.
    const std::byte* DispatchedKernel(PipelineStateHandle pipeline)
    {
        // The pipeline is bound twice in one list to show that a repeated bind does not ask for a
        // second build.
        const auto& launches = Run([&](sim::CommandList& list) {
                                   list.SetComputeRootSignature(signature);
                                   list.SetPipelineState(pipeline);
                                   list.SetPipelineState(pipeline);
                                   list.Dispatch(1);
                               }).launches;
        // The launch holds a GPU address, which is translated so that callers can compare it with
        // the cpuAddress of a program's code. With a launch count other than one the result is
        // null, and such a comparison fails.
        return launches.size() == 1 ? runtime.memory.Translate(launches[0].kernelAddress).data() : nullptr;
    }

    /// An item that notes which of its functions ran.
    BackgroundTask Item(std::string name)
    {
        // Both functions keep a pointer to the fixture, so an item must not run after the test has
        // ended.
        return {.run = [this, name] { calls.push_back("run " + name); },
                .cancel = [this, name] { calls.push_back("cancel " + name); }};
    }

    sim::CompilerProbe compiler;
    sim::BackgroundWork& background = runtime.background;
    std::vector<std::string> calls;
    const sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
};

TEST_F(BackgroundBuildTest, AProvisionalPipelineAsksOnceAndIsThenReplaced)
{
    const sim::ComputePipeline pipeline(device, signature);
    ASSERT_EQ(ComputeOf(pipeline).Program().Mode(), CompileMode::Provisional);

    // Both lists launch the provisional code, since the unit has not run yet, and the second list
    // adds no unit.
    EXPECT_EQ(DispatchedKernel(pipeline), ComputeOf(pipeline).Program().Code().cpuAddress);
    EXPECT_EQ(DispatchedKernel(pipeline), ComputeOf(pipeline).Program().Code().cpuAddress);
    EXPECT_EQ(background.Accepted(), 1u);

    compiler.ClearCalls();
    EXPECT_EQ(background.RunAll(), 1u);
    EXPECT_EQ(compiler.computeOptions.mode, CompileMode::Complete);
    // The caller's handle still names the provisional pipeline. Resolved leads from it to the
    // built one, which is a separate object.
    const PipelineState& built = ObjectOf(pipeline.Get()).Resolved();
    ASSERT_NE(&built, &ObjectOf(pipeline.Get()));
    EXPECT_EQ(ComputeOf(built).Program().Mode(), CompileMode::Complete);
    EXPECT_EQ(DispatchedKernel(pipeline), ComputeOf(built).Program().Code().cpuAddress);
    EXPECT_EQ(background.Accepted(), 1u);
}

TEST_F(BackgroundBuildTest, NothingIsBuiltForAPipelineThatIsGoneOrCompleteOrRefused)
{
    {
        // A new salt makes a new shader, whose complete kernel cannot be in the cache yet. Below,
        // the pipeline called second repeats salt 2 to get a cache hit.
        const sim::ComputePipeline gone(device, signature, {.salt = 1});
        DispatchedKernel(gone);
    }
    compiler.ClearCalls();
    // The unit outlives its pipeline and is still run and counted, but it finds no pipeline to
    // build for and compiles nothing.
    EXPECT_EQ(background.RunAll(), 1u);
    EXPECT_THAT(compiler.Calls(), IsEmpty());

    // Once the complete kernel is in the cache, a new pipeline of the same shader is complete from the start.
    const sim::ComputePipeline first(device, signature, {.salt = 2});
    DispatchedKernel(first);
    background.RunAll();
    const sim::ComputePipeline second(device, signature, {.salt = 2});
    EXPECT_EQ(ComputeOf(second).Program().Mode(), CompileMode::Complete);
    DispatchedKernel(second);
    EXPECT_EQ(background.Pending(), 0u);

    // Refused or cancelled work is never asked for again, and the provisional pipeline stays in use.
    const sim::ComputePipeline refused(device, signature, {.salt = 3});
    const sim::ComputePipeline cancelled(device, signature, {.salt = 4});
    // Taken after the builds above, so that the one unit of the cancelled pipeline is the whole
    // difference at the end. The refused pipeline is bound again when the runtime accepts work
    // once more, and that adds no unit.
    const size_t accepted = background.Accepted();
    background.refuse = true;
    DispatchedKernel(refused);
    background.refuse = false;
    DispatchedKernel(cancelled);
    EXPECT_TRUE(background.CancelOne());
    DispatchedKernel(refused);
    EXPECT_EQ(DispatchedKernel(cancelled), ComputeOf(cancelled).Program().Code().cpuAddress);
    EXPECT_EQ(background.Accepted(), accepted + 1);
    EXPECT_EQ(&ObjectOf(refused.Get()).Resolved(), &ObjectOf(refused.Get()));
}

TEST_F(BackgroundBuildTest, ModesTwoAndThreeMakeNoPipelineProvisional)
{
    for (const uint32_t mode : {2u, 3u}) {
        device.Call<SetBackgroundProcessingMode>(mode);
        // Salts 2 and 3 give the two modes different shaders, so the second pipeline cannot be
        // complete merely because the first left its kernel in the cache.
        const sim::ComputePipeline pipeline(device, signature, {.salt = mode});
        EXPECT_EQ(ComputeOf(pipeline).Program().Mode(), CompileMode::Complete);
    }
}

TEST_F(BackgroundBuildTest, AGraphicsPipelineIsReplacedToo)
{
    const sim::GraphicsPipeline pipeline(device, signature);
    DispatchedKernel(pipeline);
    EXPECT_EQ(background.RunAll(), 1u);
    const PipelineState& built = ObjectOf(pipeline.Get()).Resolved();
    ASSERT_NE(&built, &ObjectOf(pipeline.Get()));
    EXPECT_EQ(Required(PipelineAs<GraphicsPipelineState>(&built)).Program().Mode(), CompileMode::Complete);
}

TEST_F(BackgroundBuildTest, AGraphicsPipelineWhoseCompleteKernelsAreCachedIsCompleteAndWholeAtOnce)
{
    {
        // This pipeline goes at the end of the block, but its complete kernels stay in the cache
        // for the next one.
        const sim::GraphicsPipeline first(device, signature);
        ObjectOf(first.Get()).Resolved();
        ASSERT_EQ(background.RunAll(), 1u);
    }
    compiler.ClearCalls();
    const sim::GraphicsPipeline again(device, signature);
    const GraphicsProgram& program = Required(PipelineAs<GraphicsPipelineState>(&ObjectOf(again.Get()))).Program();
    EXPECT_EQ(program.Mode(), CompileMode::Complete);
    EXPECT_EQ(compiler.Count<Zxsc::CompileVertexShader>() + compiler.Count<Zxsc::CompilePixelShader>(), 0u);
    // Nothing was compiled, but its kernels are counted and placed as compiled ones are.
    EXPECT_EQ(program.Stages().Value(), MaskOf(GraphicsStage::Vertex).Value() | MaskOf(GraphicsStage::Pixel).Value());
    EXPECT_NE(program.Compile().Totals().codeBytes, 0u);
    // A complete pipeline has nothing to ask for, so resolving it queues no unit.
    ObjectOf(again.Get()).Resolved();
    EXPECT_EQ(background.RunAll(), 0u);
}

TEST_F(BackgroundBuildTest, ALibraryStoresThePipelineThatItSized)
{
    using namespace DeviceSlot;
    // Sizing settles which pipeline the library stores. The later RunAll falls between sizing and
    // writing: if no build came earlier, the complete pipeline appears just there, and the library
    // must still write the provisional one, because the blob was allocated for it.
    const auto storedMode = [&](bool buildBeforeSizing) {
        const sim::ComputePipeline pipeline(device, signature, {.salt = buildBeforeSizing ? 5u : 6u});
        ObjectOf(pipeline.Get()).Resolved();
        if (buildBeforeSizing) {
            background.RunAll();
        }
        // The library lives in memory that the caller provides, so it has to be destroyed before
        // this object goes.
        const sim::PrivateMemory memory(device.Call<CalcPrivatePipelineLibrarySize>(nullptr));
        const PipelineLibraryHandle library{memory.Record()};
        const PipelineLibraryArgs empty{};
        EXPECT_EQ(device.Try<CreatePipelineLibrary>(&empty, library), S_OK);
        EXPECT_EQ(device.Try<AddPipelineStateToLibrary>(library, pipeline.Get(), 0u), S_OK);
        std::vector<std::byte> blob(device.Call<CalcSerializedLibrarySize>(library));
        background.RunAll();
        EXPECT_EQ(device.Try<SerializeLibrary>(library, static_cast<void*>(blob.data())), S_OK);
        device.Call<DestroyPipelineLibrary>(library);
        // The word at byte 288 of the blob tells the mode of the stored pipeline: 0 when the build
        // came before sizing, 3 when the provisional one was sized.
        return Load<uint32_t>(&blob.at(4 + 16 + 268));
    };
    EXPECT_EQ(storedMode(true), 0u);
    EXPECT_EQ(storedMode(false), 3u);
}

TEST_F(BackgroundBuildTest, EachLibraryStoresWhatItSizedEvenWhenAnotherSizedTheBuiltPipeline)
{
    using namespace DeviceSlot;
    const sim::ComputePipeline pipeline(device, signature, {.salt = 8});
    ObjectOf(pipeline.Get()).Resolved();
    struct Library {
        sim::PrivateMemory memory;
        PipelineLibraryHandle handle;
        std::vector<std::byte> blob;
    };
    std::array<Library, 2> libraries;
    for (Library& library : libraries) {
        library.memory = sim::PrivateMemory(device.Call<CalcPrivatePipelineLibrarySize>(nullptr));
        library.handle = PipelineLibraryHandle{library.memory.Record()};
        const PipelineLibraryArgs empty{};
        EXPECT_EQ(device.Try<CreatePipelineLibrary>(&empty, library.handle), S_OK);
        EXPECT_EQ(device.Try<AddPipelineStateToLibrary>(library.handle, pipeline.Get(), 0u), S_OK);
    }
    // The first is sized before the build and the second after it; both are serialised after.
    constexpr size_t Guard = 64;
    const auto size = [&](Library& library) {
        // SerializeLibrary is given no size, so 64 bytes of a known pattern behind the blob show
        // whether it wrote more than the library had announced.
        library.blob.assign(device.Call<CalcSerializedLibrarySize>(library.handle) + Guard, std::byte{0xA5});
    };
    size(libraries[0]);
    EXPECT_EQ(background.RunAll(), 1u);
    size(libraries[1]);
    std::vector<uint32_t> modes;
    for (Library& library : libraries) {
        EXPECT_EQ(device.Try<SerializeLibrary>(library.handle, static_cast<void*>(library.blob.data())), S_OK);
        EXPECT_TRUE(
            std::ranges::all_of(std::span(library.blob).last(Guard), [](std::byte b) { return b == std::byte{0xA5}; }));
        modes.push_back(Load<uint32_t>(&library.blob.at(4 + 16 + 268)));
        device.Call<DestroyPipelineLibrary>(library.handle);
    }
    // The second library was sized with the built pipeline, and that must not change what the
    // first had settled on.
    EXPECT_THAT(modes, ElementsAre(3u, 0u));
}

TEST_F(BackgroundBuildTest, AProvisionalPipelineFromALibraryIsReplacedToo)
{
    using namespace DeviceSlot;
    const sim::ComputePipeline pipeline(device, signature, {.salt = 7});
    // An empty blob makes an empty library to add to, and a filled one opens what was stored. The
    // memory belongs to the caller because the returned handle points into it and must not outlive
    // it.
    const auto libraryOf = [&](const std::vector<std::byte>& blob, sim::PrivateMemory& memory) {
        memory = sim::PrivateMemory(device.Call<CalcPrivatePipelineLibrarySize>(nullptr));
        const PipelineLibraryArgs args{blob.size(), blob.empty() ? nullptr : blob.data()};
        EXPECT_EQ(device.Try<CreatePipelineLibrary>(&args, PipelineLibraryHandle{memory.Record()}), S_OK);
        return PipelineLibraryHandle{memory.Record()};
    };
    sim::PrivateMemory writing;
    const PipelineLibraryHandle written = libraryOf({}, writing);
    EXPECT_EQ(device.Try<AddPipelineStateToLibrary>(written, pipeline.Get(), 0u), S_OK);
    std::vector<std::byte> blob(device.Call<CalcSerializedLibrarySize>(written));
    EXPECT_EQ(device.Try<SerializeLibrary>(written, static_cast<void*>(blob.data())), S_OK);
    device.Call<DestroyPipelineLibrary>(written);

    sim::PrivateMemory reading;
    const PipelineLibraryHandle loaded = libraryOf(blob, reading);
    PipelineStateArgs args = pipeline.Args();
    // The 0 matches the key under which the pipeline was added above.
    args.library = {loaded.record, 0};
    const auto fromLibrary = sim::MakePipelineState(device, args);
    EXPECT_EQ(ComputeOf(fromLibrary.Get()).Program().Mode(), CompileMode::Provisional);
    // The test neither bound nor resolved the first pipeline, so the single unit below belongs to
    // the one from the library.
    ObjectOf(fromLibrary.Get()).Resolved();
    EXPECT_EQ(background.RunAll(), 1u);
    EXPECT_EQ(ComputeOf(ObjectOf(fromLibrary.Get()).Resolved()).Program().Mode(), CompileMode::Complete);
    device.Call<DestroyPipelineLibrary>(loaded);
}

/// The runtime may run the item of a push that it then refuses: an earlier push's call took it.
TEST_F(BackgroundBuildTest, AQueueWhoseRefusedItemHasRunCancelsTheOneThatNobodyWillAskFor)
{
    BackgroundTaskQueue work(ObjectOf(device.Get()).Callbacks());
    work.SetMode(0);

    bool nested = false;
    // The runtime calls this while a push is under way, and the result accepts or refuses that
    // push. The outer call pushes "second", whose own call returns S_OK, and then runs that unit.
    // The unit takes the item at the front, which is "first". The outer call now refuses, so
    // "second" is left with no unit to run it, and the queue has to cancel it.
    background.answer = [&] {
        if (!std::exchange(nested, true)) {
            EXPECT_TRUE(work.Push(Item("second")));
            background.RunOne();
            return E_FAIL;
        }
        return S_OK;
    };
    // The push reports success although the runtime refused it, because its item has already run.
    EXPECT_TRUE(work.Push(Item("first")));
    background.answer = nullptr;
    EXPECT_THAT(calls, ElementsAre("run first", "cancel second"));
    EXPECT_EQ(background.Pending(), 0u);

    background.refuse = true;
    EXPECT_FALSE(work.Push(Item("refused")));
    // An item that is refused outright is neither run nor cancelled; the false result is all that
    // the caller gets.
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(BackgroundBuildTest, UrgentWorkGoesFirstAndABuildQueuedWithBothPrioritiesHappensOnce)
{
    BackgroundTaskQueue work(ObjectOf(device.Get()).Callbacks());
    work.SetMode(0);
    using enum BackgroundPriority;
    EXPECT_TRUE(work.Push(Item("normal 1")));
    EXPECT_TRUE(work.Push(Item("urgent 1"), Urgent));
    EXPECT_TRUE(work.Push(Item("normal 2")));
    EXPECT_TRUE(work.Push(Item("urgent 2"), Urgent));
    // A unit is not tied to the item whose push asked for it. It runs the first item that waits,
    // urgent ones ahead of normal ones and in order of arrival within a priority.
    EXPECT_EQ(background.RunAll(), 4u);
    EXPECT_THAT(calls, ElementsAre("run urgent 1", "run urgent 2", "run normal 1", "run normal 2"));

    size_t builds = 0;
    // The build yields no pipeline, and that too must count as done: the second unit does not try
    // again.
    const auto build = std::make_shared<AsyncMeta>([&] {
        ++builds;
        return std::unique_ptr<PipelineState>();
    });
    // Four calls leave two units, one for each priority; repeating a priority adds none.
    for (const BackgroundPriority priority : {Normal, Urgent, Normal, Urgent}) {
        AsyncMeta::Schedule(build, work, priority);
    }
    EXPECT_EQ(background.Pending(), 2u);
    EXPECT_EQ(background.RunAll(), 2u);
    EXPECT_EQ(builds, 1u);
}

// The runtime owes a call for every unit that it took, and may make it after the device is gone.
TEST(BackgroundWorkTest, UnitsThatOutliveTheirDeviceFindNothingToDo)
{
    // The runtime can settle a unit by running or by cancelling it, and neither may touch the
    // device that is gone.
    for (const bool run : {true, false}) {
        SCOPED_TRACE(run);
        sim::CompilerProbe compiler;
        TestDevice test;
        sim::BackgroundWork& background = test.runtime.background;
        {
            test.device.Call<SetBackgroundProcessingMode>(0u);
            const sim::RootSignature signature = sim::MakeRootSignature(test.device, {sim::Constants(4)});
            const sim::ComputePipeline pipeline(test.device, signature);
            // A list that binds it asks for its build.
            ObjectOf(pipeline.Get()).Resolved();
        }
        // The unit is still owed after the pipeline has gone. The device goes next, and the unit
        // is settled after that.
        ASSERT_EQ(background.Pending(), 1u);
        test.device.Destroy();
        compiler.ClearCalls();
        EXPECT_TRUE(run ? background.RunOne() : background.CancelOne());
        EXPECT_THAT(compiler.Calls(), IsEmpty()) << "nothing was built";
    }
}

TEST_F(BackgroundBuildTest, ThreadsScheduleRunCancelAndDestroy)
{
    constexpr uint32_t PipelineCount = 8;
    std::vector<std::unique_ptr<sim::ComputePipeline>> pipelines;
    for (uint32_t salt = 0; salt < PipelineCount; ++salt) {
        pipelines.push_back(
            std::make_unique<sim::ComputePipeline>(device, signature, sim::KernelFeatures{.salt = salt}));
    }

    std::atomic<bool> done = false;
    // Plays the runtime's worker: turns 0, 3, 6 and so on cancel a unit and the others run one. It
    // goes on after done is set until nothing is pending, so no accepted unit is left behind.
    std::thread runtimeThread([&] {
        for (uint32_t turn = 0; !done || background.Pending() != 0; ++turn) {
            turn % 3 == 0 ? background.CancelOne() : background.RunOne();
        }
    });
    std::vector<std::thread> binders;
    // The runtime may say again how it wants background work while pipelines ask for it.
    std::atomic<bool> bound = false;
    binders.emplace_back([&] {
        while (!bound) {
            device.Call<SetBackgroundProcessingMode>(0u);
        }
    });
    for (uint32_t thread = 0; thread < 3; ++thread) {
        binders.emplace_back([&] {
            for (uint32_t round = 0; round < 50; ++round) {
                for (const auto& pipeline : pipelines) {
                    ObjectOf(pipeline->Get()).Resolved();
                }
            }
        });
    }
    // The first thread loops until bound is set, so it is skipped here; joining it before that
    // would never return.
    for (std::thread& binder : binders | std::views::drop(1)) {
        binder.join();
    }
    bound = true;
    binders.front().join();
    // Some builds are still queued or running while their pipelines go.
    pipelines.clear();
    done = true;
    runtimeThread.join();
    // Three threads * 50 rounds * 8 pipelines make 1200 calls of Resolved but 8 units: a pipeline
    // asks once, whether its unit is then run or cancelled.
    EXPECT_EQ(background.Accepted(), PipelineCount);
}

} // namespace
} // namespace NUVRA
