/*
 * Builds the two reorder shaders from small tensor descriptions and checks their kernel records,
 * group counts, buffer sizes in bytes, keys and build options. WeightReorder puts the shapes into
 * its options and has no scalar arguments, so a changed offset shows in its key. Expand2ColShader
 * sends shapes and offsets as sixteen scalar words and keeps its key to seven words. No
 * registration is needed, since the records come from KernelRecordOf.
 */
#include "ksel/reorder_shaders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace KSEL {
namespace {

// Packed, so each stride is the product of the sizes after it: 3 x 3 x 3 = 27 for the first, and
// 20 x 27 = 540 elements in all. A different `dimensions` changes the count alone, not the sizes
// or strides.
TensorDesc Filter(uint32_t type, uint32_t dimensions = 4)
{
    return {.dataType = type,
            .dimensionCount = dimensions,
            .size = {20, 3, 3, 3},
            .stride = {27, 9, 3, 1},
            .physicalSizeInElements = 540};
}

bool EndsWith(const std::string& text, std::string_view end)
{
    // The length test comes first because the unsigned difference would wrap for a shorter text,
    // and compare would then throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(WeightReorderTest, BlocksTheFilterForTheDirectKernel)
{
    WeightReorder reorder(Filter(TypeBit::Float32), ReorderKind::OsIyxOsv16, nullptr);
    EXPECT_EQ(reorder.kernelRecord, &KernelRecordOf(24));
    // Word 20 of the key holds the sub-group size; the tests below also read the kind from word 22
    // and the output type from word 23.
    EXPECT_EQ(reorder.Key()[20], 16u);
    // The 20 filters are padded to 32, the next multiple of 16: 32 x 27 elements x 4 bytes = 3456.
    // The input is 540 x 4 = 2160 bytes, even when asked for index 5, and 32 / 16 gives the 2
    // groups.
    EXPECT_EQ(reorder.GetOutputSize(), 3456u);
    EXPECT_EQ(reorder.GetInputSize(5), 2160u);
    EXPECT_EQ(reorder.groupCount, (std::array<uint32_t, 3>{2, 3, 9}));
    EXPECT_EQ(reorder.globalSize, (std::array<uint32_t, 3>{32, 3, 9}));
    EXPECT_EQ(reorder.GetKey().size(), 116u);
    EXPECT_EQ(reorder.scalarArgCount, 0u);
    std::string options;
    reorder.GetBuildOptions(options);
    // The whole text is compared, so order and spaces count. The output pitches repeat the
    // unpadded ones of the input, although the buffer is sized for 32 filters.
    EXPECT_EQ(options, " -DINPUT0_SIMPLE=1 -DINPUT0_SIZE_X=3 -DINPUT0_SIZE_Y=3 -DINPUT0_OFFSET=0 -DINPUT0_X_PITCH=1"
                       " -DINPUT0_Y_PITCH=3 -DINPUT0_FEATURE_PITCH=9 -DINPUT0_FEATURE_NUM=3 -DINPUT0_IFM_PITCH=9"
                       " -DINPUT0_OFM_PITCH=27 -DINPUT0_DIMS=4 -DOUTPUT_SIMPLE=0 -DOUTPUT_SIZE_Y=3 -DOUTPUT_SIZE_X=3"
                       " -DOUTPUT_OFFSET=0 -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=3 -DOUTPUT_FEATURE_PITCH=9"
                       " -DOUTPUT_FEATURE_NUM=20 -DOUTPUT_IFM_PITCH=9 -DOUTPUT_OFM_PITCH=27 -DOUTPUT_DIMS=4"
                       " -DSUB_GROUP_SIZE=16 -DFP16_UNIT_USED=0 -DOUTPUT_SIMPLE=0"
                       " -DOUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX=0 -DOUTPUT_LAYOUT_OS_IYX_OSV16"
                       " -DINPUT0_TYPE=float -DOUTPUT_TYPE=float");
    // The key is a view, so its bytes are copied before the setters run.
    const std::vector<std::byte> before(reorder.GetKey().begin(), reorder.GetKey().end());
    reorder.SetOutputOffset(64);
    // The offset is given to input 1, so input 0 must stay at 0.
    reorder.SetInputOffset(1, 9);
    EXPECT_EQ(reorder.GetOutputOffset(), 64u);
    EXPECT_EQ(reorder.GetInputOffset(0), 0u);
    EXPECT_NE(std::vector<std::byte>(reorder.GetKey().begin(), reorder.GetKey().end()), before);
}

TEST(WeightReorderTest, WinogradWeightsMayBeStoredAsHalf)
{
    Context context;
    const WeightReorder half(Filter(TypeBit::Float32), ReorderKind::Winograd6x3, &context);
    EXPECT_EQ(half.kernelRecord, &KernelRecordOf(26));
    EXPECT_EQ(half.Key()[23], TypeBit::Float16);
    // The weights are 20 x 3 x 8 x 4 values of 2 bytes, which is 3840; stored as Float32 they
    // would take twice that.
    EXPECT_EQ(half.GetOutputSize(), 3840u);
    EXPECT_EQ(half.groupCount, (std::array<uint32_t, 3>{1, 3, 2}));
    std::string options;
    half.GetBuildOptions(options);
    EXPECT_TRUE(EndsWith(options, " -DSEP_TYPE=8 -DINPUT0_TYPE=float -DOUTPUT_TYPE=half")) << options;

    // The 2x3 transform makes four values of three taps where the 6x3 one makes eight.
    const WeightReorder narrow(Filter(TypeBit::Float32), ReorderKind::Winograd2x3, &context);
    EXPECT_EQ(narrow.kernelRecord, &KernelRecordOf(26));
    EXPECT_EQ(narrow.GetOutputSize(), 20u * 4 * 4 * 3 * 2);
    EXPECT_EQ(narrow.groupCount, (std::array<uint32_t, 3>{1, 3, 2}));

    context.winogradHalfWeights = 0;
    EXPECT_EQ(WeightReorder(Filter(TypeBit::Float32), ReorderKind::Winograd6x3, &context).Key()[23], TypeBit::Float32);

    const WeightReorder halfFilter(Filter(TypeBit::Float16), ReorderKind::OsIyxOsv16, nullptr);
    halfFilter.GetBuildOptions(options);
    EXPECT_NE(options.find(" -DFP16_UNIT_USED=1"), std::string::npos);
    EXPECT_TRUE(EndsWith(options, " -DINPUT0_TYPE=half -DOUTPUT_TYPE=half"));
}

TEST(WeightReorderTest, GemmLikeLayoutNeedsFourDimensions)
{
    const WeightReorder reorder(Filter(TypeBit::Float32), ReorderKind::IyXsOsXsv2Osv8Ao32, nullptr);
    // Words 12, 13, 17 and 16 are the element pitches 32, 128, 1 and 384. The extent of 20 has
    // pitch 1, so the pitches do not fall in the order of the dimensions, and the size has to be
    // the largest product of pitch and extent.
    EXPECT_EQ(reorder.Key()[12], 32u);
    EXPECT_EQ(reorder.Key()[13], 4u * 32);
    EXPECT_EQ(reorder.Key()[16], 4u * 32 * 3);
    EXPECT_EQ(reorder.Key()[17], 1u);
    EXPECT_EQ(reorder.Key()[20], 8u);
    // The largest of 32 x 3, 128 x 3, 1 x 20 and 384 x 3 elements.
    EXPECT_EQ(reorder.GetOutputSize(), 1152u * 4);
    // A dimension count the layout cannot take shows as an output size of 0.
    EXPECT_EQ(WeightReorder(Filter(TypeBit::Float32, 5), ReorderKind::IyXsOsXsv2Osv8Ao32, nullptr).GetOutputSize(), 0u);
}

TEST(WeightReorderTest, KindChoosesTheLayoutOptionsAndSubGroup)
{
    constexpr std::string_view Zeros = " -DOUTPUT_SIMPLE=0 -DOUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX=0";
    const struct {
        uint32_t kind;
        uint32_t subGroupSize;
        std::string tail; ///< After FP16_UNIT_USED, before the types.
    } cases[] = {
        {0, 1, " -DOUTPUT_SIMPLE=1"},
        {1, 1, std::string(Zeros)},
        {2, 1, std::string(Zeros)},
        {5, 8, std::string(Zeros) + " -DOUTPUT_LAYOUT_OS_I_OSV8__AI8"},
        {8, 16, std::string(Zeros) + " -DOUTPUT_LAYOUT_I_YXS_OS_YXSV2_OSV16"},
        {10, 16, std::string(Zeros) + " -DOUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV16__AO32"},
        {11, 1, " -DOUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX=1"},
        {12, 32, std::string(Zeros) + " -DSEP_TYPE=4"},
        {14, 1, std::string(Zeros)},
        {15, 1, std::string(Zeros)},
    };
    // Only the end of the text is checked, from SUB_GROUP_SIZE on. No context is passed, and kind
    // 12, which carries SEP_TYPE like the winograd reorder above, then keeps float output.
    for (const auto& c : cases) {
        const WeightReorder reorder(Filter(TypeBit::Float32), c.kind, nullptr);
        EXPECT_EQ(reorder.Key()[20], c.subGroupSize) << c.kind;
        EXPECT_EQ(reorder.Key()[22], c.kind);
        std::string options;
        reorder.GetBuildOptions(options);
        const std::string expected = " -DSUB_GROUP_SIZE=" + std::to_string(c.subGroupSize) + " -DFP16_UNIT_USED=0" +
                                     c.tail + " -DINPUT0_TYPE=float -DOUTPUT_TYPE=float";
        EXPECT_TRUE(EndsWith(options, expected)) << c.kind << options;
    }
}

TEST(Expand2ColTest, UnfoldsTheInputIntoColumns)
{
    ConvolutionDesc desc;
    desc.input = {.dataType = TypeBit::Float32, .dimensionCount = 4, .size = {1, 16, 34, 34}};
    desc.input.physicalSizeInElements = 16 * 34 * 34;
    desc.filter = {.dataType = TypeBit::Float32, .dimensionCount = 4, .size = {8, 16, 3, 3}};
    desc.output = {.dataType = TypeBit::Float32, .dimensionCount = 4, .size = {1, 8, 32, 32}};
    desc.windowStride = {1, 1, 1};
    desc.dilation = {1, 1, 1};
    Expand2ColShader expand(desc);
    EXPECT_EQ(expand.groupCount[0], 1024u);
    // Each of the 32 x 32 output positions gets a column of 16 x 3 x 3 = 144 values: 1024 x 144 x
    // 4 bytes = 589824. The 8 output channels do not enter.
    EXPECT_EQ(expand.GetOutputSize(), 589824u);
    EXPECT_EQ(expand.GetInputSize(3), 16u * 34 * 34 * 4);
    EXPECT_EQ(expand.GetKey().size(), 28u);
    // The key: the record's tag and source length, the sub-group size, the half flag and a 0.
    const auto keyOf = [](const Expand2ColShader& shader) {
        std::array<uint32_t, 7> words{};
        // The key is exposed as bytes, so it is copied into words to be compared; its 28 bytes
        // fill all seven.
        std::memcpy(words.data(), shader.GetKey().data(), sizeof words);
        return words;
    };
    const KernelRecord& record = KernelRecordOf(22);
    const auto tag = static_cast<uint32_t>(record.kernelTag), tagHigh = static_cast<uint32_t>(record.kernelTag >> 32);
    const auto length = static_cast<uint32_t>(record.sourceLength);
    EXPECT_EQ(keyOf(expand), (std::array<uint32_t, 7>{tag, tagHigh, length, 0, 16, 0, 0}));
    ConvolutionDesc halves = desc;
    halves.input.dataType = TypeBit::Float16;
    EXPECT_EQ(keyOf(Expand2ColShader(halves)), (std::array<uint32_t, 7>{tag, tagHigh, length, 0, 16, 1, 0}));
    // Shapes come first; the last two words are the input and output offsets, which change when
    // the setters below run.
    EXPECT_EQ(expand.ScalarWords(), (std::array<uint32_t, 16>{16, 34, 34, 3, 3, 0, 0, 1, 1, 1, 1, 8, 32, 32, 0, 0}));
    expand.SetInputOffset(0, 12);
    // Set through input 0 and read through input 1: the index makes no difference here, unlike in
    // WeightReorder's setter.
    EXPECT_EQ(expand.GetInputOffset(1), 12u);
    EXPECT_EQ(expand.GetOutputOffset(), 0u);
    expand.SetOutputOffset(20);
    EXPECT_EQ(expand.GetOutputOffset(), 20u);
    EXPECT_EQ(expand.ScalarWords()[14], 12u);
    EXPECT_EQ(expand.ScalarWords()[15], 20u);
    std::string options;
    expand.GetBuildOptions(options);
    EXPECT_EQ(options, " -DSUB_GROUP_SIZE=16 -DUNIT_TYPE=float");
}

} // namespace
} // namespace KSEL
