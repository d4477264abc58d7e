#include "pipelines/element_layout.h"
#include "pipelines/pipeline_blob.h"
#include "shaders/shader.h"
#include "sim/zxsc/outputs.h"
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using namespace DeviceSlot;
using Bytes = std::vector<std::byte>;

/// A library object with its private memory, destroyed through its entry.
class Library {
public:
    Library(const sim::Device& device, const Bytes& blob = {})
        : Library(device, PipelineLibraryArgs{blob.size(), blob.empty() ? nullptr : blob.data()})
    {}
    Library(const sim::Device& device, const PipelineLibraryArgs& args)
        : device_(device), memory_(device.Call<CalcPrivatePipelineLibrarySize>(nullptr))
    {
        result = device.Try<CreatePipelineLibrary>(&args, Get());
    }
    ~Library()
    {
        if (result == S_OK) {
            device_.Call<DestroyPipelineLibrary>(Get());
        }
    }

    PipelineLibraryHandle Get() const { return {memory_.Record()}; }
    DriverHandleRecord* Record() const { return memory_.Record(); }

    void Add(PipelineStateHandle pipeline, uint32_t index) const
    {
        ASSERT_EQ(device_.Try<AddPipelineStateToLibrary>(Get(), pipeline, index), S_OK);
    }

    uint64_t Size() const { return device_.Call<CalcSerializedLibrarySize>(Get()); }

    Bytes Serialize() const
    {
        Bytes blob(Size());
        EXPECT_EQ(device_.Try<SerializeLibrary>(Get(), static_cast<void*>(blob.data())), S_OK);
        return blob;
    }

    HRESULT result;

private:
    const sim::Device& device_;
    sim::PrivateMemory memory_;
};

template <class T>
T At(const Bytes& blob, size_t offset)
{
    return Load<T>(&blob.at(offset + sizeof(T) - 1) - (sizeof(T) - 1));
}

/// The compiler's shader that a shader from a library names is never handed back, and the compiler is told so.
void KeptForever(const sim::Shader& shader)
{
    sim::zxsc::Output::Find(ObjectOf(shader.Get()).Handle()).releasedBy = sim::zxsc::Output::NeverReleased;
}

uint64_t EntryOffset(const Bytes& blob, uint32_t index)
{
    return At<uint64_t>(blob, 4 + 16 * index + 8);
}

class PipelineLibraryTest : public PipelineTest {
protected:
    /// From a library, under `key`; the pipeline is compiled when the library has no record for it. The four bytes
    /// after the key are not the runtime's to fill, so they hold garbage here.
    sim::PipelineState FromLibrary(const sim::Pipeline& like, const Library& library, uint32_t key)
    {
        PipelineStateArgs args = like.Args();
        args.library = {library.Record(), key, 0xCDCDCDCD};
        return sim::MakePipelineState(device, args);
    }

    /// What a library writes for the pipeline: no more than its bound.
    static Bytes OneRecordOf(PipelineStateHandle pipeline) { return SerializePipeline(ObjectOf(pipeline)); }

    /// What a library sets aside for the record of a pipeline: a fixed part, then its variable parts.
    static uint64_t BoundOf(PipelineStateHandle pipeline)
    {
        const auto kernelParts = [](const auto& head) {
            uint64_t size = 12 * head.constants.locations.count + 39 * head.info.usage.count;
            for (const KernelCode& code : CodeOf(head)) {
                size += code.count;
            }
            return size;
        };
        if (ObjectOf(pipeline).Kind() != PipelineKind::Graphics) {
            const ComputeProgram& program = Compute(pipeline);
            return 727 + kernelParts(program.Kernel()) + program.Kernel().constants.shaderData.count +
                   program.Sizes().dataBytes;
        }
        const GraphicsPipelineState& graphics = Graphics(pipeline);
        const VertexInputState& input = graphics.FixedFunction().vertexInput;
        uint64_t size = 4456 + input.layout.ByteSize() + 12 * input.instanceStepCount + 9 +
                        graphics.Program().Compile().Totals().dataBytes;
        ForEachStage(graphics.Program().Kernels(), [&](GraphicsStage, const auto& head) { size += kernelParts(head); });
        if (const ElementLayout* layout = graphics.Desc().elementLayout) {
            size += layout->Command().ByteSize() + 12 * layout->InstanceSteps().size();
        }
        return size;
    }

    /// A library with the graphics pipeline under 0 and the compute pipeline under 1, serialised.
    Bytes GraphicsThenCompute() const
    {
        const Library library(device);
        library.Add(graphics, 0);
        library.Add(compute, 1);
        return library.Serialize();
    }

    static Bytes PixelCode(PipelineStateHandle pipeline)
    {
        const KernelCode& code = Graphics(pipeline).Program().Kernels().pixel.code[0];
        return Bytes(code.data, code.data + code.count);
    }

    /// The ordinary road asks the cache, or the compiler when the cache cannot be used.
    bool Compiled()
    {
        const bool compiled = !compiler.Calls().empty() || !cache.gets.empty();
        compiler.ClearCalls();
        cache.gets.clear();
        return compiled;
    }

    sim::GraphicsPipeline graphics = Make(AllStages({.secondCodeSize = 8, .shaderDataSize = 4}));
    sim::ComputePipeline compute{device, rootSignature, {.shaderDataSize = 4, .payloadSize = 4}};
};

TEST_F(PipelineLibraryTest, AnEmptyLibraryIsItsCount)
{
    // A length without a blob, or a blob without a length, is no library to load either.
    const std::array<std::byte, 16> bytes{std::byte{1}};
    for (const PipelineLibraryArgs& args :
         {PipelineLibraryArgs{}, PipelineLibraryArgs{16, nullptr}, PipelineLibraryArgs{0, bytes.data()}}) {
        SCOPED_TRACE(args.blobLength);
        const Library library(device, args);
        ASSERT_EQ(library.result, S_OK);
        EXPECT_EQ(library.Serialize(), Bytes(4));
    }
}

