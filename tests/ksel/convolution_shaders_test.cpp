/*
 * Builds convolution descriptions with small helpers and checks what the direct, GEMM-like and
 * Winograd shader classes make of them: build options, key words, dispatch sizes, buffer counts
 * and sub-shaders. A test normalizes a metacommand description, passes it to a Create function and
 * reads the shader inside the returned holder; a null holder means that the description was
 * refused. Kernel records live in the global kernelDatabase and mask shaders come through the
 * global maskSelectors, so the fixture fills and empties these around each test. The last tests go
 * further: they build the kernel texts with the written options and run them in the OpenCL
 * simulator against sums worked out directly.
 */
#include "ksel/auxiliary_shaders.h"
#include "ksel/selection.h"
#include "ksel/winograd_shaders.h"
#include "sim/opencl/opencl_kernel.h"
#include "tensors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KSEL {
namespace {

using NUVRA::ActivationFunction;
using NUVRA::TensorDataType;
using NUVRA::TensorExtents;
using Testing::Convolution;
using Testing::Normalized;
using Testing::Packed;
using Testing::Padded3x3;
using Testing::WithBias;

using Groups = std::array<uint32_t, 3>;

std::string OptionsOf(const ShaderImpl& shader)
{
    // The text is written anew on each call, so it shows the offsets set so far. A test that wants
    // to see an offset in the options has to set it before calling this.
    std::string options;
    shader.GetBuildOptions(options);
    return options;
}

template <class Shader>
const Shader& As(const HolderPtr& holder)
{
    // A cast to a reference throws std::bad_cast when the holder has another kind of shader, which
    // fails the test instead of handing back null. The result points into the holder, so the
    // holder must outlive it.
    return dynamic_cast<const Shader&>(*holder->shader);
}

NUVRA::ConvolutionDesc Half(NUVRA::ConvolutionDesc desc)
{
    // The description is a copy, so the caller's one stays Float32. A bias is not among the three
    // tensors and would keep its type; the tests use this on descriptions without one.
    for (NUVRA::MetaCommandTensorDesc* tensor : {&desc.inputDesc, &desc.filterDesc, &desc.outputDesc}) {
        tensor->dataType = TensorDataType::Float16;
    }
    desc.attributes.precision = TensorDataType::Float16;
    return desc;
}

/// Sets the offsets of the input, the filter and the bias, then of the output.
void Place(ShaderImpl& shader, const std::array<uint32_t, 4>& offsets)
{
    // Inputs 0, 1 and 2 are the input, the filter and the bias. A fourth input is not touched
    // here; a test that wants an offset for it sets it separately.
    for (uint32_t input = 0; input < 3; ++input) {
        shader.SetInputOffset(input, offsets[input]);
    }
    shader.SetOutputOffset(offsets[3]);
}

class ConvolutionShaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The database is global, so records left by an earlier test are dropped before it is
        // filled for this one.
        kernelDatabase.clear();
        FillKernelDatabase(nullptr, context_);
    }
    void TearDown() override
    {
        // Shaders point at records inside kernelDatabase. The holders are locals of the test
        // bodies and are gone by now, so clearing the database leaves no shader with a dangling
        // record. The selectors go too, or a mask registered by one test could change the
        // sub-shaders that a later one gets.
        maskSelectors.clear();
        kernelDatabase.clear();
    }

    // Has the default switches. Tests that need another setting build a Context of their own and
    // leave this one alone.
    Context context_;
};

