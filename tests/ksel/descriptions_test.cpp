/*
 * Exercises the path from an application's convolution and GEMM records to the capability masks
 * that describe them. A raw record is first vetted by the Check functions, then translated, then
 * normalized or finalized in place, and the result is what the request builders read. A
 * convolution can also branch off into an equivalent matrix product, which is finalized like any
 * other GEMM. Layout queries skip translation: their checks and request builders read the query
 * record directly. The tests share no state; they build a valid record with small helpers, change
 * one property in a copy and compare exact strides or bits.
 */
#include "ksel/requests.h"
#include "tensors.h"

#include <gtest/gtest.h>

#include <limits>

namespace KSEL {
namespace {

using NUVRA::MetaCommandTensorDesc;
using NUVRA::TensorDataType;
using NUVRA::TensorExtents;
using NUVRA::TensorFlags;

// Strides are taken as given and never derived from the sizes. Lists shorter than five leave the
// remaining entries 0, so a plane has 0 in its fifth entry, and passing {} gives a tensor whose
// strides are all 0, which counts as broadcast wherever a size exceeds 1.
MetaCommandTensorDesc Tensor(TensorExtents size, TensorExtents stride, uint64_t dimensions = 4,
                             TensorDataType type = TensorDataType::Float32)
{
    return {.dataType = type, .dimensionCount = dimensions, .size = size, .stride = stride};
}

using Testing::Convolution;
using Testing::Packed;
using Testing::WithBias;

// Describes an m x k matrix times a k x n matrix giving m x n, with packed strides, no addend and
// no activation. Tests that need other strides, types or shapes overwrite single tensors
// afterwards and have to keep the shared k consistent themselves.
NUVRA::GemmDesc Gemm(uint64_t m, uint64_t n, uint64_t k)
{
    NUVRA::GemmDesc desc{};
    desc.aDesc = Packed({1, 1, m, k});
    desc.bDesc = Packed({1, 1, k, n});
    // Value-initialization leaves isNull at 0, which means present. The addend here and the
    // activation below must therefore be marked absent explicitly, or they would take part as
    // empty or zeroed records.
    desc.cDesc.isNull = 1;
    desc.outputDesc = Packed({1, 1, m, n});
    desc.attributes.alpha = 1;
    desc.attributes.activation.isNull = 1;
    return desc;
}

// Normalization works in place on the translated copy and fills in the layout class and the
// broadcast mask, so translation has to come first.
TensorDesc Normalized(const MetaCommandTensorDesc& tensor)
{
    TensorDesc translated = TranslateTensorDesc(tensor);
    NormalizeTensorDesc(translated);
    return translated;
}

TEST(DescriptorCheckTest, ConvolutionNeedsUnbroadcastTensorsAndSmallWindows)
{
    // A window of 16 over 32 pixels leaves 32 - 16 + 1 = 17 positions, which gives the output its
    // size. Sixteen is still accepted; the next case shows that 17 along a single axis is refused.
    const NUVRA::ConvolutionDesc base = Convolution({1, 16, 32, 32}, {16, 16, 16, 16}, {1, 16, 17, 17});
    EXPECT_TRUE(CheckConvolutionDescriptor(base));

    NUVRA::ConvolutionDesc wide = base;
    wide.filterDesc.size[3] = 17;
    EXPECT_FALSE(CheckConvolutionDescriptor(wide));

    NUVRA::ConvolutionDesc staticInput = base;
    staticInput.inputDesc.flags = TensorFlags::Static;
    EXPECT_FALSE(CheckConvolutionDescriptor(staticInput));

    NUVRA::ConvolutionDesc broadcast = base;
    // A stride of 0 over 16 features would make them share one value, and that is refused. Once
    // the size is 1 the stride is never stepped, so the same 0 is accepted.
    broadcast.inputDesc.stride[1] = 0;
    EXPECT_FALSE(CheckConvolutionDescriptor(broadcast));
    broadcast.inputDesc.size[1] = 1;
    EXPECT_TRUE(CheckConvolutionDescriptor(broadcast));

    NUVRA::ConvolutionDesc emptyBias = base;
    // The second member is isNull, so 0 makes this bias present. Its feature count of 0 is enough
    // to refuse the record although its strides are valid.
    emptyBias.biasDesc = {Tensor({16, 0, 1, 1}, {1, 1, 1, 1}), 0};
    EXPECT_FALSE(CheckConvolutionDescriptor(emptyBias));

    // Counts beyond the five dimensions of a record are refused rather than read past. The words that lie past
    // the sizes and strides are made to look harmless, so only the count itself can refuse the record.
    NUVRA::ConvolutionDesc tooMany = base;
    tooMany.outputDesc.dimensionCount = 6;
    tooMany.outputDesc.size[4] = tooMany.outputDesc.stride[4] = 1;
    tooMany.outputDesc.strideAlignment[0] = 1;
    EXPECT_FALSE(CheckConvolutionDescriptor(tooMany));
}

TEST(DescriptorCheckTest, GemmLetsOnlyTheAddendBroadcast)
{
    NUVRA::GemmDesc desc = Gemm(1, 64, 8);
    // The addend repeats one value over 64 columns through its strides of 0, and this is served.
    // The next case gives the factor A the same kind of strides and is refused.
    desc.cDesc = {Tensor({1, 1, 1, 64}, {}), 0};
    EXPECT_TRUE(CheckGemmDescriptor(desc));

    // k is 64 here so that the replaced A still has the right 1 x 64 shape. Only its zero strides
    // differ from an acceptable record, so they alone cause the refusal.
    NUVRA::GemmDesc broadcastA = Gemm(1, 64, 64);
    broadcastA.aDesc = Tensor({1, 1, 1, 64}, {});
    EXPECT_FALSE(CheckGemmDescriptor(broadcastA));

    NUVRA::GemmDesc softmax = Gemm(4, 4, 4);
    softmax.attributes.activation = {NUVRA::ActivationFunction::Softmax, {}, 0};
    EXPECT_FALSE(CheckGemmDescriptor(softmax));
    // The function stays Softmax and only the absence mark changes, which shows that the function
    // of an absent activation is not looked at.
    softmax.attributes.activation.isNull = 1;
    EXPECT_TRUE(CheckGemmDescriptor(softmax));

    // One count lies below and one above what a matrix record may have. The fifth size and stride
    // and the first alignment are set to 1 so that, for the count of 6, no zero found there can be
    // what refuses the record.
    for (const uint64_t count : {1u, 6u}) {
        NUVRA::GemmDesc odd = Gemm(4, 4, 4);
        odd.bDesc.dimensionCount = count;
        odd.bDesc.size[4] = odd.bDesc.stride[4] = 1;
        odd.bDesc.strideAlignment[0] = 1;
        EXPECT_FALSE(CheckGemmDescriptor(odd)) << count;
    }
}

// Only the tensors that the kernels read or write in place must stay the application's; filters, biases and factors
// may be handed over.
TEST(DescriptorCheckTest, DataHandedOverOnlyWhereTheLibraryMayKeepIt)
{
    const NUVRA::ConvolutionDesc base = WithBias(Convolution({1, 16, 32, 32}, {16, 16, 3, 3}, {1, 16, 30, 30}));
    // Pointers to members let one loop flag a different tensor per row. The output is refused with
    // Static or Managed, yet served with the raw value 3, so the check cannot be reduced to
    // refusing every nonzero flag.
    const struct {
        NUVRA::MetaCommandTensorDesc NUVRA::ConvolutionDesc::* tensor;
        TensorFlags flags;
        bool served;
    } convolutions[] = {
        {&NUVRA::ConvolutionDesc::inputDesc, TensorFlags::Managed, false},
        {&NUVRA::ConvolutionDesc::outputDesc, TensorFlags::Static, false},
        {&NUVRA::ConvolutionDesc::outputDesc, TensorFlags::Managed, false},
        {&NUVRA::ConvolutionDesc::outputDesc, TensorFlags{3}, true},
        {&NUVRA::ConvolutionDesc::filterDesc, TensorFlags::Managed, true},
    };
    for (const auto& c : convolutions) {
        // Each row starts from a new copy of the base, so a flag set for one tensor never lingers
        // while the next one is tested.
        NUVRA::ConvolutionDesc desc = base;
        (desc.*c.tensor).flags = c.flags;
        EXPECT_EQ(CheckConvolutionDescriptor(desc), c.served) << static_cast<uint64_t>(c.flags);
    }
    // The bias tensor sits inside a wrapper with its own isNull, so a pointer to a member of the
    // convolution record cannot name it and it needs a case outside the table.
    NUVRA::ConvolutionDesc managedBias = base;
    managedBias.biasDesc.tensor.flags = TensorFlags::Managed;
    EXPECT_TRUE(CheckConvolutionDescriptor(managedBias));

    const struct {
        NUVRA::MetaCommandTensorDesc NUVRA::GemmDesc::* tensor;
        TensorFlags flags;
        bool served;
    } gemms[] = {
        {&NUVRA::GemmDesc::aDesc, TensorFlags::Managed, true},
        {&NUVRA::GemmDesc::bDesc, TensorFlags::Static, true},
        {&NUVRA::GemmDesc::outputDesc, TensorFlags::Managed, false},
        {&NUVRA::GemmDesc::outputDesc, TensorFlags::Static, false},
    };
    for (const auto& c : gemms) {
        NUVRA::GemmDesc desc = Gemm(4, 4, 4);
        (desc.*c.tensor).flags = c.flags;
        EXPECT_EQ(CheckGemmDescriptor(desc), c.served) << static_cast<uint64_t>(c.flags);
    }
}

TEST(DescriptorCheckTest, QueriesLeaveTheLayoutToTheLibrary)
{
    ConvolutionLayoutQuery convolution{};
    // Turns a full tensor into a query record, dropping its strides. Zeros stand for a layout that
    // is still to be chosen, and that is the form the query check accepts.
    const auto query = [](const MetaCommandTensorDesc& t) {
        return NUVRA::MetaCommandQueryTensorDesc{t.dataType, t.flags, t.dimensionCount, t.size, {}};
    };
    convolution.desc.inputDesc = query(Packed({1, 8, 8, 8}));
    convolution.desc.filterDesc = query(Packed({8, 8, 3, 3}));
    convolution.desc.biasDesc.isNull = 1;
    convolution.desc.outputDesc = query(Packed({1, 8, 6, 6}));
    EXPECT_TRUE(CheckConvolutionQuery(convolution));
    // A single nonzero stride is enough for refusal, because the caller would then be prescribing
    // part of the layout. The sizes and types are untouched.
    convolution.desc.outputDesc.stride[3] = 1;
    EXPECT_FALSE(CheckConvolutionQuery(convolution));

    GemmLayoutQuery gemm{};
    gemm.desc.aDesc = query(Packed({1, 1, 4, 4}));
    gemm.desc.bDesc = query(Packed({1, 1, 4, 4}));
    gemm.desc.cDesc.isNull = 1;
    gemm.desc.outputDesc = query(Packed({1, 1, 4, 4}));
    gemm.desc.attributes.activation.isNull = 1;
    EXPECT_TRUE(CheckGemmQuery(gemm));
    // The same Softplus activation is refused with a first parameter of 0.5 and accepted with NaN
    // below. NaN makes every ordered comparison false, so turning a comparison in the check
    // around, for example from x < y to !(x >= y), can change the last result even though it is
    // equivalent for ordinary numbers.
    gemm.desc.attributes.activation = {NUVRA::ActivationFunction::Softplus, {0.5f}, 0};
    EXPECT_FALSE(CheckGemmQuery(gemm));
    gemm.desc.attributes.activation.params.first = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(CheckGemmQuery(gemm));
}

// Feature-outer means packed as N, C, H, W and feature-inner means C is the fastest to vary: for
// sizes {1, 8, 5, 7} the strides are 1 for C, 8 for W, 7 * 8 = 56 for H and 5 * 56 = 280 for N. A
// tensor that fits both orders carries both bits. Being packed is not enough: {60, 1, 3, 12} has
// no gaps, but its rows vary faster than its columns, so it is merely strided.
TEST(TensorNormalizationTest, ClassifiesTheMemoryOrder)
{
    // The mask has one bit per axis in the order N, C, D, H, W from the lowest. A plane has no D,
    // so its H is bit 3: sizes {2, 3, 4, 5} with strides {0, 20, 0, 1} broadcast N and H and give
    // 0b01001. With a batch of 1 the N bit disappears, since a stride of 0 on a size of 1 repeats
    // nothing.
    const struct {
        MetaCommandTensorDesc tensor;
        uint8_t layoutClass;
        uint8_t broadcastMask;
    } cases[] = {
        {Tensor({1, 1, 5, 7}, {35, 35, 7, 1}), LayoutClass::FeatureOuter, 0},
        {Tensor({1, 8, 5, 7}, {280, 1, 56, 8}), LayoutClass::FeatureInner, 0},
        {Tensor({1, 1, 1, 1}, {1, 1, 1, 1}), LayoutClass::FeatureOuter | LayoutClass::FeatureInner, 0},
        {Tensor({1, 1, 1, 1}, {}), LayoutClass::Degenerate, 0},
        {Tensor({2, 3, 4, 5}, {60, 1, 3, 12}), LayoutClass::Strided, 0},
        // The walk starts from the broadcast batch's stride of 0, which every later stride exceeds.
        {Tensor({2, 3, 4, 5}, {0, 20, 0, 1}), LayoutClass::Strided, 0b01001},
        {Tensor({1, 3, 4, 5}, {0, 20, 0, 1}), LayoutClass::FeatureOuter, 0b01000},
        {Tensor({2, 3, 4, 5, 6}, {0, 0, 0, 0, 0}, 5), LayoutClass::FeatureOuter | LayoutClass::FeatureInner, 0b11111},
        {Tensor({}, {}, 0), LayoutClass::Degenerate, 0},
    };
    for (const auto& c : cases) {
        const TensorDesc tensor = Normalized(c.tensor);
        EXPECT_EQ(tensor.layoutClass, c.layoutClass) << c.tensor.size[1];
        EXPECT_EQ(tensor.broadcastMask, c.broadcastMask) << c.tensor.size[1];
    }
}

TEST(TensorNormalizationTest, AdjustmentsFillTheStridesOfUnitDimensions)
{
    // H has size 1 and stride 0. Going outwards from W, the row holds 7 * 1 = 7 elements, so H
    // receives 7, which agrees with the stride C already has. The layout class is written by the
    // adjustment itself; no normalization has run before it.
    TensorDesc first = TranslateTensorDesc(Tensor({1, 16, 1, 7}, {112, 7, 0, 1}));
    AdjustFirstClassLayout(first);
    EXPECT_EQ(first.stride, (Extents{112, 7, 7, 1, 0}));
    EXPECT_EQ(first.layoutClass, LayoutClass::FeatureOuter);

    // The features are innermost in this order; the broadcast row of 7 keeps its stride of 0.
    TensorDesc second = TranslateTensorDesc(Tensor({1, 1, 5, 7}, {0, 0, 7, 0}));
    // The walk goes C, W, H, N. C has size 1 and receives 1, W really is broadcast over 7 and
    // keeps 0, H keeps 7, and N has size 1 and receives 5 * 7 = 35. Replacing the 0 of W as well
    // would turn a repeated value into seven separate ones.
    AdjustSecondClassLayout(second);
    EXPECT_EQ(second.stride, (Extents{35, 1, 7, 0, 0}));
    EXPECT_EQ(second.layoutClass, LayoutClass::FeatureInner);
}

TEST(PaddingAnalysisTest, PadsOnlyWhereTheWindowsReachBeyondTheInput)
{
    // Thirty positions of a window of 3 reach 30 - 1 + 3 = 32 pixels, exactly what the input has,
    // so no padded copy is needed.
    ConvolutionDesc tight = TranslateConvolutionDesc(Convolution({1, 16, 32, 32}, {16, 16, 3, 3}, {1, 16, 30, 30}));
    NormalizeConvolutionDesc(tight);
    EXPECT_EQ(tight.needsPadding, 0u);

    NUVRA::ConvolutionDesc padded = Convolution({1, 16, 32, 32}, {16, 16, 3, 3}, {1, 16, 32, 32});
    padded.attributes.startPadding = {1, 1, 0};
    padded.attributes.endPadding = {1, 1, 0};
    ConvolutionDesc desc = TranslateConvolutionDesc(padded);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(desc.needsPadding, 1u);
    // One pixel on either side makes each axis 1 + 32 + 1 = 34, and the strides are packed for
    // that room. The size keeps describing the 32 x 32 pixels of data, so the allocation must be
    // worked out from the strides and not from the size.
    EXPECT_EQ(desc.paddedInput.stride, (Extents{16 * 34 * 34, 34 * 34, 34, 1, 0}));
    EXPECT_EQ(desc.paddedInput.size, desc.input.size);

    // A wider window than the input has room for along its rows.
    ConvolutionDesc reaching = TranslateConvolutionDesc(Convolution({1, 16, 32, 32}, {16, 16, 3, 3}, {1, 16, 30, 31}));
    NormalizeConvolutionDesc(reaching);
    EXPECT_EQ(reaching.needsPadding, 1u);
    EXPECT_EQ(reaching.paddedInput.stride, (Extents{16 * 32 * 33, 32 * 33, 33, 1, 0}));
}

/// A pointwise convolution of a volume onto one of its own layout, padded by 1 at the start of X.
ConvolutionDesc PaddedVolume(TensorExtents size, TensorExtents stride)
{
    NUVRA::ConvolutionDesc volume{};
    volume.inputDesc = Tensor(size, stride, 5);
    volume.filterDesc = Tensor({2, 2, 1, 1, 1}, {2, 1, 1, 1, 1}, 5);
    volume.outputDesc = Tensor(size, stride, 5);
    volume.biasDesc.isNull = 1;
    volume.attributes = {.mode = NUVRA::ConvolutionMode::CrossCorrelation,
                         .stride = {1, 1, 1},
                         .dilation = {1, 1, 1},
                         .startPadding = {0, 0, 1},
                         .dimensionCount = 3,
                         .groupCount = 1};
    ConvolutionDesc desc = TranslateConvolutionDesc(volume);
    NormalizeConvolutionDesc(desc);
    return desc;
}

TEST(PaddingAnalysisTest, VolumesPadAnyPaddedConvolution)
{
    // With a filter of 1 and one cell in front, the four outputs reach only three input cells, so
    // the last cell along X is never read. The padded row still has room for all four, hence the
    // maximum below.
    const ConvolutionDesc desc = PaddedVolume({1, 2, 4, 4, 4}, {128, 64, 16, 4, 1});
    EXPECT_EQ(desc.needsPadding, 1u);
    // X: 1 + max(4, 3) = 5; Y and Z stay 4.
    EXPECT_EQ(desc.paddedInput.stride, (Extents{2 * 80, 80, 20, 5, 1}));
}

// With the features innermost, a row has room for Stride[2] / Stride[3] pixels and the image for
// Stride[0] / Stride[2] rows, and the padded copy keeps the features innermost.
TEST(PaddingAnalysisTest, ChannelLastInputsMeasureTheirRoomInPixels)
{
    // The output is H x W behind its feature count. For 3 x 6 outputs the window of 3 reaches 5
    // rows and 8 pixels. Strides {360, 1, 72, 8} offer 360 / 72 = 5 rows and 72 / 8 = 9 pixels,
    // which is enough. With a padding of 1 on each side the input of 5 x 7 becomes 7 x 9.
    const struct {
        const char* name;
        TensorExtents inputStride;
        TensorExtents output;
        uint64_t padding;
        uint32_t needsPadding;
        Extents paddedStride;
    } cases[] = {
        // Eight pixels are reached and a row holds seven: 56 elements would be room enough in the other order.
        {"row too short", {280, 1, 56, 8}, {1, 8, 3, 6}, 0, 1, {5 * 8 * 8, 1, 8 * 8, 8, 0}},
        {"row with room", {360, 1, 72, 8}, {1, 8, 3, 6}, 0, 0, {}},
        {"padded", {280, 1, 56, 8}, {1, 8, 5, 7}, 1, 1, {7 * 9 * 8, 1, 9 * 8, 8, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NUVRA::ConvolutionDesc metacommand = Convolution({1, 8, 5, 7}, {8, 8, 3, 3}, c.output);
        // The helper has filled in strides for the input, so the feature-inner ones must replace
        // them before translation; normalization derives the layout class from these values.
        metacommand.inputDesc.stride = c.inputStride;
        metacommand.attributes.startPadding = {c.padding, c.padding, 0};
        metacommand.attributes.endPadding = {c.padding, c.padding, 0};
        ConvolutionDesc desc = TranslateConvolutionDesc(metacommand);
        NormalizeConvolutionDesc(desc);
        // The expected strides make sense only for this order, so a different class ends the test
        // here and does not produce misleading stride failures.
        ASSERT_EQ(desc.input.layoutClass, LayoutClass::FeatureInner);
        EXPECT_EQ(desc.needsPadding, c.needsPadding);
        if (c.needsPadding == 1) {
            EXPECT_EQ(desc.paddedInput.stride, c.paddedStride);
        }
    }

    // A volume with the features innermost: X padded by 1 at its start to 6, Y and Z as they are.
    const ConvolutionDesc desc = PaddedVolume({1, 2, 3, 4, 5}, {120, 1, 40, 10, 2});
    ASSERT_EQ(desc.input.layoutClass, LayoutClass::FeatureInner);
    EXPECT_EQ(desc.needsPadding, 1u);
    EXPECT_EQ(desc.paddedInput.stride, (Extents{3 * 48, 1, 4 * 12, 6 * 2, 2}));
}

TEST(AttributeTranslationTest, KeepsLowWordsAndNamesWhatIsAbsent)
{
    // Values are picked so that a wrong conversion shows. Mode 5 and direction 2 become 1 and 0,
    // which fits keeping the lowest bit and rules out a test for nonzero. The stride 0x100000002
    // loses its upper 32 bits and becomes 2. The first two output paddings, 90 and 91, belong to N
    // and C and must not reach the three spatial entries.
    NUVRA::ConvolutionAttributes attributes{.mode = NUVRA::ConvolutionMode{5},
                                            .direction = NUVRA::ConvolutionDirection{2},
                                            .stride = {0x100000002, 3, 4},
                                            .dilation = {5, 6, 7},
                                            .startPadding = {8, 9, 10},
                                            .endPadding = {11, 12, 13},
                                            .dimensionCount = 3,
                                            .outputPadding = {90, 91, 1, 2, 3},
                                            .groupCount = 4};
    ConvolutionDesc desc;
    TranslateConvolutionAttributes(attributes, desc);
    EXPECT_EQ(desc.mode, 1u);
    EXPECT_EQ(desc.direction, 0u);
    EXPECT_EQ(desc.windowStride, (Spatial{2, 3, 4}));
    EXPECT_EQ(desc.dilation, (Spatial{5, 6, 7}));
    EXPECT_EQ(desc.startPadding, (Spatial{8, 9, 10}));
    EXPECT_EQ(desc.endPadding, (Spatial{11, 12, 13}));
    EXPECT_EQ(desc.outputPadding, (Spatial{1, 2, 3}));
    EXPECT_EQ(desc.dimensionCount, 3u);
    EXPECT_EQ(desc.groupCount, 4u);

    const uint32_t precisionBits[] = {1, 2, 4, 8, 16, 0, 0};
    // The precision becomes a single bit, 1 << precision for 0 to 4, and 0 for 5 and 6. The same
    // description is written again on each pass, so a translation that added bits without clearing
    // the old ones would give 3 on the second pass and fail.
    for (uint64_t precision = 0; precision < std::size(precisionBits); ++precision) {
        attributes.precision = TensorDataType{precision};
        TranslateConvolutionAttributes(attributes, desc);
        EXPECT_EQ(desc.precision, precisionBits[precision]) << precision;
    }

    // Only an isNull of 0 keeps the function and its parameters, and only 1 sets the absent mark.
    // A function number that is not known becomes NoActivation but keeps its parameters, so the
    // two fields have to be read separately.
    const struct {
        NUVRA::MetaCommandActivationDesc activation;
        uint32_t function;
        std::array<float, 2> params;
        uint32_t absent;
    } activations[] = {
        {{NUVRA::ActivationFunction::ScaledElu, {1.5f, 2.5f}, 0}, 10, {1.5f, 2.5f}, 0},
        {{NUVRA::ActivationFunction{40}, {1.5f, 2.5f}, 0}, NoActivation, {1.5f, 2.5f}, 0},
        // Neither present nor absent: no function, no parameters.
        {{NUVRA::ActivationFunction::ScaledElu, {1.5f, 2.5f}, 2}, 0, {0.0f, 0.0f}, 0},
        {{NUVRA::ActivationFunction::ScaledElu, {1.5f, 2.5f}, 1}, 0, {0.0f, 0.0f}, 1},
    };
    for (const auto& a : activations) {
        attributes.activation = a.activation;
        TranslateConvolutionAttributes(attributes, desc);
        EXPECT_EQ(desc.activationFunction, a.function) << a.activation.isNull;
        EXPECT_EQ(desc.activationParams, a.params) << a.activation.isNull;
        EXPECT_EQ(desc.activationAbsent, a.absent) << a.activation.isNull;
    }
}

TEST(GemmBasedTest, NeedsOnePackedImageInChannelOrder)
{
    // A window of 1 x 1 makes the product pointwise, because each output pixel depends on one
    // input pixel. The last case, with a 3 x 3 window, is still computed as a product but loses
    // the pointwise mark, so gemmBased alone does not say that the input can be used without
    // unrolling.
    NUVRA::ConvolutionDesc pointwise = Convolution({1, 8, 4, 4}, {8, 8, 1, 1}, {1, 8, 4, 4});
    ConvolutionDesc desc = TranslateConvolutionDesc(pointwise);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(desc.gemmBased, 1u);
    EXPECT_EQ(desc.pointwiseGemm, 1u);

    NUVRA::ConvolutionDesc batch = Convolution({2, 8, 4, 4}, {8, 8, 1, 1}, {2, 8, 4, 4});
    desc = TranslateConvolutionDesc(batch);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(desc.gemmBased, 0u);

    NUVRA::ConvolutionDesc channelsLast = pointwise;
    // Eight features per pixel give 8 for W, 4 * 8 = 32 for H and 4 * 32 = 128 for N. The tensor
    // is just as densely packed as before; the order alone rules out the product.
    channelsLast.inputDesc.stride = {128, 1, 32, 8};
    desc = TranslateConvolutionDesc(channelsLast);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(desc.gemmBased, 0u);

    NUVRA::ConvolutionDesc window = Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4});
    desc = TranslateConvolutionDesc(window);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(desc.gemmBased, 1u);
    EXPECT_EQ(desc.pointwiseGemm, 0u);
}

TEST(VectorCleanUpTest, UntransposesVectorFactors)
{
    GemmDesc row;
    // Transposing a vector moves its single long dimension, so the same memory can be described as
    // 300 x 1 by exchanging sizes and strides, and the flag is cleared. Both must happen together,
    // or the factor would be transposed twice or not at all.
    row.a = TranslateTensorDesc(Tensor({1, 1, 1, 300}, {300, 300, 300, 1}));
    row.aTransform = 1;
    CleanUpVectorTransforms(row);
    EXPECT_EQ(row.a.size, (Extents{1, 1, 300, 1, 0}));
    EXPECT_EQ(row.a.stride[2], 1u);
    EXPECT_EQ(row.aTransform, 0u);

    // The batch of three keeps its stride; the single outer dimension takes the packed one.
    GemmDesc column;
    // The step of 2 between elements moves to the columns, and the new row stride becomes 300 * 2
    // = 600. The batch of three really is stepped through, so its 700 has to stay, and the
    // outermost stride becomes 3 * 700 = 2100 in place of 5000.
    column.b = TranslateTensorDesc(Tensor({1, 3, 300, 1}, {5000, 700, 2, 1}));
    column.bTransform = 1;
    CleanUpVectorTransforms(column);
    EXPECT_EQ(column.b.size, (Extents{1, 3, 1, 300, 0}));
    EXPECT_EQ(column.b.stride, (Extents{2100, 700, 600, 2, 0}));
    EXPECT_EQ(column.bTransform, 0u);

    GemmDesc matrix;
    // A real 4 x 5 matrix cannot be described without its transposition in this way, so both its
    // sizes and its flag must come through unchanged.
    matrix.a = TranslateTensorDesc(Tensor({1, 1, 4, 5}, {20, 20, 5, 1}));
    matrix.aTransform = 1;
    CleanUpVectorTransforms(matrix);
    EXPECT_EQ(matrix.aTransform, 1u);
    EXPECT_EQ(matrix.a.size, (Extents{1, 1, 4, 5, 0}));
}

TEST(GemmDescriptionTest, ConvolutionUnrollsIntoAProductWithTheFilter)
{
    // The filter becomes A with a row per output feature and 64 * 3 * 3 = 576 columns, one per
    // weight. The unrolled input becomes B with 576 rows and 56 * 56 = 3136 columns, one per
    // output pixel, and the product is 128 x 3136. The packed strides follow: 128 * 576 = 73728
    // for A and 576 * 3136 = 1806336 for B.
    NUVRA::ConvolutionDesc convolution = Convolution({1, 64, 56, 56}, {128, 64, 3, 3}, {1, 128, 56, 56});
    convolution.attributes.startPadding = {1, 1, 0};
    convolution.attributes.endPadding = {1, 1, 0};
    convolution.filterDesc.baseAlignmentInBytes = 64;
    convolution.biasDesc = {Packed({1, 128, 1, 1}), 0};
    convolution.biasDesc.tensor.baseAlignmentInBytes = 16;
    convolution.biasDesc.tensor.strideAlignment = {2, 2, 2, 2, 3};
    convolution.biasDesc.tensor.stride = {256, 2, 1, 1}; // every other value
    ConvolutionDesc desc = TranslateConvolutionDesc(convolution);
    NormalizeConvolutionDesc(desc);
    GemmDesc gemm = BuildGemmBasedGemmDesc(desc);
    EXPECT_EQ(gemm.a.size, (Extents{1, 1, 128, 576, 0}));
    EXPECT_EQ(gemm.a.stride, (Extents{73728, 73728, 576, 1, 0}));
    EXPECT_EQ(gemm.b.size, (Extents{1, 1, 576, 3136, 0}));
    EXPECT_EQ(gemm.b.stride, (Extents{1806336, 1806336, 3136, 1, 0}));
    EXPECT_EQ(gemm.b.physicalSizeInElements, 1806336u);
    EXPECT_EQ(gemm.output.size, (Extents{1, 1, 128, 3136, 0}));
    // The filter and the output keep their footprints; the unrolled input has its own.
    EXPECT_EQ(gemm.a.physicalSizeInElements, 73728u);
    EXPECT_EQ(gemm.output.physicalSizeInElements, 401408u);
    // A four-dimensional matrix keeps its unused last alignment, and the base alignment is its own.
    EXPECT_EQ(gemm.a.baseAlignmentInBytes, 64u);
    EXPECT_EQ(gemm.a.strideAlignment, (Extents{1, 1, 1, 1, 0}));
    // The bias runs down the rows and is the same along the columns.
    EXPECT_EQ(gemm.cAbsent, 0u);
    EXPECT_EQ(gemm.c.size, (Extents{1, 1, 128, 3136, 0}));
    EXPECT_EQ(gemm.c.stride, (Extents{0, 0, 2, 0, 0}));
    EXPECT_EQ(gemm.c.baseAlignmentInBytes, 16u);
    EXPECT_EQ(gemm.c.strideAlignment, (Extents{1, 1, 1, 1, 3}));
    EXPECT_EQ(gemm.alpha, 1.0f);
    EXPECT_EQ(gemm.beta, 1.0f);
    // The shape fields m, n and k and the matrix marks are read only after finalization, which
    // derives them from the tensors that the build step has produced.
    FinalizeGemmDesc(gemm);
    EXPECT_EQ(gemm.m, 128u);
    EXPECT_EQ(gemm.k, 576u);
    EXPECT_EQ(gemm.n, 3136u);
    EXPECT_EQ(gemm.isMatrixA, 1u);
    EXPECT_EQ(gemm.isMatrixB, 1u);

    // A volume's products keep its five dimensions and are packed over all five, the last of them empty.
    const GemmDesc volume = BuildGemmBasedGemmDesc(PaddedVolume({1, 2, 4, 4, 4}, {128, 64, 16, 4, 1}));
    for (const TensorDesc* tensor : {&volume.a, &volume.b, &volume.output}) {
        EXPECT_EQ(tensor->stride, (Extents{0, 0, 0, 0, 1}));
        EXPECT_EQ(tensor->strideAlignment, (Extents{1, 1, 1, 1, 1}));
    }
    EXPECT_EQ(volume.b.physicalSizeInElements, 1u);
    // An input without dimensions gives a second factor without strides or size.
    ConvolutionDesc shapeless = desc;
    shapeless.input.dimensionCount = 0;
    gemm = BuildGemmBasedGemmDesc(shapeless);
    EXPECT_EQ(gemm.b.stride, Extents{});
    EXPECT_EQ(gemm.b.physicalSizeInElements, 0u);

    NUVRA::ConvolutionDesc strided = convolution;
    // The filter is still dense, but its 128 output features vary fastest: 128 for W, 3 * 128 =
    // 384 for H and 3 * 384 = 1152 for C. It cannot be read as rows of 576 weights, so the builder
    // returns empty tensors; callers have to expect that result.
    strided.filterDesc.stride = {1, 1152, 384, 128};
    desc = TranslateConvolutionDesc(strided);
    NormalizeConvolutionDesc(desc);
    gemm = BuildGemmBasedGemmDesc(desc);
    EXPECT_EQ(gemm.a, TensorDesc{});
    EXPECT_EQ(gemm.b, TensorDesc{});
    EXPECT_EQ(gemm.output, TensorDesc{});

    // The pixel count of the output is taken in 32 bits, so 65536 x 65536 pixels leave the unrolled input without
    // columns and every product of its sizes and strides 0; it still counts one element.
    const NUVRA::ConvolutionDesc huge = Convolution({1, 1, 65536, 65536}, {1, 1, 1, 1}, {1, 1, 65536, 65536});
    EXPECT_TRUE(CheckConvolutionDescriptor(huge));
    desc = TranslateConvolutionDesc(huge);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(desc.gemmBased, 1u);
    gemm = BuildGemmBasedGemmDesc(desc);
    EXPECT_EQ(gemm.b.size, (Extents{1, 1, 1, 0, 0}));
    EXPECT_EQ(gemm.b.physicalSizeInElements, 1u);
}

TEST(GemmDescriptionTest, FinalizationTellsVectorsFromMatrices)
{
    // The strides 0 and 1 both count as a packed vector and 2 does not. In all three cases k is
    // taken from the 300 columns of A, and B stays a 300 x 8 matrix.
    for (const uint64_t stride : {0u, 1u, 2u}) {
        NUVRA::GemmDesc vector = Gemm(1, 8, 300);
        vector.aDesc = Tensor({1, 1, 1, 300}, {300, 300, 300, stride});
        GemmDesc desc = TranslateGemmDesc(vector);
        FinalizeGemmDesc(desc);
        EXPECT_EQ(desc.isMatrixA, 0u);
        EXPECT_EQ(desc.k, 300u);
        EXPECT_EQ(desc.aVectorPacked, stride < 2 ? 1u : 0u) << stride;
        EXPECT_EQ(desc.isMatrixB, 1u);
        EXPECT_EQ(desc.m, 1u);
        EXPECT_EQ(desc.n, 8u);
    }

    // A column times a row: both factors are matrices with one shared dimension.
    GemmDesc outer = TranslateGemmDesc(Gemm(64, 100, 1));
    FinalizeGemmDesc(outer);
    EXPECT_EQ(outer.isMatrixA, 1u);
    EXPECT_EQ(outer.isMatrixB, 1u);
    EXPECT_EQ(outer.bVectorPacked, 0u);
    EXPECT_EQ(outer.k, 1u);
    // The shift binds tighter than the &, so this isolates bit 4, the mark for a product of two
    // matrices.
    EXPECT_EQ(BuildGemmRequest(outer).features & 1u << 4, 1u << 4);
}

TEST(RequestTest, ConvolutionRequestNamesWhatTheKernelMustDo)
{
    // With a step of 2 along H there are (9 - 3) / 2 + 1 = 4 rows, and with a step of 1 along W
    // there are 9 - 3 + 1 = 7 columns.
    NUVRA::ConvolutionDesc base = Convolution({1, 8, 9, 9}, {8, 8, 3, 3}, {1, 8, 4, 7});
    base.attributes.stride = {2, 1, 1};
    ConvolutionDesc desc = TranslateConvolutionDesc(base);
    NormalizeConvolutionDesc(desc);
    CapabilityMasks request = BuildConvolutionRequest(desc);
    EXPECT_EQ(request.broadcast, 0u);
    // Each mask holds one byte per tensor: input, filter, bias and output from the lowest byte up.
    // The absent bias leaves the third byte 0 in both the layout and the type mask.
    EXPECT_EQ(request.layout, 0x01000101u);
    EXPECT_EQ(request.dataType, 0x01000101u);
    // Cross-correlation, forward, stride along H, Float32 precision.
    EXPECT_EQ(request.features, 0x2u | 0x4u | 1u << 5 | 1u << 19);

    // Output padding along any axis the convolution has; a plane has no third one.
    const struct {
        uint32_t dimensions;
        Spatial padding;
        bool padded;
    } paddings[] = {{2, {1, 0, 0}, true}, {2, {0, 1, 0}, true}, {2, {0, 0, 1}, false}, {3, {0, 0, 1}, true}};
    for (const auto& p : paddings) {
        ConvolutionDesc padded = desc;
        padded.dimensionCount = p.dimensions;
        padded.outputPadding = p.padding;
        EXPECT_EQ(BuildConvolutionRequest(padded).features & 1u << 16, p.padded ? 1u << 16 : 0u) << p.dimensions;
    }

    // Bit 18 marks mixed precision and is reached from both sides: here the tensors stay Float32
    // and the precision changes, and in the next case the precision stays and only the filter
    // becomes Float16.
    NUVRA::ConvolutionDesc half = base;
    half.attributes.precision = TensorDataType::Float16;
    desc = TranslateConvolutionDesc(half);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(BuildConvolutionRequest(desc).features & 1u << 18, 1u << 18);

    NUVRA::ConvolutionDesc halfFilter = base;
    halfFilter.filterDesc.dataType = TensorDataType::Float16;
    desc = TranslateConvolutionDesc(halfFilter);
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(BuildConvolutionRequest(desc).features & 1u << 18, 1u << 18);

    // An absent bias that is not marked with 1 still takes part, as an empty tensor.
    NUVRA::ConvolutionDesc oddBias = base;
    oddBias.biasDesc = {Packed({1, 8, 1, 1}), 2};
    desc = TranslateConvolutionDesc(oddBias);
    EXPECT_EQ(desc.biasAbsent, 0u);
    EXPECT_EQ(desc.bias, TensorDesc{});
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(BuildConvolutionRequest(desc).dataType, 0x01000101u);
}

TEST(RequestTest, GemmRequestNamesShapesAndTransposition)
{
    NUVRA::GemmDesc base = Gemm(64, 100, 32);
    GemmDesc desc = TranslateGemmDesc(base);
    FinalizeGemmDesc(desc);
    CapabilityMasks request = BuildGemmRequest(desc);
    EXPECT_EQ(request.layout, 0x01000101u);
    EXPECT_EQ(request.dataType, 0x01000101u);
    EXPECT_EQ(request.features, 1u << 2 | 1u << 4 | 1u << 8);

    // Bits 0 and 1 report the two transpositions, bit 3 the Float16 precision over Float32 tensors
    // and bit 5 the batch of two in A. The precision itself starts at bit 8, so Float16 appears as
    // 2 where Float32 appeared as 1.
    NUVRA::GemmDesc both = base;
    both.attributes.aTransform = NUVRA::MatrixTransform::Transpose;
    both.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    both.attributes.precision = TensorDataType::Float16;
    both.aDesc = Packed({2, 1, 32, 64});
    desc = TranslateGemmDesc(both);
    FinalizeGemmDesc(desc);
    EXPECT_EQ(BuildGemmRequest(desc).features, 0x3u | 1u << 3 | 1u << 4 | 1u << 5 | 2u << 8);
}

TEST(RequestTest, QueryRequestsReadTheProposedStrides)
{
    ConvolutionLayoutQuery convolution{};
    convolution.desc.inputDesc = {TensorDataType::Float32, {}, 4, {2, 8, 8, 8}, {}};
    convolution.desc.filterDesc = {TensorDataType::Float32, {}, 4, {8, 8, 3, 3}, {}};
    convolution.desc.biasDesc.isNull = 1;
    convolution.desc.outputDesc = {TensorDataType::Float32, {}, 4, {2, 8, 6, 6}, {}};
    convolution.desc.attributes.mode = NUVRA::ConvolutionMode::CrossCorrelation;
    // For a plane the second entry is W, so the step of 3 sets bit 4, whereas a step along H sets
    // bit 5. The two groups below account for bit 17.
    convolution.desc.attributes.stride = {1, 3, 1};
    convolution.desc.attributes.dimensionCount = 2;
    convolution.desc.attributes.groupCount = 2;
    const CapabilityMasks direct = BuildConvolutionQueryRequest(convolution);
    EXPECT_EQ(direct.layout, 0u);
    // Unlike the request for a real convolution, a query also reports a type for the absent bias,
    // so the third byte is 1 and not 0. The layout mask stays 0 because no layout has been chosen
    // yet.
    EXPECT_EQ(direct.dataType, 0x01010101u);
    EXPECT_EQ(direct.features, 0x2u | 0x4u | 1u << 4 | 1u << 17 | 1u << 19);
    // Output padding counts on every dimension that the input has, and only on those.
    convolution.desc.attributes.outputPadding = {0, 0, 0, 0, 1};
    EXPECT_EQ(BuildConvolutionQueryRequest(convolution).features & 1u << 16, 0u);
    convolution.desc.inputDesc.dimensionCount = 5;
    EXPECT_EQ(BuildConvolutionQueryRequest(convolution).features & 1u << 16, 1u << 16);
    // The query is used again below, so the plane and its empty output padding must be restored
    // before the product view is built from it.
    convolution.desc.inputDesc.dimensionCount = 4;
    convolution.desc.attributes.outputPadding = {};

    const CapabilityMasks gemmBased = BuildGemmBasedQueryRequest(convolution);
    EXPECT_EQ(gemmBased.broadcast, 0x01100000u);
    EXPECT_EQ(gemmBased.features, 1u << 2 | 1u << 4 | 1u << 5 | 1u << 8);

    GemmLayoutQuery gemm{};
    gemm.desc.aDesc = {TensorDataType::Float16, {}, 4, {1, 1, 1, 32}, {}};
    gemm.desc.bDesc = {TensorDataType::Float16, {}, 4, {1, 1, 32, 16}, {}};
    gemm.desc.cDesc.isNull = 1;
    gemm.desc.outputDesc = {TensorDataType::Float16, {}, 4, {1, 1, 1, 16}, {}};
    gemm.desc.attributes.precision = TensorDataType::Float16;
    const CapabilityMasks product = BuildGemmQueryRequest(gemm);
    // The absent addend's record still gives its type.
    EXPECT_EQ(product.dataType, 0x02010202u);
    // A single row is a vector, so this is no product of two matrices.
    EXPECT_EQ(product.features, 1u << 2 | 2u << 8);
}

TEST(RequestTest, QueryBitsAreTheLowestBitsOfTheProposedStrides)
{
    ConvolutionLayoutQuery convolution{};
    convolution.desc.inputDesc = {.dimensionCount = 4, .stride = {1, 1, 1, 0}};
    // Of the strides, only odd ones set a bit: the 2 along H leaves the filter byte 0, while the 3
    // of the bias sets its C bit.
    convolution.desc.filterDesc = {.dimensionCount = 4, .stride = {0, 0, 2, 0}};
    convolution.desc.biasDesc = {{.dimensionCount = 4, .stride = {0, 3, 0, 0}}, 0};
    convolution.desc.outputDesc = {.dimensionCount = 4, .stride = {1, 0, 0, 1}};
    // Four dimensions have no D, so H and W take bits 3 and 4.
    EXPECT_EQ(BuildConvolutionQueryRequest(convolution).broadcast, 0x1102000Bu);
    // As a product: the filter's even stride still counts as one, and the output's N and the bias's W always.
    EXPECT_EQ(BuildGemmBasedQueryRequest(convolution).broadcast, 0x131A181Au);
    convolution.desc.inputDesc = {.dimensionCount = 5, .stride = {1, 1, 1, 0, 1}};
    // The fifth dimension brings D in as bit 2, so {1, 1, 1, 0, 1} sets N, C, D and W: 1 + 2 + 4 +
    // 16 = 0x17.
    EXPECT_EQ(TensorByte(BuildConvolutionQueryRequest(convolution).broadcast, 0), 0x17u);

    // As a product the filter is A: any stride of its features or window asks for a strided A, of four of them
    // for a four-dimensional input and five otherwise; the first stride of a fifth dimension is A's row.
    const struct {
        uint64_t inputDimensions;
        size_t filterDimension;
        uint64_t stride;
        uint32_t aByte;
    } filterStrides[] = {
        {4, 0, 3, 0x00}, {4, 1, 2, 0x10}, {4, 2, 2, 0x10}, {4, 3, 2, 0x10}, {4, 4, 2, 0x00},
        {5, 0, 3, 0x08}, {5, 1, 2, 0x10}, {5, 3, 2, 0x10}, {5, 4, 2, 0x10},
    };
    for (const auto& c : filterStrides) {
        SCOPED_TRACE(testing::Message() << c.inputDimensions << " dimensions, filter stride " << c.filterDimension);
        // A new query for each row keeps the one stride set below as the only nonzero one, so the
        // expected byte can be traced back to it.
        ConvolutionLayoutQuery query{};
        query.desc.inputDesc = {.dimensionCount = c.inputDimensions};
        query.desc.filterDesc = {.dimensionCount = c.inputDimensions};
        query.desc.filterDesc.stride[c.filterDimension] = c.stride;
        EXPECT_EQ(TensorByte(BuildGemmBasedQueryRequest(query).broadcast, 0), c.aByte);
    }

    GemmLayoutQuery gemm{};
    gemm.desc.aDesc = {.dimensionCount = 4, .stride = {1, 1, 1, 1}};
    gemm.desc.bDesc = {.dimensionCount = 5, .stride = {1, 1, 1, 1, 1}};
    gemm.desc.cDesc = {{.dimensionCount = 4, .stride = {2, 3, 5, 7}}, 0};
    // A is a plane with every stride odd, giving bits 0, 1, 3 and 4, or 0x1B; B has all five
    // dimensions, giving 0x1F. The addend's 2 is even, so its N bit is missing and 0x1A remains.
    // The output has no strides and adds nothing.
    EXPECT_EQ(BuildGemmQueryRequest(gemm).broadcast, 0x001A1F1Bu);
}

TEST(RequestTest, TypeAndPrecisionMustBeAPairEachRequestKnows)
{
    // Every tensor of one type; the mixed bit of the convolution request, the matrix request, the convolution
    // query, its product view and the matrix query. A type that no pair names never mixes, but the product view
    // of a query holds the two byte types mixed.
    const struct {
        uint64_t type;
        uint64_t precision;
        std::array<bool, 5> mixed;
    } cases[] = {
        {0, 0, {false, false, false, false, false}}, {0, 1, {true, true, true, true, true}},
        {1, 1, {false, false, false, false, false}}, {2, 3, {false, true, false, false, true}},
        {2, 2, {true, false, true, true, false}},    {3, 4, {false, true, false, false, true}},
        {3, 3, {true, false, true, true, false}},    {6, 4, {true, false, false, true, false}},
        {7, 5, {true, false, false, true, false}},   {7, 4, {true, true, false, true, true}},
        {4, 0, {false, false, false, false, false}},
    };
    // The mixed mark sits at a different bit in the two kinds of feature mask, so each builder's
    // result must be tested with the mask of its own kind.
    constexpr uint32_t ConvolutionMixed = 1u << 18;
    constexpr uint32_t GemmMixed = 1u << 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " with " << c.precision);
        const TensorDataType type{c.type};
        const TensorDataType precision{c.precision};

