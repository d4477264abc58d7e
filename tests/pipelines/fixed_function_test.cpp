/*
 * Checks how a pipeline description turns into fixed-function state: vertex input, clipping,
 * sampling, blending and depth-stencil. Most tests pass a small description to the fixture, get
 * the finished blocks back and compare raw dwords or single bit fields. The last two create whole
 * pipelines instead, because adapter settings and the additive-only property are read from the
 * pipeline itself. Adapter settings stay changed between checks within a test, so the order of
 * those checks matters.
 */
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using FixedFunctionTest = PipelineTest;
using enum DxgiFormat;

TEST_F(FixedFunctionTest, FetchesOnlyTheElementsThatTheKernelReads)
{
    // The last number of an element is its register, so the second element feeds register 2 and
    // the third register 1. Layout entries follow register order and instance steps follow
    // declaration order. Reading 0b101 keeps offsets 0x10 and 0x30, and the per-instance element
    // lands in slot 1: 0x101 with rate 7. A read mask of 0 keeps all three, and that element moves
    // to slot 2. Register 31 has no element, so it gets a filler entry and an all-zero step.
    const std::vector<InputElement> elements{
        {0, 0x10}, {0, 0x30, {}, InputClass::PerInstance, 7, 2}, {0, 0x20, {}, {}, 0, 1}};
    constexpr uint32_t Step = 0x78490001;
    constexpr uint32_t Fetched = 0x11110000;
    struct Case {
        uint32_t read;
        Dwords layout, steps;
    };
    const Case cases[] = {
        {0b101, {0x78090003, 0x02000010, Fetched, 0x02000030, Fetched}, {Step, 0, 0, Step, 0x101, 7}},
        {0,
         {0x78090005, 0x02000010, Fetched, 0x02000020, Fetched, 0x02000030, Fetched},
         {Step, 0, 0, Step, 0x102, 7, Step, 1, 0}},
        {0x80000002, {0x78090003, 0x02000020, Fetched, 0, 0x22230000}, {Step, 0, 0, 0, 0, 0}},
    };
    for (const auto& [read, layout, steps] : cases) {
        SCOPED_TRACE(read);
        const auto input = FixedFunctionOf({.vertex = {{.inputRegisters = read}}, .elements = elements}).vertexInput;
        EXPECT_EQ(DwordsIn(BytesOf(input.layout).first(input.layout.ByteSize())), layout);
        EXPECT_EQ(DwordsIn(std::as_bytes(std::span(input.instanceSteps).first(input.instanceStepCount))), steps);
    }
}

TEST_F(FixedFunctionTest, SetsTheCutIndex)
{
    // Bit 0x100 of the header turns the cut on and the second dword holds the index. The value 3,
    // one past the 32-bit cut, gives the same result as 0.
    const Dwords expected[] = {{0x780C0200, 0}, {0x780C0300, 0xFFFF}, {0x780C0300, 0xFFFFFFFF}, {0x780C0200, 0}};
    for (uint32_t cut = 0; cut < std::size(expected); ++cut) {
        EXPECT_EQ(DwordsOf(FixedFunctionOf({.stripCut = StripCut{cut}}).vertexInput.mode), expected[cut]);
    }
}

TEST_F(FixedFunctionTest, TheClipperFollowsTheStagesBeforeIt)
{
    const KernelFeatures slice{.writesRenderTargetIndex = true};
    const KernelFeatures viewport{.writesViewportIndex = true};
    // Bit 0x20 is set when the last stage before the pixel stage writes no render target index;
    // the vertex stage's write does not count once a geometry stage follows. The bits 0x0F are set
    // by a viewport index from an earlier stage too, as the fourth case shows with a vertex stage
    // ahead of the domain stage.
    const std::pair<GraphicsDesc, uint32_t> cases[] = {
        {{}, 0x20},
        {{.vertex = slice}, 0},
        {{.vertex = slice, .geometry = viewport}, 0x2F},
        {{.vertex = viewport, .hull = KernelFeatures{}, .domain = slice}, 0x0F},
        {{.vertex = slice, .streamOutput = StreamOutputDesc{}}, 0},
    };
    for (const auto& [desc, bits] : cases) {
        EXPECT_EQ(FixedFunctionOf(desc).raster.clipper.dwords[3], 0x3FFC0 | bits);
    }
    EXPECT_EQ(FixedFunctionOf({.pixel = {{.usesNonPerspectiveInterpolation = true}}}).raster.clipper.dwords[2],
              0xD4000101);
}

