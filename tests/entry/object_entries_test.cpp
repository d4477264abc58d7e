#include "sim/video/video_probe.h"
#include "tests/pipelines/pipeline_fixture.h"

#include <velna/ddi_commands.h>

namespace NUVRA {
namespace {

/// A device on an adapter of the given core generation, which takes background work.
struct GenerationDevice : TestDevice {
    static AdapterRecord RecordOf(int32_t generation)
    {
        AdapterRecord record = sim::DefaultAdapterRecord();
        auto platform = record.Platform();
        platform.coreGeneration = generation;
        record.Set(AdapterValue::Platform, platform);
        return record;
    }

    explicit GenerationDevice(int32_t generation) : TestDevice(RecordOf(generation))
    {
        device.Call<DeviceSlot::SetBackgroundProcessingMode>(0u);
    }

    sim::CompilerProbe compiler;
    sim::RootSignature signature = sim::MakeRootSignature(device, {sim::Constants(4)});
};

/// A device whose adapter has loaded the video companion.
struct CompanionDevice : TestDevice {
    explicit CompanionDevice(InterfaceVersion version) : TestDevice(version)
    {
        adapter.FillTable<FunctionTable<2>>(TableType{4});
    }
};

CompileMode ModeOf(PipelineStateHandle pipeline)
{
    if (const auto* compute = PipelineAs<ComputePipelineState>(&ObjectOf(pipeline))) {
        return compute->Program().Mode();
    }
    return Graphics(pipeline).Program().Mode();
}

// Adapters from generation 3081 on gain nothing from a quick first compile, and a mesh pipeline is always built whole;
// mesh shaders named beside a compute shader do not make it a mesh pipeline.
TEST(PipelineCompileModeTest, FollowsTheAdaptersGenerationAndTheMeshStages)
{
    enum class Kind { Compute, ComputeBesideMesh, Graphics, Mesh };
    struct Case {
        int32_t generation;
        Kind kind;
        CompileMode mode;
    };
    using enum CompileMode;
    for (const auto [generation, kind, mode] : {Case{3080, Kind::Compute, Provisional},
                                                {3081, Kind::Compute, Complete},
                                                {3080, Kind::Graphics, Provisional},
                                                {3081, Kind::Graphics, Complete},
                                                {3080, Kind::Mesh, Complete},
                                                {3080, Kind::ComputeBesideMesh, Provisional}}) {
        SCOPED_TRACE(testing::Message() << generation << " " << static_cast<int>(kind));
        GenerationDevice t(generation);
        const sim::Shader mesh(t.device, sim::Stage::Mesh, t.signature);
        const sim::ComputePipeline compute(t.device, t.signature);
        const sim::GraphicsPipeline graphics(t.device, t.signature);
        PipelineStateArgs args = kind == Kind::Graphics || kind == Kind::Mesh ? graphics.Args() : compute.Args();
        if (kind == Kind::Mesh) {
            args.vertexShader = {};
        }
        if (kind == Kind::Mesh || kind == Kind::ComputeBesideMesh) {
            args.meshShader = mesh;
        }
        EXPECT_EQ(ModeOf(sim::MakePipelineState(t.device, args)), mode);
    }
}

TEST(PipelineCompanionTest, AFailedCreateOfTheCompanionLeavesTheDriversPipeline)
{
    static int refusals;
    refusals = 0;
    sim::VideoProbe video;
    video.deviceCore.Set<DeviceSlot::CreatePipelineStateV4>([](DeviceHandle, const PipelineStateArgsV4*,
                                                               PipelineStateHandle,
                                                               ShaderCacheHandle) { return ++refusals, E_FAIL; });
    video.deviceCore.Set<DeviceSlot::CreatePipelineStateV5>([](DeviceHandle, const PipelineStateArgs*,
                                                               PipelineStateHandle,
                                                               ShaderCacheHandle) { return ++refusals, E_FAIL; });
    for (const InterfaceVersion version : {Interface::C001E, Interface::C0046}) {
        SCOPED_TRACE(InterfaceOf(version));
        const CompanionDevice t(version);
        const auto signature = sim::MakeRootSignature(t.device);
        const sim::ComputePipeline pipeline(t.device, signature);
        EXPECT_NE(ObjectOrNull(pipeline.Get()), nullptr);
    }
    EXPECT_EQ(refusals, 2);
}

TEST(SchedulingGroupEntriesTest, BelongToTheCompanionAlone)
{
    const auto callAll = [](const TestDevice& t) {
        std::array<std::byte, 8> block{};
        const size_t size = t.device.Call<DeviceSlot::CalcPrivateSchedulingGroupSize>(&block);
        const auto fake = [](uint64_t value) { return reinterpret_cast<void*>(value); };
        const HRESULT created =
            t.device.Try<DeviceSlot::CreateSchedulingGroup>(&block, fake(2), fake(3), fake(4), fake(5));
        t.device.Call<DeviceSlot::DestroySchedulingGroup>(fake(6));
        return std::pair(size, created);
    };
    {
        const TestDevice alone;
        EXPECT_EQ(callAll(alone), std::pair(size_t{0}, S_OK));
    }

    sim::VideoProbe video;
    video.answer = static_cast<uint32_t>(E_FAIL);
    const CompanionDevice t(Interface::C0050Build92);
    video.calls.clear();
    EXPECT_EQ(callAll(t), std::pair(size_t{static_cast<uint32_t>(E_FAIL)}, S_OK))
        << "the size is the companion's alone, and a failure it returns is not passed on";
    ASSERT_THAT(video.SlotsCalled(), ElementsAre(96, 97, 98));
    EXPECT_THAT(std::span(video.calls[1].arguments).subspan(1), ElementsAre(2, 3, 4, 5));
    EXPECT_EQ(video.calls[2].arguments[0], 6u);
}

TEST(CommandAllocatorEntriesTest, TheOlderResetIgnoresAMissingAllocator)
{
    const TestDevice t(Interface::C001E);
    DriverHandleRecord empty{};
    for (const CommandAllocatorHandle handle : {CommandAllocatorHandle{}, CommandAllocatorHandle{&empty}}) {
        EXPECT_EQ(sim::TryDriver(t.device.Entry<DeviceSlot::ResetCommandAllocator>(), handle), S_OK);
    }
    EXPECT_THAT(t.log.Calls(), IsEmpty());
}

/// The size queries of allocators and lists insist on their arguments; the others answer without them.
TEST(CommandObjectSizeTest, AHandleRecordAndTheCompanionsShareWhereTheArgumentsAllow)
{
    sim::VideoProbe video;
    video.answer = 40;
    /// The size, and what was reported.
    using Answer = std::pair<size_t, HRESULT>;
    const auto ask = [](const sim::Device& device, auto entry, const auto* args) {
        size_t size = 0;
        const HRESULT reported = sim::TryDriver(entry, device.Get(), args);
        if (args != nullptr) {
            size = entry(device.Get(), args);
        }
        return Answer{size, reported};
    };
    using namespace DeviceSlot;
    constexpr Answer Both{64, S_OK};
    constexpr Answer Refused{0, E_INVALIDARG};
    const CreateCommandQueueArgsV2 queue{};
    const CreateCommandAllocatorArgs allocator{};
    const CreateCommandAllocatorArgsV2 allocatorV2{};
    const CreateCommandListArgs list{};
    const CommandListDesc listV2{};
    const CreateCommandRecorderArgs recorder{};

    const CompanionDevice older(Interface::C001E);
    const sim::Device& o = older.device;
    EXPECT_EQ(ask(o, o.Entry<CalcPrivateCommandQueueSizeV2>(), &queue), Both);
    EXPECT_EQ(ask(o, o.Entry<CalcPrivateCommandAllocatorSize>(), &allocator), Both);
    EXPECT_EQ(ask(o, o.Entry<CalcPrivateCommandAllocatorSize>(), decltype(&allocator){}), Refused);
    EXPECT_EQ(ask(o, o.Entry<CalcPrivateCommandListSize>(), &list), Both);
    EXPECT_EQ(ask(o, o.Entry<CalcPrivateCommandListSize>(), decltype(&list){}), Refused);

    const CompanionDevice newer(Interface::C0050Build92);
    const sim::Device& n = newer.device;
    EXPECT_EQ(ask(n, n.Entry<CalcPrivateCommandAllocatorSizeV2>(), &allocatorV2), Both);
    EXPECT_EQ(ask(n, n.Entry<CalcPrivateCommandRecorderSize>(), &recorder), Both);
    EXPECT_EQ(ask(n, n.Entry<CalcPrivateCommandListSizeV2>(), &listV2), Both);
    EXPECT_EQ(ask(n, n.Entry<CalcPrivateCommandListSizeV2>(), decltype(&listV2){}), Refused);

    const TestDevice oldest(Interface::C000A);
    const CreateCommandQueueArgs queueV1{};
    EXPECT_EQ(ask(oldest.device, oldest.device.Entry<CalcPrivateCommandQueueSize>(), &queueV1), (Answer{24, S_OK}));
}

} // namespace
} // namespace NUVRA
