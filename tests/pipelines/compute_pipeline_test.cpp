/*
 * Builds compute pipelines on a simulated device and checks them through the shader cache's log,
 * the compiler's call count and the dwords of the finished commands. Pipelines come either from
 * the device entry or from the fixture's builder, which can also ask for a provisional compile or
 * a specialization. Cache keys are recomputed by hand, so a change to the key's layout fails here.
 * The last two tests use no fixture and vary the adapter record instead.
 */
#include "base/city_hash.h"
#include "base/word_mixer.h"
#include "pipelines/root_signature.h"
#include "shaders/shader.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/support/raw_record.h"

namespace NUVRA {
namespace {

class ComputePipelineTest : public PipelineTest {
protected:
    size_t Compiles() const { return compiler.Count<Zxsc::CompileComputeShader>(); }

    /// Builds a pipeline as the driver itself would, with what no entry passes.
    ComputePipelineState Build(CompileMode mode, const Specialization* specialization = nullptr)
    {
        return {ObjectOf(device.Get()).Pipelines(),
                {&ObjectOf(shader.Get()), &ObjectOf(rootSignature.Get()), nullptr, mode, specialization}};
    }

    // Hashes ten fixed dwords followed by the tail. Positions 5 and 6 hold the bytecode hash and 8
    // and 9 the hash of the signature's description, low half first. The tail is {0} for a
    // complete compile and {3} for a provisional one; a specialization puts its own hash in front
    // of that word.
    uint64_t KeyEndingIn(const Dwords& tail) const
    {
        const uint64_t bytecode = CityHash64(std::as_bytes(std::span(shader.Tokens())));
        const uint64_t signature = ObjectOf(rootSignature.Get()).DescHash();
        Dwords words{383, 0, 0, 0, 0, Low32(bytecode), High32(bytecode), 0, Low32(signature), High32(signature)};
        words.insert(words.end(), tail.begin(), tail.end());
        return CityHash64(std::as_bytes(std::span(words)));
    }