TEST_F(PipelineLibraryTest, AddedPipelinesFollowOneAnotherAndTheFirstUnderAnIndexStays)
{
    const Bytes first = OneRecordOf(graphics);
    const Bytes second = OneRecordOf(compute);

    const Library library(device);
    library.Add(graphics, 0);
    library.Add(compute, 1);
    library.Add(compute, 0);
    const Bytes blob = library.Serialize();
    // The size is a bound, which leaves room behind the records.
    ASSERT_EQ(blob.size(), 4 + 32 + BoundOf(graphics) + BoundOf(compute));
    ASSERT_GT(BoundOf(graphics), first.size());
    EXPECT_EQ(At<uint32_t>(blob, 0), 2u);
    EXPECT_EQ(At<uint64_t>(blob, 4), reinterpret_cast<uintptr_t>(graphics.Get().record));
    EXPECT_EQ(EntryOffset(blob, 0), 0u);
    EXPECT_EQ(EntryOffset(blob, 1), first.size());
    EXPECT_EQ(Bytes(blob.begin() + 36, blob.begin() + 36 + first.size()), first);
    EXPECT_EQ(Bytes(blob.begin() + 36 + first.size(), blob.begin() + 36 + first.size() + second.size()), second);
}

TEST_F(PipelineLibraryTest, AnIndexWithoutAPipelineIsRefusedBeforeAnyByteIsWritten)
{
    // A gap in the indices, or a null pipeline, fails the size query, which then gives 0; the serialisation that
    // follows must not write into a buffer of that size.
    for (const auto& [pipeline, index] : {std::pair{compute.Get(), 1u}, {PipelineStateHandle{}, 0u}}) {
        SCOPED_TRACE(index);
        const Library library(device);
        library.Add(pipeline, index);
        EXPECT_EQ(device.Try<CalcSerializedLibrarySize>(library.Get()), E_INVALIDARG);
        Bytes guard(64, std::byte{0xA5});
        EXPECT_EQ(device.Try<SerializeLibrary>(library.Get(), static_cast<void*>(guard.data())), E_INVALIDARG);
        EXPECT_EQ(guard, Bytes(64, std::byte{0xA5}));
    }
}

TEST_F(PipelineLibraryTest, TheSizeCoversARecordWhoseDataTheBoundLeavesOut)
{
    // The data of a stage without a kernel is stored, but no total counts it.
    GraphicsDesc desc = AllStages();
    desc.hull = KernelFeatures{.codeSize = 0, .shaderDataSize = 4000};
    const auto pipeline = Make(desc);
    const Library library(device);
    library.Add(pipeline, 0);
    const uint64_t record = OneRecordOf(pipeline).size();
    ASSERT_GT(record, BoundOf(pipeline));
    EXPECT_EQ(library.Size(), 4 + 16 + record);
}

TEST_F(PipelineLibraryTest, AGraphicsRecordHasItsSectionsAtFixedPlaces)
{
    const Bytes record = OneRecordOf(graphics);
    EXPECT_EQ(At<uint32_t>(record, 0), 0u);
    EXPECT_EQ(At<uint32_t>(record, 8), 1u);
    EXPECT_EQ(At<uint64_t>(record, 88), 344u);
    EXPECT_EQ(At<uint64_t>(record, 96), 420u);
    EXPECT_EQ(At<uint64_t>(record, 104), 524u);
    EXPECT_EQ(At<uint64_t>(record, 112), 552u);
    EXPECT_EQ(At<uint64_t>(record, 120), 552u);
    EXPECT_EQ(At<uint64_t>(record, 336), 0u);
    // The raster section starts with the clipper's header.
    EXPECT_EQ(At<uint32_t>(record, 420), ClipperStateCommand::Header);

    const Bytes computeRecord = OneRecordOf(compute);
    EXPECT_EQ(At<uint32_t>(computeRecord, 0), 1u);
    EXPECT_EQ(At<uint64_t>(computeRecord, 272), 344u);
    EXPECT_EQ(At<uint64_t>(computeRecord, 304), 4u);
    // The data size of the record that follows the header.
    EXPECT_NE(At<uint32_t>(computeRecord, 296), 0u);
    EXPECT_EQ(At<uint32_t>(computeRecord, 296), At<uint32_t>(computeRecord, 344 + 281));
    // The program's totals: the 96-byte kernel behind 512 bytes of the instruction heap, twice its 4 bytes of data,
    // and no buffer.
    EXPECT_EQ(At<uint64_t>(computeRecord, 280), 96u + 512);
    EXPECT_EQ(At<uint64_t>(computeRecord, 288), 2u * 4);
    EXPECT_EQ(At<uint64_t>(computeRecord, 312), 0u);
    EXPECT_EQ(At<uint8_t>(computeRecord, 329), 0u);
    const ComputePipelineState bare(ObjectOf(device.Get()).Pipelines(), {});
    EXPECT_EQ(At<uint8_t>(SerializePipeline(bare), 329), 1u);
}

TEST_F(PipelineLibraryTest, ALoadedLibraryKeepsItsBytesAndGrowsBehindThem)
{
    const Bytes blob = GraphicsThenCompute();
    const size_t oldData = blob.size() - 4 - 32;

    const Library loaded(device, blob);
    ASSERT_EQ(loaded.result, S_OK);
    EXPECT_EQ(loaded.Size(), blob.size());
    EXPECT_EQ(loaded.Serialize(), blob);

    loaded.Add(graphics, 2);
    const Bytes grown = loaded.Serialize();
    ASSERT_EQ(grown.size(), blob.size() + 16 + BoundOf(graphics));
    EXPECT_EQ(At<uint32_t>(grown, 0), 3u);
    EXPECT_EQ(Bytes(grown.begin() + 4, grown.begin() + 36), Bytes(blob.begin() + 4, blob.begin() + 36));
    EXPECT_EQ(Bytes(grown.begin() + 4 + 48, grown.begin() + 4 + 48 + oldData), Bytes(blob.begin() + 36, blob.end()));
    EXPECT_EQ(EntryOffset(grown, 2), oldData);
}

