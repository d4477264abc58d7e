/*
 * Covers pipeline creation through the device entries: all interface versions, bad arguments,
 * optional parts left out, cache use, damaged cache values, failures during creation and several
 * threads at once. One elaborate description reaches many optional paths, and several tests reuse
 * it. The version tests make a fresh device for each interface, while the fixture's tests share
 * one device, cache and compiler and read their logs after creating something.
 */
#include "pipelines/root_signature.h"
#include "sim/video/video_probe.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/support/failure_sweep.h"

#include <thread>

namespace NUVRA {
namespace {

using PipelineEntriesTest = PipelineTest;

/// Takes every optional road of a graphics pipeline's creation.
GraphicsDesc Elaborate()
{
    GraphicsDesc desc = AllStages({.secondCodeSize = 8, .scratchClass = 0, .shaderDataSize = 4, .inputRegisters = 1});
    desc.elements = {{InputElement{}}};
    desc.stripCut = StripCut::Index16;
    desc.depthStencil->depthEnable = desc.depthStencil->depthBoundsTestEnable = true;
    desc.sampleDesc = {4, 0};
    desc.views = {{1, 2}, {3, 4}};
    return desc;
}

TEST(PipelineVersionsTest, EveryInterfaceBuildsTheSamePipelines)
{
    using namespace Interface;
    // Commands from every version go into one set, so a size of 1 at the end proves that they are
    // all identical. This holds even though older interfaces drop some of the description, as the
    // checks inside the loop show.
    std::set<Dwords> graphicsCommands;
    std::set<Dwords> computeCommands;
    for (const InterfaceVersion version : {C0002, C000A, C0014, C001E, C003C, C0046, C0050Build92}) {
        SCOPED_TRACE(InterfaceOf(version));
        const TestDevice test(version);
        const auto signature = sim::MakeRootSignature(test.device, {sim::Table(DescriptorRangeType::Sampler)});
        const sim::GraphicsPipeline graphics(test.device, signature, Elaborate());
        const sim::ComputePipeline compute(test.device, signature);
        graphicsCommands.insert(DwordsIn(Graphics(graphics).TransitionFrom(nullptr).commands));
        computeCommands.insert(DwordsOf(Compute(compute).Commands()));

        const GraphicsPipelineDesc& desc = Graphics(graphics).Desc();
        EXPECT_EQ(desc.viewInstancing.viewCount, version >= C001E ? 2u : 0u);
        EXPECT_EQ(desc.depthStencil->Desc().depthBoundsTestEnable, version >= C0014 ? 1u : 0u);
        EXPECT_EQ(test.adapter.shaderCache.gets.size(), version >= C0014 ? 7u : 0u);
    }
    EXPECT_EQ(graphicsCommands.size(), 1u);
    EXPECT_EQ(computeCommands.size(), 1u);
}

TEST(PipelineVersionsTest, TheCompanionFollowsFromEachEntrysOwnVersion)
{
    using namespace Interface;
    // Each list contains the one above it: C0014 adds slots 9 and 10, C001E adds 33 and 34, and
    // C0046 adds nothing.
    const std::pair<InterfaceVersion, std::set<uint32_t>> cases[] = {
        {C0002, {5, 8, 11, 14, 35, 56}},
        {C000A, {3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 35, 54, 55, 56}},
        {C0014, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 35, 54, 55, 56}},
        {C001E, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 33, 34, 35, 54, 55, 56}},
        {C0046, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 33, 34, 35, 54, 55, 56}},
    };
    for (const auto& [version, slots] : cases) {
        sim::VideoProbe companion;
        const TestDevice test(version);
        ObjectOf(test.adapter.Get()).Companion().Load(test.adapter.Get(), version);
        {
            // The inner scope destroys the pipeline and the signature before the slots are
            // compared, so calls made during destruction are counted too.
            const auto signature = sim::MakeRootSignature(test.device);
            const sim::GraphicsPipeline pipeline(test.device, signature,
                                                 {.vertex = {}, .pixel = {}, .elements = {{InputElement{}}}});
        }
        EXPECT_THAT(companion.SlotsCalled(), testing::UnorderedElementsAreArray(slots)) << InterfaceOf(version);
    }
}

