/*
 * Checks how blend descriptions are classified, which components a shader must write for them, and
 * when blending can be switched off. The inputs come from Adding, which fills in the first target
 * alone; the other targets share that entry as long as independent blending is off. The formats
 * then decide how much of the equation counts, since a target without alpha has no use for the
 * alpha half.
 */
#include "shaders/blend_analysis.h"

#include <gmock/gmock.h>

namespace NUVRA {
namespace {

using enum Blend;
using testing::ElementsAre;

constexpr DxgiFormat Rgba = DxgiFormat::R8G8B8A8_UNORM;
constexpr DxgiFormat Red = DxgiFormat::R32_FLOAT;
constexpr DxgiFormat Alpha = DxgiFormat::A8_UNORM;

// Enables blending with Add for both colour and alpha, so that the tests vary only the factors and
// the write mask.
BlendDesc Adding(Blend src, Blend dest, Blend srcAlpha, Blend destAlpha, uint8_t writeMask = ColorWrite::All)
{
    return {.targets = {{{true, false, src, dest, BlendOp::Add, srcAlpha, destAlpha, BlendOp::Add, 0, writeMask}}}};
}

TEST(BlendAnalysisTest, ClassifiesEquationsWithAndWithoutAlphaInTheTarget)
{
    struct Case {
        BlendDesc blend;
        uint32_t alphaWritten;
        uint32_t alphaNotWritten;
    };
    // The fourth row has the colour factors of the first. Under Red only those count, so both rows
    // give 1; under Rgba the alpha factors One and Zero make it 4.
    const Case cases[] = {
        {Adding(SrcAlpha, InvSrcAlpha, SrcAlpha, InvSrcAlpha), 1, 1},
        {Adding(InvSrcAlpha, SrcAlpha, InvSrcAlpha, SrcAlpha), 2, 2},
        {Adding(SrcAlpha, InvSrcAlpha, Zero, One), 3, 3},
        {Adding(SrcAlpha, InvSrcAlpha, One, Zero), 4, 1},
        {Adding(One, One, One, One), 7, 11},
        {Adding(One, InvSrcAlpha, One, InvSrcAlpha), 7, 7},
        {Adding(DestColor, Zero, DestColor, Zero), 8, 6},
        {Adding(Zero, SrcColor, Zero, SrcColor), 6, 6},
        {Adding(Zero, One, Zero, One), 9, 9},
        {Adding(SrcAlpha, One, SrcAlpha, One), 3, 9},
        {Adding(One, Zero, One, Zero), 4, 4},
        {Adding(One, SrcAlpha, Zero, One), 10, 10},
        {Adding(One, One, SrcAlphaSat, One), 0, 5},
        {Adding(BlendFactor, One, Zero, One), 0, 0},
    };
    for (const Case& c : cases) {
        // The loop variable refers into the array, so the difference is the row's index.
        SCOPED_TRACE(&c - cases);
        const BlendClasses classes = ClassifyBlends(c.blend, {Rgba, Red});
        EXPECT_EQ(classes[0], BlendClass{c.alphaWritten});
        EXPECT_EQ(classes[1], BlendClass{c.alphaNotWritten});
        EXPECT_EQ(classes[7], BlendClass{c.alphaWritten}) << "an unused slot has all components";
    }
}

TEST(BlendAnalysisTest, ClassifiesOnlyAdditiveBlendsAndMindsTheSecondSource)
{
    BlendDesc blend = Adding(One, One, Src1Alpha, One, ColorWrite::Color);
    const BlendClasses classes = ClassifyBlends(blend, {});
    // The mask leaves alpha out, so slot 0 gets the 11 that One, One has without alpha in the
    // table above. Slot 1 shares the equation but gets a class of its own.
    EXPECT_EQ(classes[0], BlendClass{11});
    EXPECT_EQ(classes[1], BlendClass{5});

    // An alpha operation other than Add takes the class from all slots, even though the mask
    // writes no alpha.
    blend.targets[0].blendOpAlpha = BlendOp::Subtract;
    EXPECT_EQ(ClassifyBlends(blend, {}), BlendClasses{});
}

TEST(BlendAnalysisTest, ComputesTheComponentsThatTheShaderMustWrite)
{
    const RenderTargetFormats formats{Red, DxgiFormat::R16G16_SNORM, DxgiFormat::B5G6R5_UNORM, Alpha, Rgba};
    EXPECT_EQ(ComputeOutputMasks(Adding(One, One, One, One), formats, 5), (OutputMasks{1, 3, 7, 8, 15}));
    // A mask of 3 keeps red and green, and SrcAlpha adds 8 because the shader must supply alpha
    // even where it is not stored: (1 & 3) + 8 = 9, then 3 + 8 = 11 twice.
    EXPECT_EQ(ComputeOutputMasks(Adding(SrcAlpha, One, One, One, 3), formats, 3), (OutputMasks{9, 11, 11}));
    EXPECT_EQ(ComputeOutputMasks({.alphaToCoverageEnable = true}, formats, 0), (OutputMasks{8}));
    // The second mask is for the second source: Src1Color needs 7, and InvSrc1Alpha adds 8. In the
    // alpha equation it adds nothing for Red, which stores no alpha.
    EXPECT_EQ(ComputeOutputMasks(Adding(Src1Color, One, One, One), {Rgba}, 1), (OutputMasks{15, 7}));
    EXPECT_EQ(ComputeOutputMasks(Adding(Src1Color, One, One, InvSrc1Alpha), {Rgba}, 1), (OutputMasks{15, 15}));
    EXPECT_EQ(ComputeOutputMasks(Adding(One, One, One, InvSrc1Alpha), {Red}, 1), (OutputMasks{1, 0}));
    EXPECT_EQ(ComputeOutputMasks(Adding(One, Src1Alpha, One, One), {Red}, 1), (OutputMasks{1, 8}));
}

TEST(BlendAnalysisTest, SwitchesOffBlendingThatChangesNothing)
{
    // Whether it was reduced, whether it is independent then, and whether the first two entries blend.
    const auto reduce = [](BlendDesc blend, const RenderTargetFormats& formats, uint32_t count) {
        const bool reduced = ReduceBlend(blend, formats, count);
        return std::array<uint32_t, 4>{reduced, blend.independentBlendEnable, blend.targets[0].blendEnable,
                                       blend.targets[1].blendEnable};
    };
    EXPECT_THAT(reduce(Adding(One, Zero, One, Zero), {Rgba, Rgba}, 2), ElementsAre(1, 0, 0, 0));
    EXPECT_THAT(reduce(Adding(One, Zero, One, Zero), {}, 0), ElementsAre(0, 0, 1, 0));
    EXPECT_THAT(reduce(Adding(SrcAlpha, InvSrcAlpha, One, Zero), {Red, Rgba}, 2), ElementsAre(0, 0, 1, 0));
    // One, Zero replaces the colour, so Red needs no blending, but Alpha still adds. The two
    // entries now differ, which is why independent blending goes on.
    EXPECT_THAT(reduce(Adding(One, Zero, One, One), {Red, Alpha}, 2), ElementsAre(1, 1, 0, 1));

    // Only the independent form intersects the write mask with the format.
    EXPECT_THAT(reduce(Adding(One, One, One, One, ColorWrite::Green), {Red}, 1), ElementsAre(1, 0, 0, 0));
    // Green and the one component of Red have nothing in common, so the single target above stops
    // blending. With two targets the shared entry stays as it was.
    EXPECT_THAT(reduce(Adding(One, One, One, One, ColorWrite::Green), {Red, Red}, 2), ElementsAre(0, 0, 1, 0));
}

} // namespace
} // namespace NUVRA