TEST_F(PipelineLibraryTest, PipelinesComeFromTheirRecordsWithoutACompile)
{
    const Bytes blob = GraphicsThenCompute();
    const Library loaded(device, blob);

    Compiled();
    cache.stores.clear();
    const auto fromGraphics = FromLibrary(graphics, loaded, 0);
    EXPECT_FALSE(Compiled());
    // A complete compute pipeline takes its record as it is, whether the cache holds its kernel or not.
    const auto fromCompute = FromLibrary(compute, loaded, 1);
    EXPECT_FALSE(Compiled());
    cache.values.clear();
    const auto fromComputeRecord = FromLibrary(compute, loaded, 1);
    EXPECT_FALSE(Compiled());
    EXPECT_THAT(cache.stores, IsEmpty());

    const GraphicsPipelineState& rebuilt = Graphics(fromGraphics);
    const GraphicsPipelineState& built = Graphics(graphics);
    EXPECT_EQ(DwordsOf(rebuilt.FixedFunction().raster), DwordsOf(built.FixedFunction().raster));
    EXPECT_EQ(DwordsOf(rebuilt.FixedFunction().blend), DwordsOf(built.FixedFunction().blend));
    EXPECT_EQ(rebuilt.Program().Stages(), built.Program().Stages());
    EXPECT_EQ(rebuilt.Program().Memory().Sizes().codeBytes, built.Program().Memory().Sizes().codeBytes);
    const auto codeOf = [](PipelineStateHandle pipeline) {
        const KernelCode& code = Compute(pipeline).Kernel().code;
        return Bytes(code.data, code.data + code.count);
    };
    EXPECT_EQ(codeOf(fromCompute), codeOf(compute));
    EXPECT_EQ(codeOf(fromComputeRecord), codeOf(compute));
    EXPECT_EQ(Compute(fromCompute).Sizes().dataBytes, 4u);
    EXPECT_EQ(Compute(fromComputeRecord).Sizes().dataBytes, 4u);
}

/// A provisional pipeline is stored with its provisional kernels. Once the cache holds the complete kernels of the
/// same shaders, a pipeline made from the record takes those and is complete; without them it takes the record's.
TEST_F(PipelineLibraryTest, AStoredProvisionalPipelineTakesCompleteKernelsFromTheCache)
{
    const auto codeOf = [](const KernelCode& code) { return Bytes(code.data, code.data + code.count); };
    const auto computeCode = [&](PipelineStateHandle pipeline) { return codeOf(Compute(pipeline).Kernel().code); };
    const auto vertexCode = [&](PipelineStateHandle pipeline) {
        return codeOf(Graphics(pipeline).Program().Kernels().vertex.code);
    };
    // Blending changes nothing for the second target, so the kernels are compiled for a reduced blend.
    BlendDesc blend = sim::DefaultBlend();
    blend.targets[0].blendEnable = true;
    blend.targets[0].destBlendAlpha = Blend::One;
    const GraphicsDesc shaders{.vertex = KernelFeatures{.salt = 11},
                               .pixel = KernelFeatures{.salt = 12},
                               .blend = blend,
                               .renderTargets = {DxgiFormat::R8G8B8A8_UNORM, DxgiFormat::R8_UNORM}};
    const KernelFeatures computeShader{.salt = 13};

    device.Call<SetBackgroundProcessingMode>(0u);
    const auto provisionalGraphics = Make(shaders);
    const sim::ComputePipeline provisionalCompute(device, rootSignature, computeShader);
    ASSERT_EQ(Graphics(provisionalGraphics).Program().Mode(), CompileMode::Provisional);
    ASSERT_EQ(Compute(provisionalCompute).Mode(), CompileMode::Provisional);
    Library original(device);
    original.Add(provisionalGraphics, 0);
    original.Add(provisionalCompute, 1);
    const Bytes blob = original.Serialize();
    const Library loaded(device, blob);

    device.Call<SetBackgroundProcessingMode>(3u);
    const auto completeGraphics = Make(shaders);
    const sim::ComputePipeline completeCompute(device, rootSignature, computeShader);
    ASSERT_NE(vertexCode(completeGraphics), vertexCode(provisionalGraphics));
    ASSERT_NE(computeCode(completeCompute), computeCode(provisionalCompute));
    device.Call<SetBackgroundProcessingMode>(0u);

    compiler.ClearCalls();
    cache.stores.clear();
    {
        const auto graphicsHit = FromLibrary(provisionalGraphics, loaded, 0);
        const auto computeHit = FromLibrary(provisionalCompute, loaded, 1);
        EXPECT_EQ(Graphics(graphicsHit).Program().Mode(), CompileMode::Complete);
        EXPECT_EQ(vertexCode(graphicsHit), vertexCode(completeGraphics));
        EXPECT_EQ(DwordsOf(Graphics(graphicsHit).Program().Commands().stageOutputSpace),
                  DwordsOf(Graphics(completeGraphics).Program().Commands().stageOutputSpace));
        EXPECT_EQ(DwordsOf(Graphics(graphicsHit).FixedFunction().blend),
                  DwordsOf(Graphics(completeGraphics).FixedFunction().blend));
        ASSERT_TRUE(Graphics(graphicsHit).Program().Compile().ReducedBlend());
        EXPECT_EQ(Compute(computeHit).Mode(), CompileMode::Complete);
        EXPECT_EQ(computeCode(computeHit), computeCode(completeCompute));
    }

    {
        // A parked graphics request is served by the record's kernels, and the pipeline is then complete.
        const ParkedElements parked({});
        const auto requested = FromLibrary(provisionalGraphics, loaded, 0);
        EXPECT_EQ(Graphics(requested).Program().Mode(), CompileMode::Complete);
        EXPECT_EQ(vertexCode(requested), vertexCode(provisionalGraphics));
    }

    cache.values.clear();
    const auto graphicsRecord = FromLibrary(provisionalGraphics, loaded, 0);
    // Only the complete kernel is looked for; without it the record serves, and no other kernel is asked for.
    cache.gets.clear();
    const auto computeRecord = FromLibrary(provisionalCompute, loaded, 1);
    EXPECT_EQ(cache.gets.size(), 1u);
    EXPECT_EQ(Graphics(graphicsRecord).Program().Mode(), CompileMode::Provisional);
    EXPECT_EQ(vertexCode(graphicsRecord), vertexCode(provisionalGraphics));
    EXPECT_EQ(Compute(computeRecord).Mode(), CompileMode::Provisional);
    EXPECT_EQ(computeCode(computeRecord), computeCode(provisionalCompute));
    EXPECT_THAT(compiler.Calls(), IsEmpty());
    EXPECT_THAT(cache.stores, IsEmpty());
}