TEST_F(FixedFunctionTest, ChoosesTheSamplePatternAndLineSmoothing)
{
    struct Case {
        SampleDesc samples;
        uint32_t forced, countCode;
        bool centered, smooth;
    };
    // The count code is the base-2 logarithm of the sample count, so 4 gives 2 and 16 gives 4.
    // Quality 0xFFFFFFFE asks for the centered pattern, but has no effect with one sample. Lines
    // are smoothed only when the count is 1 and no more than one sample is forced.
    const Case cases[] = {{{1, 0}, 0, 0, false, true},
                          {{1, 0}, 2, 0, false, false},
                          {{4, 0xFFFFFFFF}, 0, 2, false, false},
                          {{16, 0xFFFFFFFE}, 0, 4, true, false},
                          {{1, 0xFFFFFFFE}, 1, 0, false, true}};
    for (const auto& [samples, forced, countCode, centered, smooth] : cases) {
        const RasterizerDesc rasterizer{.antialiasedLineEnable = true, .forcedSampleCount = forced};
        const RasterBlock raster = FixedFunctionOf({.rasterizer = rasterizer, .sampleDesc = samples}).raster;
        EXPECT_EQ(raster.sampleCount.dwords[1], countCode << 1);
        EXPECT_EQ(raster.centerPattern, centered);
        EXPECT_EQ(raster.samplePositions.dwords[8], centered ? 0x00888888u : 0x008844CCu);
        EXPECT_EQ((raster.rasterizer.dwords[1] & 4) != 0, smooth);
    }
}

TEST_F(FixedFunctionTest, KeepsOneSampleForAKernelThatOnlyWritesMemory)
{
    const auto coverage = [&](uint32_t traits, uint32_t mask) {
        return FixedFunctionOf({.pixel = {{.traits = traits}}, .sampleMask = mask}).raster.coverageMask.dwords[1];
    };
    // With trait bit 0x40000000 an empty mask becomes 1; without that bit it stays 0. A mask with
    // usable low bits is kept, and its upper half is dropped.
    EXPECT_EQ(coverage(0x40000004, 0), 1u);
    EXPECT_EQ(coverage(0x00000004, 0), 0u);
    EXPECT_EQ(coverage(0x40000004, 0x12340006), 6u);
}

TEST_F(FixedFunctionTest, MasksTheTargetsBeyondTheCountUnlessARequestIsParked)
{
    const auto disabledChannels = [&](size_t targetCount) {
        const BlendBlock blend = FixedFunctionOf({.renderTargets = std::vector(targetCount, R8G8B8A8_UNORM)}).blend;
        uint32_t nibbles = 0;
        for (const BlendEntry& target : blend.record.targets) {
            // Packs the disable bits of the eight targets into one word with target 0 on top, so
            // three active targets read 0x000FFFFF.
            nibbles = nibbles << 4 | (target.dwords[0] & 0xF);
        }
        EXPECT_EQ((blend.command.dwords[1] >> 30 & 1) != 0, nibbles != 0xFFFFFFFF);
        return nibbles;
    };
    EXPECT_EQ(disabledChannels(3), 0x000FFFFFu);
    EXPECT_EQ(disabledChannels(0), 0xFFFFFFFFu);
    // From here on even a pipeline without targets keeps every channel enabled, so the check for
    // the plain case has to come first.
    const ParkedElements request({});
    EXPECT_EQ(disabledChannels(0), 0u);
}

TEST_F(FixedFunctionTest, TakesTheReducedBlendAndFoldsTheSecondSource)
{
    BlendDesc blend = sim::DefaultBlend();
    blend.targets[0].blendEnable = true;
    blend.targets[0].destBlendAlpha = Blend::One;
    const auto reduced = FixedFunctionOf({.blend = blend, .renderTargets = {R8G8B8A8_UNORM, R8_UNORM}}).blend.record;
    EXPECT_EQ(reduced.targets[0].dwords[0] >> 31, 1u);
    EXPECT_EQ(reduced.targets[1].dwords[0] >> 31, 0u) << "the second target has no alpha to blend";

    const std::tuple<Blend, uint32_t, uint32_t> cases[] = {
        {Blend::InvSrc1Color, 17, 1}, {Blend::Src1Color, 1, 2}, {Blend::Src1Alpha, 10, 10}};
    // The two second-source color factors end up with different codes in the record and in the
    // command, while Src1Alpha has code 10 in both.
    for (const auto& [factor, inRecord, inCommand] : cases) {
        blend.targets[0].destBlend = factor;
        const BlendBlock folded = FixedFunctionOf({.pixel = {{.foldsSecondSource = true}}, .blend = blend}).blend;
        EXPECT_EQ(folded.record.targets[0].dwords[0] >> 21 & 31, inRecord);
        EXPECT_EQ(folded.command.dwords[1] >> 9 & 31, inCommand);
    }
}

