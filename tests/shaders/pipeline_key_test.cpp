#include "base/city_hash.h"
#include "shaders/graphics_compile_input.h"
#include "shaders/pipeline_key.h"
#include "tests/shaders/compile_fixture.h"

// The key and the whole input are kept by the runtime's cache and read by the compiler by offset, so these tests
// build the expected words from the offsets and compare.

namespace NUVRA {
namespace {

using Words = std::vector<uint32_t>;

template <class T = uint32_t>
T At(const WholePipelineCompileInput& input, size_t offset)
{
    return Load<T>(BytesOf(input).data() + offset);
}

uint64_t HashOf(const Words& words)
{
    return CityHash64(std::as_bytes(std::span(words)));
}

uint32_t Hash32Of(const Words& words)
{
    return CityHash32(std::as_bytes(std::span(words)));
}

class PipelineKeyTest : public CompileTest {
protected:
    WholePipelineCompileInput Build(const GraphicsCompileDesc& desc)
    {
        WholePipelineCompileInput input{};
        GraphicsKernels kernels{};
        BuildWholePipelineInput(input, desc, adapterContext, Zxsc::Instance{0x1234}, kernels);
        return input;
    }

    /// What the state hash covers, read by offset.
    static Words StateWords(const WholePipelineCompileInput& input)
    {
        Words words;
        for (size_t i = 0; i < 8; ++i) {
            words.push_back(At(input, 2034 + 4 * i));
        }
        for (size_t i = 0; i < 16; ++i) {
            words.push_back(At<uint8_t>(input, 1376 + i));
        }
        words.push_back(At<uint8_t>(input, 3244));
        words.push_back(At<uint8_t>(input, 3245));
        for (size_t i = 0; i < 8; ++i) {
            words.push_back(At(input, 3246 + 4 * i));
        }
        words.push_back(At(input, 1340));
        words.push_back(At(input, 1356));
        if ((At(input, 1356) & 1) != 0) {
            const auto* locations = At<const uint32_t*>(input, 1348);
            words.insert(words.end(), locations, locations + 2 * At(input, 1340));
        }
        for (const size_t offset : {3278, 3286, 2098, 2111}) {
            words.push_back(At(input, offset));
        }
        if (const Words lists = ListWords(input); !lists.empty()) {
            const uint64_t hash = HashOf(lists);
            words.insert(words.end(), {Low32(hash), High32(hash)});
        }
        return words;
    }

