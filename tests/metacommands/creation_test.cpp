#include "convolutions.h"
#include "entry/adapter.h"
#include "entry/device.h"
#include "gpu_fixture.h"
#include "metacommands/catalogue.h"
#include "metacommands/metacommand_kernel.h"
#include "platform/handles.h"
#include "sim/opencl/opencl_launch.h"
#include "sim/video/video_probe.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/library_hooks.h"

namespace NUVRA {
namespace {

using enum MetaCommandStage;
using Outcome = sim::OmniBridgeProbe::Outcome;
using CreationTest = MetaCommandTest;

sim::MetaCommand Pooling(const sim::Device& device)
{
    return sim::MetaCommand::From(device, MetaCommandId::Pooling, SmallPooling());
}

/// Main, mask, reorder and copy kernel.
ConvolutionDesc MaskedLayer()
{
    return Layer{.input = {1, 16, 56, 56}, .filters = 64, .padding = {1, 1}, .bias = TensorFlags::Managed}.Desc();
}

/// The smallest LSTM in both directions, with only the tensors that it cannot do without.
LstmDesc BidirectionalLstm()
{
    return {
        .inputDesc = Packed(Float32, {1, 2, 1, 3}),
        .weightDesc = Packed(Float32, {1, 2, 8, 3}),
        .recurrenceDesc = Packed(Float32, {1, 2, 8, 2}),
        .biasDesc = Absent<>,
        .hiddenInitDesc = Absent<>,
        .cellMemInitDesc = Absent<>,
        .sequenceLengthsDesc = Absent<>,
        .peepholeDesc = Absent<>,
        .singleOutputDesc = {Packed(Float32, {1, 2, 1, 2})},
        .sequenceOutputDesc = Absent<>,
        .cellSingleOutputDesc = Absent<>,
        .attributes = {.direction = LstmDirection::Bidirectional},
    };
}

TEST_F(CreationTest, CompilesOnceAndLaunchesTheSameKernelFromTheCache)
{
    const sim::MetaCommand compiled = Pooling(device);
    const sim::MetaCommand loaded = Pooling(device);
    EXPECT_EQ(compiler.compiles.size(), 1u);

    const auto& launches = Run([&](sim::CommandList& list) {
                               BindViews(list);
                               compiled.Execute(list, PoolingExecuteArgs{View(0), View(1)});
                               loaded.Execute(list, PoolingExecuteArgs{View(0), View(1)});
                           }).launches;
    const auto first = sim::OpenClLaunch::Decode(launches.at(0), gpu.Bus()).value();
    const auto second = sim::OpenClLaunch::Decode(launches.at(1), gpu.Bus()).value();
    EXPECT_NE(launches[0].kernelAddress, launches[1].kernelAddress);
    EXPECT_EQ(second.source, compiler.compiles[0].program);
    EXPECT_EQ(second.options, compiler.compiles[0].options);
    EXPECT_EQ(second.arguments, first.arguments);
}

TEST_F(CreationTest, CompilesAgainWhenTheCachedValueIsCutShortOrHasNoKernel)
{
    const auto cutShort = [](std::vector<std::byte>& value) { value.pop_back(); };
    const auto withoutData = [](std::vector<std::byte>& value) {
        std::fill_n(&value.at(offsetof(ComputeKernelHead, indirectDataSize)), sizeof(uint32_t), std::byte{0});
    };
    for (const auto spoil : {+cutShort, +withoutData}) {
        adapter.shaderCache.values.clear();
        const size_t compiles = compiler.compiles.size();
        Pooling(device);
        spoil(adapter.shaderCache.values.begin()->second);
        Pooling(device);
        EXPECT_EQ(compiler.compiles.size(), compiles + 2);
    }
}

/// The cached commands go into the stream as they are: a jump or a batch end in their place would lead the GPU
/// elsewhere, and argument data beyond what a launch can name would be cut short in every launch.
TEST_F(CreationTest, RefusesACachedKernelWhoseCommandsAreNotItsOwnOrWhoseDataNoLaunchCanHold)
{
    const auto put = [](size_t offset, uint32_t value) {
        return [=](std::vector<std::byte>& bytes) { std::memcpy(&bytes.at(offset), &value, sizeof value); };
    };
    const std::pair<const char*, std::function<void(std::vector<std::byte>&)>> forgeries[] = {
        {"jump for the front end", put(offsetof(ComputeKernelHead, frontEndCommand), 0x18800101)},
        {"batch end for the launch", put(offsetof(ComputeKernelHead, launchCommand), 0x05000000)},
        {"128 KB of data", put(offsetof(ComputeKernelHead, indirectDataSize), 1u << 17)},
        {"16 MB of data", put(offsetof(ComputeKernelHead, indirectDataSize), 16u << 20)},
    };
    for (const auto& [name, forge] : forgeries) {
        SCOPED_TRACE(name);
        adapter.shaderCache.values.clear();
        Pooling(device);
        forge(adapter.shaderCache.values.begin()->second);
        EXPECT_EQ(sim::ResultOf([&] { Pooling(device); }), E_INVALIDARG);
    }
}

TEST_F(CreationTest, FailsAndStoresNothingWithoutAKernel)
{
    const auto create = [&] { return sim::ResultOf([&] { Pooling(device); }); };
    {
        const HiddenFromLoader hidden("libOmniBridge64.so");
        EXPECT_EQ(create(), DXGI_ERROR_UNSUPPORTED);
    }
    compiler.compileOutcome = Outcome::Refuse;
    EXPECT_EQ(create(), DXGI_ERROR_UNSUPPORTED);
    compiler.compileOutcome = Outcome::Throw;
    EXPECT_EQ(create(), E_FAIL);
    EXPECT_THAT(adapter.shaderCache.stores, IsEmpty());
}

/// The element kernel finds the gates by the recurrence's sizes, so an LSTM whose recurrence differs must not take
/// another's kernel from the cache.
TEST_F(CreationTest, AnLstmWhoseRecurrenceDiffersBuildsItsOwnElementKernel)
{
    const auto elementOptions = [&] {
        std::vector<std::string> options;
        for (const auto& compile : compiler.compiles) {
            if (compile.options.find("-DGEMM_OFFSET_F=") != std::string::npos) {
                options.push_back(compile.options);
            }
        }
        return options;
    };
    alignas(8) LstmDesc narrow = BidirectionalLstm();
    alignas(8) LstmDesc wide = narrow;
    wide.weightDesc = Packed(Float32, {1, 2, 12, 3});
    wide.recurrenceDesc = Packed(Float32, {1, 2, 12, 3});
    wide.singleOutputDesc = {Packed(Float32, {1, 2, 1, 3})};
    sim::MetaCommand::From(device, MetaCommandId::Lstm, narrow);
    const size_t narrowBuilds = elementOptions().size();
    sim::MetaCommand::From(device, MetaCommandId::Lstm, wide);
    const std::vector<std::string> options = elementOptions();
    ASSERT_EQ(options.size(), 2 * narrowBuilds);
    // The forget gate lies two units into the gates.
    EXPECT_THAT(options.front(), testing::HasSubstr("-DGEMM_OFFSET_F=4 "));
    EXPECT_THAT(options.back(), testing::HasSubstr("-DGEMM_OFFSET_F=6 "));
}

TEST_F(CreationTest, GivesEachKernelItsScratchSpaceOrFails)
{
    const size_t before = runtime.memory.Live().size();
    compiler.kernel.scratchSize = 2048;
    const sim::MetaCommand pooling = NewPooling();
    EXPECT_EQ(runtime.memory.Live().size(), before + 2);
    EXPECT_EQ(runtime.memory.Live().back().bytes.size(), 2048u * 8 * 3 * 8);

    // Times the 192 threads, this is 0 in 32 bits.
    compiler.kernel.scratchSize = 1u << 26;
    EXPECT_EQ(sim::ResultOf([&] { NewPooling(); }), E_OUTOFMEMORY);
    EXPECT_EQ(runtime.memory.Live().size(), before + 2);
}

TEST_F(CreationTest, DestructionReturnsEverythingEvenWhenTheCompilerComplains)
{
    const size_t before = runtime.memory.Live().size();
    compiler.throwAfterRelease = true;
    {
        const auto convolution = sim::MetaCommand::From(device, MetaCommandId::Convolution, MaskedLayer());
        EXPECT_EQ(runtime.memory.Live().size(), before + 4);
    }
    EXPECT_EQ(runtime.memory.Live().size(), before);
    EXPECT_EQ(compiler.releases, 4u);
}

TEST_F(CreationTest, DestructionReturnsWhatEveryOtherKindTook)
{
    using enum ActivationFunction;
    const auto matrix = Packed(Float32, {1, 1, 4, 4});
    const GemmDesc gemm{matrix, Managed(matrix), Absent<>, matrix, {Float32, {}, {}, 1, 0, NoActivation}};
    const auto image = Packed(Float32, {1, 3, 5, 7});
    const MvnDesc mvn{image,
                      {Managed(Packed(Float32, {1, 3, 1, 1}))},
                      {Managed(Packed(Float32, {1, 3, 1, 1}))},
                      image,
                      {Float32, 0, 1, 0.00001f, NoActivation}};
    // Both directions, so that all six kernels are built.
    alignas(8) LstmDesc lstm = BidirectionalLstm();
    lstm.attributes.activation = {{{Sigmoid}, {Tanh}, {Tanh}, {Sigmoid}, {Tanh}, {Tanh}}};
    const PoolingDesc pooling = SmallPooling();
    const struct {
        const char* name;
        Guid id;
        ByteSpan desc;
    } kinds[] = {
        {"pooling", MetaCommandId::Pooling, BytesOf(pooling)},
        {"GEMM", MetaCommandId::Gemm, BytesOf(gemm)},
        {"MVN", MetaCommandId::Mvn, BytesOf(mvn)},
        {"LSTM", MetaCommandId::Lstm, BytesOf(lstm)},
    };
    for (const auto& [name, id, desc] : kinds) {
        SCOPED_TRACE(name);
        const size_t before = runtime.memory.Live().size();
        const size_t compiles = compiler.compiles.size();
        {
            const sim::MetaCommand created(device, id, desc);
            EXPECT_GT(runtime.memory.Live().size(), before);
            EXPECT_GT(compiler.compiles.size(), compiles);
            EXPECT_EQ(compiler.releases, compiles);
        }
        EXPECT_EQ(runtime.memory.Live().size(), before);
        EXPECT_EQ(compiler.releases, compiler.compiles.size());
    }
}

TEST(CreationSweepTest, AFailureAnywhereLeavesNothingBehind)
{
    SweepFailures(
        [](sim::Device& device) {
            // The second one comes from the cache.
            for (int i = 0; i < 2; ++i) {
                sim::MetaCommand::From(device, MetaCommandId::Convolution, MaskedLayer());
            }
        },
        MlAdapter());
    EXPECT_EQ(sim::LiveOmniBridgeOutputs(), 0u);
}

/// One descriptor of each kind that these kernels serve, each with every kernel that its kind can build.
struct SweptKinds {
    MetaCommandTensorDesc matrix = Packed(Float32, {1, 1, 4, 4});
    GemmDesc gemm{matrix, Managed(matrix), Absent<>, matrix, {Float32, {}, {}, 1, 0, NoActivation}};
    MvnDesc mvn{matrix,
                {Managed(Packed(Float32, {1, 1, 1, 4}))},
                {Managed(Packed(Float32, {1, 1, 1, 4}))},
                matrix,
                {Float32, 0, 1, 0.001f, NoActivation}};
    PoolingDesc pooling = SmallPooling();
    LegacyPoolingDesc legacyPooling{pooling.attributes.function, AsLegacy(pooling.inputDesc),
                                    AsLegacy(pooling.outputDesc), Float32, pooling.attributes.window};
    LstmDesc lstm = BidirectionalLstm();
};

TEST(CreationSweepTest, EveryKindLeavesNothingBehindWhereverItFails)
{
    const SweptKinds kinds;
    const std::pair<Guid, ByteSpan> cases[] = {
        {MetaCommandId::Gemm, BytesOf(kinds.gemm)},       {MetaCommandId::Mvn, BytesOf(kinds.mvn)},
        {MetaCommandId::Pooling, BytesOf(kinds.pooling)}, {MetaCommandId::PoolingLegacy, BytesOf(kinds.legacyPooling)},
        {MetaCommandId::Lstm, BytesOf(kinds.lstm)},
    };
    for (const auto& [id, desc] : cases) {
        SCOPED_TRACE(static_cast<int>(KindFromGuid(id)));
        EXPECT_EQ(TryCreate(id, desc).code, S_OK);
        SweepFailures(
            [&](sim::Device& device) {
                // The second one comes from the cache.
                for (int i = 0; i < 2; ++i) {
                    sim::MetaCommand(device, id, desc);
                }
            },
            MlAdapter());
        EXPECT_EQ(sim::LiveOmniBridgeOutputs(), 0u);
    }
}

TEST(AbsentTensorTest, IsNotCheckedAndReportsWhatItsRecordHoldsWithinFiveDimensions)
{
    alignas(8) LstmDesc desc = SweptKinds{}.lstm;
    desc.sequenceOutputDesc = {Packed(Float32, {2, 2, 1, 2}), 1};
    desc.sequenceOutputDesc.tensor.strideAlignment = {};
    // Strides follow the sizes in the record, so a walk past the fifth size would find a non-zero sixth.
    desc.peepholeDesc = {
        {.dataType = Float32, .dimensionCount = 6, .size = {1, 2, 3, 4, 5}, .stride = {6, 7, 8, 9, 10}}, 1};
    const TestMetaCommand lstm(MetaCommandId::Lstm, desc);
    EXPECT_EQ(lstm.RequiredSize(Execution, "SequenceOutput"), 2u * 2 * 1 * 2 * 4);
    EXPECT_EQ(lstm.RequiredSize(Execution, "Peephole"), 0u);
}

TEST_F(CreationTest, RefusesWhatCannotBeCreated)
{
    const PoolingDesc desc = SmallPooling();
    DriverHandleRecord record;
    const auto create = [&](const sim::Device& on, const Guid& id, const void* bytes, DriverHandleRecord* handle) {
        record.object = &record;
        return on.Try<DeviceSlot::CreateMetaCommand>(id, 1, bytes, sizeof desc, MetaCommandHandle{handle}, nullptr);
    };
    for (const Guid& id : {MetaCommandId::DStorageCustom, MetaCommandId::Unlisted, Guid{}}) {
        EXPECT_EQ(create(device, id, &desc, &record), DXGI_ERROR_UNSUPPORTED);
        EXPECT_EQ(record.object, nullptr);
    }
    EXPECT_EQ(create(device, MetaCommandId::Pooling, &desc, nullptr), E_INVALIDARG);
    EXPECT_EQ(create(device, MetaCommandId::Pooling, nullptr, &record), E_INVALIDARG);
    EXPECT_EQ(create(device, MetaCommandId::Gemm, &desc, &record), E_INVALIDARG);
    EXPECT_EQ(device.Try<DeviceSlot::DestroyMetaCommand>(MetaCommandHandle{&record}), S_OK);

    const TestDevice older(MlAdapter().Set(AdapterValue::Capabilities, Capability::InterfaceC0046));
    EXPECT_EQ(create(older.device, MetaCommandId::Pooling, &desc, &record), DXGI_ERROR_UNSUPPORTED);
}

TEST_F(CreationTest, TheCompanionSeesWhatWasCreatedAndWhatIsUnknown)
{
    sim::VideoProbe video;
    adapter.FillTable<FunctionTable<2>>(TableType{4});
    const auto slotsFor = [&](const Guid& id) {
        video.calls.clear();
        sim::ResultOf([&] { sim::MetaCommand::From(device, id, SmallPooling()).RequiredSize(Execution, 0); });
        return video.SlotsCalled();
    };
    EXPECT_THAT(slotsFor(MetaCommandId::Pooling), ElementsAre(101, 102, 103));
    EXPECT_THAT(slotsFor(MetaCommandId::Gemm), ElementsAre(101));
    EXPECT_THAT(slotsFor(MetaCommandId::Unlisted), ElementsAre(101, 102));
    EXPECT_THAT(slotsFor(MetaCommandId::DStorageCustom), IsEmpty());
}

TEST_F(CreationTest, RoundsRequiredSizesAndReportsBadQuestions)
{
    const auto tensor = Packed(Float16, {1, 1, 1, 5});
    const PoolingDesc desc{tensor, tensor, {PoolingFunction::Maximum, Float16, {{1, 1}, {1, 1}}}};
    const auto pooling = sim::MetaCommand::From(device, MetaCommandId::Pooling, desc);
    EXPECT_EQ(pooling.RequiredSize(Execution, 0), 12u);
    EXPECT_EQ(pooling.RequiredSize(MetaCommandStage{3}, 0, 21), 24u);
    EXPECT_EQ(sim::ResultOf([&] { pooling.RequiredSize(Execution, 4); }), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(sim::ResultOf([&] { pooling.RequiredSize(Creation, 0); }), DXGI_ERROR_UNSUPPORTED);

    // A refused question leaves the size alone.
    uint64_t size = 21;
    const auto ask = device.Entry<DeviceSlot::GetMetaCommandRequiredParameterInfo>();
    EXPECT_EQ(sim::TryDriver(ask, pooling.Get(), Execution, 4u, &size), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(size, 21u);
}

TEST_F(CreationTest, BuildsQxKernelsWithSlotsOfEightBytes)
{
    const KernelSource source("main", "source");
    ShaderContext& shaders = ObjectOf(device.Get()).Shaders();
    const struct {
        std::string options, suffix;
        uint32_t mode, flags;
    } cases[] = {
        {"-DLWS_SIZE_X=4 -DCL_BIN=0", " -qxc -I . -I .\\include\\qx ", 3, 0x07},
        {"-DLWS_SIZE_X=4 -DCL_BIN=1", " -clbin ", 2, 0x01},
    };
    for (const auto& c : cases) {
        MetaCommandKernel kernel;
        kernel.Compile(shaders, {&source, c.options}, KernelBuildKind::Qx);
        EXPECT_EQ(compiler.compiles.back().options, c.options + c.suffix);
        EXPECT_EQ(kernel.Binding().mode, KernelProgramMode{c.mode});
        EXPECT_EQ(kernel.Binding().flags.Value(), c.flags);
        EXPECT_EQ(kernel.Binding().workSizes[0].value, 4u);
        EXPECT_THAT(kernel.ArgumentOffsets().first(2), ElementsAre(24, 32));
        // 28 slots behind 24 bytes round up to 256, and the payload has 32.
        EXPECT_EQ(uint32_t{kernel.Head().indirectDataSize}, 288u);
    }
    EXPECT_EQ(ThrownBy([&] { MetaCommandKernel().Compile(shaders, {&source}, KernelBuildKind{7}); }),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(compiler.compiles.size(), 2u);
}

} // namespace
} // namespace NUVRA