TEST_F(ConvolutionShaderTest, DirectKernelWritesItsWholeOptionSet)
{
    NUVRA::ConvolutionDesc metacommand = WithBias(Convolution({1, 16, 8, 8}, {16, 16, 1, 1}, {1, 16, 8, 8}));
    // Both parameters are given, but the direct kernel writes only the first for Elu: the options
    // below say NL_M=0.5 and NL_N=0, not 2. The GEMM-like kernel passes both on, as its Elu cases
    // show.
    metacommand.attributes.activation = {ActivationFunction::Elu, {0.5f, 2.0f}, 0};
    const HolderPtr holder = ConvolutionShaderBFYX_OS_IYX_OSV16::Create(Normalized(metacommand), &context_);
    ASSERT_NE(holder, nullptr);
    ShaderImpl& shader = *holder->shader;
    // Four different offsets make a mix-up visible: 5 must turn up as INPUT0_OFFSET, 6 as
    // FILTER_OFFSET, 7 as BIAS_OFFSET and 8 as OUTPUT_OFFSET. The 9 set next for input 3 is
    // accepted but appears in no option.
    Place(shader, {5, 6, 7, 8});
    shader.SetInputOffset(3, 9);
    // The whole string is compared, so the order of the options counts as well as their values.
    // Pitches are in elements and build on each other: 8 per row, 8 * 8 = 64 per feature, 64 * 16
    // = 1024 per batch. There is no LEFTOVERS option, as 16 output features fill a block of
    // sixteen exactly.
    EXPECT_EQ(OptionsOf(shader),
              " -DOUTPUT_BLOCK_WIDTH=16 -DOUTPUT_BLOCK_HEIGHT=1 -DIN_BLOCK_WIDTH=16 -DPREFETCH=4"
              " -DIN_BLOCK_ARRAY_SIZE=1 -DSUB_GROUP_SIZE=16 -DBIAS_TERM=1 -DMASK_TERM=0 -DUNIT_TYPE=float"
              " -DMASK_TYPE=uint -DACTIVATION_FUNCTION_ELU -DNL_M=0.5 -DNL_N=0"
              " -DINPUT0_SIZE_X=8 -DINPUT0_SIZE_Y=8 -DINPUT0_OFFSET=5 -DINPUT0_X_PITCH=1 -DINPUT0_Y_PITCH=8"
              " -DINPUT0_FEATURE_PITCH=64 -DINPUT0_BATCH_PITCH=1024 -DINPUT0_FEATURE_NUM=16 -DINPUT_ORIG_X_PITCH=1"
              " -DINPUT_ORIG_Y_PITCH=8 -DINPUT_ORIG_FEATURE_PITCH=64 -DINPUT_ORIG_BATCH_PITCH=1024"
              " -DINPUT_PADDED_WIDTH=8 -DINPUT_PADDED_HEIGHT=8 -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=1"
              " -DFILTER_IFM_NUM=16 -DFILTER_OFM_NUM=16 -DFILTER_OFFSET=6 -DFILTER_X_PITCH=1 -DFILTER_Y_PITCH=1"
              " -DFILTER_OFM_PITCH=16 -DFILTER_IFM_PITCH=1 -DBIAS_OFFSET=7 -DBIAS_X_PITCH=0 -DBIAS_Y_PITCH=0"
              " -DBIAS_FEATURE_PITCH=1 -DBIAS_BATCH_PITCH=0 -DBIAS_PER_OFM=1 -DSTRIDE_SIZE_X=1 -DSTRIDE_SIZE_Y=1"
              " -DFILTER_SIZE_X=1 -DFILTER_SIZE_Y=1 -DPADDING_SIZE_X=0 -DPADDING_SIZE_Y=0 -DOUTPUT_SIZE_X=8"
              " -DOUTPUT_SIZE_Y=8 -DOUTPUT_OFFSET=8 -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=8 -DOUTPUT_FEATURE_PITCH=64"
              " -DOUTPUT_BATCH_PITCH=1024 -DOUTPUT_FEATURE_NUM=16 -DOUTPUT_BATCH_NUM=1"
              " -DINPUT0_OFFSET_WITH_PADDING=0 -DOUTPUT_PADDING_X=0 -DOUTPUT_PADDING_Y=0 -DOUTPUT_PADDING_FEATURE=0"
              " -DOUTPUT_PADDING_BATCH=0 -DUNIT_TYPE=float -DINPUT0_TYPE=float -DOUTPUT_TYPE=float"
              " -DFILTER_TYPE=float -DBIAS_TYPE=float");
    // The key is 16 bytes longer than its block of 64 four-byte words: 64 * 4 + 16 = 272. Adding a
    // word to the block changes this size.
    EXPECT_EQ(shader.GetKey().size(), 272u);
    EXPECT_EQ(shader.kernelRecord, &kernelDatabase.at(1));
    // One block of 16 covers the output width of 8, each of the 8 rows is a block of height 1, and
    // the 16 features form one sub-group. Divided by a group of 16 features, that leaves 1 x 8 x 1
    // groups.
    EXPECT_EQ(shader.globalSize, (Groups{1, 8, 16}));
    EXPECT_EQ(shader.groupCount, (Groups{1, 8, 1}));
    // Input, filter, bias and output. The argument order has five entries all the same, so its
    // length does not tell how many buffers are bound.
    EXPECT_EQ(shader.bufferCount, 4u);
    EXPECT_EQ(shader.argumentOrder, (std::vector<uint32_t>{0, 2, 3, 1, 4}));
    // An index past the inputs reads as offset 0 instead of failing.
    EXPECT_EQ(shader.GetInputOffset(5), 0u);
    // Sizes are in bytes: the batch pitch of 1024 elements times 4 for Float32, and 16 bias values
    // times 4.
    EXPECT_EQ(shader.GetInputSize(0), 1024u * 4);
    EXPECT_EQ(shader.GetInputSize(2), 16u * 4);
    EXPECT_EQ(shader.GetOutputSize(), 1024u * 4);
    EXPECT_EQ(shader.GetInputTransform(0), InputTransform::Direct);
    EXPECT_EQ(shader.GetInputTransform(1), InputTransform::DirectFilterReorder);
    EXPECT_EQ(shader.GetInputTransform(2), InputTransform::Direct);
    EXPECT_EQ(shader.GetInputTransform(3), 14u);
    EXPECT_EQ(shader.GetInputShader(0), nullptr);
    ASSERT_NE(shader.GetInputShader(1), nullptr);
    // The filter has to be reordered before the kernel can read it, so input 1 brings a shader of
    // its own. Input 0 is read directly and has none.
    EXPECT_EQ(shader.GetInputShader(1)->shader->kernelRecord, &kernelDatabase.at(24));
    EXPECT_EQ(shader.GetAuxiliaryShader(), nullptr);
}

TEST_F(ConvolutionShaderTest, GemmLikeKernelWritesItsWholeOptionSet)
{
    NUVRA::ConvolutionDesc metacommand = WithBias(Convolution({1, 16, 11, 12}, {40, 16, 5, 3}, {1, 40, 7, 5}));
    // Strides are given as height, then width, so this is STRIDE_SIZE_X=2 and STRIDE_SIZE_Y=1. The
    // output follows from it: (12 - 3) / 2 + 1 = 5 wide and 11 - 5 + 1 = 7 high.
    metacommand.attributes.stride = {1, 2, 1};
    metacommand.attributes.activation = {ActivationFunction::LeakyRelu, {0.25f, 7.5f}, 0};
    const HolderPtr holder = ConvolutionGemmLikeShader::Create(Normalized(metacommand), &context_);
    ASSERT_NE(holder, nullptr);
    ShaderImpl& shader = *holder->shader;
    Place(shader, {10, 20, 30, 40});
    // The 40 output features are rounded up to thirty-twos, giving ALIGNED_OFM=64, GLOBAL_SIZE_X=2
    // and LEFTOVERS=1. FILTER_SIZE_X_DIV2 is the integer half of the filter width, 3 / 2 = 1.
    EXPECT_EQ(OptionsOf(shader),
              " -DFILTER_SIZE_X_DIV2=1 -DALIGNED_OFM=64 -DSUB_GROUP_SIZE=8 -DBIAS_TERM=1 -DLEFTOVERS=1"
              " -DUNIT_TYPE=float -DACTIVATION_FUNCTION_LEAKY_RELU -DNL_M=0.25 -DNL_N=7.5"
              " -DINPUT0_SIZE_X=12 -DINPUT0_SIZE_Y=11 -DINPUT0_OFFSET=10 -DINPUT0_X_PITCH=1 -DINPUT0_Y_PITCH=12"
              " -DINPUT0_FEATURE_PITCH=132 -DINPUT0_BATCH_PITCH=2112 -DINPUT0_FEATURE_NUM=16 -DINPUT0_BATCH_NUM=1"
              " -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=1 -DFILTER_OFFSET=20 -DBIAS_OFFSET=30 -DBIAS_FEATURE_PITCH=1"
              " -DBIAS_BATCH_PITCH=1 -DBIAS_PER_OFM=1 -DSTRIDE_SIZE_X=2 -DSTRIDE_SIZE_Y=1 -DFILTER_SIZE_X=3"
              " -DFILTER_SIZE_Y=5 -DPADDING_SIZE_X=0 -DPADDING_SIZE_Y=0 -DOUTPUT_SIZE_X=5 -DOUTPUT_SIZE_Y=7"
              " -DOUTPUT_OFFSET=40 -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=5 -DOUTPUT_FEATURE_PITCH=35"
              " -DOUTPUT_BATCH_PITCH=1400 -DOUTPUT_FEATURE_NUM=40 -DOUTPUT_BATCH_NUM=1 -DINPUT0_OFFSET_WITH_PADDING=0"
              " -DOUTPUT_PADDING_X=0 -DOUTPUT_PADDING_Y=0 -DOUTPUT_PADDING_FEATURE=0 -DOUTPUT_PADDING_BATCH=0"
              " -DOUTPUT_PADDING=0 -DGLOBAL_SIZE_X=2 -DINPUT_BUFFER_WIDTH_PADDED -DINPUT_BUFFER_HEIGHT_PADDED");
    // 35 pixels in items of two, rounded up to a sub-group of 8.
    EXPECT_EQ(shader.globalSize, (Groups{2, 24, 1}));
    EXPECT_EQ(shader.bufferCount, 4u);
    EXPECT_EQ(shader.argumentOrder, (std::vector<uint32_t>{0, 2, 3, 1, 4}));
    EXPECT_EQ(shader.GetInputOffset(2), 30u);
    EXPECT_EQ(shader.GetOutputOffset(), 40u);
}

