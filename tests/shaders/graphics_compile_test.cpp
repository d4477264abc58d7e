/*
 * Checks when `GraphicsCompileContext` asks the compiler for a stage, when it takes a kernel from
 * the shader cache, and what it adds up from the results. `CallsOf` runs a compile and returns the
 * compiler calls, while the cache's `gets` and `stores` log its accesses in order. Stages go from
 * last to first, because an earlier stage's key depends on what later stages read, and the indexes
 * into those logs rest on that order. Many tests compile once to fill the cache, change a shader,
 * a cached value or the cache's answer, and look at the calls again.
 */
#include "hw/stream_output_commands.h"
#include "tests/shaders/compile_fixture.h"

#include <thread>

namespace NUVRA {
namespace {

constexpr uint32_t Lto = Zxsc::CompileGeometryShaderLto::Index;
constexpr uint32_t Pixel = Zxsc::CompilePixelShader::Index;
constexpr uint32_t Geometry = Zxsc::CompileGeometryShader::Index;
constexpr uint32_t Domain = Zxsc::CompileDomainShader::Index;
constexpr uint32_t Hull = Zxsc::CompileHullShader::Index;
constexpr uint32_t Vertex = Zxsc::CompileVertexShader::Index;

class GraphicsCompileTest : public CompileTest {
protected:
    /// The compiler calls of one more compile. The cache's log then holds only its accesses.
    std::vector<uint32_t> CallsOf(const GraphicsCompileDesc& desc)
    {
        probe.ClearCalls();
        cache.ClearLog();
        GraphicsCompileContext compile(context);
        mode = compile.CompileAll(desc);
        // Copied before `compile` is destroyed, so calls made by its destructor are not in the
        // list.
        return probe.Calls();
    }