/// Nothing would replace the kernel of a stored provisional compute pipeline whose shader the cache never holds, or
/// that a parked request replaces, so such a pipeline is complete at once and has no build of its own.
TEST_F(PipelineLibraryTest, AStoredProvisionalComputePipelineIsCompleteWhereNoBuildCouldServe)
{
    device.Call<SetBackgroundProcessingMode>(0u);
    const sim::ComputePipeline provisional(device, rootSignature, {.salt = 13});
    ASSERT_EQ(Compute(provisional).Mode(), CompileMode::Provisional);
    const Library original(device);
    original.Add(provisional, 0);
    const Bytes blob = original.Serialize();
    const Library loaded(device, blob);

    EXPECT_EQ(Compute(FromLibrary(provisional, loaded, 0)).Mode(), CompileMode::Provisional);
    {
        // Only the request's function is looked at: the record serves, so the request is never read.
        const ParkedElements parked({}, 3);
        EXPECT_EQ(Compute(FromLibrary(provisional, loaded, 0)).Mode(), CompileMode::Complete);
    }
    const std::array bypassed{ObjectOf(provisional.Args().computeShader).BytecodeHash()};
    ObjectOf(device.Get()).Pipelines().cacheBypassSet = bypassed;
    Compiled();
    EXPECT_EQ(Compute(FromLibrary(provisional, loaded, 0)).Mode(), CompileMode::Complete);
    EXPECT_FALSE(Compiled());
}

TEST_F(PipelineLibraryTest, WithoutAStoredRecordThePipelineIsCompiledAndTheLibraryStaysAsItIs)
{
    Library original(device);
    original.Add(graphics, 0);
    const Bytes blob = original.Serialize();
    const Library loaded(device, blob);
    const auto other = Make({.pixel = KernelFeatures{.salt = 9}});
    loaded.Add(other, 1);
    const uint64_t size = loaded.Size();

    const auto withSamplers = sim::MakeRootSignature(device, {sim::Constants(4)}, {sim::DefaultStaticSampler()});
    const sim::GraphicsPipeline sampled(device, withSamplers);
    for (const auto& [like, key] :
         {std::pair<const sim::Pipeline*, uint32_t>{&graphics, 5}, {&other, 1}, {&sampled, 0}}) {
        SCOPED_TRACE(key);
        Compiled();
        const auto pipeline = FromLibrary(*like, loaded, key);
        EXPECT_TRUE(Compiled());
        EXPECT_EQ(loaded.Size(), size);
    }
}

TEST_F(PipelineLibraryTest, ARecordOfTheOtherSampleModeIsIgnored)
{
    Library original(device);
    original.Add(graphics, 0);
    Bytes blob = original.Serialize();
    blob.at(4 + 16 + 264) = std::byte{1};
    const Library loaded(device, blob);
    Compiled();
    const auto pipeline = FromLibrary(graphics, loaded, 0);
    EXPECT_TRUE(Compiled());
}

// A record under the key of a request of the other kind would make a pipeline of the wrong kind from shaders that
// are not there, so the request is compiled.
TEST_F(PipelineLibraryTest, ARecordOfTheOtherKindIsIgnored)
{
    const Bytes blob = GraphicsThenCompute();
    const Library loaded(device, blob);
    for (const auto& [like, key, kind] :
         {std::tuple<const sim::Pipeline*, uint32_t, PipelineKind>{&compute, 0, PipelineKind::Compute},
          {&graphics, 1, PipelineKind::Graphics}}) {
        SCOPED_TRACE(key);
        Compiled();
        const auto pipeline = FromLibrary(*like, loaded, key);
        EXPECT_TRUE(Compiled());
        EXPECT_EQ(ObjectOf(pipeline.Get()).Kind(), kind);
    }
}

TEST_F(PipelineLibraryTest, RefusesBytesThatDoNotHoldTogether)
{
    Bytes twenty(20);
    Store(twenty.data(), uint32_t{2});
    EXPECT_EQ(Library(device, twenty).result, E_INVALIDARG);

    const Bytes blob = GraphicsThenCompute();

    Bytes farOffset = blob;
    Store(&farOffset[4 + 16 + 8], uint64_t{blob.size()});
    EXPECT_EQ(Library(device, farOffset).result, E_INVALIDARG);

    // A graphics record with more views than a pipeline can have.
    Bytes manyViews = blob;
    Store(&manyViews[4 + 32 + EntryOffset(blob, 0) + 64], uint32_t{5});
    const Library withManyViews(device, manyViews);
    PipelineStateArgs manyViewsArgs = graphics.Args();
    manyViewsArgs.library = {withManyViews.Record(), 0};
    EXPECT_EQ(sim::ResultOf([&] { sim::MakePipelineState(device, manyViewsArgs); }), E_INVALIDARG);

    // The second record is cut short, or has a byte changed.
    log.enabled = false;
    for (const auto& [first, second] :
         {std::pair<const sim::Pipeline*, const sim::Pipeline*>{&graphics, &compute}, {&compute, &graphics}}) {
        Library twoRecords(device);
        twoRecords.Add(first->Get(), 0);
        twoRecords.Add(second->Get(), 1);
        const Bytes sound = twoRecords.Serialize();
        // What lies behind the records is the room that the bound leaves.
        const size_t written = 4 + 32 + EntryOffset(sound, 1) + OneRecordOf(second->Get()).size();
        const auto createFrom = [&](const Bytes& bytes) {
            const Library loaded(device, bytes);
            PipelineStateArgs args = second->Args();
            args.library = {loaded.Record(), 1};
            return loaded.result != S_OK ? loaded.result : sim::ResultOf([&] { sim::MakePipelineState(device, args); });
        };
        for (size_t length = 1; length < written; length += 7) {
            ASSERT_EQ(createFrom(Bytes(sound.begin(), sound.begin() + length)), E_INVALIDARG) << length;
        }
        for (size_t offset = 4 + 16 + EntryOffset(sound, 1); offset < written; offset += 5) {
            Bytes damaged = sound;
            damaged[offset] ^= std::byte{0x81};
            ASSERT_THAT(createFrom(damaged), testing::AnyOf(S_OK, E_INVALIDARG, E_OUTOFMEMORY)) << offset;
        }
    }
}

