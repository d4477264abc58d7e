#include "convolutions.h"

#include <gmock/gmock.h>

// Which kernels a convolution gets, with which options, and what it refuses.

namespace NUVRA {
namespace {

using enum MetaCommandStage;
using enum ActivationFunction;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

constexpr Guid Id = MetaCommandId::Convolution;
constexpr Guid LegacyId = MetaCommandId::ConvolutionLegacy;
const std::string Direct = "convolution_gpu_bfyx_os_iyx_osv16";

const Layer Masked{.input = {1, 16, 56, 56}, .filters = 64, .padding = {1, 1}};
const Layer Stem{.input = {1, 3, 224, 224}, .filters = 64, .window = {7, 7}, .stride = {2, 2}, .padding = {3, 3}};
const Layer Winograd{.input = {1, 64, 56, 56},
                     .filters = 64,
                     .padding = {1, 1},
                     .inputLayout = ChannelLast,
                     .outputLayout = ChannelLast};
const Layer Pointwise{.input = {1, 256, 28, 28},
                      .filters = 64,
                      .window = {1, 1},
                      .filterFlags = TensorFlags::Managed,
                      .bias = std::nullopt};

ConvolutionDesc Changed(Layer layer, void (*change)(Layer&))
{
    change(layer);
    return layer.Desc();
}

TEST(ConvolutionTest, ALargeImageIsReadThroughAMask)
{
    TestMetaCommand convolution(Id, Changed(Masked, [](Layer& l) { l.activation = {Elu, {1, 5}}; }));

    const auto setup = convolution.Record(Initialization);
    ASSERT_EQ(Sequence(setup), "vector_mask");
    EXPECT_EQ(setup[0].options, "-DMASK_TYPE=uint");
    EXPECT_THAT(setup[0].scalars, ElementsAre(116, 1, 57, 59, 115, 0));
    EXPECT_EQ(setup[0].groups, (LaunchSize{8, 1, 1}));

    const auto launches = convolution.Record();
    ASSERT_EQ(Sequence(launches), "reorder_weights |" + Direct);
    EXPECT_EQ(launches[0].groups, (LaunchSize{4, 16, 9}));
    EXPECT_EQ(launches[1].groups, (LaunchSize{4, 28, 4}));
    EXPECT_THAT(launches[1].buffers, ElementsAre("Input", "Output", "Temporary", "Bias", "Persistent"));
    EXPECT_THAT(launches[1].scalars, ElementsAre(0));
    EXPECT_EQ(
        launches[1].options,
        " -DOUTPUT_BLOCK_WIDTH=14 -DOUTPUT_BLOCK_HEIGHT=2 -DIN_BLOCK_WIDTH=16 -DPREFETCH=4 -DIN_BLOCK_ARRAY_SIZE=4"
        " -DSUB_GROUP_SIZE=16 -DBIAS_TERM=1 -DMASK_TERM=1 -DUNIT_TYPE=float -DMASK_TYPE=uint"
        " -DACTIVATION_FUNCTION_ELU -DNL_M=1 -DNL_N=0"
        " -DINPUT0_X_PITCH=1 -DINPUT0_Y_PITCH=58 -DINPUT0_FEATURE_PITCH=3364 -DINPUT0_BATCH_PITCH=53824"
        " -DINPUT_ORIG_X_PITCH=1 -DINPUT_ORIG_Y_PITCH=56 -DINPUT_ORIG_FEATURE_PITCH=3136"
        " -DINPUT_ORIG_BATCH_PITCH=50176 -DINPUT_PADDED_WIDTH=58 -DINPUT_PADDED_HEIGHT=58"
        " -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=1 -DFILTER_IFM_NUM=16 -DFILTER_OFM_NUM=64 -DFILTER_OFFSET=0"
        " -DBIAS_OFFSET=0 -DBIAS_FEATURE_PITCH=1 -DSTRIDE_SIZE_X=1 -DSTRIDE_SIZE_Y=1"
        " -DFILTER_SIZE_X=3 -DFILTER_SIZE_Y=3 -DPADDING_SIZE_X=1 -DPADDING_SIZE_Y=1"
        " -DOUTPUT_SIZE_X=56 -DOUTPUT_SIZE_Y=56 -DOUTPUT_OFFSET=0 -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=56"
        " -DOUTPUT_FEATURE_PITCH=3136 -DOUTPUT_BATCH_PITCH=200704 -DOUTPUT_FEATURE_NUM=64"
        " -DINPUT0_OFFSET_WITH_PADDING=0 -DOUTPUT_PADDING_X=0 -DOUTPUT_PADDING_Y=0 -DUNIT_TYPE=float");
    EXPECT_EQ(convolution.RequiredSize(Execution, "Persistent"), 512u);
    EXPECT_EQ(convolution.RequiredSize(Execution, "Temporary"), 64u * 16 * 9 * 4);
    EXPECT_EQ(convolution.RequiredSize(Initialization, "Temporary"), 0u);
}

/// The kernels write as far as the queried sizes reach, so a view must cover them; a view of exactly that is enough.
TEST(ConvolutionTest, AViewShorterThanTheQueriedSizeIsRefused)
{
    TestMetaCommand convolution(Id, Masked.Desc());
    const struct {
        MetaCommandStage stage;
        const char* buffer;
    } resources[] = {
        {Execution, "Temporary"}, {Execution, "Persistent"}, {Execution, "Output"}, {Initialization, "Persistent"}};
    for (const auto& [stage, buffer] : resources) {
        SCOPED_TRACE(buffer);
        const uint64_t need = convolution.RequiredSize(stage, buffer);
        ASSERT_GT(need, 0u);
        EXPECT_EQ(convolution.RecordWithView(stage, buffer, need - 1), E_INVALIDARG);
        EXPECT_EQ(convolution.RecordWithView(stage, buffer, need / 2), E_INVALIDARG);
        EXPECT_EQ(convolution.RecordWithView(stage, buffer, need), S_OK);
    }
}

TEST(ConvolutionTest, TheDirectKernelsBlockFollowsTheWindow)
{
    const std::pair<Layer, const char*> rows[] = {
        {{.input = {1, 1, 9, 40}, .filters = 20, .window = {1, 1}},
         "WIDTH=16 -DOUTPUT_BLOCK_HEIGHT=1 -DIN_BLOCK_WIDTH=16 -DPREFETCH=4 -DIN_BLOCK_ARRAY_SIZE=1"
         " -DSUB_GROUP_SIZE=16 -DBIAS_TERM=1 -DMASK_TERM=0 -DLEFTOVERS=12 -DUNIT_TYPE=float"},
        {{.input = {1, 1, 9, 15}, .filters = 1}, "WIDTH=13 -DOUTPUT_BLOCK_HEIGHT=1 -DIN_BLOCK_WIDTH=16 -DPREFETCH=4"},
        {{.input = {1, 1, 9, 40}, .filters = 1, .window = {5, 2}}, "WIDTH=4 -DOUTPUT_BLOCK_HEIGHT=3"},
        {{.input = {1, 1, 9, 40}, .filters = 1, .stride = {2, 1}},
         "WIDTH=4 -DOUTPUT_BLOCK_HEIGHT=3 -DIN_BLOCK_WIDTH=16 -DPREFETCH=5"},
        {{.input = {1, 1, 9, 40}, .filters = 1, .window = {3, 9}, .stride = {2, 2}},
         "WIDTH=5 -DOUTPUT_BLOCK_HEIGHT=4 -DIN_BLOCK_WIDTH=24 -DPREFETCH=4 -DIN_BLOCK_ARRAY_SIZE=14"},
        {{.type = Float16, .input = {1, 1, 9, 40}, .filters = 16, .window = {3, 9}, .stride = {2, 2}},
         "WIDTH=5 -DOUTPUT_BLOCK_HEIGHT=4 -DIN_BLOCK_WIDTH=32 -DPREFETCH=4 -DIN_BLOCK_ARRAY_SIZE=18 -DSUB_GROUP_SIZE=16"
         " -DBIAS_TERM=1 -DMASK_TERM=0 -DFP16_UNIT_USED=1 -DUNIT_TYPE=half -DMASK_TYPE=ushort"},
    };
    for (const auto& [layer, start] : rows) {
        EXPECT_THAT(TestMetaCommand(Id, layer.Desc()).Record().back().options,
                    StartsWith(std::string(" -DOUTPUT_BLOCK_") + start));
    }
}

TEST(ConvolutionTest, TheDirectKernelGetsOnlyTheParametersThatItsActivationUses)
{
    const std::pair<ActivationFunction, const char*> rows[] = {
        {Elu, "ELU -DNL_M=1.5 -DNL_N=0 "},
        {HardSigmoid, "HARD_SIGMOID -DNL_M=1.5 -DNL_N=3 "},
        {LeakyRelu, "LEAKY_RELU -DNL_M=1.5 -DNL_N=0 "},
        {Linear, "LINEAR -DNL_M=1.5 -DNL_N=3 "},
        {ParameterizedRelu, "PARAMETERIZED_RELU -DNL_M=1.5 -DNL_N=0 "},
        {ParametricSoftplus, "PARAMETRIC_SOFTPLUS -DNL_M=1.5 -DNL_N=3 "},
        {Relu, "RELU -DNL_M=0 -DNL_N=0 "},
        {ScaledElu, "SCALED_ELU -DNL_M=1.5 -DNL_N=3 "},
        {ScaledTanh, "SCALED_TANH -DNL_M=1.5 -DNL_N=3 "},
        {Sigmoid, "LOGISTIC -DNL_M=0 -DNL_N=0 "},
        {Softplus, "SOFTPLUS -DNL_M=1.5 -DNL_N=0 "},
        {Softsign, "SOFTSIGN -DNL_M=0 -DNL_N=0 "},
        {Tanh, "HYPERBOLIC_TAN -DNL_M=0 -DNL_N=0 "},
        {ThresholdedRelu, "THRESHOLDED_RELU -DNL_M=1.5 -DNL_N=0 "},
    };
    for (const auto& [function, term] : rows) {
        const Layer layer{.input = {1, 1, 9, 40}, .filters = 1, .activation = {function, {1.5f, 3}}};
        EXPECT_THAT(TestMetaCommand(Id, layer.Desc()).Record().back().options,
                    testing::HasSubstr(std::string(" -DACTIVATION_FUNCTION_") + term));
    }
}

TEST(ConvolutionTest, AListedShapeRunsTheGemmLikeKernel)
{
    TestMetaCommand convolution(Id, Changed(Stem, [](Layer& l) { l.activation = {Relu, {2, 5}}, l.biasStride = 3; }),
                                MlAdapter(1270, 13));
    EXPECT_THAT(convolution.Record(Initialization), IsEmpty());

    const auto launches = convolution.Record();
    ASSERT_EQ(Sequence(launches), "reorder_weights padding |convolution_f32");
    EXPECT_EQ(launches[0].groups, (LaunchSize{8, 3, 49}));
    EXPECT_EQ(launches[0].options,
              " -DINPUT0_SIMPLE=1 -DINPUT0_SIZE_X=7 -DINPUT0_SIZE_Y=7 -DINPUT0_OFFSET=0 -DINPUT0_X_PITCH=1"
              " -DINPUT0_Y_PITCH=7 -DINPUT0_FEATURE_PITCH=49 -DINPUT0_FEATURE_NUM=3 -DINPUT0_IFM_PITCH=49"
              " -DINPUT0_OFM_PITCH=147 -DINPUT0_DIMS=4 -DOUTPUT_SIMPLE=0 -DOUTPUT_SIZE_Y=7 -DOUTPUT_SIZE_X=7"
              " -DOUTPUT_OFFSET=158700 -DOUTPUT_X_PITCH=64 -DOUTPUT_Y_PITCH=512 -DOUTPUT_FEATURE_PITCH=49"
              " -DOUTPUT_FEATURE_NUM=64 -DOUTPUT_IFM_PITCH=3584 -DOUTPUT_OFM_PITCH=1 -DOUTPUT_DIMS=4 -DSUB_GROUP_SIZE=8"
              " -DFP16_UNIT_USED=0 -DOUTPUT_SIMPLE=0 -DOUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX=0"
              " -DOUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV8__AO32 -DINPUT0_TYPE=float -DOUTPUT_TYPE=float");
    EXPECT_THAT(launches[1].scalars,
                ElementsAre(0, 224, 224, 1, 224, 50176, 150528, 0, 230, 230, 1, 230, 52900, 3, 3, 3, 1, 158700, 0));
    EXPECT_EQ(launches[1].groups, (LaunchSize{9919, 1, 1}));
    EXPECT_EQ(launches[2].groups, (LaunchSize{2, 784, 1}));
    EXPECT_THAT(launches[2].buffers, ElementsAre("Temporary", "Output", "Temporary", "Bias"));
    EXPECT_EQ(launches[2].options,
              " -DFILTER_SIZE_X_DIV2=3 -DALIGNED_OFM=64 -DSUB_GROUP_SIZE=8 -DBIAS_TERM=1 -DUNIT_TYPE=float"
              " -DACTIVATION_FUNCTION_RELU -DNL_M=2 -DNL_N=5 -DINPUT0_SIZE_X=224 -DINPUT0_SIZE_Y=224 -DINPUT0_OFFSET=0"
              " -DINPUT0_X_PITCH=1 -DINPUT0_Y_PITCH=230 -DINPUT0_FEATURE_PITCH=52900 -DINPUT0_BATCH_PITCH=158700"
              " -DINPUT0_FEATURE_NUM=3 -DINPUT0_BATCH_NUM=1 -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=1"
              " -DFILTER_OFFSET=158700 -DBIAS_OFFSET=0 -DBIAS_FEATURE_PITCH=3 -DBIAS_BATCH_PITCH=1 -DBIAS_PER_OFM=1"
              " -DSTRIDE_SIZE_X=2 -DSTRIDE_SIZE_Y=2 -DFILTER_SIZE_X=7 -DFILTER_SIZE_Y=7"
              " -DPADDING_SIZE_X=3 -DPADDING_SIZE_Y=3 -DOUTPUT_SIZE_X=112 -DOUTPUT_SIZE_Y=112 -DOUTPUT_OFFSET=0"
              " -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=112 -DOUTPUT_FEATURE_PITCH=12544 -DOUTPUT_BATCH_PITCH=802816"
              " -DOUTPUT_FEATURE_NUM=64 -DOUTPUT_BATCH_NUM=1 -DINPUT0_OFFSET_WITH_PADDING=0"
              " -DOUTPUT_PADDING_X=0 -DOUTPUT_PADDING_Y=0 -DOUTPUT_PADDING_FEATURE=0 -DOUTPUT_PADDING_BATCH=0"
              " -DOUTPUT_PADDING=0 -DGLOBAL_SIZE_X=2 -DINPUT_BUFFER_WIDTH_PADDED -DINPUT_BUFFER_HEIGHT_PADDED"
              " -DUNIT_TYPE=float -DINPUT0_TYPE=float -DOUTPUT_TYPE=float -DFILTER_TYPE=float -DBIAS_TYPE=float");
    EXPECT_EQ(convolution.RequiredSize(Execution, "Temporary"), (158700u + 3584 * 3) * 4);

    EXPECT_EQ(TestMetaCommand(Id, Stem.Desc(), MlAdapter(1270, 12)).Record().back().entry, Direct);
}

TEST(ConvolutionTest, WinogradKeepsBiasRecordAndFilterInThatOrder)
{
    TestMetaCommand convolution(Id, Changed(Winograd, [](Layer& l) {
                                    l.bias = l.filterFlags = TensorFlags::Managed;
                                    l.activation = {ParameterizedRelu, {0.5f, 9}};
                                }));
    EXPECT_EQ(convolution.RequiredSize(Execution, "Input"), 802816u);
    EXPECT_EQ(convolution.RequiredSize(Execution, "Persistent"), 256u + 64 + 2 * 3 * 64 * 64 * 8);
    EXPECT_EQ(convolution.RequiredSize(Execution, "Temporary"), 215296u * 4);

    const auto setup = convolution.Record(Initialization);
    ASSERT_EQ(Sequence(setup), "copy reorder_weights_winograd winograd_params");
    EXPECT_THAT(setup[0].scalars, ElementsAre(64, 0, 0));
    EXPECT_EQ(setup[1].options, " -DINPUT0_TYPE=float -DOUTPUT_TYPE=half");
    EXPECT_THAT(setup[1].scalars, ElementsAre(8, 64, 576, 9, 1, 3, 80, 64, 3, 3));
    EXPECT_EQ(setup[1].groups, (LaunchSize{1, 3, 128}));
    EXPECT_THAT(setup[2].scalars, ElementsAre(64, 64, 56, 0, 0, 64, 0, 0, 1, 64, 2, 0x3F000000, 0));

    const auto launches = convolution.Record();
    ASSERT_EQ(Sequence(launches), "padding |fused_winograd_conv_6x3");
    EXPECT_EQ(launches[1].groups, (LaunchSize{4, 10, 4}));
    EXPECT_THAT(launches[1].buffers, ElementsAre("Temporary", "Output", "Persistent", "Persistent", "Persistent"));
    EXPECT_EQ(launches[1].options,
              " -DSUB_GROUP_SIZE=8 -DBIAS_TERM=1 -DUNIT_TYPE=float -DINPUT0_SIZE_X=56 -DINPUT0_SIZE_Y=56"
              " -DINPUT0_OFFSET=0 -DINPUT0_X_PITCH=64 -DINPUT0_Y_PITCH=3712 -DINPUT0_FEATURE_PITCH=1"
              " -DINPUT0_BATCH_PITCH=215296 -DINPUT0_FEATURE_NUM=64 -DINPUT_PADDED_WIDTH=58 -DINPUT_PADDED_HEIGHT=58"
              " -DDILATION_SIZE_X=1 -DDILATION_SIZE_Y=1 -DFILTER_IFM_NUM=64 -DFILTER_OFM_NUM=64 -DFILTER_OFFSET=80"
              " -DFILTER_X_PITCH=1 -DFILTER_Y_PITCH=3 -DFILTER_OFM_PITCH=576 -DFILTER_IFM_PITCH=9"
              " -DBIAS_OFFSET=0 -DBIAS_FEATURE_PITCH=1 -DBIAS_BATCH_PITCH=0 -DBIAS_PER_OFM=1"
              " -DSTRIDE_SIZE_X=1 -DSTRIDE_SIZE_Y=1 -DFILTER_SIZE_X=3 -DFILTER_SIZE_Y=3"
              " -DPADDING_SIZE_X=1 -DPADDING_SIZE_Y=1 -DKROWSW=3 -DKCOLSW=8 -DINOUT_WIDTH=56 -DINOUT_HEIGHT=56"
              " -DINPUT0_LAYOUT_BYXF=1 -DOUTPUT_LAYOUT_BYXF=1 -DOUTPUT_SIZE_X=56 -DOUTPUT_SIZE_Y=56 -DOUTPUT_OFFSET=0"
              " -DOUTPUT_X_PITCH=64 -DOUTPUT_Y_PITCH=3584 -DOUTPUT_FEATURE_PITCH=1 -DOUTPUT_BATCH_PITCH=200704"
              " -DOUTPUT_FEATURE_NUM=64 -DOUTPUT_BATCH_NUM=1 -DINPUT0_OFFSET_WITH_PADDING=0"
              " -DOUTPUT_PADDING_X=0 -DOUTPUT_PADDING_Y=0 -DOUTPUT_PADDING_FEATURE=0 -DOUTPUT_PADDING_BATCH=0"
              " -DOUTPUT_PADDING=0 -DWINO_PARAMS_OFFSET=64 -DUNIT_TYPE=float -DINPUT0_TYPE=float -DOUTPUT_TYPE=float"
              " -DFILTER_TYPE=half -DFP32_WEIGHTS=0 -DBIAS_TYPE=float");
}

TEST(ConvolutionTest, AManagedPointwiseFilterIsOneMatrixProduct)
{
    TestMetaCommand convolution(Id, Pointwise.Desc());
    // The record of the absent bias holds no usable type or extent: the copy is set up from the filter.
    const auto setup = convolution.Record(Initialization);
    ASSERT_EQ(Sequence(setup), "copy");
    EXPECT_EQ(setup[0].options, " -DINPUT0_TYPE=float -DOUTPUT_TYPE=float");
    EXPECT_THAT(setup[0].buffers, ElementsAre("Filter", "Persistent"));
    EXPECT_THAT(setup[0].scalars, ElementsAre(64 * 256, 0, 0));
    EXPECT_EQ(setup[0].groups, (LaunchSize{1024, 1, 1}));

    const auto launches = convolution.Record();
    ASSERT_EQ(Sequence(launches), "gemm_NN_2x16x4_ff");
    EXPECT_EQ(launches[0].groups, (LaunchSize{49, 1, 1}));
    EXPECT_THAT(launches[0].buffers, ElementsAre("Persistent", "Input", "Output"));
    EXPECT_THAT(launches[0].scalars, ElementsAre(64, 784, 256, 0x3F800000, 0, 0, 0, 0, 0, 256, 784, 0, 784, 0, 256));
}

TEST(ConvolutionTest, EachPlanEndsAtItsLimits)
{
    const std::string masked = "reorder_weights |" + Direct;
    const std::string padded = "reorder_weights padding |" + Direct;
    const std::string winograd = "reorder_weights_winograd padding |fused_winograd_conv_6x3";
    const std::pair<ConvolutionDesc, std::string> rows[] = {
        {Changed(Masked, [](Layer& l) { l.input = {1, 16, 33, 33}; }), masked},
        {Changed(Masked, [](Layer& l) { l.input = {1, 16, 56, 32}; }), padded},
        {Changed(Masked, [](Layer& l) { l.padding = {1, 2}; }), padded},
        {Changed(Masked, [](Layer& l) { l.type = Float16; }), masked},
        {Changed(Masked, [](Layer& l) { l.type = Float16, l.inputLayout = ChannelLast; }),
         "reorder_weights padding |convolution_f16"},
        {Changed(Masked, [](Layer& l) { l.window = {1, 1}, l.padding = {}; }), "reorder_weights |convolution_f32"},
        {Changed(Masked,
                 [](Layer& l) { l.window = {1, 1}, l.padding = {}, l.dilation = {2, 1}, l.inputLayout = ChannelLast; }),
         padded},
        {Changed(Stem, [](Layer& l) { l.outputLayout = ChannelLast; }), padded},
        {Changed(Stem, [](Layer& l) { l.bias.reset(); }), padded},

        {Changed(Winograd, [](Layer& l) { l.input = {1, 2048, 14, 14}, l.filters = 5456; }), winograd},
        {Changed(Winograd, [](Layer& l) { l.input = {1, 2064, 14, 14}, l.filters = 2064; }), padded},
        {Changed(Winograd, [](Layer& l) { l.input = {1, 2048, 14, 14}, l.filters = 5472; }), padded},
        {Changed(Winograd, [](Layer& l) { l.input = {1, 80, 14, 2}, l.filters = 80; }), winograd},
        {Changed(Winograd, [](Layer& l) { l.input = {1, 64, 56, 28}; }), padded},
        {Changed(Winograd, [](Layer& l) { l.input = {1, 64, 13, 13}; }), padded},
        {Changed(Winograd, [](Layer& l) { l.filters = 16; }), padded},
        {Changed(Winograd, [](Layer& l) { l.filters = 72; }), padded},
        {Changed(Winograd, [](Layer& l) { l.type = Float16; }), padded},
        {Changed(Winograd, [](Layer& l) { l.activation = {LeakyRelu}; }), padded},
        {Changed(Winograd, [](Layer& l) { l.outputLayout = Padded; }), padded},
        {Changed(Winograd, [](Layer& l) { l.biasStride = 2; }), padded},
        {Changed(Winograd, [](Layer& l) { l.biasStride = 0; }), padded},
        {Changed(Winograd, [](Layer& l) { l.padding = {}; }), "reorder_weights |" + Direct},

        {Changed(Pointwise, [](Layer& l) { l.input = {1, 192, 28, 28}; }), Direct},
        {Changed(Pointwise, [](Layer& l) { l.input = {1, 192, 20, 40}; }), "gemm_NN_2x16x4_ff"},
        {Changed(Pointwise, [](Layer& l) { l.input = {1, 64, 7, 103}; }), "gemm_NN_1x16_ffx"},
        {Changed(Pointwise, [](Layer& l) { l.input = {1, 64, 1, 719}; }), Direct},
        {Changed(Pointwise, [](Layer& l) { l.input[0] = 2; }), Direct},
        {Changed(Pointwise, [](Layer& l) { l.inputLayout = Padded; }), Direct},
        {Changed(Pointwise, [](Layer& l) { l.filterFlags = TensorFlags::None; }), "reorder_weights |" + Direct},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Sequence(TestMetaCommand(Id, row.first).Record()), row.second) << "row " << &row - rows;
    }
}

TEST(ConvolutionTest, AStaticFilterIsPreparedByTheFirstExecutionOnly)
{
    const auto makeStatic = [](Layer& l) { l.filterFlags = TensorFlags::Static; };
    TestMetaCommand direct(Id, Changed(Masked, makeStatic));
    TestMetaCommand product(Id, Changed(Pointwise, makeStatic));

    EXPECT_EQ(Sequence(direct.Record()), "reorder_weights |" + Direct);
    EXPECT_EQ(Sequence(direct.Record(Initialization)), "vector_mask");
    EXPECT_EQ(Sequence(direct.Record()), Direct);
    EXPECT_EQ(Sequence(product.Record()), "copy |gemm_NN_2x16x4_ff");
    EXPECT_EQ(Sequence(product.Record()), "gemm_NN_2x16x4_ff");
}

TEST(ConvolutionTest, TheOlderGuidPreparesAConstantFilterAfterEachInitialisation)
{
    const ConvolutionDesc desc = Changed(Masked, [](Layer& l) { l.filterFlags = TensorFlags::Managed; });
    TestMetaCommand convolution(LegacyId, AsLegacy(desc));
    std::vector<SeenLaunch> none;
    for (int round = 0; round < 2; ++round) {
        const auto setup = convolution.Record(Initialization);
        ASSERT_EQ(Sequence(setup), "vector_mask");
        EXPECT_THAT(setup[0].buffers, ElementsAre("Persistent"));
        const auto first = convolution.Record();
        ASSERT_EQ(Sequence(first), "reorder_weights |" + Direct);
        EXPECT_THAT(first[0].buffers, ElementsAre("Filter", "Persistent"));
        EXPECT_EQ(first[1].options, TestMetaCommand(Id, desc).Record().back().options);

        EXPECT_EQ(convolution.RecordTruncated(Initialization, 0, none), S_OK);
        EXPECT_THAT(none, IsEmpty());
        EXPECT_EQ(Sequence(convolution.Record()), Direct);
    }

    const auto managedBias = AsLegacy(Changed(Masked, [](Layer& l) { l.bias = TensorFlags::Managed; }));
    ExpectVerdict(TryCreate(LegacyId, BytesOf(managedBias)), DXGI_ERROR_UNSUPPORTED, "cannot manage a bias");
}

const Layer HugeBiasStride{.input = {1, 8, 16, 16},
                           .filters = 2,
                           .window = {1, 1},
                           .filterFlags = TensorFlags::Managed,
                           .bias = TensorFlags::Managed,
                           .biasStride = 0xFFFFFFFE};

TEST(ConvolutionTest, RefusesWhatNoKernelRuns)
{
    ExpectRefusals<ConvolutionDesc>(
        Id, Layer{.input = {2, 4, 20, 20}, .filters = 6, .window = {16, 16}}.Desc(),
        {
            {"five dimensions", [](auto& d) { d.filterDesc.dimensionCount = 6; }},
            {"alignment", [](auto& d) { d.biasDesc.tensor.strideAlignment[0] = 0; }},
            {"cross-correlation", [](auto& d) { d.attributes.mode = ConvolutionMode::Convolution; }},
            {"forward", [](auto& d) { d.attributes.direction = ConvolutionDirection::Backward; }},
            {"activation", [](auto& d) { d.attributes.activation = {Softplus, {0.5f}}; }},
            {"data type", [](auto& d) { d.biasDesc.tensor.dataType = Float16; }},
            {"precision", [](auto& d) { d = Changed(Masked, [](Layer& l) { l.type = TensorDataType::UInt32; }); }},
            {"four-dimensional", [](auto& d) { d.biasDesc.tensor.dimensionCount = 0; }},
            {"empty", [](auto& d) { d.outputDesc.size[2] = 0; }},
            {"managed", [](auto& d) { d.inputDesc.flags = TensorFlags::Managed; }},
            {"broadcast", [](auto& d) { d.inputDesc.stride[1] = 0; }},
            {"32-bit", [](auto& d) { d.inputDesc.stride = {1ull << 32, 400, 20, 1}; }},
            // Each would be written as 1.
            {"32-bit word", [](auto& d) { d.attributes.stride[1] = (1ull << 32) + 1; }},
            {"32-bit word", [](auto& d) { d.attributes.dilation[0] = (1ull << 32) + 1; }},
            {"32-bit word", [](auto& d) { d.attributes.startPadding[0] = (1ull << 32) + 1; }},
            // Three windows 2^32 - 1 apart and an end padding that leaves the input as wide as they need: the
            // padded copy would have rows of 2^33 + 14 elements.
            {"padded copy",
             [](auto& d) {
                 d.outputDesc.size[3] = 3, d.attributes.stride[1] = 0xFFFFFFFF;
                 d.attributes.endPadding[1] = (1ull << 33) - 6;
             }},
            {"layouts", [](auto& d) { d.outputDesc.stride = {150, 5, 30, 1}; }},
            {"group count", [](auto& d) { d.attributes.groupCount = 0; }},
            {"group count", [](auto& d) { d = Winograd.Desc(), d.attributes.groupCount = 2; }},
            {"16 x 16", [](auto& d) { d = Changed(Masked, [](Layer& l) { l.window = {17, 3}; }); }},
            {"padded with", [](auto& d) { d.attributes.outputPadding[1] = 1; }},
            {"images", [](auto& d) { d.outputDesc.size[0] = 1; }},
            {"channels", [](auto& d) { d.filterDesc.size[0] = 5; }},
            {"channels", [](auto& d) { d.filterDesc.size[1] = 3; }},
            {"bias", [](auto& d) { d.biasDesc.tensor.size[1] = 5; }},
            {"row stride",
             [](auto& d) {
                 d.attributes.endPadding[1] = -uint64_t{20}, d.outputDesc.size[3] = 1, d.attributes.dilation[1] = 0;
             }},
            // The region of a managed bias whose second value lies 2^32 - 2 elements behind its first takes up 2^33
            // elements: the filter kept behind it would start where no 32-bit offset reaches.
            {"32-bit offsets reach", [](auto& d) { d = HugeBiasStride.Desc(); }},
        });
    // Alone in the persistent resource, such a bias is read with offsets that all fit.
    const ConvolutionDesc alone = Changed(HugeBiasStride, [](Layer& l) { l.filterFlags = TensorFlags::None; });
    ExpectVerdict(TryCreate(Id, BytesOf(alone)), S_OK, "");

    // This bias's region takes up 5 x 429496730 elements, 2^31 + 2, rounded up to 2^31 + 16. The matrix product
    // of a pointwise convolution takes the offset of the filter behind it as a signed 32-bit value, which does not
    // reach that far; the direct kernel of a wider window does.
    const Layer pastSignedReach{.input = {1, 8, 16, 16},
                                .filters = 5,
                                .window = {1, 1},
                                .filterFlags = TensorFlags::Managed,
                                .bias = TensorFlags::Managed,
                                .biasStride = 429496730};
    ExpectVerdict(TryCreate(Id, BytesOf(pastSignedReach.Desc())), DXGI_ERROR_UNSUPPORTED, "32-bit offsets reach");
    const ConvolutionDesc direct = Changed(pastSignedReach, [](Layer& l) { l.window = {3, 3}; });
    ExpectVerdict(TryCreate(Id, BytesOf(direct)), S_OK, "");
    // The product would read this input, 64 x 2048 x 16400 values, with the same signed indices; the direct kernel
    // reads it with unsigned ones.
    const Layer largeInput{
        .input = {1, 64, 2048, 16400}, .filters = 5, .window = {1, 1}, .filterFlags = TensorFlags::Managed};
    ExpectVerdict(TryCreate(Id, BytesOf(largeInput.Desc())), DXGI_ERROR_UNSUPPORTED, "signed 32-bit");
    const ConvolutionDesc largeDirect = Changed(largeInput, [](Layer& l) { l.window = {3, 3}; });
    ExpectVerdict(TryCreate(Id, BytesOf(largeDirect)), S_OK, "");
}

/// Only the strides that a present tensor has are held to its alignments.
TEST(ConvolutionTest, AlignmentsBindTheStridesOfPresentTensors)
{
    ConvolutionDesc desc = Layer{.input = {1, 4, 8, 8}, .filters = 2, .bias = std::nullopt}.Desc();
    desc.biasDesc.tensor = {.dimensionCount = 4, .size = {1, 2, 1, 1}, .stride = {2, 1, 1, 1}};
    desc.inputDesc.stride[0] = 0;
    desc.inputDesc.strideAlignment[0] = 4;
    ExpectVerdict(TryCreate(Id, BytesOf(desc)), S_OK, "");

    desc.inputDesc.strideAlignment[0] = 0;
    ExpectVerdict(TryCreate(Id, BytesOf(desc)), DXGI_ERROR_UNSUPPORTED, "alignment");
}

TEST(ConvolutionTest, LayoutsDependOnPrecisionAndAdapter)
{
    struct Row {
        TensorDataType type;
        TensorMaker input, output;
        uint32_t product;
        int32_t generation;
        bool accepted;
    };
    const Row rows[] = {
        {Float16, Packed, Packed, 1000, 9, true},
        {Float16, Packed, ChannelLast, 1270, 15, false},
        {Float16, ChannelLast, ChannelLast, 1270, 14, false},
        {Float16, ChannelLast, ChannelLast, 1000, 15, true},
        {Float32, Packed, ChannelLast, 1000, 9, true},
        {Float32, ChannelLast, ChannelLast, 1269, 14, false},
        {Float32, ChannelLast, ChannelLast, 1270, 14, true},
        {Float32, ChannelLast, Packed, 1270, 14, false},
    };
    for (const Row& row : rows) {
        const Layer layer{.type = row.type,
                          .input = {1, 4, 8, 8},
                          .filters = 4,
                          .inputLayout = row.input,
                          .outputLayout = row.output};
        EXPECT_EQ(TryCreate(Id, BytesOf(layer.Desc()), MlAdapter(row.product, row.generation)).code,
                  row.accepted ? S_OK : DXGI_ERROR_UNSUPPORTED)
            << "row " << &row - rows;
    }
}

} // namespace
} // namespace NUVRA
