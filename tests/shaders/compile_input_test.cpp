/*
 * Checks the bytes of the record handed to the shader compiler and the cache keys computed from
 * it. The first tests run compiles through `CompileTest` and read the resulting input at fixed
 * offsets. The `StageKeyTest` cases run no compile: they poke values into a zeroed record, call
 * the key functions, and compare the results with hashes built here by `Part` and `Fold`. An
 * expected list therefore spells out which words enter a key and in what order.
 */
#include "base/city_hash.h"
#include "base/word_mixer.h"
#include "shaders/stage_keys.h"
#include "tests/shaders/compile_fixture.h"

#include <numeric>

// The compiler reads its input by offset, so these tests do too.

namespace NUVRA {
namespace {

using Words = std::vector<uint32_t>;

template <class T = uint32_t>
T At(const GraphicsCompileInput& input, size_t offset)
{
    // Some fields lie at odd offsets, such as the float at 1397, so the value is loaded from bytes
    // and not through a typed pointer.
    return Load<T>(BytesOf(input).data() + offset);
}

// The type of `value` sets how many bytes are written, so callers spell out `uint8_t` or
// `uint64_t` where a field is not four bytes wide.
template <class T>
void Poke(void* record, size_t offset, T value)
{
    Store(static_cast<std::byte*>(record) + offset, value);
}

BlendDesc PlainBlend()
{
    BlendDesc blend{};
    blend.targets.fill({.writeMask = ColorWrite::All});
    return blend;
}

using CompileInputTest = CompileTest;

TEST_F(CompileInputTest, DescribesShadersStateAndAdapter)
{
    const ShaderHash pixelHash{9};
    adapterContext.settings.simdOverrides = {.enabled = true, .widths = {{pixelHash, 32}}};
    adapterContext.settings.hullScaleEnable = 1;
    adapterContext.settings.hullScalePercent = 150;
    const RasterizerDesc rasterizer{.forcedSampleCount = 4};
    Specialization specialization;
    specialization.graphics[IndexOf(GraphicsStage::Hull)].resize(3);

    GraphicsCompileDesc desc = AllStages();
    // Replaces the pixel shader so that its hash, 9, matches the width override of 32 set above.
    desc.shaders.pixel = Make(ShaderStage::Pixel, {}, pixelHash);
    desc.rasterizer = &rasterizer;
    desc.renderTargetCount = 2;
    desc.renderTargetFormats[1] = DxgiFormat::R32_FLOAT;
    desc.sampleDesc = {4, 1};
    desc.specialization = &specialization;
    const auto compile = Compile(desc);
    const GraphicsCompileInput& input = compile->Input();

    // Offset 508 is the second format, 504 + 4 * 1, and 41 is DXGI's number for R32_FLOAT. The
    // specialization lists start at 2119, 48 bytes apart, with the count 8 bytes in: 2127 is the
    // vertex stage's count, 0, and 2175 = 2119 + 48 + 8 is the hull's, 3.
    for (const auto& [offset, value] : std::map<size_t, uint32_t>{{40, 4},
                                                                  {500, 2},
                                                                  {508, 41},
                                                                  {1364, 4},
                                                                  {1368, 1},
                                                                  {1392, 32},
                                                                  {1978, 9},
                                                                  {2062, 15},
                                                                  {2098, 128},
                                                                  {2127, 0},
                                                                  {2175, 3}}) {
        EXPECT_EQ(At(input, offset), value) << offset;
    }
    EXPECT_EQ(At<float>(input, 1397), 1.5f);
    // Handles lie 8 bytes apart from 1401 on, so 1417 belongs to index 2, the domain stage.
    EXPECT_EQ(At<uint64_t>(input, 1417), desc.shaders.domain->Handle().value);
    const auto tokens = sim::Bytecode();
    EXPECT_EQ(At<uint64_t>(input, 1722), CityHash64(std::as_bytes(std::span(tokens))));
    // The geometry stage's linkage pointer, at 2380 + 8 * 3, points into the kernels of this same
    // compile, so it is good only while `compile` lives.
    EXPECT_EQ(At<const std::byte*>(input, 2404), BytesOf(compile->Kernels().geometry).data() + 1399);
    EXPECT_NE(At<uint64_t>(input, 2420), 0u);

    adapterContext.record.Set(AdapterValue::Platform, {.product = 29});
    EXPECT_EQ(At(Compile(desc)->Input(), 2098), 64u);

    // The hull is scaled only when the settings both enable it and give a percentage.
    adapterContext.settings.hullScalePercent = 0;
    EXPECT_EQ(At<float>(Compile(desc)->Input(), 1397), 1.0f);
    adapterContext.settings.hullScaleEnable = 0;
    adapterContext.settings.hullScalePercent = 150;
    EXPECT_EQ(At<float>(Compile(desc)->Input(), 1397), 1.0f);
}

TEST_F(CompileInputTest, SummarisesTheOutputMergerInTheFlagWord)
{
    BlendDesc blend = PlainBlend();
    const DepthStencilDesc stencil{.stencilEnable = true};
    GraphicsCompileDesc desc{.blend = &blend, .sampleDesc = {4}, .sampleMask = 0x7};
    // Reads `desc` and `blend` by reference and compiles afresh, so the changes below add up from
    // one call to the next.
    const auto flags = [&] { return At<uint64_t>(Compile(desc)->Input(), 2111); };

    // Bits 4 to 11 have one bit per target. Eight equal targets give 0xFE, a change to target 2
    // clears bit 6 and gives 0xFA, and a change to target 0 clears the whole field, as a
    // comparison with target 0 would. Bit 15 comes on when the sample mask grows from 0x7, which
    // misses one of the four samples, to 0xF.
    EXPECT_EQ(flags(), 0x100FE8u);
    blend.targets[2].logicOpEnable = true;
    desc.sampleMask = 0xF;
    EXPECT_EQ(flags(), 0x108FA8u);

    desc.depthStencil = &stencil;
    desc.sampleDesc = {1};
    blend.targets[0].writeMask = ColorWrite::Color;
    EXPECT_EQ(flags(), 0x119008u);
    blend.alphaToCoverageEnable = true;
    blend.targets[0].blendEnable = true;
    blend.targets[0].destBlendAlpha = Blend::InvSrc1Alpha;
    desc.shaders.geometry = MakeWithStreamOutput({});
    EXPECT_EQ(flags(), 0x309004u);

    // Assigning a whole new description drops the blend and depth-stencil pointers. Provisional
    // mode shows as a 3 in each of the eight-bit fields at bits 23 and 31.
    desc = {.shaders = {.vertex = Make(ShaderStage::Vertex)}, .sampleDesc = {1}, .mode = CompileMode::Provisional};
    EXPECT_EQ(flags(), 3ull << 31 | 3 << 23 | 0x100008);

    desc.renderTargetCount = 9;
    EXPECT_EQ(ThrownBy(flags), E_INVALIDARG);
}

TEST_F(CompileInputTest, HandsOnTheReducedBlend)
{
    BlendDesc blend = PlainBlend();
    GraphicsCompileDesc desc{.blend = &blend, .renderTargetCount = 1};
    // Nothing can be simplified here, so the optional stays empty.
    EXPECT_FALSE(Compile(desc)->ReducedBlend());

    // One times the source plus zero times the destination is just the source, so blending can be
    // switched off without changing the result.
    blend.targets[0] = {true,       false,       Blend::One,   Blend::Zero, BlendOp::Add,
                        Blend::One, Blend::Zero, BlendOp::Add, 0,           15};
    const auto compile = Compile(desc);
    EXPECT_FALSE(compile->ReducedBlend().value().targets[0].blendEnable);
    EXPECT_EQ(At(compile->Input(), 72), 0u);
}

uint64_t Part(const Words& words)
{
    return WordMixer().HashBytes(std::as_bytes(std::span(words))).Value();
}

// Hashes 64-bit values, as a key does with its finished parts, while `Part` hashes the 32-bit
// words inside one part.
uint64_t Fold(std::initializer_list<uint64_t> values)
{
    return WordMixer().HashBytes(std::as_bytes(std::span(values))).Value();
}

Words Joined(std::initializer_list<Words> lists)
{
    Words all;
    for (const Words& list : lists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

/// A map of `size` words whose last one is `last`.
Words Map(size_t size, uint32_t last)
{
    // `size` must not be zero, since `back` needs an element.
    Words map(size);
    map.back() = last;
    return map;
}

class StageKeyTest : public testing::Test {
protected:
    /// Gives a stage a handle and a linkage block, whose output word is `mark` and whose map ends in `mark + 1`.
    void AddStage(GraphicsStage stage, uint32_t mark)
    {
        std::byte* block = blocks_[IndexOf(stage)].data();
        // The map starts at byte 1 and takes 128 bytes for the pixel stage and 256 for the others,
        // so its last word begins at `mapSize - 3`. A pixel stage with mark 40 gets 41 at byte
        // 125, a flag at 129 and 40 at 130.
        const size_t mapSize = stage == GraphicsStage::Pixel ? 128 : 256;
        Poke(block, 0, true);
        Poke(block, mapSize - 3, mark + 1);
        Poke(block, mapSize + 1, true);
        Poke(block, mapSize + 2, mark);
        Poke(&input, 1401 + 8 * IndexOf(stage), uint64_t{1});
        Poke(&input, 2380 + 8 * IndexOf(stage), block);
    }

    void SetGeometryLastFlag() { Poke(blocks_[IndexOf(GraphicsStage::Geometry)].data(), 262, true); }

    StageKeyBlock Keyed(GraphicsStage stage)
    {
        // Cleared first, so that a linkage part left by an earlier call cannot pass for the result
        // of this one.
        KeyBlockOf(input, stage).linkagePart = 0;
        ComputeStageKey(input, stage);
        return KeyBlockOf(input, stage);
    }

    GraphicsCompileInput input{};

private:
    // The largest block ends with the flag at byte 262, hence 263 bytes.
    std::array<std::array<std::byte, 263>, 5> blocks_{};
};

TEST_F(StageKeyTest, FoldsOnlyThePartsThatAreThere)
{
    EXPECT_EQ(ComputeGsLtoKey(input), 0x6D5B7353B97FC2E9u);
    Poke(&input, 1650, uint64_t{7});
    // Bit 21 of the flag word enters the key as the value 1.
    Poke(&input, 2111, uint64_t{1} << 21);
    EXPECT_EQ(ComputeGsLtoKey(input), Fold({7, 1}));

    Poke(&input, 2098, 128);
    Poke(&input, 1397, 1.5f);
    // The scale of 1.5 enters as the word 1 and not as its float bits.
    const uint64_t state = Part({128, 1});
    EXPECT_EQ(ComputeStageKey(input, GraphicsStage::Hull), Fold({state}));

    RootSignatureLayout layout{};
    const SpecializationEntry entry{{1, 2, 3, 4, 5}};
    Poke(&layout, 56, uint64_t{0xAB});
    Poke(&input, 2026, &layout);
    Poke(&input, 1522, uint64_t{0xCD});
    Poke(&input, 2167, SpecializationList{&entry, 1});
    AddStage(GraphicsStage::Pixel, 40);
    const uint64_t list = Part({1, 1, 2, 3, 4, 5});
    const uint64_t linkage = Part(Joined({{1, 40}, Map(32, 41)}));
    const uint64_t key = Fold({0xCD, state, list, linkage, Fold({0xAB})});
    EXPECT_EQ(ComputeStageKey(input, GraphicsStage::Hull), key);
    // The block stores the finished key first and then the parts, in another order than the one in
    // which they were folded.
    EXPECT_THAT((At<std::array<uint64_t, 5>>(input, 1546)), ElementsAre(key, Fold({0xAB}), list, linkage, state));
}

TEST_F(StageKeyTest, EachStageTakesItsOwnRootSignatureWordAndList)
{
    // The layout's words lie at 48 + 8k and the first lists at 2119 + 48k, k counting vertex, hull, domain,
    // geometry, pixel. Stage k gets layout word 0x100 + k and a list of k + 1 entries.
    Words numbers(25);
    // Five entries of five words, numbered 1 to 25, so that a list of the wrong length changes the
    // hash. For the domain stage, k = 2, the part covers the count 3 and the words 1 to 15.
    std::iota(numbers.begin(), numbers.end(), 1);
    const auto* entries = reinterpret_cast<const SpecializationEntry*>(numbers.data());
    RootSignatureLayout layout{};
    Poke(&input, 2026, &layout);
    for (uint32_t k = 0; k < 5; ++k) {
        Poke(&layout, 48 + 8 * k, uint64_t{0x100 + k});
        Poke(&input, 2119 + 48 * k, SpecializationList{entries, k + 1});
    }
    for (const GraphicsStage stage : GraphicsStages) {
        SCOPED_TRACE(IndexOf(stage));
        const uint32_t k = IndexOf(stage);
        const StageKeyBlock block = Keyed(stage);
        EXPECT_EQ(block.rootSignaturePart, Fold({0x100 + k}));
        EXPECT_EQ(block.listPart, Part(Joined({{k + 1}, {numbers.begin(), numbers.begin() + 5 * (k + 1)}})));
    }
}

TEST_F(StageKeyTest, AbsorbsTheStateInItsFixedOrder)
{
    // Every dword of the state holds its own offset.
    for (const uint32_t offset :
         {36, 40, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 1364, 1392, 2034, 2066, 2098}) {
        // Offset 112 begins target 1, 40 bytes after target 0 at 72. The target count poked below
        // is 1, so 112 must be missing from the pixel part.
        Poke(&input, offset, offset);
    }
    const ViewInstanceLocation views[]{{11, 12}, {13, 14}};
    Poke(&input, 500, 1);
    Poke(&input, 1340, 2);
    Poke(&input, 1348, &views[0]);
    // The low half enters the key, as the 1 in `viewWords`; the 9 in the high half must not.
    Poke(&input, 1356, uint64_t{0x9'00000001});
    Poke(&input, 1376, uint8_t{21});
    Poke(&input, 1384, uint8_t{22});
    Poke(&input, 1396, uint8_t{23});
    // The wide fields have distinct values, which show where they end up: 0x78 in the vertex part,
    // and 0xBC, 0x9A, 0x56 and 0x1234 in the pixel part.
    Poke(&input, 2111,
         0x1234ull << 47 | 0x56ull << 39 | 0x78ull << 31 | 0x9A << 23 | 1 << 20 | 1 << 15 | 0xBC << 4 | 0b1011);

    EXPECT_EQ(Keyed(GraphicsStage::Pixel).statePart,
              Part(Joined({{40, 36, 64, 68},
                           {72, 76, 80, 84, 88, 92, 96, 100, 104, 108},
                           {1, 1364, 2098, 2034, 2066, 21, 22, 1392, 23},
                           {1, 0, 1, 0xBC, 0, 1, 0, 0x9A, 0x56, 0x1234, 0, 1}})));
    // The two members of a view are absorbed in reverse, so {11, 12} gives 12, 11.
    const Words viewWords{2098, 2, 1, 12, 11, 14, 13};
    EXPECT_EQ(Keyed(GraphicsStage::Geometry).statePart, Part(viewWords));
    EXPECT_EQ(Keyed(GraphicsStage::Domain).statePart, Part(viewWords));
    EXPECT_EQ(Keyed(GraphicsStage::Vertex).statePart, Part(Joined({{1, 0, 0x78}, viewWords})));
}

TEST_F(StageKeyTest, AbsorbsAllLaterOutputsButOnlyTheNextStagesMaps)
{
    const GeometryLtoRecord lto{.hasOutputMap = true};
    Poke(&input, 2420, &lto);
    AddStage(GraphicsStage::Pixel, 40);
    EXPECT_EQ(Keyed(GraphicsStage::Pixel).linkagePart, 0u);
    // An output word follows a 1. The word at the very end is 1 while there is no geometry stage
    // and 0 once there is one; the hull part has no such word.
    EXPECT_EQ(Keyed(GraphicsStage::Vertex).linkagePart, Part(Joined({{1, 40}, Map(32, 41), {1}})));
    // With 4 in this byte the domain part keeps the pixel stage's output word but leaves out its
    // map.
    Poke(&input, 1457, uint8_t{4});
    EXPECT_EQ(Keyed(GraphicsStage::Domain).linkagePart, Part({1, 40, 1}));

    AddStage(GraphicsStage::Geometry, 30);
    SetGeometryLastFlag();
    EXPECT_EQ(Keyed(GraphicsStage::Pixel).linkagePart, Part(Words(32)));
    EXPECT_EQ(Keyed(GraphicsStage::Geometry).linkagePart, Part(Joined({{1, 40}, Map(32, 41), Words(32)})));
    EXPECT_EQ(Keyed(GraphicsStage::Domain).linkagePart, Part(Joined({{1, 30, 1, 40}, Map(64, 31), {0}})));
    EXPECT_EQ(Keyed(GraphicsStage::Vertex).linkagePart, Part(Joined({{1, 30, 1, 40}, Map(64, 31), {0}})));

    AddStage(GraphicsStage::Domain, 20);
    AddStage(GraphicsStage::Hull, 10);
    // Outputs run from the nearest later stage to the pixel stage: 20, 30, 40. The one map is that
    // of the domain, the stage right after the hull.
    EXPECT_EQ(Keyed(GraphicsStage::Hull).linkagePart, Part(Joined({{1, 20, 1, 30, 1, 40}, Map(64, 21)})));
    EXPECT_EQ(Keyed(GraphicsStage::Vertex).linkagePart, Part(Joined({{1, 10, 1, 20, 1, 30, 1, 40}, Map(64, 11), {0}})));
}

} // namespace
} // namespace NUVRA