/// The GPU would take what follows a command's header for other commands, so a record must not change a header.
TEST_F(PipelineLibraryTest, RefusesARecordWhoseReadyMadeCommandsHaveOtherHeaders)
{
    const auto vertexState = [](const Bytes& record) {
        return At<uint64_t>(record, 128) + offsetof(VertexKernelHead, stateCommand);
    };
    const auto computeFrontEnd = [](const Bytes& record) {
        return At<uint64_t>(record, 272) + offsetof(ComputeKernelHead, frontEndCommand);
    };
    const auto computeLaunch = [](const Bytes& record) {
        return At<uint64_t>(record, 272) + offsetof(ComputeKernelHead, launchCommand);
    };
    const auto clipper = [](const Bytes& record) { return At<uint64_t>(record, 96); };
    const auto depthStencil = [](const Bytes& record) { return At<uint64_t>(record, 104); };
    const std::tuple<const char*, const sim::Pipeline*, std::function<uint64_t(const Bytes&)>> cases[] = {
        {"clipper", &graphics, clipper},          {"depth stencil", &graphics, depthStencil},
        {"vertex state", &graphics, vertexState}, {"front end", &compute, computeFrontEnd},
        {"launch", &compute, computeLaunch},
    };
    log.enabled = false;
    for (const auto& [name, like, header] : cases) {
        SCOPED_TRACE(name);
        Library original(device);
        original.Add(like->Get(), 0);
        Bytes blob = original.Serialize();
        const Bytes record(blob.begin() + 4 + 16, blob.end());
        Store(&blob[4 + 16 + header(record)], At<uint32_t>(record, header(record)) + 1);
        const Library loaded(device, blob);
        // Else a compute pipeline's kernel would come from there.
        cache.values.clear();
        EXPECT_EQ(sim::ResultOf([&] { FromLibrary(*like, loaded, 0); }), E_INVALIDARG);
    }
}

/// Counts and sizes in a record say how far its arrays and blocks reach; one that reaches past them is refused.
TEST_F(PipelineLibraryTest, RefusesARecordWhoseCountsReachPastWhatTheyCount)
{
    using Header = StoredPipelineHeader;
    const auto vertexConstants = [](const Bytes& record) {
        return At<uint64_t>(record, offsetof(Header, kernelOffsets)) + offsetof(VertexKernelHead, constants);
    };
    const std::tuple<const char*, std::function<void(Bytes&)>> cases[] = {
        {"render targets", [](Bytes& r) { Store(&r[offsetof(Header, renderTargetCount)], uint32_t{9}); }},
        {"driver constant entries",
         [&](Bytes& r) { Store(&r[vertexConstants(r) + offsetof(KernelConstants, entryCount)], uint64_t{0x10000}); }},
        {"static sampler location",
         [&](Bytes& r) {
             Store(&r[vertexConstants(r) + offsetof(KernelConstants, staticSamplerValue)], KernelRequest{1, 1000});
         }},
        {"promoted view beyond the root arguments",
         [&](Bytes& r) {
             const size_t head = At<uint64_t>(r, offsetof(Header, kernelOffsets));
             Store(&r[head + offsetof(VertexKernelHead, info) + offsetof(KernelInfo, promotedViews)],
                   PromotedRootView{.rootOffset = 1000, .readLength = 1});
         }},
        {"draw index beyond the root parameters",
         [&](Bytes& r) {
             const size_t head = At<uint64_t>(r, offsetof(Header, kernelOffsets));
             Store(&r[head + offsetof(VertexKernelHead, drawIndex)], KernelRequest{1, 1000});
         }},
    };
    log.enabled = false;
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        Library original(device);
        original.Add(graphics.Get(), 0);
        Bytes blob = original.Serialize();
        Bytes record(blob.begin() + 4 + 16, blob.end());
        damage(record);
        std::ranges::copy(record, blob.begin() + 4 + 16);
        const Library loaded(device, blob);
        ASSERT_EQ(loaded.result, S_OK);
        cache.values.clear();
        EXPECT_EQ(sim::ResultOf([&] { FromLibrary(graphics, loaded, 0); }), E_INVALIDARG);
    }

    // A compute record's data block must hold the root arguments that its kernel is given.
    Library original(device);
    original.Add(compute.Get(), 0);
    Bytes blob = original.Serialize();
    Store(&blob[4 + 16 + offsetof(Header, computeDataBytes)], uint64_t{0});
    const Library loaded(device, blob);
    cache.values.clear();
    EXPECT_EQ(sim::ResultOf([&] { FromLibrary(compute, loaded, 0); }), E_INVALIDARG);
}