TEST_F(ConvolutionShaderTest, DirectKernelBlocksFollowStridesAndWindow)
{
    // The array size is the number of input rows that an output block needs: (block height - 1) *
    // vertical stride + filter height. For a 3x3 filter with stride 2 and blocks 4 high that is 3
    // * 2 + 3 = 9, and for 5x5 with blocks 3 high it is 2 + 5 = 7. Widths 13 and 14 sit on either
    // side of a switch: a 14 wide block reads 14 + 2 = 16 columns, just the in-block width, and is
    // 2 rows high, while a 13 wide one has a single row.
    const struct {
        TensorExtents filter;
        uint64_t width;
        NUVRA::SpatialExtents stride;
        std::array<uint32_t, 5> words; ///< In-block width and array size, output block width and height, prefetch.
    } cases[] = {
        {{16, 16, 1, 1}, 20, {1, 1, 1}, {16, 1, 16, 1, 4}}, {{16, 16, 3, 3}, 13, {1, 1, 1}, {16, 3, 13, 1, 4}},
        {{16, 16, 3, 3}, 14, {1, 1, 1}, {16, 4, 14, 2, 4}}, {{16, 16, 5, 5}, 20, {1, 1, 1}, {16, 7, 4, 3, 4}},
        {{16, 16, 3, 3}, 20, {2, 2, 1}, {16, 9, 5, 4, 4}},  {{16, 16, 3, 3}, 20, {1, 2, 1}, {16, 5, 4, 3, 5}},
        {{16, 16, 3, 3}, 20, {2, 1, 1}, {16, 7, 4, 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The output size is made up and need not follow from the 64 x 64 input; Create takes it
        // as it is. This lets the width, which the block choice depends on, vary freely.
        NUVRA::ConvolutionDesc metacommand = Convolution({1, 16, 64, 64}, c.filter, {1, 16, 8, c.width});
        metacommand.attributes.stride = c.stride;
        // Float32 and Float16 must choose the same blocks, so the same words are expected of both.
        for (const NUVRA::ConvolutionDesc& desc : {metacommand, Half(metacommand)}) {
            const HolderPtr holder = ConvolutionShaderBFYX_OS_IYX_OSV16::Create(Normalized(desc), &context_);
            ASSERT_NE(holder, nullptr);
            const KeyBlock<64>& key = As<ConvolutionShaderBFYX_OS_IYX_OSV16>(holder).Key();
            // The key holds these words in another order than the options name them: the in-block
            // width and array size come first, then the output block. Word 5 is skipped.
            EXPECT_EQ((std::array<uint32_t, 5>{key[1], key[2], key[3], key[4], key[6]}), c.words);
        }
    }

    // Output features in sixteens; the rest of the last sixteen is left over.
    NUVRA::ConvolutionDesc twenty = Convolution({2, 16, 8, 8}, {20, 16, 1, 1}, {2, 20, 8, 8});
    const HolderPtr holder = ConvolutionShaderBFYX_OS_IYX_OSV16::Create(Normalized(twenty), &context_);
    // LEFTOVERS counts the unused places, not the features in the last block: 20 features take two
    // blocks of sixteen, and 32 - 20 = 12.
    EXPECT_NE(OptionsOf(*holder->shader).find(" -DMASK_TERM=0 -DLEFTOVERS=12 -DUNIT_TYPE=float"), std::string::npos);
    // The last dimension covers rounded features times batches: 32 * 2 = 64. With no bias, the
    // buffers are just the input, the filter and the output.
    EXPECT_EQ(holder->shader->globalSize, (Groups{1, 8, 64}));
    EXPECT_EQ(holder->shader->bufferCount, 3u);
    // Without a bias there is no bias per output feature either, whatever the stride.
    EXPECT_NE(OptionsOf(*holder->shader).find(" -DBIAS_PER_OFM=0 -DSTRIDE_SIZE_X=1"), std::string::npos);
    NUVRA::ConvolutionDesc dilated = Convolution({1, 16, 64, 64}, {16, 16, 3, 3}, {1, 16, 60, 62});
    // Dilation too is given height first, so 2 lands in DILATION_SIZE_Y. A filter of 3 rows then
    // spans 5, which leaves 64 - 5 + 1 = 60 output rows. The trailing space in the searched text
    // keeps a longer number that starts with 2 from matching.
    dilated.attributes.dilation = {2, 1, 1};
    const HolderPtr tall = ConvolutionShaderBFYX_OS_IYX_OSV16::Create(Normalized(dilated), &context_);
    ASSERT_NE(tall, nullptr);
    EXPECT_NE(OptionsOf(*tall->shader).find(" -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=2 "), std::string::npos);
    const std::string half =
        OptionsOf(*ConvolutionShaderBFYX_OS_IYX_OSV16::Create(
                       Normalized(Half(Convolution({1, 16, 8, 8}, {16, 16, 1, 1}, {1, 16, 8, 8}))), &context_)
                       ->shader);
    EXPECT_NE(half.find(" -DMASK_TERM=0 -DFP16_UNIT_USED=1 -DUNIT_TYPE=half -DMASK_TYPE=ushort -DINPUT0_SIZE_X=8"),
              std::string::npos);
    EXPECT_TRUE(
        half.ends_with(" -DUNIT_TYPE=half -DINPUT0_TYPE=half -DOUTPUT_TYPE=half -DFILTER_TYPE=half -DBIAS_TYPE=half"));
}

TEST_F(ConvolutionShaderTest, PaddedInputIsMaskedOrCopied)
{
    const ConvolutionDesc desc = Normalized(Padded3x3({1, 16, 40, 40}, 16));
    ASSERT_EQ(desc.needsPadding, 1u);
    // SetUp fills only the kernel database, so a selector is registered here for the case that
    // expects a mask. TearDown removes it.
    maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    const struct {
        uint32_t maskEnabled;
        bool masked;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maskEnabled);
        const Context context{.maskEnabled = c.maskEnabled};
        const HolderPtr holder = ConvolutionShaderBFYX_OS_IYX_OSV16::Create(desc, &context);
        const auto& shader = As<ConvolutionShaderBFYX_OS_IYX_OSV16>(holder);
        // The two ways exclude each other. With a mask the kernel reads the original input and
        // takes the mask as a fourth buffer; without one, input 0 gets a shader that makes a
        // padded copy, and the kernel reads that copy with three buffers.
        EXPECT_EQ(shader.GetAuxiliaryShader() != nullptr, c.masked);
        EXPECT_EQ(shader.GetInputShader(0) == nullptr, c.masked);
        EXPECT_EQ(shader.GetInputTransform(0), c.masked ? InputTransform::Direct : InputTransform::Padded);
        EXPECT_EQ(shader.Key()[9], c.masked ? 1u : 0u);
        EXPECT_EQ(shader.bufferCount, c.masked ? 4u : 3u);
        // The kernel reads the input as if it were padded either way.
        EXPECT_EQ((std::array<uint32_t, 4>{shader.Key()[17], shader.Key()[18], shader.Key()[19], shader.Key()[20]}),
                  (std::array<uint32_t, 4>{1, 42, 1764, 28224}));
        EXPECT_EQ(shader.Key()[22], 42u);
        EXPECT_EQ(shader.Key()[23], 42u);
        EXPECT_EQ(shader.Key()[25], 40u);
        EXPECT_NE(
            OptionsOf(shader).find(
                " -DINPUT_ORIG_X_PITCH=1 -DINPUT_ORIG_Y_PITCH=40 -DINPUT_ORIG_FEATURE_PITCH=1600"
                " -DINPUT_ORIG_BATCH_PITCH=25600 -DINPUT_PADDED_WIDTH=42 -DINPUT_PADDED_HEIGHT=42"
                " -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=1 -DFILTER_IFM_NUM=16 -DFILTER_OFM_NUM=16 -DFILTER_OFFSET=0"
                " -DFILTER_X_PITCH=1 -DFILTER_Y_PITCH=3 -DFILTER_OFM_PITCH=144 -DFILTER_IFM_PITCH=9 "),
            std::string::npos);
    }

    // The GEMM-like kernel tries a mask only when its own switch allows it, and then reads the input itself.
    const HolderPtr copied = ConvolutionGemmLikeShader::Create(desc, &context_);
    EXPECT_NE(copied->shader->GetInputShader(0), nullptr);
    EXPECT_EQ(copied->shader->GetInputTransform(0), InputTransform::Padded);
    // The input width word tells the two ways apart: 42 when the kernel reads the padded copy, 40
    // when a mask lets it read the original.
    EXPECT_EQ(As<ConvolutionGemmLikeShader>(copied).Key()[14], 42u);
    const Context maskable{.gemmLikeMaskDisabled = 0};
    const HolderPtr masked = ConvolutionGemmLikeShader::Create(desc, &maskable);
    EXPECT_NE(masked->shader->GetAuxiliaryShader(), nullptr);
    EXPECT_EQ(masked->shader->GetInputTransform(0), InputTransform::Direct);
    EXPECT_EQ(As<ConvolutionGemmLikeShader>(masked).Key()[14], 40u);
    EXPECT_EQ(masked->shader->bufferCount, 4u);
}

TEST_F(ConvolutionShaderTest, GemmLikeKernelCoversFeaturesInThirtyTwosAndPixelsInItemsOfTheType)
{
    // In the first case, 48 features make two blocks of 32, and 49 pixels in items of two make 25,
    // rounded up to 32 in groups of 8. Float16 uses items of one pixel and groups of 16, so 8 * 8
    // = 64 pixels give 4 groups, and the batch of 2 becomes the third dimension.
    const struct {
        bool half;
        TensorExtents output;
        uint32_t kernel;
        Groups global;
        Groups groups;
        bool leftovers;
    } cases[] = {
        {false, {1, 48, 7, 7}, 2, {2, 32, 1}, {2, 4, 1}, true},
        {true, {2, 32, 8, 8}, 3, {1, 64, 2}, {1, 4, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel);
        NUVRA::ConvolutionDesc metacommand = Convolution({c.output[0], 16, 11, 11}, {c.output[1], 16, 5, 5}, c.output);
        metacommand.attributes.activation = {ActivationFunction::Elu, {0.5f, 3.0f}, 0};
        const HolderPtr holder =
            ConvolutionGemmLikeShader::Create(Normalized(c.half ? Half(metacommand) : metacommand), &context_);
        const auto& shader = As<ConvolutionGemmLikeShader>(holder);
        EXPECT_EQ(shader.kernelRecord, &kernelDatabase.at(c.kernel));
        EXPECT_EQ(shader.globalSize, c.global);
        EXPECT_EQ(shader.groupCount, c.groups);
        EXPECT_EQ(shader.localSize, (Groups{1, c.half ? 16u : 8u, 1}));
        // Again 16 bytes more than the words of the block: 57 * 4 + 16 = 244.
        EXPECT_EQ(shader.GetKey().size(), 244u);
        EXPECT_EQ(shader.GetInputTransform(1),
                  c.half ? InputTransform::GemmLikeHalfFilterReorder : InputTransform::GemmLikeFilterReorder);
        const std::string options = OptionsOf(shader);
        EXPECT_EQ(options.find(" -DLEFTOVERS=1") != std::string::npos, c.leftovers);
        const std::string head = c.half ? " -DFILTER_SIZE_X_DIV2=2 -DALIGNED_OFM=32 -DSUB_GROUP_SIZE=16"
                                        : " -DFILTER_SIZE_X_DIV2=2 -DALIGNED_OFM=64 -DSUB_GROUP_SIZE=8";
        EXPECT_TRUE(options.starts_with(head)) << options;
        EXPECT_NE(options.find(" -DACTIVATION_FUNCTION_ELU -DNL_M=0.5 -DNL_N=3 -DINPUT0_SIZE_X=11"), std::string::npos);
        EXPECT_TRUE(options.ends_with(
            " -DOUTPUT_PADDING_BATCH=0 -DOUTPUT_PADDING=0 -DGLOBAL_SIZE_X=" + std::to_string(c.global[0]) +
            " -DINPUT_BUFFER_WIDTH_PADDED -DINPUT_BUFFER_HEIGHT_PADDED"))
            << options;
    }

    // Groups divide the features, and the batch too.
    ConvolutionDesc grouped = Normalized(Convolution({1, 16, 8, 8}, {16, 8, 1, 1}, {1, 16, 8, 8}));
    // The group count is set after normalizing, so the other fields still describe an ungrouped
    // convolution and the shader does the dividing itself.
    grouped.groupCount = 2;
    const HolderPtr holder = ConvolutionGemmLikeShader::Create(grouped, &context_);
    const auto& shader = As<ConvolutionGemmLikeShader>(holder);
    EXPECT_EQ(shader.Key()[17], 8u);
    // The batch of 1 divided by 2 groups is 0 in whole numbers. The shader is still made, and the
    // 0 goes into its key.
    EXPECT_EQ(shader.Key()[18], 0u);
    EXPECT_EQ(shader.Key()[47], 8u);
    EXPECT_EQ(shader.Key()[31], 1u);
}

// Words that the GEMM-like kernel is not built with still tell its variants apart: the features of a group, and the
// filter's pitches over all input features.
TEST_F(ConvolutionShaderTest, GemmLikeKeyHoldsTheWordsWithoutOptions)
{
    ConvolutionDesc grouped = Normalized(Convolution({1, 16, 8, 8}, {24, 8, 3, 1}, {1, 24, 6, 8}));
    grouped.groupCount = 2;
    const HolderPtr holder = ConvolutionGemmLikeShader::Create(grouped, &context_);
    const KeyBlock<57>& key = As<ConvolutionGemmLikeShader>(holder).Key();
    // Words 21 and 22 are the features of one group, 16 / 2 = 8 and 24 / 2 = 12. Word 27 is the
    // size of a 3 x 1 filter plane, and word 26 is that times all 16 input features, 48, where the
    // 8 features of one group would give only 24.
    const std::pair<size_t, uint32_t> words[] = {{5, 0},   {21, 8}, {22, 12}, {24, 1}, {25, 1},
                                                 {26, 48}, {27, 3}, {29, 0},  {30, 0}, {56, 0}};
    for (const auto& [word, value] : words) {
        EXPECT_EQ(key[word], value) << word;
    }
}

TEST_F(ConvolutionShaderTest, WinogradKernelReadsItsRecordFirst)
{
    // The two kernels cut the same 56 x 56 output into different numbers of steps, 10 and 14. The
    // other two dimensions and the local size of 8 x 1 x 8 are the same, so the group count is 32
    // / 8 = 4 on either side of that number.
    const struct {
        uint32_t kernel;
        Groups global;
    } cases[] = {{5, {32, 10, 32}}, {4, {32, 14, 32}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel);
        const HolderPtr holder =
            ConvolutionWinogradShader::Create(Normalized(Padded3x3({1, 64, 56, 56}, 64)), c.kernel, &context_);
        ASSERT_NE(holder, nullptr);
        const ShaderImpl& shader = *holder->shader;
        EXPECT_EQ(shader.globalSize, c.global);
        EXPECT_EQ(shader.localSize, (Groups{8, 1, 8}));
        EXPECT_EQ(shader.groupCount, (Groups{4, c.global[1], 4}));
        // There is no bias here, so the fourth buffer, besides the input, filter and output, is
        // the record written by the auxiliary shader. That shader is there without any mask
        // selector registered. With a bias, as further down, the count is five.
        EXPECT_EQ(shader.bufferCount, 4u);
        EXPECT_EQ(shader.GetKey().size(), 112u);
        EXPECT_EQ(shader.GetInputTransform(0), 2u);
        EXPECT_EQ(shader.GetInputTransform(1), 13u);
        EXPECT_EQ(shader.GetInputShader(1)->shader->kernelRecord, &kernelDatabase.at(26));
        EXPECT_EQ(shader.GetAuxiliaryShader()->shader->kernelRecord, &kernelDatabase.at(25));
        EXPECT_EQ(As<ConvolutionWinogradShader>(holder).Key()[7], c.kernel == 4 ? 4u : 8u);
        // The first and last words write no option but still name the variant.
        EXPECT_EQ(As<ConvolutionWinogradShader>(holder).Key()[0], 8u);
        EXPECT_EQ(As<ConvolutionWinogradShader>(holder).Key()[23], 0u);
        EXPECT_EQ(shader.argumentOrder, (std::vector<uint32_t>{0, 2, 3, 1, 4}));
    }
    // Kernel 3 exists in the database, where the GEMM-like shader uses it for Float16, but the
    // Winograd shader refuses it.
    EXPECT_EQ(ConvolutionWinogradShader::Create(Normalized(Padded3x3({1, 64, 56, 56}, 64)), 3, &context_), nullptr);

    const HolderPtr holder =
        ConvolutionWinogradShader::Create(Normalized(WithBias(Padded3x3({1, 16, 20, 20}, 32))), 5, &context_);
    ShaderImpl& shader = *holder->shader;
    EXPECT_EQ(shader.bufferCount, 5u);
    shader.SetInputOffset(1, 3);
    shader.SetInputOffset(2, 4);
    shader.SetOutputOffset(5);
    // The data is float but FILTER_TYPE is half, because the default context keeps the transformed
    // weights in half precision. Clearing winogradHalfWeights, as below, turns FILTER_TYPE to
    // float and FP32_WEIGHTS to 1, and the two must change together. The padded size is 20 + 2 =
    // 22.
    EXPECT_EQ(OptionsOf(shader),
              " -DBIAS_TERM=1 -DINPUT0_FEATURE_NUM=16 -DINPUT_PADDED_WIDTH=22 -DINPUT_PADDED_HEIGHT=22"
              " -DFILTER_OFM_NUM=32 -DFILTER_OFFSET=3 -DBIAS_OFFSET=4 -DBIAS_FEATURE_PITCH=1 -DKROWSW=3 -DKCOLSW=8"
              " -DINOUT_WIDTH=20 -DINOUT_HEIGHT=20 -DINPUT0_LAYOUT_BYXF=0 -DOUTPUT_LAYOUT_BYXF=0 -DOUTPUT_OFFSET=5"
              " -DOUTPUT_PADDING_X=0 -DOUTPUT_PADDING_Y=0 -DOUTPUT_PADDING=0 -DWINO_PARAMS_OFFSET=0"
              " -DUNIT_TYPE=float -DINPUT0_TYPE=float -DOUTPUT_TYPE=float -DFILTER_TYPE=half -DBIAS_TYPE=float"
              " -DFP32_WEIGHTS=0");
    const Context fullWeights{.winogradHalfWeights = 0};
    EXPECT_TRUE(
        OptionsOf(
            *ConvolutionWinogradShader::Create(Normalized(Padded3x3({1, 16, 20, 20}, 32)), 5, &fullWeights)->shader)
            .ends_with(" -DFILTER_TYPE=float -DBIAS_TYPE=float -DFP32_WEIGHTS=1"));

    // Each of two groups reads half the input features and makes half the output features.
    NUVRA::ConvolutionDesc grouped = Padded3x3({1, 16, 20, 20}, 32);
    // A filter of a grouped convolution holds only the input features of its own group, 16 / 2 =
    // 8, so the filter tensor is replaced along with the group count.
    grouped.filterDesc = Packed({32, 8, 3, 3});
    grouped.attributes.groupCount = 2;
    const HolderPtr split = ConvolutionWinogradShader::Create(Normalized(grouped), 5, &context_);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(As<ConvolutionWinogradShader>(split).Key()[4], 8u);
    EXPECT_EQ(As<ConvolutionWinogradShader>(split).Key()[9], 16u);
}

// Only with the features innermost in the input may the output keep them innermost too; its padding is told by axis.
TEST_F(ConvolutionShaderTest, WinogradKernelIsToldTheOutputLayoutAndPadding)
{
    // Strides in elements, in the order batch, feature, row, column. A feature step of 1 and a
    // column step of 64 put the features innermost.
    const TensorExtents nhwc{40 * 40 * 64, 1, 40 * 64, 64, 0};
    const struct {
        bool inputNhwc;
        bool outputNhwc;
        TensorExtents padding;
        // After the two layout flags comes a flag for any padding, then the padding in x and in y.
        // The last two cases tell them apart: with {0, 0, 0, 2, 0} the y word is 0 while the flag
        // stays 1. In the second case the request for an output with features innermost is
        // dropped, not refused.
        std::array<uint32_t, 5> words; // 16 to 20
    } cases[] = {
        {true, false, {}, {1, 0, 0, 0, 0}},
        {false, true, {}, {0, 0, 0, 0, 0}},
        {true, true, {0, 0, 1, 2, 0}, {1, 1, 1, 2, 1}},
        {true, true, {0, 0, 0, 2, 0}, {1, 1, 1, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputNhwc << c.outputNhwc << c.padding[2]);
        NUVRA::ConvolutionDesc metacommand = Padded3x3({1, 64, 40, 40}, 64);
        if (c.inputNhwc) {
            metacommand.inputDesc.stride = nhwc;
        }
        if (c.outputNhwc) {
            metacommand.outputDesc.stride = nhwc;
        }
        metacommand.attributes.outputPadding = c.padding;
        const HolderPtr holder = ConvolutionWinogradShader::Create(Normalized(metacommand), 5, &context_);
        ASSERT_NE(holder, nullptr);
        const auto& key = As<ConvolutionWinogradShader>(holder).Key();
        EXPECT_EQ((std::array<uint32_t, 5>{key[16], key[17], key[18], key[19], key[20]}), c.words);
    }
}

TEST_F(ConvolutionShaderTest, WinogradRecordNamesTheActivationByItsOwnCodes)
{
    // Tanh and ScaledTanh share code 7. Plain Tanh ignores the 3 and 4 it was given and stores 1
    // and 1, which makes it the scaled form without scaling; ScaledTanh keeps its own values.
    const struct {
        std::optional<NUVRA::MetaCommandActivationDesc> activation;
        uint32_t code;
        float a;
        float b;
        const char* options;
    } cases[] = {
        {std::nullopt, 0, 0.0f, 0.0f, " -DACTIVATION_FUNCTION=0 -DACTIVATION_PARAM_A=0 -DACTIVATION_PARAM_B=0"},
        {NUVRA::MetaCommandActivationDesc{ActivationFunction::Tanh, {3.0f, 4.0f}, 0}, 7, 1.0f, 1.0f,
         " -DACTIVATION_FUNCTION=7 -DACTIVATION_PARAM_A=1 -DACTIVATION_PARAM_B=1"},
        {NUVRA::MetaCommandActivationDesc{ActivationFunction::ScaledTanh, {3.0f, 4.0f}, 0}, 7, 3.0f, 4.0f,
         " -DACTIVATION_FUNCTION=7 -DACTIVATION_PARAM_A=3 -DACTIVATION_PARAM_B=4"},
        {NUVRA::MetaCommandActivationDesc{ActivationFunction::LeakyRelu, {0.1f, 0.0f}, 0}, 12, 0.1f, 0.0f,
         " -DACTIVATION_FUNCTION=12 -DACTIVATION_PARAM_A=0.1 -DACTIVATION_PARAM_B=0"},
        {NUVRA::MetaCommandActivationDesc{ActivationFunction::Relu, {}, 0}, 1, 0.0f, 0.0f,
         " -DACTIVATION_FUNCTION=1 -DACTIVATION_PARAM_A=0 -DACTIVATION_PARAM_B=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        NUVRA::ConvolutionDesc metacommand = Padded3x3({1, 3, 20, 20}, 24);
        if (c.activation) {
            metacommand.attributes.activation = *c.activation;
        }
        const WinogradParamShader record(Normalized(metacommand));
        EXPECT_EQ(record.Key()[2], c.code);
        // The key keeps the parameters as the bit patterns of floats, so even 0.1 is compared
        // exactly. A numeric conversion of the word would give a different value.
        EXPECT_EQ(std::bit_cast<float>(record.Key()[3]), c.a);
        EXPECT_EQ(std::bit_cast<float>(record.Key()[4]), c.b);
        // The first word is 4 for 3 input features, while the sixth holds the true 3. The grouped
        // case further down gives 8 and 16 in these places: the first follows the features of one
        // group, the sixth counts them all. The second word goes from 24 to 12 in the same way.
        EXPECT_EQ(record.ScalarWords(), (std::array<uint32_t, 9>{4, 24, 20, 0, 0, 3, 0, 0, 1}));
        EXPECT_EQ(record.GetKey().size(), 24u);
        EXPECT_EQ(record.GetOutputSize(), 52u);
        // It reads nothing: it has no inputs to size, place or prepare.
        for (uint32_t input = 0; input < 4; ++input) {
            EXPECT_EQ(record.GetInputSize(input), 0u) << input;
            EXPECT_EQ(record.GetInputOffset(input), 0u) << input;
            EXPECT_EQ(record.GetInputTransform(input), 0u) << input;
        }
        EXPECT_EQ(record.groupCount, (Groups{1, 1, 1}));
        // It writes the record into its one buffer.
        EXPECT_EQ(record.bufferCount, 1u);
        EXPECT_TRUE(OptionsOf(record).ends_with(c.options)) << OptionsOf(record);
    }
    // Every function by its number; those the kernel has no code for apply nothing, and any past the last is read
    // as the last.
    constexpr uint32_t codes[] = {11, 12, 6, 0, 12, 4, 12, 2, 12, 1, 12, 7, 5, 12, 12, 10, 7, 12, 0, 0, 0};
    for (uint32_t function = 0; function < std::size(codes); ++function) {
        NUVRA::ConvolutionDesc metacommand = Padded3x3({1, 3, 20, 20}, 24);
        metacommand.attributes.activation = {ActivationFunction{function}, {}, 0};
        EXPECT_EQ(WinogradParamShader(Normalized(metacommand)).Key()[2], codes[function]) << function;
    }

    const WinogradParamShader plain(Normalized(Padded3x3({1, 3, 20, 20}, 24)));
    EXPECT_EQ(OptionsOf(plain), " -DOUTPUT_TYPE=float -DOUTPUT_OFFSET=0 -DACTIVATION_FUNCTION=0 -DACTIVATION_PARAM_A=0"
                                " -DACTIVATION_PARAM_B=0");

    // Half data, features split into two groups, and a record placed by its caller.
    NUVRA::ConvolutionDesc grouped = Half(Padded3x3({1, 16, 20, 20}, 24));
    grouped.filterDesc = Packed({24, 8, 3, 3}, TensorDataType::Float16);
    grouped.attributes.groupCount = 2;
    WinogradParamShader placed(Normalized(grouped));
    placed.SetOutputOffset(7);
    EXPECT_EQ(placed.GetOutputOffset(), 7u);
    EXPECT_EQ(placed.ScalarWords(), (std::array<uint32_t, 9>{8, 12, 20, 0, 0, 16, 0, 0, 1}));
    EXPECT_EQ(placed.Key()[5], 0u);
    EXPECT_EQ(OptionsOf(placed), " -DOUTPUT_TYPE=half -DOUTPUT_OFFSET=7 -DACTIVATION_FUNCTION=0 -DACTIVATION_PARAM_A=0"
                                 " -DACTIVATION_PARAM_B=0");
}

TEST_F(ConvolutionShaderTest, DescriptionsThatWouldDivideByZeroAreNotMade)
{
    ConvolutionDesc ungrouped = Normalized(Padded3x3({1, 16, 20, 20}, 16));
    // The group count divides the feature counts, so a zero has to be caught before any of the
    // sizes are computed. The parameter record is asked on its own as well, since it divides by
    // the groups too.
    ungrouped.groupCount = 0;
    EXPECT_EQ(ConvolutionShaderBFYX_OS_IYX_OSV16::Create(ungrouped, &context_), nullptr);
    EXPECT_EQ(ConvolutionGemmLikeShader::Create(ungrouped, &context_), nullptr);
    EXPECT_EQ(ConvolutionWinogradShader::Create(ungrouped, 5, &context_), nullptr);
    EXPECT_EQ(WinogradParamShader::Create(ungrouped), nullptr);

    ConvolutionDesc narrow = Normalized(Padded3x3({1, 16, 20, 20}, 16));
    narrow.output.size[3] = 0;
    EXPECT_EQ(ConvolutionShaderBFYX_OS_IYX_OSV16::Create(narrow, &context_), nullptr);

    // With the features innermost, more groups than input features leave no feature to a group.
    NUVRA::ConvolutionDesc nhwc = Padded3x3({1, 16, 20, 20}, 16);
    nhwc.inputDesc.stride = {20 * 20 * 16, 1, 20 * 16, 16, 0};
    ConvolutionDesc crowded = Normalized(nhwc);
    // 16 features over 17 groups is 0 in whole numbers. Here the divisor itself is not zero but
    // the quotient is, and it must not be divided by later.
    crowded.groupCount = 17;
    EXPECT_EQ(ConvolutionWinogradShader::Create(crowded, 5, &context_), nullptr);

    ConvolutionDesc rowless = Normalized(Convolution({1, 16, 1, 8}, {16, 16, 1, 1}, {1, 16, 1, 8}));
    // An image of one row never steps by its row stride, so a 0 can stand there. The direct and
    // Winograd shaders refuse it, while the GEMM-like shader still accepts the description.
    rowless.input.stride[2] = 0;
    EXPECT_EQ(ConvolutionShaderBFYX_OS_IYX_OSV16::Create(rowless, &context_), nullptr);
    EXPECT_EQ(ConvolutionWinogradShader::Create(rowless, 5, &context_), nullptr);
    EXPECT_NE(ConvolutionGemmLikeShader::Create(rowless, &context_), nullptr);

    // A padded copy that cannot be described leaves the kernel without its input.
    ConvolutionDesc unpaddable = Normalized(Padded3x3({1, 16, 20, 20}, 16));
    unpaddable.paddedInput.stride[2] = 0;
    EXPECT_EQ(ConvolutionGemmLikeShader::Create(unpaddable, &context_), nullptr);
}

// The texts build with what the descriptions write, and take the buffers that they count and the split index.
TEST_F(ConvolutionShaderTest, OptionsBuildTheKernelTexts)
{
    maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    NUVRA::ConvolutionDesc nhwc = Padded3x3({1, 64, 40, 40}, 64);
    nhwc.inputDesc.stride = {40 * 40 * 64, 1, 40 * 64, 64, 0};
    const ConvolutionDesc padded = Normalized(WithBias(Padded3x3({1, 16, 40, 40}, 32)));
    const ConvolutionDesc half = Normalized(Half(Padded3x3({1, 16, 40, 40}, 32)));
    // With the default context the direct kernel gets a mask for its padded input and the
    // GEMM-like one a padded copy, so both forms are built, each in Float32 with a bias and in
    // Float16 without.
    const HolderPtr holders[] = {
        ConvolutionShaderBFYX_OS_IYX_OSV16::Create(padded, &context_),
        ConvolutionShaderBFYX_OS_IYX_OSV16::Create(half, &context_),
        ConvolutionGemmLikeShader::Create(padded, &context_),
        ConvolutionGemmLikeShader::Create(half, &context_),
        ConvolutionWinogradShader::Create(Normalized(nhwc), 5, &context_),
    };
    for (const HolderPtr& holder : holders) {
        ASSERT_NE(holder, nullptr);
        const ShaderImpl& shader = *holder->shader;
        SCOPED_TRACE(shader.kernelRecord->kernelName);
        const auto& kernel = NUVRA::sim::OpenClKernel::Get(shader.kernelRecord->source, OptionsOf(shader));
        EXPECT_EQ(kernel.Name(), shader.kernelRecord->kernelName);
        // A count that differs from the kernel's own parameter list would shift the arguments
        // after it when the kernel is bound, so buffers and scalars together must match it
        // exactly.
        EXPECT_EQ(kernel.ArgumentCount(), shader.bufferCount + shader.scalarArgCount);
    }
}

/// Runs the sub-shaders and then the kernel of a convolution of packed Float32 tensors with 20 filters of 5 x 3 x 3,
/// and compares the result with the sums worked out here. Outside the image the input counts as 0.
void RunAndCompare(HolderPtr (*create)(const ConvolutionDesc& desc, const Context* context), uint64_t height,
                   uint64_t width, uint64_t padding)
{
    // A 3 x 3 filter takes two rows and columns away and the padding gives some back: 9 x 10
    // without padding gives 7 x 8, and 34 x 35 with padding 1 keeps its size.
    const size_t outputHeight = height + 2 * padding - 2;
    const size_t outputWidth = width + 2 * padding - 2;
    NUVRA::ConvolutionDesc metacommand =
        WithBias(Convolution({1, 5, height, width}, {20, 5, 3, 3}, {1, 20, outputHeight, outputWidth}));
    metacommand.attributes.startPadding = {padding, padding, 0};
    metacommand.attributes.endPadding = {padding, padding, 0};
    const Context context;
    const HolderPtr holder = create(Normalized(metacommand), &context);
    ASSERT_NE(holder, nullptr);
    SCOPED_TRACE(holder->shader->kernelRecord->kernelName);
    uint64_t persistent = 0;
    uint64_t temporary = 0;
    // This has to come before any options are read, as the sizing also places what the sub-shaders
    // write, and the options carry those offsets.
    GetResourceSizes(*holder, metacommand, persistent, temporary);
    const ShaderImpl& convolution = *holder->shader;
    const ShaderImpl* mask =
        convolution.GetAuxiliaryShader() != nullptr ? convolution.GetAuxiliaryShader()->shader.get() : nullptr;
    ASSERT_EQ(mask != nullptr, padding != 0); // the image is wide enough for a mask
    // Only the mask is kept in persistent memory, rounded up to 64 bytes: 100 bytes would take
    // (100 + 63) / 64 * 64 = 128. The reordered filter goes to temporary memory.
    EXPECT_EQ(persistent, mask != nullptr ? (mask->GetOutputSize() + 63) / 64 * 64 : 0);

    // The names index the list below, so both must keep the same order. Output, temporary and
    // persistent memory start as NAN: an element that a kernel fails to write, or reads too early,
    // spoils the result, and a NAN never passes ASSERT_NEAR.
    enum Buffer : uint32_t { Input, Output, Filter, Bias, Temporary, Persistent };
    std::vector<float> buffers[] = {std::vector<float>(5 * height * width),
                                    std::vector<float>(20 * outputHeight * outputWidth, NAN),
                                    std::vector<float>(20 * 5 * 3 * 3),
                                    std::vector<float>(20),
                                    std::vector<float>(temporary / sizeof(float), NAN),
                                    std::vector<float>(persistent / sizeof(float), NAN)};
    for (const Buffer b : {Input, Filter, Bias}) {
        for (size_t i = 0; i < buffers[b].size(); ++i) {
            // The values are quarters from -1.25 to 1.25, so the expected sums are exact in float.
            // For the input, i = 1 gives 7 - 5 = 2 and so 0.5. The cast to int comes before the
            // subtraction, as the unsigned remainder would wrap below 5.
            buffers[b][i] = static_cast<float>(static_cast<int>((i * 7 + b) % 11) - 5) / 4;
        }
    }
    // The scalars and group counts are those that the description hands out.
    const auto run = [&](const ShaderImpl& shader, std::vector<uint32_t> arguments) {
        std::vector<uint32_t> scalars(shader.scalarArgCount);
        std::array<uint32_t, 3> groups{};
        shader.GetDispatch(0, scalars.data(), groups, 0);
        arguments.insert(arguments.end(), scalars.begin(), scalars.end());
        NUVRA::sim::OpenClKernel::Get(shader.kernelRecord->source, OptionsOf(shader))
            .Run(arguments, [&](uint32_t i) { return std::as_writable_bytes(std::span(buffers[i])); }, groups);
    };
    // The sub-shaders go first because the convolution reads what they write: the reordered filter
    // in Temporary and the mask in Persistent. The original filter is not passed to the
    // convolution.
    run(*convolution.GetInputShader(1)->shader, {Filter, Temporary});
    if (mask != nullptr) {
        run(*mask, {Persistent});
        run(convolution, {Input, Output, Temporary, Bias, Persistent});
    } else {
        run(convolution, {Input, Output, Temporary, Bias});
    }

    const auto inputAt = [&](size_t c, size_t y, size_t x) {
        // Coordinates are those of the padded image. They are unsigned, so each is compared with
        // the padding before the subtraction, which would wrap otherwise. With padding 1, row 0
        // lies outside and counts as 0, and row 1 is the first row of the input.
        const bool inside = y >= padding && y - padding < height && x >= padding && x - padding < width;
        return inside ? buffers[Input][(c * height + y - padding) * width + x - padding] : 0.0f;
    };
    for (size_t o = 0; o < 20; ++o) {
        for (size_t y = 0; y < outputHeight; ++y) {
            for (size_t x = 0; x < outputWidth; ++x) {
                // Each output feature has one bias value. The filter is applied without flipping,
                // its element ky, kx meeting the input at y + ky, x + kx.
                float expected = buffers[Bias][o];
                for (size_t c = 0; c < 5; ++c) {
                    for (size_t ky = 0; ky < 3; ++ky) {
                        for (size_t kx = 0; kx < 3; ++kx) {
                            expected += inputAt(c, y + ky, x + kx) * buffers[Filter][((o * 5 + c) * 3 + ky) * 3 + kx];
                        }
                    }
                }
                const float result = buffers[Output][(o * outputHeight + y) * outputWidth + x];
                // A mismatch leaves this function at once but not the calling test, so the runs
                // that follow still take place.
                ASSERT_NEAR(result, expected, 1e-4f) << o << " " << y << " " << x;
            }
        }
    }
}

// The kernels convolve once their sub-shaders have laid out the filter, and the mask, where the resource sizing
// placed them.
TEST_F(ConvolutionShaderTest, DirectKernelsRunAsDescribed)
{
    // The two functions share the signature that RunAndCompare takes; the Winograd one also wants
    // a kernel number and does not fit. The 20 output features fill neither sixteens nor
    // thirty-twos, so both kernels have a partly used last block.
    for (const auto create : {ConvolutionShaderBFYX_OS_IYX_OSV16::Create, ConvolutionGemmLikeShader::Create}) {
        RunAndCompare(create, 9, 10, 0);
    }
    // RunAndCompare expects a mask as soon as there is padding, so the selector is registered
    // first. The GEMM-like kernel is left out: under a default context it would ask for a padded
    // copy, which that function does not make.
    maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    RunAndCompare(ConvolutionShaderBFYX_OS_IYX_OSV16::Create, 34, 35, 1);
}

} // namespace
} // namespace KSEL