TEST_F(PipelineEntriesTest, RefusesMissingArguments)
{
    using namespace DeviceSlot;
    const sim::PrivateMemory memory(24);
    PipelineStateArgs args{};
    const BlendDesc blend{};
    EXPECT_EQ(device.Try<CreateBlendStateV2>(&blend, BlendStateHandle{}), E_INVALIDARG);
    EXPECT_EQ(device.Try<CreateElementLayoutV2>(nullptr, ElementLayoutHandle{memory.Record()}), E_INVALIDARG);
    // A refused creation must leave the caller's memory untouched.
    EXPECT_EQ(memory.Record()->object, nullptr);
    EXPECT_EQ(device.Try<CreatePipelineStateV5>(nullptr, PipelineStateHandle{memory.Record()}, nullptr), E_INVALIDARG);
    EXPECT_EQ(device.Try<CreatePipelineStateV5>(&args, PipelineStateHandle{}, nullptr), E_INVALIDARG);
    EXPECT_EQ(device.Try<DestroyPipelineState>(PipelineStateHandle{}), E_INVALIDARG);

    // One view is announced but the locations pointer is still null. The next check asks for 9
    // render targets, one more than Direct3D 12 allows.
    args.viewInstancing.viewCount = 1;
    EXPECT_EQ(sim::ResultOf([&] { sim::MakePipelineState(device, args); }), E_INVALIDARG);
    EXPECT_EQ(sim::ResultOf([&] { sim::MakePipelineState(device, {.renderTargetCount = 9}); }), E_INVALIDARG);
}

TEST_F(PipelineEntriesTest, KeepsItsOwnViewLocations)
{
    ViewInstanceLocation location{1, 2};
    const auto pipeline = sim::MakePipelineState(device, {.viewInstancing = {1, &location}});
    // Overwriting the caller's location after creation shows that the pipeline holds a copy and
    // not the pointer.
    location = {};
    EXPECT_THAT(DwordsOf(*Graphics(pipeline).Desc().viewInstancing.locations), ElementsAre(1, 2));
}

TEST_F(PipelineEntriesTest, NeedsNeitherARootSignatureNorStateObjects)
{
    const sim::Shader vertex(device, sim::Stage::Vertex, rootSignature);
    const sim::Shader pixel(device, sim::Stage::Pixel, rootSignature);
    const auto pipeline = sim::MakePipelineState(
        device, {.vertexShader = vertex, .pixelShader = pixel, .sampleMask = ~0u, .renderTargetCount = 1});

    // Without a root signature there are no static samplers to keep the kernels out of the cache.
    EXPECT_EQ(cache.gets.size(), 2u);
    EXPECT_EQ(cache.stores.size(), 2u);
    EXPECT_EQ(compiler.graphicsInput.rootSignatureLayout, nullptr);
    // Missing state objects reach the compiler as zeroed descriptions, since a Dwords of a given
    // length starts out all zero.
    EXPECT_EQ(DwordsOf(compiler.graphicsInput.rasterizer), Dwords(sizeof(RasterizerDesc) / 4));
    EXPECT_EQ(DwordsOf(compiler.graphicsInput.depthStencil), Dwords(sizeof(DepthStencilDesc) / 4));
    EXPECT_EQ(Graphics(pipeline).StaticSamplerValue(), 0u);
}

TEST_F(PipelineEntriesTest, StaticSamplersKeepAGraphicsPipelineFromTheCache)
{
    const auto signature = sim::MakeRootSignature(device, {sim::Constants(1)}, {sim::DefaultStaticSampler()});
    const sim::GraphicsPipeline pipeline(device, signature);
    EXPECT_THAT(cache.gets, IsEmpty());
    EXPECT_THAT(cache.stores, IsEmpty());
    // The value the pipeline reports has to be the one its kernels were compiled with.
    EXPECT_EQ(Graphics(pipeline).StaticSamplerValue(), compiler.staticSamplerValues.at(0));
}

