/*
 * Builds copy, mask and padding shaders from small tensor descriptions and checks what would be
 * dispatched: group counts, scalar words, buffer sizes, keys and compiler options. PaddedByOne
 * supplies the convolution that the mask and padding tests start from and then alter. Descriptions
 * that leave no work give either zero groups or a null holder. The factory test also changes the
 * shared maskSelectors list, which it must empty again before it ends.
 */
#include "ksel/requests.h"
#include "ksel/selection.h"

#include <gtest/gtest.h>

namespace KSEL {
namespace {

TEST(CopyShaderTest, CopiesFromTheFirstElementToTheLast)
{
    // The element count runs to the last element reached by the strides: 1 * 12 + 2 * 4 + 3 * 1 =
    // 23, plus one is 24. At 16 items a group this rounds up to two groups, or 32 items.
    const HolderPtr holder =
        CreateCopyShader({.dataType = 1, .dimensionCount = 4, .size = {1, 2, 3, 4}, .stride = {24, 12, 4, 1}});
    auto& copy = static_cast<CopyShader&>(*holder->shader);
    EXPECT_EQ(copy.ScalarWords()[0], 24u);
    EXPECT_EQ(copy.groupCount, (std::array<uint32_t, 3>{2, 1, 1}));
    EXPECT_EQ(copy.globalSize, (std::array<uint32_t, 3>{32, 1, 1}));
    EXPECT_EQ(copy.kernelRecord, &kernelDatabase.at(20));
    std::string options;
    copy.GetBuildOptions(options);
    EXPECT_EQ(options, "-DINPUT0_TYPE=half -DOUTPUT_TYPE=half");
    EXPECT_EQ(copy.GetKey().size(), 24u);
    // The input index makes no difference here: the later write of 7 replaces the 5, and reading
    // index 2 returns it too.
    copy.SetInputOffset(1, 5);
    copy.SetInputOffset(0, 7);
    copy.SetOutputOffset(9);
    EXPECT_EQ(copy.GetInputOffset(2), 7u);
    EXPECT_EQ(copy.ScalarWords(), (std::array<uint32_t, 3>{24, 7, 9}));

    const CopyShader empty({.dataType = 4, .dimensionCount = 0});
    EXPECT_EQ(empty.ScalarWords()[0], 0u);
    EXPECT_EQ(empty.groupCount[0], 0u);
    // options still holds the earlier text, so this also shows that the string is replaced and not
    // appended to.
    empty.GetBuildOptions(options);
    EXPECT_EQ(options, "-DINPUT0_TYPE= -DOUTPUT_TYPE=");

    // A tensor with an empty dimension has no elements to copy, however far its strides reach.
    const CopyParams emptyDimensions[] = {
        {.dataType = 0, .dimensionCount = 1, .size = {0}, .stride = {2}},
        {.dataType = 0, .dimensionCount = 4, .size = {1, 3, 0, 4}, .stride = {24, 8, 4, 1}},
    };
    // A bare last-element sum would go wrong here: for the second entry 2 * 8 - 4 + 3 + 1 = 16,
    // not zero.
    for (const CopyParams& params : emptyDimensions) {
        const CopyShader nothing(params);
        EXPECT_EQ(nothing.ScalarWords()[0], 0u) << params.dimensionCount;
        EXPECT_EQ(nothing.groupCount, (std::array<uint32_t, 3>{0, 1, 1})) << params.dimensionCount;
    }
}

ConvolutionDesc PaddedByOne(uint32_t type)
{
    ConvolutionDesc desc;
    desc.input = {.dataType = type, .dimensionCount = 4, .size = {1, 3, 10, 8}, .stride = {240, 80, 8, 1}};
    desc.input.physicalSizeInElements = 240;
    desc.output = desc.input;
    desc.startPadding = {1, 1, 0};
    desc.endPadding = {1, 1, 0};
    desc.precision = type;
    NormalizeTensorDesc(desc.input);
    // The padded copy keeps the input's sizes and differs only in its strides. A row is 8 + 1 + 1
    // = 10 elements and a channel 12 rows, hence 120 and 360.
    desc.paddedInput = desc.input;
    desc.paddedInput.stride = {360, 120, 10, 1};
    return desc;
}

TEST(MaskShaderTest, MarksTheColumnsAndRowsOfTheInput)
{
    const ConvolutionDesc desc = PaddedByOne(TypeBit::Float16);
    const MaskShader mask(desc);
    // One list holds the 10 padded columns and then the 12 padded rows, 22 entries. Columns 1 to 9
    // are input; rows start at 10 + 1 = 11 and end at 21. The end is exclusive.
    const NUVRA::VectorMaskScalars words = mask.Scalars();
    EXPECT_EQ(words.size, 22u);
    EXPECT_EQ(words.xStart, 1u);
    EXPECT_EQ(words.xEnd, 9u);
    EXPECT_EQ(words.yStart, 11u);
    EXPECT_EQ(words.yEnd, 21u);
    EXPECT_EQ(mask.groupCount[0], 2u);
    EXPECT_EQ(mask.GetOutputSize(), 44u);
    std::string options;
    mask.GetBuildOptions(options);
    EXPECT_EQ(options, "-DMASK_TYPE=ushort");
    EXPECT_EQ(MaskShader(PaddedByOne(TypeBit::Float32)).GetOutputSize(), 88u);

    ConvolutionDesc rowless = desc;
    // The row count is a quotient of strides, 120 / 10, so a zero row stride leaves nothing to
    // divide by.
    rowless.paddedInput.stride[2] = 0;
    EXPECT_EQ(MaskShader::Create(rowless), nullptr);
}

TEST(MaskShaderTest, MaskFactoryAsksTheMaskSelectors)
{
    ConvolutionDesc wide = PaddedByOne(TypeBit::Float32);
    wide.input.size = {1, 3, 40, 40};
    wide.output.size = wide.input.size;
    EXPECT_EQ(CreateMaskShader(wide), nullptr);
    // The factory finds nothing until a selector is registered. The checks are EXPECT, not ASSERT,
    // so a failure still reaches the clear below and later tests see an empty list.
    maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    EXPECT_NE(CreateMaskShader(wide), nullptr);
    EXPECT_EQ(CreateMaskShader(PaddedByOne(TypeBit::Float32)), nullptr); // too narrow for the mask
    maskSelectors.clear();
}

TEST(PaddingTest, DescribesThePaddedCopy)
{
    const ConvolutionDesc desc = PaddedByOne(TypeBit::Float16);
    const HolderPtr holder = Padding::Create(desc, desc.paddedInput);
    // ASSERT ends the test here, before a null holder is dereferenced.
    ASSERT_NE(holder, nullptr);
    const ShaderImpl& padding = *holder->shader;
    std::string options;
    padding.GetBuildOptions(options);
    EXPECT_EQ(options, " -DINPUT0_WIDTH=8 -DINPUT0_HEIGHT=10 -DINPUT0_FEATURE=3 -DINPUT0_PITCH_X=1 -DINPUT0_PITCH_Y=8"
                       " -DINPUT0_FEATURE_PITCH=80 -DINPUT0_BATCH_PITCH=240 -DOUTPUT_BATCH=1"
                       " -DOUTPUT_FEATURE_PITCH=120 -DOUTPUT_OFFSET_Y=1 -DOUTPUT_PITCH_X=1 -DOUTPUT_PITCH_Y=10"
                       " -DOUTPUT_OFFSET_X=1 -DOUTPUT_WIDTH=10 -DOUTPUT_HEIGHT=12 -DOUTPUT_FEATURE=3"
                       " -DOUTPUT_BATCH_PITCH=360 -DSUB_GROUP_SIZE=16 -DLAYOUT_BYXF=0 -DINPUT0_TYPE=half"
                       " -DOUTPUT_TYPE=half");
    EXPECT_EQ(padding.GetKey().size(), 100u);
    for (const uint32_t input : {0u, 1u, 7u}) {
        EXPECT_EQ(padding.GetInputSize(input), 480u) << input;
    }
    EXPECT_EQ(padding.GetOutputSize(), 720u);
    // 360 output elements in groups of 16 make 22.5, rounded up to 23. The sizes above are bytes,
    // two for each half: 240 * 2 and 360 * 2.
    EXPECT_EQ(padding.groupCount[0], 23u);
    EXPECT_EQ(padding.scalarArgCount, 2u);

    ConvolutionDesc channelsLast = desc;
    channelsLast.input.stride = {240, 1, 24, 3};
    NormalizeTensorDesc(channelsLast.input);
    TensorDesc padded = channelsLast.input;
    padded.stride = {360, 1, 30, 3};
    const Padding byxf(channelsLast, padded);
    EXPECT_EQ(byxf.Key()[9], 10u);  // 30 / 3 features
    EXPECT_EQ(byxf.Key()[10], 12u); // 360 / 30
    EXPECT_EQ(byxf.Key()[19], 1u);
    // The padded width is divided by the feature count, so a count of zero has to be refused
    // before that division.
    padded.size[1] = 0;
    EXPECT_EQ(Padding::Create(channelsLast, padded), nullptr);
}

} // namespace
} // namespace KSEL