TEST_F(PipelineLibraryTest, AMeshPipelineIsCompiledInOneCallAndNeverComesFromARecord)
{
    Library original(device);
    original.Add(graphics, 0);
    const Library loaded(device, original.Serialize());

    const sim::Shader mesh(device, sim::Stage::Mesh, rootSignature);
    PipelineStateArgs args = graphics.Args();
    args.vertexShader = args.hullShader = args.domainShader = args.geometryShader = {};
    args.meshShader = mesh;
    args.library = {loaded.Record(), 0};
    compiler.ClearCalls();
    const auto pipeline = sim::MakePipelineState(device, args);
    EXPECT_THAT(compiler.Calls(), ElementsAre(Zxsc::CompileGraphicsPipeline::Index));
    EXPECT_TRUE(Graphics(pipeline).Program().Has(GraphicsStage::Pixel));
    EXPECT_EQ(compiler.graphicsInput.stageHandles[6].value, ObjectOf(mesh.Get()).Handle().value);
}

/// An amplification stage has a binding map of its own, under the highest stage code.
TEST_F(PipelineLibraryTest, AMeshPipelineWithAnAmplificationStageIsMade)
{
    const sim::Shader mesh(device, sim::Stage::Mesh, rootSignature);
    const sim::Shader amplification(device, sim::Stage::Amplification, rootSignature);
    PipelineStateArgs args = graphics.Args();
    args.vertexShader = args.hullShader = args.domainShader = args.geometryShader = {};
    args.meshShader = mesh;
    args.amplificationShader = amplification;
    compiler.ClearCalls();
    const auto pipeline = sim::MakePipelineState(device, args);
    EXPECT_THAT(compiler.Calls(), ElementsAre(Zxsc::CompileGraphicsPipeline::Index));
    EXPECT_EQ(compiler.graphicsInput.stageHandles[5].value, ObjectOf(amplification.Get()).Handle().value);
}

/// A mesh pipeline whose shaders all came from a library names none of them to the compiler, and its pixel stage
/// keeps the pixel shader's own record. One shader from the compiler is enough to name them all.
TEST_F(PipelineLibraryTest, AMeshPipelineOfShadersFromALibraryKeepsTheirRecords)
{
    const Bytes blob = GraphicsThenCompute();
    const Library loaded(device, blob);
    const sim::Shader pixel(device, sim::Stage::Pixel, rootSignature, sim::Bytecode({.salt = 3}),
                            {.library = {loaded.Record(), 0}});
    const sim::Shader mesh(device, sim::Stage::Mesh, rootSignature, sim::Bytecode({.salt = 4}),
                           {.library = {loaded.Record(), 0}});
    const sim::Shader ownMesh(device, sim::Stage::Mesh, rootSignature);
    KeptForever(pixel);
    ASSERT_TRUE(ObjectOf(mesh.Get()).FromLibrary());

    PipelineStateArgs args = graphics.Args();
    args.vertexShader = args.hullShader = args.domainShader = args.geometryShader = {};
    args.pixelShader = pixel;
    args.meshShader = mesh;
    compiler.ClearCalls();
    const auto fromLibrary = sim::MakePipelineState(device, args);
    EXPECT_THAT(compiler.Calls(), ElementsAre(Zxsc::CompileGraphicsPipeline::Index));
    // The input is a packed record, so each handle is copied out before it is looked at.
    for (const CompilerHandle handle : compiler.graphicsInput.stageHandles) {
        EXPECT_EQ(handle.value, 0u);
    }
    EXPECT_EQ(PixelCode(fromLibrary), PixelCode(graphics));

    args.meshShader = ownMesh;
    const auto named = sim::MakePipelineState(device, args);
    EXPECT_EQ(compiler.graphicsInput.stageHandles[4].value, ObjectOf(pixel.Get()).Handle().value);
    EXPECT_EQ(compiler.graphicsInput.stageHandles[6].value, ObjectOf(ownMesh.Get()).Handle().value);
}

/// A shader made under a key that the library loaded takes its stage's record from there, still naming the
/// compiler's shader. A compute pipeline then has that kernel without asking the cache or the compiler.
TEST_F(PipelineLibraryTest, AShaderUnderALoadedKeyTakesItsStoredRecord)
{
    const Bytes blob = GraphicsThenCompute();
    const Library loaded(device, blob);
    const uint64_t size = loaded.Size();
    const auto codeOf = [](const auto& head) {
        const KernelCode& code = *CodeOf(head).begin();
        return Bytes(code.data, code.data + code.count);
    };

    ForEachStage(Graphics(graphics).Program().Kernels(), [&]<class Head>(GraphicsStage stage, const Head& built) {
        SCOPED_TRACE(IndexOf(stage));
        ASSERT_FALSE(codeOf(built).empty());
        const sim::Shader shader(device, static_cast<sim::Stage>(IndexOf(stage)), rootSignature,
                                 sim::Bytecode({.salt = 3}), {.library = {loaded.Record(), 0}});
        const Shader& object = ObjectOf(shader.Get());
        EXPECT_TRUE(object.FromLibrary());
        EXPECT_NE(object.Handle().value, 0u);
        EXPECT_EQ(object.Record<Head>().handle.value, object.Handle().value);
        EXPECT_EQ(codeOf(object.Record<Head>()), codeOf(built));
        KeptForever(shader);
    });

    const sim::Shader shader(device, sim::Stage::Compute, rootSignature, sim::Bytecode({.salt = 3}),
                             {.library = {loaded.Record(), 1}});
    EXPECT_TRUE(ObjectOf(shader.Get()).FromLibrary());
    PipelineStateArgs args = compute.Args();
    args.computeShader = shader;
    compiler.ClearCalls();
    cache.gets.clear();
    cache.stores.clear();
    const auto pipeline = sim::MakePipelineState(device, args);
    EXPECT_THAT(compiler.Calls(), IsEmpty());
    EXPECT_THAT(cache.gets, IsEmpty());
    EXPECT_THAT(cache.stores, IsEmpty());
    EXPECT_EQ(codeOf(Compute(pipeline).Kernel()), codeOf(Compute(compute).Kernel()));
    EXPECT_EQ(Compute(pipeline).Sizes().dataBytes, 4u);
    EXPECT_EQ(loaded.Size(), size);
}