    sim::Shader shader{device, sim::Stage::Compute, rootSignature};
};

TEST_F(ComputePipelineTest, IsCompiledOnceAndThenComesFromTheCache)
{
    int runtimeHandle = 0;
    const auto first =
        sim::MakePipelineState(device, {.computeShader = shader, .rootSignature = rootSignature}, &runtimeHandle);
    ASSERT_EQ(cache.gets.size(), 1u);
    ASSERT_EQ(cache.stores.size(), 1u);
    EXPECT_EQ(cache.gets[0].size, 4096u);
    EXPECT_EQ(cache.stores[0].key, KeyEndingIn({0}));
    EXPECT_EQ(cache.stores[0].handle, &runtimeHandle);
    EXPECT_EQ(Compiles(), 1u);

    // The key is made of content hashes, so another device on the same adapter with an equal
    // signature finds the stored kernel and compiles nothing.
    const sim::Device otherDevice(adapter);
    const auto signature = sim::MakeRootSignature(otherDevice, {sim::Constants(4)});
    const sim::ComputePipeline second(otherDevice, signature);
    EXPECT_EQ(Compiles(), 1u);
    EXPECT_EQ(cache.stores.size(), 1u);
    EXPECT_EQ(+Compute(second).Kernel().info.hash, KeyEndingIn({0}));
    EXPECT_EQ(DwordsOf(Compute(second).Commands()), DwordsOf(Compute(first).Commands()));
    EXPECT_EQ(DwordsIn({Compute(second).Code().cpuAddress, 96}), DwordsIn({Compute(first).Code().cpuAddress, 96}));
}

TEST_F(ComputePipelineTest, ActsOnWhatTheCacheAnswers)
{
    using Calls = std::array<size_t, 3>; // Gets, compiles and stores.
    // The logs are cleared for each call, but the cached values carry over from one call to the
    // next. The salt check holds on every path, whether the kernel was compiled or read back.
    const auto create = [&](std::deque<HRESULT> answers) {
        cache.ClearLog();
        compiler.ClearCalls();
        cache.getAnswers = answers;
        const sim::ComputePipeline pipeline(device, rootSignature, {.salt = 7, .codeSize = 5000});
        EXPECT_EQ(Load<uint32_t>(Compute(pipeline).Code().cpuAddress), 7u);
        return Calls{cache.gets.size(), Compiles(), cache.stores.size()};
    };
    EXPECT_EQ(create({DXGI_ERROR_CACHE_FULL}), (Calls{1, 1, 0}));
    EXPECT_EQ(create({}), (Calls{1, 1, 1}));
    // The 5000 bytes of code exceed the 4096 that the first get offers, so a hit takes a second
    // get. If that one fails, as in the next case, the kernel is compiled again but not stored.
    EXPECT_EQ(create({}), (Calls{2, 0, 0}));
    EXPECT_EQ(create({S_OK, E_FAIL}), (Calls{2, 1, 0}));
    // A value cut to 1000 bytes is rejected after one get, and the kernel is compiled and stored
    // anew.
    cache.values.begin()->second.resize(1000);
    EXPECT_EQ(create({}), (Calls{1, 1, 1}));
}

TEST_F(ComputePipelineTest, IsProvisionalOnlyUntilTheCompleteKernelIsCached)
{
    const uint64_t provisionalHash = WordMixer(WordMixer().Add(3).Value()).Add(0).Value();
    EXPECT_EQ(Build(CompileMode::Provisional).Program().Mode(), CompileMode::Provisional);
    EXPECT_EQ(CompileMode{compiler.computeOptions.mode}, CompileMode::Provisional);
    EXPECT_EQ(cache.stores.at(0).key, KeyEndingIn({3}));

    Build(CompileMode::Complete);
    // The complete kernel already in the cache answers the provisional request, so there is no
    // third compile. The hash still follows the mode that was asked for, not the mode of the
    // kernel received.
    const ComputePipelineState settled = Build(CompileMode::Provisional);
    EXPECT_EQ(settled.Program().Mode(), CompileMode::Complete);
    EXPECT_EQ(settled.Hash(), provisionalHash);
    EXPECT_EQ(Compiles(), 2u);
}

TEST_F(ComputePipelineTest, AVariantHasItsOwnKey)
{
    const Specialization specialization{.compute = {{1, 2, 3, 4, 5}}};
    const uint64_t entries = CityHash64(BytesOf(specialization.compute[0]));
    EXPECT_EQ(Build(CompileMode::Complete, &specialization).Hash(),
              WordMixer(WordMixer().Add(0).Value()).Add(1).Value());
    EXPECT_EQ(cache.stores.at(0).key, KeyEndingIn({Low32(entries), High32(entries), 0}));
    EXPECT_EQ(+compiler.computeOptions.specialization.count, 1u);
}

TEST_F(ComputePipelineTest, ABypassedShaderIsNeverCachedOrProvisional)
{
    const std::array bypassed{ObjectOf(shader.Get()).BytecodeHash()};
    ObjectOf(device.Get()).Pipelines().cacheBypassSet = bypassed;
    EXPECT_EQ(Build(CompileMode::Provisional).Program().Mode(), CompileMode::Complete);
    EXPECT_THAT(cache.gets, IsEmpty());
    EXPECT_THAT(cache.stores, IsEmpty());
}

TEST_F(ComputePipelineTest, PointsItsCommandsAtKernelDataAndScratch)
{
    const sim::ComputePipeline pipeline(device, rootSignature,
                                        {.salt = 7, .scratchClass = 2, .shaderDataSize = 6, .payloadSize = 68});
    const auto& [frontEnd, descriptor, launch] = Compute(pipeline).Commands();
    const DevicePools& pools = ObjectOf(device.Get()).Pools();
    EXPECT_EQ(Load<uint32_t>(runtime.memory.Translate(pools.pipelineKernels.HeapBase() + descriptor.dwords[0]).data()),
              7u);
    EXPECT_EQ(runtime.memory.Translate(Compute(pipeline).ShaderData().gpuAddress)[5], sim::DataByte(5));

    const sim::Allocation scratch = runtime.memory.Live().back();
    EXPECT_EQ(scratch.bytes.size(), 4096u * 8 * 3 * 8);
    EXPECT_EQ(frontEnd.dwords[1], (scratch.gpuAddress - pools.scratchSpace.HeapBase()) | 2);
    // Shader data and payload are rounded up to 32-byte units separately: 6 bytes take one unit
    // and 68 take three, which makes 4. The launch length pads only the data, hence 32 + 68 = 100.
    EXPECT_EQ(frontEnd.dwords[5], 4u << 16);
    EXPECT_EQ(launch.dwords[2], 100u);
}

TEST_F(ComputePipelineTest, WithoutAShaderHasBareCommands)
{
    const ComputePipelineState pipeline(ObjectOf(device.Get()).Pipelines(), {});
    // The commands take 9, 8 and 15 dwords, so the last one starts at 17. Both headers carry their
    // command's length minus two, 7 and 13, and all other dwords stay zero.
    Dwords expected(9 + 8 + 15);
    expected[0] = 0x70000007;
    expected[17] = 0x7105000D;
    EXPECT_EQ(DwordsOf(pipeline.Program().Commands()), expected);
    EXPECT_TRUE(pipeline.NoShader());
}

TEST(ComputeScratchTest, IsTheShadersOwnWhereThreadsCanBeStopped)
{
    // Two pipelines of the same scratch class share one address by default. The {617, 6} entry
    // alone gives each its own, and adding {896, 12} brings the sharing back.
    const std::pair<AdapterRecord, bool> cases[] = {
        {RecordWithBits({}), true}, {RecordWithBits({{617, 6}}), false}, {RecordWithBits({{617, 6}, {896, 12}}), true}};
    for (const auto& [record, shared] : cases) {
        const TestDevice test(record);
        const auto signature = sim::MakeRootSignature(test.device);
        const sim::ComputePipeline first(test.device, signature, {.scratchClass = 0});
        const sim::ComputePipeline second(test.device, signature, {.scratchClass = 0});
        EXPECT_EQ(Compute(first).ScratchAddress() == Compute(second).ScratchAddress(), shared);
    }
}

// The limit is the number of groups whose data, in 32-byte units, fits the storage, kept between 1
// and 128. At 3200 bytes a group takes 100 units: 81 groups need 8100 and fit, while 82 would need
// 8200 and do not. Without shader data the limit is 1.
TEST(ThreadGroupLimitTest, IsWhatFitsOnChip)
{
    struct Case {
        uint32_t product, dataSize, groups, banks = 1, slices = 2;
    };
    // Without banks the room left for groups wraps below 0, and the most groups are allowed. A record without a slice
    // count describes one slice.
    for (const auto [product, dataSize, groups, banks, slices] : {Case{1274, 0, 1},
                                                                  {1274, 100, 128},
                                                                  {1274, 3200, 81},
                                                                  // 11 groups of 739 units would need 8129.
                                                                  {1274, 739 * 32, 10},
                                                                  {29, 3200, 40},
                                                                  {29, 200000, 1},
                                                                  {1274, 3200, 128, 0},
                                                                  {1274, 3200, 81, 2, 0}}) {
        AdapterRecord record;
        record.Set(RecordValue<uint32_t>{520}, product)
            .Set(RecordValue<uint32_t>{1561}, banks)
            .Set(RecordValue<uint32_t>{1517}, slices);
        ComputeFrontEndCommand frontEnd;
        SetThreadGroupLimit(frontEnd, record, dataSize);
        EXPECT_EQ(frontEnd.dwords[3], groups << 8);
        EXPECT_EQ(frontEnd.dwords[5], (dataSize + 31) / 32 << 16);
    }
}

} // namespace
} // namespace NUVRA