TEST_F(PipelineEntriesTest, ADamagedCacheValueNeverBringsTheDriverDown)
{
    const auto graphics = Make(Elaborate());
    const sim::ComputePipeline compute(device, rootSignature,
                                       {.scratchClass = 0, .shaderDataSize = 4, .payloadSize = 4});
    const auto sound = cache.values;
    // The compute pipeline was created last, so the last store is its own. The key later decides
    // which pipeline to create again, so that the damaged value is the one being read.
    const uint64_t computeKey = cache.stores.back().key;
    cache.logging = log.enabled = false;

    for (const auto& [key, value] : sound) {
        for (size_t offset = 0; offset < value.size(); ++offset) {
            // Starting from the sound copy limits the damage to one byte and undoes any store made
            // by the previous round. The XOR always changes the byte, flipping its highest and
            // lowest bits.
            cache.values = sound;
            cache.values[key][offset] ^= std::byte{0x81};
            const HRESULT result = sim::ResultOf(
                [&] { sim::MakePipelineState(device, key == computeKey ? compute.Args() : graphics.Args()); });
            // Either the damage goes unnoticed or is recovered from, or creation fails with one of
            // these two codes; any other result stops the test at that offset.
            ASSERT_THAT(result, testing::AnyOf(S_OK, E_INVALIDARG, E_OUTOFMEMORY)) << offset;
        }
    }
}

TEST(PipelineFailureTest, CreatesLeaveNothingBehind)
{
    SweepFailures([](sim::Device& device) {
        const auto signature = sim::MakeRootSignature(device, {sim::Table(DescriptorRangeType::Sampler)});
        // Only the compute pipeline gets static samplers. A graphics pipeline with them would
        // bypass the cache, and its second creation below would not read from it.
        const auto withSamplers = sim::MakeRootSignature(device, {sim::Constants(1)}, {sim::DefaultStaticSampler()});
        const sim::GraphicsPipeline graphics(device, signature, Elaborate());
        const sim::ComputePipeline compute(device, withSamplers, {.scratchClass = 0, .shaderDataSize = 4});

        // These two come from the cache.
        sim::MakePipelineState(device, graphics.Args());
        sim::MakePipelineState(device, compute.Args());
    });
}

TEST_F(PipelineEntriesTest, ThreadsShareShadersSamplersAndTransitions)
{
    const auto first = Make();
    const auto second = Make({.stripCut = StripCut::Index32});
    const sim::Shader computeShader(device, sim::Stage::Compute, rootSignature, {.scratchClass = 1});

    struct Seen {
        uint64_t id, scratch;
        uint32_t sampler;
        const std::byte* transition;
    };
    std::array<Seen, 6> seen{};
    // Forgets the compiles of the two pipelines made above, so the counts at the end cover only
    // the threads' work.
    compiler.ClearCalls();
    {
        // Leaving this scope joins the threads, so the results are complete before they are read.
        // Each thread writes only its own element, which needs no lock.
        std::vector<std::jthread> threads;
        for (uint32_t index = 0; index < seen.size(); ++index) {
            threads.emplace_back([&, index] {
                const auto signature = sim::MakeRootSignature(device, {}, {sim::DefaultStaticSampler()});
                // Six different vertex salts need six vertex compiles, while the shared pixel salt
                // must lead to a single one even when the threads ask for it at the same time.
                const auto graphics = Make({.vertex = {{.salt = index + 1}}, .pixel = {{.salt = 77}}});
                const auto compute =
                    sim::MakePipelineState(device, {.computeShader = computeShader, .rootSignature = rootSignature});
                seen[index] = {Graphics(graphics).Id(), Compute(compute).ScratchAddress(),
                               ObjectOf(signature.Get()).StaticSamplerValue(),
                               Graphics(second).TransitionFrom(&Graphics(first)).commands.data()};
            });
        }
    }
    std::set<uint64_t> ids;
    for (const Seen& one : seen) {
        ids.insert(one.id);
        // Comparing the transition's data pointer, not its contents, shows that all threads
        // received the same stored command list. Scratch address and sampler value must agree as
        // well, while the pipeline ids must all differ.
        EXPECT_EQ(std::tie(one.scratch, one.sampler, one.transition),
                  std::tie(seen[0].scratch, seen[0].sampler, seen[0].transition));
    }
    EXPECT_EQ(ids.size(), seen.size());
    EXPECT_EQ(compiler.Count<Zxsc::CompilePixelShader>(), 1u);
    EXPECT_EQ(compiler.Count<Zxsc::CompileVertexShader>(), seen.size());
}

} // namespace
} // namespace NUVRA