/// A pipeline from a stored record links nothing, so a shader that came from a library brings its own record, even
/// one stored for another pipeline.
TEST_F(PipelineLibraryTest, APipelineFromARecordTakesTheRecordOfAShaderFromALibrary)
{
    const auto other = Make({.pixel = KernelFeatures{.salt = 9}});
    ASSERT_NE(PixelCode(other), PixelCode(graphics));
    Library original(device);
    original.Add(graphics, 0);
    original.Add(other, 1);
    const Bytes blob = original.Serialize();
    const Library loaded(device, blob);

    const sim::Shader pixel(device, sim::Stage::Pixel, rootSignature, sim::Bytecode({.salt = 3}),
                            {.library = {loaded.Record(), 1}});
    KeptForever(pixel);
    PipelineStateArgs args = graphics.Args();
    args.pixelShader = pixel;
    args.library = {loaded.Record(), 0};
    Compiled();
    const auto pipeline = sim::MakePipelineState(device, args);
    EXPECT_FALSE(Compiled());
    EXPECT_EQ(PixelCode(pipeline), PixelCode(other));
    const auto vertexCode = [](PipelineStateHandle state) {
        const KernelCode& code = Graphics(state).Program().Kernels().vertex.code;
        return Bytes(code.data, code.data + code.count);
    };
    EXPECT_EQ(vertexCode(pipeline), vertexCode(graphics));
}

/// A key that the library lacks, or that was only added and has no stored record, leaves the shader the compiler's
/// record and the library as it is.
TEST_F(PipelineLibraryTest, AShaderUnderAnyOtherKeyKeepsTheCompilersRecord)
{
    Library original(device);
    original.Add(compute, 0);
    const Bytes blob = original.Serialize();
    const Library loaded(device, blob);
    loaded.Add(compute, 1);
    const uint64_t size = loaded.Size();
    // A shader's key is all of its eight bytes: the last has the low half of the loaded record's key.
    for (const uint64_t key : {uint64_t{1}, uint64_t{5}, uint64_t{1} << 32}) {
        SCOPED_TRACE(key);
        const sim::Shader pixel(device, sim::Stage::Pixel, rootSignature, sim::Bytecode({.salt = 3}),
                                {.library = {loaded.Record(), key}});
        EXPECT_FALSE(ObjectOf(pixel.Get()).FromLibrary());
        EXPECT_NE(ObjectOf(pixel.Get()).Handle().value, 0u);
        EXPECT_FALSE(HasKernel(ObjectOf(pixel.Get()).Record<PixelKernelHead>()));

        const sim::Shader shader(device, sim::Stage::Compute, rootSignature, sim::Bytecode({.salt = 3}),
                                 {.library = {loaded.Record(), key}});
        EXPECT_FALSE(ObjectOf(shader.Get()).FromLibrary());
        PipelineStateArgs args = compute.Args();
        args.computeShader = shader;
        Compiled();
        const auto pipeline = sim::MakePipelineState(device, args);
        EXPECT_TRUE(Compiled());
        EXPECT_EQ(loaded.Size(), size);
    }
}

TEST_F(PipelineLibraryTest, AShaderRefusesAStoredRecordThatDoesNotHoldTogether)
{
    const Bytes blob = GraphicsThenCompute();
    // The vertex record of the first pipeline starts far outside the bytes.
    Bytes farVertex = blob;
    Store(&farVertex[4 + 32 + EntryOffset(blob, 0) + 128], uint64_t{1} << 40);
    // The compute record's launch command has another header.
    Bytes badLaunch = blob;
    const uint64_t launch = 4 + 32 + EntryOffset(blob, 1) + At<uint64_t>(blob, 4 + 32 + EntryOffset(blob, 1) + 272) +
                            offsetof(ComputeKernelHead, launchCommand);
    Store(&badLaunch[launch], At<uint32_t>(blob, launch) + 1);

    // A compute pipeline checks the kernel that it is given, as it checks one from its own record.
    const auto pipelineFrom = [&](const sim::Shader& shader) {
        PipelineStateArgs args = compute.Args();
        args.computeShader = shader;
        sim::MakePipelineState(device, args);
    };
    const struct {
        const char* name;
        const Bytes& blob;
        sim::Stage stage;
        uint64_t key;
    } cases[] = {
        {"vertex far out", farVertex, sim::Stage::Vertex, 0},
        {"compute with another launch header", badLaunch, sim::Stage::Compute, 1},
        {"pixel from a compute pipeline", blob, sim::Stage::Pixel, 1},
        {"compute from a graphics pipeline", blob, sim::Stage::Compute, 0},
    };
    log.enabled = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Library loaded(device, c.blob);
        ASSERT_EQ(loaded.result, S_OK);
        EXPECT_EQ(sim::ResultOf([&] {
                      const sim::Shader shader(device, c.stage, rootSignature, sim::Bytecode(),
                                               {.library = {loaded.Record(), c.key}});
                      if (c.stage == sim::Stage::Compute) {
                          pipelineFrom(shader);
                      }
                  }),
                  E_INVALIDARG);
    }
}

/// The second form of the stream-output block carries the flags and the library reference, as the newest does.
TEST(PipelineLibraryStreamOutputTest, TheSecondFormKeepsItsFlagsAndLibrary)
{
    const TestDevice test(Interface::C000A);
    const sim::Device& device = test.device;
    const auto root = sim::MakeRootSignature(device, {sim::Constants(4)});
    const sim::GraphicsPipeline pipeline(device, root, {.geometry = KernelFeatures{}});
    Library original(device);
    original.Add(pipeline, 0);
    const Bytes blob = original.Serialize();
    const Library loaded(device, blob);

    const sim::CompilerProbe probe;
    const sim::Shader shader(device, root, StreamOutputDesc{}, sim::Bytecode(),
                             {.createFlags = 0x33, .library = {loaded.Record(), 0}});
    const ShaderArgsV2& seen = probe.streamOutputArgs.shader.common;
    EXPECT_EQ(seen.createFlags, 0x33u);
    EXPECT_EQ(seen.library.library, loaded.Record());
    EXPECT_EQ(seen.library.key, 0u);
    KeptForever(shader);
    const Shader& object = ObjectOf(shader.Get());
    EXPECT_TRUE(object.FromLibrary());
    const KernelCode stored = Graphics(pipeline).Program().Kernels().geometry.code;
    ASSERT_NE(stored.count, 0u);
    EXPECT_EQ(Bytes(object.Record<GeometryKernelHead>().code.data,
                    object.Record<GeometryKernelHead>().code.data + stored.count),
              Bytes(stored.data, stored.data + stored.count));
}