    /// The five element lists of a variant, each 20-byte element as five words, in the order that they are hashed.
    static Words ListWords(const WholePipelineCompileInput& input)
    {
        Words words;
        for (const size_t offset : {2311, 2119, 2263, 2167, 2215}) {
            const auto* elements = At<const uint32_t*>(input, offset);
            words.insert(words.end(), elements, elements + 5 * At(input, offset + 8));
        }
        return words;
    }
};

TEST_F(PipelineKeyTest, AMeshPipelineIsKeyedByItsShadersItsStateAndTheAdapter)
{
    GraphicsCompileDesc desc{.shaders = {.pixel = Make(ShaderStage::Pixel), .mesh = Make(ShaderStage::Mesh)}};
    const WholePipelineCompileInput input = Build(desc);
    const uint32_t state = HashCompileState(input);
    EXPECT_EQ(state, Hash32Of(StateWords(input)));

    const auto& words = adapterContext.cacheKeyWords;
    const Words expected{3903,
                         Low32(words[0]),
                         High32(words[0]),
                         Low32(words[1]),
                         High32(words[1]),
                         Low32(desc.shaders.pixel->BytecodeHash()),
                         High32(desc.shaders.pixel->BytecodeHash()),
                         Low32(desc.shaders.mesh->BytecodeHash()),
                         High32(desc.shaders.mesh->BytecodeHash()),
                         state};
    EXPECT_EQ(ComputePipelineKey(desc, input, adapterContext, std::nullopt), HashOf(expected));

    Words withSignature = expected;
    withSignature.insert(withSignature.end(), {0x89ABCDEF, 0x01234567});
    EXPECT_EQ(ComputePipelineKey(desc, input, adapterContext, 0x0123456789ABCDEF), HashOf(withSignature));
}

TEST_F(PipelineKeyTest, TheStagesEnterTheKeyInPipelineOrderWithStreamOutputAfterTheGeometryShader)
{
    const StreamOutputEntry entry{0, 0, 1, 0xF};
    const uint32_t stride = 16;
    const StreamOutputDesc streamOutput{.entries = &entry,
                                        .entryCount = 1,
                                        .strides = &stride,
                                        .strideCount = 1,
                                        .rasterizedStream = StreamOutputDesc::NoRasterizedStream};
    const std::vector<uint32_t> geometryCode = sim::Bytecode({.salt = 9});
    GraphicsCompileDesc desc = AllStages();
    desc.shaders.amplification = Make(ShaderStage::Amplification);
    desc.shaders.mesh = Make(ShaderStage::Mesh);

    const auto& adapterWords = adapterContext.cacheKeyWords;
    const auto expectedKey = [&](const GraphicsCompileDesc& stages, bool geometryCodeHashed) {
        const GraphicsShaders& shaders = stages.shaders;
        Words words{3903, Low32(adapterWords[0]), High32(adapterWords[0]), Low32(adapterWords[1]),
                    High32(adapterWords[1])};
        const auto add = [&](const Shader* shader) {
            words.insert(words.end(), {Low32(shader->BytecodeHash()), High32(shader->BytecodeHash())});
        };
        add(shaders.vertex);
        add(shaders.hull);
        add(shaders.domain);
        if (geometryCodeHashed) {
            add(shaders.geometry);
        }
        words.push_back(HashStreamOutput(*shaders.geometry->StreamOutputs()));
        add(shaders.pixel);
        add(shaders.amplification);
        add(shaders.mesh);
        words.push_back(HashCompileState(Build(stages)));
        words.insert(words.end(), {0x89ABCDEF, 0x01234567});
        return HashOf(words);
    };

    // A geometry shader with code, and then one that only streams out, which gives the stream-output word alone.
    for (const uint32_t* code : {geometryCode.data(), static_cast<const uint32_t*>(nullptr)}) {
        SCOPED_TRACE(code != nullptr ? "with code" : "stream output only");
        desc.shaders.geometry = MakeWithStreamOutput(streamOutput, code);
        EXPECT_EQ(ComputePipelineKey(desc, Build(desc), adapterContext, 0x0123456789ABCDEF),
                  expectedKey(desc, code != nullptr));
    }
}

TEST_F(PipelineKeyTest, TheStateHashTakesViewLocationsOnlyWhenMaskingIsOn)
{
    const ViewInstanceLocation views[] = {{1, 2}, {3, 4}};
    GraphicsCompileDesc desc{.shaders = {.pixel = Make(ShaderStage::Pixel), .mesh = Make(ShaderStage::Mesh)}};
    desc.viewInstancing = {.viewCount = 2, .locations = views, .flags = 0};
    const uint32_t unmasked = HashCompileState(Build(desc));
    desc.viewInstancing.flags = ViewInstancingDesc::EnableMasking;
    const WholePipelineCompileInput masked = Build(desc);
    EXPECT_EQ(HashCompileState(masked), Hash32Of(StateWords(masked)));
    EXPECT_NE(HashCompileState(masked), unmasked);

    const ViewInstanceLocation moved[] = {{1, 2}, {3, 5}};
    desc.viewInstancing.flags = 0;
    desc.viewInstancing.locations = moved;
    EXPECT_EQ(HashCompileState(Build(desc)), unmasked);
}

TEST_F(PipelineKeyTest, StreamOutputCountsItsOrderButNotWhatLiesBeyondItsCounts)
{
    const StreamOutputEntry first{0, 0, 1, 0xF};
    const StreamOutputEntry second{0, 1, 2, 0x3};
    const uint32_t strides[] = {16, 32};
    const auto hashOf = [&](std::vector<StreamOutputEntry> entries, uint32_t strideCount) {
        return HashStreamOutput(StreamOutput({.entries = entries.data(),
                                              .entryCount = Low32(entries.size()),
                                              .strides = strides,
                                              .strideCount = strideCount,
                                              .rasterizedStream = StreamOutputDesc::NoRasterizedStream}));
    };
    const Words expected{2, 0, 0, 1, 0xF, 0, 1, 2, 3, 1, 16, StreamOutputDesc::NoRasterizedStream};
    EXPECT_EQ(hashOf({first, second}, 1), Hash32Of(expected));
    EXPECT_NE(hashOf({second, first}, 1), hashOf({first, second}, 1));
}

TEST_F(PipelineKeyTest, TheWholeInputHasItsOwnFieldsAndNoStageKeys)
{
    DepthStencilDesc depthStencil{.stencilEnable = 1, .stencilReadMask = 0x0F, .stencilWriteMask = 0xF0};
    depthStencil.frontFace.func = ComparisonFunc::Equal;
    GraphicsCompileDesc desc{.shaders = {.pixel = Make(ShaderStage::Pixel), .mesh = Make(ShaderStage::Mesh)}};
    desc.depthStencil = &depthStencil;
    desc.sampleDesc = {1, 0};
    desc.sampleMask = ~0u;
    const WholePipelineCompileInput input = Build(desc);

    EXPECT_EQ(At<uint64_t>(input, 2436), 0x1234u);
    EXPECT_EQ(At<uint8_t>(input, 3244), 0x0Fu);
    EXPECT_EQ(At<uint8_t>(input, 3245), 0xF0u);
    EXPECT_EQ(At(input, 3212 + 12), static_cast<uint32_t>(ComparisonFunc::Equal));
    EXPECT_EQ(At(input, 3282), 1u);
    EXPECT_EQ(At(input, 3286), 1u);
    EXPECT_EQ(At<uint64_t>(input, 1364), 0u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(At(input, 2066 + 4 * i), 0u);
    }
    EXPECT_EQ(At<uint64_t>(input, 1401 + 6 * 8), desc.shaders.mesh->Handle().value);
    const uint64_t flags = At<uint64_t>(input, 2111);
    EXPECT_EQ(flags & (1u << 12), 1u << 12);
    EXPECT_EQ(flags & (1u << 16), 1u << 16);
    EXPECT_EQ(flags & (1u << 20), 1u << 20);
    EXPECT_EQ(flags & ((1u << 17) | (1u << 18) | (1u << 21)), 0u);
    EXPECT_EQ(HashElementLists(input.common), 0u);

    // With alpha to coverage on, the same pipeline loses bit 16.
    BlendDesc blend{};
    blend.alphaToCoverageEnable = true;
    desc.blend = &blend;
    EXPECT_EQ(At<uint64_t>(Build(desc), 2111) & (1u << 16), 0u);

    // The count of samples without targets is told apart from the pipeline's own.
    for (const uint32_t targets : {0u, 1u}) {
        desc.sampleDesc = {4, 0};
        desc.renderTargetCount = targets;
        const WholePipelineCompileInput multisampled = Build(desc);
        EXPECT_EQ(At(multisampled, 3282), targets == 0 ? 4u : 0u) << targets;
        EXPECT_EQ(At(multisampled, 3286), 4u) << targets;
    }
}

TEST_F(PipelineKeyTest, TheElementListsOfAVariantEnterTheStateHashPixelListFirst)
{
    Specialization specialization;
    specialization.graphics[IndexOf(GraphicsStage::Vertex)] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    specialization.graphics[IndexOf(GraphicsStage::Hull)] = {{11, 12, 13, 14, 15}};
    specialization.graphics[IndexOf(GraphicsStage::Domain)] = {{21, 22, 23, 24, 25}};
    specialization.graphics[IndexOf(GraphicsStage::Geometry)] = {{31, 32, 33, 34, 35}};
    specialization.graphics[IndexOf(GraphicsStage::Pixel)] = {{41, 42, 43, 44, 45}};
    GraphicsCompileDesc desc{.shaders = {.pixel = Make(ShaderStage::Pixel), .mesh = Make(ShaderStage::Mesh)}};
    const uint32_t withoutLists = HashCompileState(Build(desc));
    desc.specialization = &specialization;
    const WholePipelineCompileInput input = Build(desc);

    for (const auto& [offset, count] :
         std::map<size_t, uint32_t>{{2127, 2}, {2175, 1}, {2223, 1}, {2271, 1}, {2319, 1}}) {
        EXPECT_EQ(At(input, offset), count) << offset;
    }
    const Words lists{41, 42, 43, 44, 45, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                      31, 32, 33, 34, 35, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25};
    EXPECT_EQ(HashElementLists(input.common), HashOf(lists));
    EXPECT_EQ(HashCompileState(input), Hash32Of(StateWords(input)));
    EXPECT_NE(HashCompileState(input), withoutLists);

    // An empty list is skipped.
    specialization.graphics[IndexOf(GraphicsStage::Geometry)].clear();
    Words withoutGeometry = lists;
    withoutGeometry.erase(withoutGeometry.begin() + 15, withoutGeometry.begin() + 20);
    EXPECT_EQ(HashElementLists(Build(desc).common), HashOf(withoutGeometry));
}

} // namespace
} // namespace NUVRA