        NUVRA::ConvolutionDesc convolution = Convolution({1, 8, 9, 9}, {8, 8, 3, 3}, {1, 8, 7, 7});
        NUVRA::GemmDesc gemm = Gemm(4, 4, 4);
        ConvolutionLayoutQuery convolutionQuery{};
        GemmLayoutQuery gemmQuery{};
        // The bias and the addend are absent and left alone, so the three tensors that do take
        // part in each operation all have the type under test.
        for (MetaCommandTensorDesc* t : {&convolution.inputDesc, &convolution.filterDesc, &convolution.outputDesc,
                                         &gemm.aDesc, &gemm.bDesc, &gemm.outputDesc}) {
            t->dataType = type;
        }
        for (NUVRA::MetaCommandQueryTensorDesc* t :
             {&convolutionQuery.desc.inputDesc, &convolutionQuery.desc.filterDesc, &convolutionQuery.desc.outputDesc,
              &gemmQuery.desc.aDesc, &gemmQuery.desc.bDesc, &gemmQuery.desc.outputDesc}) {
            t->dataType = type;
            // The query records start zeroed, so they have no dimensions until this is set; the
            // full records already got theirs from the helpers.
            t->dimensionCount = 4;
        }
        convolutionQuery.desc.biasDesc.isNull = 1;
        gemmQuery.desc.cDesc.isNull = 1;
        convolution.attributes.precision = gemm.attributes.precision = precision;
        convolutionQuery.desc.attributes.precision = gemmQuery.desc.attributes.precision = precision;

        // The two request builders need translated and then normalized or finalized descriptions,
        // while the three query builders further down take the records as they are.
        ConvolutionDesc convolutionDesc = TranslateConvolutionDesc(convolution);
        NormalizeConvolutionDesc(convolutionDesc);
        GemmDesc gemmDesc = TranslateGemmDesc(gemm);
        FinalizeGemmDesc(gemmDesc);
        // The order must match the columns of the table. The fourth entry starts from the
        // convolution query but is tested with the matrix bit, because it is the query seen as a
        // product. Type 2 with precision 2 shows the difference: the third and fourth entries are
        // mixed and the matrix query is not.
        const std::array<bool, 5> mixed{
            (BuildConvolutionRequest(convolutionDesc).features & ConvolutionMixed) != 0,
            (BuildGemmRequest(gemmDesc).features & GemmMixed) != 0,
            (BuildConvolutionQueryRequest(convolutionQuery).features & ConvolutionMixed) != 0,
            (BuildGemmBasedQueryRequest(convolutionQuery).features & GemmMixed) != 0,
            (BuildGemmQueryRequest(gemmQuery).features & GemmMixed) != 0,
        };
        EXPECT_EQ(mixed, c.mixed);
    }
}

} // namespace
} // namespace KSEL