    CompileMode mode{};
};

TEST_F(GraphicsCompileTest, CompilesLastStageFirstAndThenFindsEveryStageInTheCache)
{
    GraphicsCompileDesc desc = AllStages({.shaderDataSize = 20, .wantsHeapAddress = true});
    desc.cacheHandle = &desc;
    EXPECT_THAT(CallsOf(desc), ElementsAre(Lto, Pixel, Geometry, Domain, Hull, Vertex));
    ASSERT_EQ(cache.stores.size(), 6u);
    EXPECT_EQ(cache.stores[0].size, 642u);
    // The vertex kernel is stored as a 398-byte head, 96 bytes of code, 20 bytes of shader data
    // and eight 12-byte entries, 610 bytes in total.
    EXPECT_EQ(cache.stores[5].size, 398u + 96 + 20 + 8 * 12);
    EXPECT_EQ(cache.stores[5].handle, &desc);
    // The first read offers 4096 bytes, whatever the kernel's size; a larger kernel takes a second
    // read.
    EXPECT_EQ(cache.gets[5].size, 4096u);

    probe.ClearCalls();
    Compile(desc);
    EXPECT_THAT(probe.Calls(), IsEmpty()) << "not even a release";
}

TEST_F(GraphicsCompileTest, MixesLoadedAndCompiledStages)
{
    // `first` stays alive so that its pixel code can be compared with the loaded copy below.
    const auto first = Compile(VertexAndPixel({.salt = 1}, {.dispatchWidths = 16 + 32}));
    // These are new shader objects, but the pixel bytecode is equal to the first one's and must be
    // found in the cache. The changed salt makes the vertex stage miss.
    const GraphicsCompileDesc desc = VertexAndPixel({.salt = 2}, {.dispatchWidths = 16 + 32});
    const size_t live = sim::LiveCompilerOutputs();
    probe.ClearCalls();
    {
        const auto second = Compile(desc);
        EXPECT_THAT(probe.Calls(), ElementsAre(Vertex));
        for (size_t slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(BytesIn(second->Kernels().pixel.code[slot]), BytesIn(first->Kernels().pixel.code[slot]));
        }
        EXPECT_EQ(second->Totals().codeBytes, first->Totals().codeBytes);
    }
    // The inner scope has destroyed `second`, so the vertex output compiled for it must be gone
    // too.
    EXPECT_EQ(sim::LiveCompilerOutputs(), live);
}

TEST_F(GraphicsCompileTest, RecompilesAStageWhenItsConsumerReadsOtherRegisters)
{
    Compile(VertexAndPixel({}, {.inputRegisters = 1}));
    // The salt changes the pixel shader but not the registers it reads, so the vertex kernel stays
    // valid. With 3 in place of 1 for the registers, the vertex stage's linkage changes as well
    // and both stages are compiled.
    EXPECT_THAT(CallsOf(VertexAndPixel({}, {.salt = 1, .inputRegisters = 1})), ElementsAre(Pixel));
    EXPECT_THAT(CallsOf(VertexAndPixel({}, {.inputRegisters = 3})), ElementsAre(Pixel, Vertex));
}

TEST_F(GraphicsCompileTest, ActsOnWhatTheCacheAnswers)
{
    // With its 398-byte head the kernel takes 5000 bytes, more than the 4096 offered first, so
    // loading it takes two reads, the second with the exact size.
    const GraphicsCompileDesc desc{.shaders = {.vertex = Make(ShaderStage::Vertex, {.codeSize = 5000 - 398})}};
    Compile(desc);
    EXPECT_THAT(CallsOf(desc), IsEmpty());
    ASSERT_EQ(cache.gets.size(), 2u);
    EXPECT_EQ(cache.gets[1].size, 5000u);

    // Out of memory, an internal error, a corrupt cache, a hash collision: the cache cannot serve the kernel.
    for (const std::deque<HRESULT>& answers : {std::deque{DXGI_ERROR_CACHE_FULL},
                                               {E_OUTOFMEMORY},
                                               {HRESULT(0x8876086A)},
                                               {HRESULT(0x887A0033)},
                                               {HRESULT(0x887A0035)},
                                               {E_ACCESSDENIED},
                                               {S_OK, DXGI_ERROR_NOT_FOUND},
                                               {DXGI_ERROR_MORE_DATA, DXGI_ERROR_MORE_DATA}}) {
        // The rows with two answers get past the first read and fail on the second. Either way the
        // stage is compiled and the result is not stored.
        cache.getAnswers = answers;
        EXPECT_THAT(CallsOf(desc), ElementsAre(Vertex));
        EXPECT_THAT(cache.stores, IsEmpty());
    }

    // The value is now one byte short of what was stored. Unlike a failing cache, a bad value is
    // replaced by the new kernel.
    cache.values.begin()->second.pop_back();
    EXPECT_THAT(CallsOf(desc), ElementsAre(Vertex));
    EXPECT_EQ(cache.values.begin()->second.size(), 5000u);
}

TEST_F(GraphicsCompileTest, RecompilesAStoredKernelThatPointsOutsideItsData)
{
    const GraphicsCompileDesc desc{.shaders = {.vertex = Make(ShaderStage::Vertex, {.wantsHeapAddress = true})}};
    using Damage = void (*)(VertexKernelHead&);
    // A count of ~0 would wrap around if it were added to an offset, so a plain comparison of the
    // sum could miss it. Index 8 is the first one past eight entries.
    for (const Damage damage : std::initializer_list<Damage>{
             [](VertexKernelHead& head) { head.constants.shaderData.count = ~uint64_t{0}; },
             [](VertexKernelHead& head) { head.constants.heapAddress.index = 8; },
             [](VertexKernelHead& head) { head.constants.entryCount = 1; },
             [](VertexKernelHead& head) { head.viewInstancing.constants = {true, 6}; },
             [](VertexKernelHead& head) { head.info.promotedViews[2].readLength = 1; },
             [](VertexKernelHead& head) { head.drawIndex.enabled = true; },
         }) {
        // Fills the cache in the first round. Later rounds find the kernel that the previous
        // recompile stored over the damaged one.
        Compile(desc);
        damage(*reinterpret_cast<VertexKernelHead*>(cache.values.begin()->second.data()));
        EXPECT_THAT(CallsOf(desc), ElementsAre(Vertex));
    }

    // A geometry kernel may declare as many stream-output rows as one declaration command holds, and no more.
    cache.values.clear();
    const GraphicsCompileDesc all = AllStages();
    cache.ClearLog();
    Compile(all);
    ASSERT_THAT(probe.Calls(), testing::Contains(Geometry));
    // The stages are compiled, and stored, last first: the linked geometry stage, the pixel stage, the geometry stage.
    std::vector<std::byte>& geometry = cache.values.at(cache.stores.at(2).key);
    Store(geometry.data() + offsetof(GeometryKernelHead, streamOutputEntryCount),
          uint32_t{StreamOutputDeclCommand::MaxRows});
    EXPECT_THAT(CallsOf(all), IsEmpty());
    Store(geometry.data() + offsetof(GeometryKernelHead, streamOutputEntryCount),
          uint32_t{StreamOutputDeclCommand::MaxRows + 1});
    EXPECT_THAT(CallsOf(all), ElementsAre(Geometry));
}

TEST_F(GraphicsCompileTest, LeavesTheCacheAloneWhenItMayNotBeUsed)
{
    const auto expectNoAccess = [&](GraphicsCompileDesc desc) {
        // `desc` is a copy, so the mode does not leak to the caller. A provisional compile would
        // otherwise look for complete kernels first, so this covers that lookup too.
        desc.mode = CompileMode::Provisional;
        EXPECT_THAT(CallsOf(desc), ElementsAre(Pixel, Vertex));
        EXPECT_EQ(cache.gets.size() + cache.stores.size(), 0u);
    };
    GraphicsCompileDesc desc = VertexAndPixel();
    desc.hasStaticSamplers = true;
    expectNoAccess(desc);

    desc.hasStaticSamplers = false;
    adapterContext.toolHooks.enabled = true;
    adapterContext.toolHooks.compilerWord = 0x77;
    expectNoAccess(desc);
    EXPECT_EQ(probe.graphicsInput.toolHookWord, 0x77u);

    adapterContext.toolHooks.enabled = false;
    // The compile still runs on the fixture's own device. Making a device with the older interface
    // on the same adapter is enough to stop the use of the cache.
    const sim::Device older(adapter, Interface::C000A);
    expectNoAccess(desc);
}

TEST_F(GraphicsCompileTest, CompletesAProvisionalPipelineOnlyFromCompleteKernels)
{
    GraphicsCompileDesc desc = VertexAndPixel();
    Compile(desc);
    desc.mode = CompileMode::Provisional;
    EXPECT_THAT(CallsOf(desc), IsEmpty());
    EXPECT_EQ(mode, CompileMode::Complete);
    EXPECT_EQ(cache.gets.size(), 2u);

    // The complete pixel kernel is there, but goes unused because the vertex kernel is not.
    desc.shaders.vertex = Make(ShaderStage::Vertex, {.salt = 1});
    EXPECT_THAT(CallsOf(desc), ElementsAre(Pixel, Vertex));
    EXPECT_EQ(mode, CompileMode::Provisional);
    // Looking for the complete kernels marks nothing done, so a compile of them later is still waited for.
    ASSERT_EQ(cache.gets.size(), 4u);
    EXPECT_FALSE(context.inFlight.FindOrAdd(cache.gets[1].key).done);
    EXPECT_TRUE(context.inFlight.FindOrAdd(cache.gets[3].key).done);
    EXPECT_THAT(CallsOf(desc), IsEmpty());
    EXPECT_EQ(mode, CompileMode::Provisional);
}

TEST_F(GraphicsCompileTest, AddsUpWhatTheKernelsNeed)
{
    const ViewInstanceLocation views[2]{};
    const GraphicsKernelTotals totals =
        Compile({.shaders = {.vertex = Make(ShaderStage::Vertex,
                                            {.codeSize = 70, .shaderDataSize = 5, .addressListCount = 2}),
                             .domain = Make(ShaderStage::Domain, {.codeSize = 100,
                                                                  .secondCodeSize = 100,
                                                                  .shaderDataSize = 100,
                                                                  .doubleBuffered = true,
                                                                  .registerCount = 256})},
                 .viewInstancing = {2, views}})
            ->Totals();
    EXPECT_EQ(totals.codeBytes, 1892u);
    // 5 and 100 are the shader data of the two stages, and 2 * 8 the vertex stage's two address
    // lists.
    EXPECT_EQ(totals.dataBytes, 5u + 2 * 8 + 12 + 100);
    // 2 is the vertex stage and 16 the domain stage. A vertex and pixel pair gives 3, so 1 is the
    // pixel stage.
    EXPECT_EQ(totals.stagesWithCode.Value(), 2u | 16);
    // The domain stage alone asks for these, and one stage is enough to set them for the whole
    // pipeline.
    EXPECT_TRUE(totals.secondBuffer && totals.usesLargeRegisterFile);

    const GraphicsKernelTotals plain = Compile(VertexAndPixel())->Totals();
    EXPECT_FALSE(plain.secondBuffer || plain.usesLargeRegisterFile);
}

TEST_F(GraphicsCompileTest, StreamsOutWithoutAGeometryKernel)
{
    const StreamOutputEntry entry{.registerIndex = 5, .registerMask = 0xF};
    GraphicsCompileDesc desc = VertexAndPixel({.writesVertexHeader = true});
    desc.shaders.geometry = MakeWithStreamOutput({&entry, 1});
    EXPECT_THAT(CallsOf(desc), ElementsAre(Pixel, Vertex));
    const auto compile = Compile(desc);
    // The vertex header takes two registers, so register 5 moves to 7 and the word is 7 << 4 | 0xF
    // = 0x7F.
    EXPECT_EQ(compile->Kernels().geometry.streamOutputDeclCommand[3], (5u + 2) << 4 | 0xF);
    EXPECT_EQ(compile->Totals().stagesWithCode.Value(), 3u);

    // Without a geometry kernel the streams read the vertices of the domain or vertex stage, whose header, if
    // either writes one, comes before the declared registers.
    struct Case {
        const Shader* domain;
        uint32_t firstRegister;
    };
    const Case cases[] = {
        {nullptr, 5}, {Make(ShaderStage::Domain), 5}, {Make(ShaderStage::Domain, {.writesVertexHeader = true}), 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        GraphicsCompileDesc caseDesc = VertexAndPixel();
        caseDesc.shaders.domain = c.domain;
        // In Direct3D a domain shader comes with a hull shader, so the two are set together.
        caseDesc.shaders.hull = c.domain != nullptr ? Make(ShaderStage::Hull) : nullptr;
        caseDesc.shaders.geometry = MakeWithStreamOutput({&entry, 1});
        EXPECT_EQ(Compile(caseDesc)->Kernels().geometry.streamOutputDeclCommand[3], c.firstRegister << 4 | 0xF);
    }
}

TEST_F(GraphicsCompileTest, ReleasesEarlierStagesWhenOneFailsAndCanTryAgain)
{
    const GraphicsCompileDesc desc = AllStages();
    const size_t live = sim::LiveCompilerOutputs();
    probe.Break<Zxsc::CompileHullShader>();
    EXPECT_EQ(ThrownBy([&] { Compile(desc); }), E_FAIL);
    EXPECT_EQ(sim::LiveCompilerOutputs(), live);
    // The hull's key was the last one looked up. Its entry must be done even after the failure, or
    // another thread waiting for that kernel would not wake.
    EXPECT_TRUE(context.inFlight.FindOrAdd(cache.gets.back().key).done);

    probe.onCall = {};
    // The stages that ran before the hull were stored, so the retry finds them and resumes at the
    // hull.
    EXPECT_THAT(CallsOf(desc), ElementsAre(Hull, Vertex));
}

TEST_F(GraphicsCompileTest, ThreadsThatShareAStageCompileItOnce)
{
    constexpr uint32_t ThreadCount = 4;
    std::vector<GraphicsCompileDesc> descs;
    for (uint32_t salt = 0; salt < ThreadCount; ++salt) {
        // Made here, before the threads start, because `Make` grows the bench's lists without a
        // lock. The pixel bytecode is the same in each description, while the vertex bytecode
        // differs by its salt.
        descs.push_back(VertexAndPixel({.salt = salt}));
    }
    probe.onCall = [](uint32_t entry) {
        if (entry == Pixel) {
            // Holds the pixel compile open so that the other threads have time to ask for the same
            // kernel.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
    {
        // Leaving this block joins the threads, so the counts below are final.
        std::vector<std::jthread> threads;
        for (const GraphicsCompileDesc& desc : descs) {
            threads.emplace_back([&] { EXPECT_EQ(Compile(desc)->Totals().stagesWithCode.Value(), 3u); });
        }
    }
    EXPECT_EQ(probe.Count<Zxsc::CompilePixelShader>(), 1u);
    EXPECT_EQ(probe.Count<Zxsc::CompileVertexShader>(), ThreadCount);
}

} // namespace
} // namespace NUVRA