TEST_F(FixedFunctionTest, MakesTheDepthTestStrictUnlessTheStencilWouldShowIt)
{
    using enum ComparisonFunc;
    using enum StencilOp;
    // Code 2 is the strict form of LessEqual and 4 the unchanged one. A replacing pass operation
    // keeps 4, because pixels at equal depth would no longer reach it. A replacing stencil-fail
    // operation does not matter, since it runs before depth is considered.
    const std::tuple<ComparisonFunc, StencilFaceDesc, uint32_t> cases[] = {
        {LessEqual, {Keep, Keep, Keep, Always}, 2},    {GreaterEqual, {Keep, Keep, Keep, Always}, 5},
        {Equal, {Keep, Keep, Keep, Always}, 3},        {LessEqual, {Keep, Keep, Replace, Always}, 4},
        {LessEqual, {Keep, Replace, Keep, Always}, 2}, {LessEqual, {Keep, Replace, Keep, Less}, 4},
        {LessEqual, {Replace, Keep, Keep, Less}, 2},
    };
    for (const auto& [function, face, code] : cases) {
        DepthStencilDesc state = sim::DefaultDepthStencil();
        state.depthEnable = state.stencilEnable = true;
        state.depthFunc = function;
        state.frontFace = face;
        const auto block =
            FixedFunctionOf({.pixel = {{.traits = 0x20, .needsStrictDepthTest = true}}, .depthStencil = state})
                .depthStencil;
        EXPECT_EQ(block.command.dwords[1] >> 5 & 7, code);
        EXPECT_TRUE(block.depthOutputBit);
    }
}

TEST_F(FixedFunctionTest, AppliesTheAdaptersSampleSettings)
{
    const auto samplesFor = [&](uint32_t count) {
        const GraphicsPipelineDesc desc = Graphics(Make({.sampleDesc = {count, 3}})).Desc();
        return std::tuple(desc.sampleDesc.count, desc.sampleDesc.quality, desc.singleSampled);
    };
    using Result = std::tuple<uint32_t, uint32_t, bool>;
    // A forced count of 4 replaces 2 but leaves a single-sampled pipeline alone. Forcing 1 also
    // resets the quality and marks the pipeline as single-sampled, while 3 changes nothing.
    Context().settings.forcedSampleCount = 4;
    EXPECT_EQ(samplesFor(2), Result(4, 3, false));
    EXPECT_EQ(samplesFor(1), Result(1, 3, false));
    Context().settings.forcedSampleCount = 1;
    EXPECT_EQ(samplesFor(8), Result(1, 0, true));
    Context().settings.forcedSampleCount = 3;
    EXPECT_EQ(samplesFor(8), Result(8, 3, false));
    // The active filter reduces 8 samples to one even though the forced count is still 3. A
    // pipeline that already has one sample keeps its quality and is not marked.
    ObjectOf(device.Get()).Filters().antiAliasActive = true;
    EXPECT_EQ(samplesFor(8), Result(1, 0, true));
    EXPECT_EQ(samplesFor(1), Result(1, 3, false));

    // The first interface leaves a forced single sample to the pipeline, which keeps the quality.
    const TestDevice oldest(Interface::C0002);
    ObjectOf(oldest.adapter.Get()).Context().settings.forcedSampleCount = 1;
    const auto signature = sim::MakeRootSignature(oldest.device);
    const sim::GraphicsPipeline pipeline(oldest.device, signature, {.sampleDesc = {8, 3}});
    const GraphicsPipelineDesc& desc = Graphics(pipeline).Desc();
    EXPECT_EQ(std::tuple(desc.sampleDesc.count, desc.sampleDesc.quality, desc.singleSampled), Result(1, 3, true));
}

TEST_F(FixedFunctionTest, RecognisesAPipelineThatOnlyAdds)
{
    GraphicsDesc additive{.vertex = {{.orderIndependent = true}}};
    additive.blend->targets[0] = {true,       false,      Blend::One,   Blend::One, BlendOp::Add,
                                  Blend::One, Blend::One, BlendOp::Add, 0,          0xF};
    // Depth testing is on in the base case and does no harm there, because the description names
    // no depth format. Adding D32_FLOAT is enough to lose the property.
    additive.depthStencil->depthEnable = true;
    // Each change is applied to a fresh copy, so every expectation differs from the additive base
    // in one respect only.
    const auto with = [&](auto change) {
        GraphicsDesc desc = additive;
        change(desc);
        return Graphics(Make(desc)).AdditiveOnly();
    };
    EXPECT_TRUE(with([](GraphicsDesc&) {}));
    EXPECT_FALSE(with([](GraphicsDesc& desc) { desc.depthStencilFormat = D32_FLOAT; }));
    EXPECT_FALSE(with([](GraphicsDesc& desc) { desc.blend->independentBlendEnable = true; }));
    EXPECT_FALSE(with([](GraphicsDesc& desc) { desc.blend.reset(); }));
    EXPECT_FALSE(with([](GraphicsDesc& desc) { desc.vertex = KernelFeatures{}; }));
}

} // namespace
} // namespace NUVRA