TEST(PipelineBlobTest, TheFirstInterfaceStoresOnePipelineAndRebuildsIt)
{
    const TestDevice test(Interface::C0002);
    const sim::Device& device = test.device;
    const auto signature = sim::MakeRootSignature(device, {sim::Constants(4)});
    for (const bool compute : {false, true}) {
        SCOPED_TRACE(compute);
        const std::unique_ptr<sim::Pipeline> pipeline =
            compute ? std::unique_ptr<sim::Pipeline>(std::make_unique<sim::ComputePipeline>(device, signature))
                    : std::make_unique<sim::GraphicsPipeline>(device, signature);
        uint64_t size = 0;
        void* blob = nullptr;
        // Either answer needs a place to go.
        EXPECT_EQ(device.Try<SerializePipelineState>(nullptr, pipeline->Get(), &size, nullptr), E_INVALIDARG);
        EXPECT_EQ(device.Try<SerializePipelineState>(nullptr, pipeline->Get(), nullptr, &blob), E_INVALIDARG);
        ASSERT_EQ(device.Try<SerializePipelineState>(nullptr, pipeline->Get(), &size, &blob), S_OK);
        const auto* bytes = static_cast<const std::byte*>(blob);
        EXPECT_EQ(Load<uint32_t>(bytes), compute ? 1u : 0u);
        EXPECT_EQ(Load<uint64_t>(bytes + (compute ? 272 : 88)), 344u);
        if (compute) {
            // The header and the compute head, then the kernel, its constant data and its payload.
            const ComputeKernelHead& head = Compute(*pipeline).Kernel();
            EXPECT_EQ(size, 727 + head.code.count + head.constants.shaderData.count +
                                Compute(*pipeline).Sizes().dataBytes + 12 * head.constants.locations.count +
                                39 * head.info.usage.count);
        }

        EXPECT_EQ(device.Call<CalcPrivatePipelineStateFromBlobSize>(21u, nullptr, blob), 24u);
        const sim::PrivateMemory memory(24);
        const int tested = 0;
        ASSERT_EQ(device.Try<CreatePipelineStateFromBlob>(21u, &tested, blob, PipelineStateHandle{memory.Record()}),
                  S_OK);
        const PipelineStateHandle rebuilt{memory.Record()};
        if (compute) {
            EXPECT_EQ(Compute(rebuilt).Sizes().codeBytes, Compute(*pipeline).Sizes().codeBytes);
        } else {
            EXPECT_EQ(DwordsOf(Graphics(rebuilt).FixedFunction().raster),
                      DwordsOf(Graphics(*pipeline).FixedFunction().raster));
        }
        device.Call<DestroyPipelineState>(rebuilt);
        device.Call<FreeSerializedPipelineState>(nullptr, blob);

        EXPECT_EQ(device.Try<CreatePipelineStateFromBlob>(20u, &tested, blob, PipelineStateHandle{memory.Record()}),
                  E_INVALIDARG);
    }
    EXPECT_EQ(device.Try<CalcPrivatePipelineStateFromBlobSize>(20u, nullptr, &device), E_INVALIDARG);
    device.runtime.log.enabled = false;
    // A failed call leaves no length and no blob.
    uint64_t size = 7;
    void* blob = &size;
    EXPECT_EQ(device.Try<SerializePipelineState>(nullptr, PipelineStateHandle{}, &size, &blob), E_INVALIDARG);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(device.Entry<CalcPrivatePipelineStateFromBlobSize>()(device.Get(), 20u, nullptr, &device), 0u);
}

TEST_F(PipelineLibraryTest, RefusesNullHandlesAndMissingIndices)
{
    const Library library(device);
    EXPECT_EQ(device.Try<AddPipelineStateToLibrary>(PipelineLibraryHandle{}, graphics.Get(), 0u), E_INVALIDARG);
    EXPECT_EQ(device.Try<SerializeLibrary>(library.Get(), nullptr), E_INVALIDARG);
    library.Add(graphics, 1);
    EXPECT_EQ(device.Try<CalcSerializedLibrarySize>(library.Get()), E_INVALIDARG);
    const PipelineLibraryArgs args{};
    EXPECT_EQ(device.Try<CreatePipelineLibrary>(&args, PipelineLibraryHandle{}), E_INVALIDARG);
}

TEST_F(PipelineLibraryTest, ALoadedIndexKeepsItsRecordAndANullAdditionCannotBeStored)
{
    const Bytes blob = GraphicsThenCompute();
    const Library loaded(device, blob);
    // The graphics pipeline under the compute pipeline's index changes neither the bytes nor the record read.
    loaded.Add(graphics, 1);
    EXPECT_EQ(loaded.Serialize(), blob);
    Compiled();
    const auto fromCompute = FromLibrary(compute, loaded, 1);
    EXPECT_FALSE(Compiled());
    EXPECT_EQ(ObjectOf(fromCompute.Get()).Kind(), PipelineKind::Compute);

    loaded.Add(PipelineStateHandle{}, 2);
    log.enabled = false;
    EXPECT_EQ(device.Try<CalcSerializedLibrarySize>(loaded.Get()), E_INVALIDARG);
    EXPECT_EQ(device.Entry<CalcSerializedLibrarySize>()(device.Get(), loaded.Get()), 0u);
    Bytes out(blob.size() + 16);
    EXPECT_EQ(device.Try<SerializeLibrary>(loaded.Get(), static_cast<void*>(out.data())), E_INVALIDARG);
}

} // namespace
} // namespace NUVRA
