#include "ksel/selection.h"
#include "registered_selectors.h"
#include "tensors.h"
#include "tests/support/heap_hooks.h"

#include <velna/adapter_record.h>

#include <gtest/gtest.h>

#include <set>

namespace KSEL {
namespace {

using NUVRA::TensorDataType;
using NUVRA::TensorExtents;
using Testing::Convolution;
using Testing::Normalized;
using Testing::Packed;
using Testing::Padded3x3;
using Testing::WithBias;

/// Dense with the features innermost.
NUVRA::MetaCommandTensorDesc ChannelLast(TensorExtents size, TensorDataType type = TensorDataType::Float32)
{
    NUVRA::MetaCommandTensorDesc tensor = Packed(size, type);
    tensor.stride = {size[1] * size[2] * size[3], 1, size[3] * size[1], size[1], 0};
    return tensor;
}

class ConvolutionSelectorsTest : public Testing::RegisteredSelectorsTest {
protected:
    /// How many records the Winograd kernel gives a query whose one request wants the features innermost in the input.
    uint32_t WinogradAnswers(ConvolutionLayoutQuery query)
    {
        query.requests[0][0] = NUVRA::TensorFlags{2};
        query.requestCount = 1;
        ConvolutionRequirementList list{};
        ServedFlags served(1);
        Selector(5)->AppendTensorRequirements({&query}, BuildConvolutionQueryRequest(query), list, served, nullptr,
                                              context_);
        return list.count;
    }

    const ShaderImpl* Select(const NUVRA::ConvolutionDesc& desc)
    {
        holder_ = SelectConvolutionShader(context_, desc);
        return holder_ != nullptr ? holder_->shader.get() : nullptr;
    }

    std::unique_ptr<ConvolutionShaderSelector> Selector(uint32_t id) const
    {
        return CreateConvolutionSelector(id, &kernelDatabase.at(id).capabilities);
    }

    HolderPtr holder_;
};

TEST_F(ConvolutionSelectorsTest, EachKernelTakesTheConvolutionsItWasMeasuredFor)
{
    // Listed among the shapes that the GEMM-like kernel runs best, by the same hash as the metacommands' list.
    const NUVRA::ConvolutionDesc pointwise = WithBias(Convolution({1, 16, 56, 56}, {64, 16, 1, 1}, {1, 64, 56, 56}));
    EXPECT_EQ(GemmLikeShapeHash(Normalized(pointwise)), 0x4EA518DC85434AF6u);
    const ShaderImpl* shader = Select(pointwise);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->kernelRecord, &kernelDatabase.at(2));
    EXPECT_EQ(shader->GetKey().size(), 244u);

    const ShaderImpl* direct = Select(WithBias(Convolution({1, 17, 56, 56}, {64, 17, 1, 1}, {1, 64, 56, 56})));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->kernelRecord, &kernelDatabase.at(1));
    EXPECT_EQ(direct->GetKey().size(), 272u);
    // The checks let a convolution without groups through; no kernel can divide its features among them.
    NUVRA::ConvolutionDesc ungrouped = WithBias(Convolution({1, 17, 56, 56}, {64, 17, 1, 1}, {1, 64, 56, 56}));
    ungrouped.attributes.groupCount = 0;
    EXPECT_EQ(Select(ungrouped), nullptr);

    // The Winograd kernel reads its input with the features innermost.
    NUVRA::ConvolutionDesc winograd = Padded3x3({1, 64, 56, 56}, 64);
    winograd.inputDesc = ChannelLast({1, 64, 56, 56});
    const ShaderImpl* fused = Select(winograd);
    ASSERT_NE(fused, nullptr);
    EXPECT_EQ(fused->kernelRecord, &kernelDatabase.at(5));
    EXPECT_EQ(fused->GetKey().size(), 112u);
    uint64_t persistent = 0;
    uint64_t temporary = 0;
    GetResourceSizes(*holder_, winograd, persistent, temporary);
    EXPECT_EQ(fused->GetAuxiliaryShader()->shader->GetOutputOffset(), 0u);
    EXPECT_EQ(persistent, 64u); // the record, at the start
    // The padded copy has rows of 58 pixels of 64 features, 58 rows: 4 x 58 x 58 x 64 bytes. The filter follows
    // it, transformed into 8 rows for each tap row and stored as half: 2 x 64 x 8 x 64 x 3 bytes.
    EXPECT_EQ(temporary, 861184u + 196608u);
    EXPECT_EQ(fused->GetInputShader(1)->shader->GetOutputOffset(), 861184u / 4);

    // It reads a bias as densely as it writes the output.
    NUVRA::ConvolutionDesc biased = WithBias(winograd);
    ASSERT_NE(Select(biased), nullptr);
    EXPECT_EQ(holder_->shader->kernelRecord, &kernelDatabase.at(5));
    biased.biasDesc.tensor.stride[0] = biased.biasDesc.tensor.physicalSizeInElements = 128;
    EXPECT_EQ(Select(biased), nullptr);

    // No other kernel reads an input with the features innermost.
    context_.winogradEnabled = 0;
    DestroyContext(nullptr);
    RegisterSelectors(context_);
    EXPECT_EQ(Select(winograd), nullptr);
}

TEST_F(ConvolutionSelectorsTest, ReleasingADescriptionReleasesItsSubShaders)
{
    // The padded Winograd convolution has three: its parameters, the padded copy and the filter reorder.
    NUVRA::ConvolutionDesc winograd = Padded3x3({1, 64, 56, 56}, 64);
    winograd.inputDesc = ChannelLast({1, 64, 56, 56});
    ASSERT_NE(Select(winograd), nullptr);
    holder_.reset();

    const int64_t before = NUVRA::LiveHeapBlocks();
    const ShaderImpl* shader = Select(winograd);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetAuxiliaryShader(), nullptr);
    ASSERT_NE(shader->GetInputShader(0), nullptr);
    ASSERT_NE(shader->GetInputShader(1), nullptr);
    EXPECT_GE(NUVRA::LiveHeapBlocks() - before, 8); // four holders and the descriptions in them
    holder_.reset();
    EXPECT_EQ(NUVRA::LiveHeapBlocks(), before);

    // A convolution run as a product owns the unfolding of its input.
    context_.gemmBasedShapeListEnabled = 0;
    const ShaderImpl* product = Select(Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4}));
    ASSERT_NE(product, nullptr);
    ASSERT_EQ(product->kernelRecord, &kernelDatabase.at(7));
    ASSERT_NE(product->GetInputShader(1), nullptr);
    holder_.reset();
    EXPECT_EQ(NUVRA::LiveHeapBlocks(), before);
}

TEST_F(ConvolutionSelectorsTest, DirectKernelWritesNoHalfOutputWithTheFeaturesInnermost)
{
    NUVRA::ConvolutionDesc half = Convolution({1, 17, 8, 8}, {16, 17, 1, 1}, {1, 16, 8, 8});
    for (NUVRA::MetaCommandTensorDesc* tensor : {&half.inputDesc, &half.filterDesc, &half.outputDesc}) {
        tensor->dataType = TensorDataType::Float16;
    }
    half.attributes.precision = TensorDataType::Float16;
    ASSERT_NE(Select(half), nullptr);
    EXPECT_EQ(holder_->shader->kernelRecord, &kernelDatabase.at(1));
    half.outputDesc = ChannelLast({1, 16, 8, 8}, TensorDataType::Float16);
    EXPECT_EQ(Select(half), nullptr);
    half.outputDesc.dataType = TensorDataType::Float32;
    half.inputDesc.dataType = half.filterDesc.dataType = TensorDataType::Float32;
    half.attributes.precision = TensorDataType::Float32;
    EXPECT_NE(Select(half), nullptr);
}

TEST_F(ConvolutionSelectorsTest, WinogradShapeRulesGiveWayToTheSwitch)
{
    const auto channelLast = [](NUVRA::ConvolutionDesc desc) {
        desc.inputDesc = ChannelLast(desc.inputDesc.size);
        return desc;
    };
    NUVRA::ConvolutionDesc unpadded = Convolution({1, 64, 30, 30}, {64, 64, 3, 3}, {1, 64, 28, 28});
    const NUVRA::ConvolutionDesc cases[] = {
        Padded3x3({1, 64, 13, 13}, 64), // too small
        Padded3x3({1, 16, 30, 30}, 64), // four times the features
        Padded3x3({1, 64, 20, 30}, 64), // not square, with few features
        unpadded,
    };
    const std::unique_ptr<ConvolutionShaderSelector> winograd = Selector(5);
    for (const NUVRA::ConvolutionDesc& metacommand : cases) {
        const ConvolutionDesc desc = Normalized(channelLast(metacommand));
        SCOPED_TRACE(desc.input.size[2]);
        const CapabilityMasks request = BuildConvolutionRequest(desc);
        context_.ignoreShapeHeuristics = 0;
        EXPECT_FALSE(winograd->IsApplicable(desc, request, context_));
        context_.ignoreShapeHeuristics = 1;
        EXPECT_TRUE(winograd->IsApplicable(desc, request, context_));
    }

    // The window, the features in sixteens and the activation are no heuristics.
    NUVRA::ConvolutionDesc window = channelLast(Padded3x3({1, 64, 30, 30}, 64));
    window.filterDesc.size = {64, 64, 5, 5};
    NUVRA::ConvolutionDesc features = channelLast(Padded3x3({1, 24, 30, 30}, 64));
    NUVRA::ConvolutionDesc leaky = channelLast(Padded3x3({1, 64, 30, 30}, 64));
    leaky.attributes.activation = {NUVRA::ActivationFunction::LeakyRelu, {0.1f, 0}, 0};
    NUVRA::ConvolutionDesc featureless = channelLast(Padded3x3({1, 0, 30, 30}, 0));
    for (const NUVRA::ConvolutionDesc& metacommand : {window, features, leaky}) {
        const ConvolutionDesc desc = Normalized(metacommand);
        EXPECT_FALSE(winograd->IsApplicable(desc, BuildConvolutionRequest(desc), context_));
    }
    context_.ignoreShapeHeuristics = 0;
    const ConvolutionDesc none = Normalized(featureless);
    EXPECT_FALSE(winograd->IsApplicable(none, BuildConvolutionRequest(none), context_));
}

TEST_F(ConvolutionSelectorsTest, WinogradTakesTheActivationsThatItsRecordNames)
{
    // Code 3 and the capped value 18 apply nothing, and 16 is named a scaled tangent; the others have no number.
    const std::set<uint64_t> named{0, 2, 3, 5, 7, 9, 11, 12, 15, 16, 18, 19};
    const std::unique_ptr<ConvolutionShaderSelector> winograd = Selector(5);
    for (uint64_t function = 0; function <= 19; ++function) {
        SCOPED_TRACE(function);
        NUVRA::ConvolutionDesc metacommand = Padded3x3({1, 64, 30, 30}, 64);
        metacommand.inputDesc = ChannelLast(metacommand.inputDesc.size);
        metacommand.attributes.activation = {NUVRA::ActivationFunction{function}, {1, 1}, 0};
        const ConvolutionDesc desc = Normalized(metacommand);
        EXPECT_EQ(winograd->IsApplicable(desc, BuildConvolutionRequest(desc), context_), named.contains(function));
    }
}

/// A query for three layouts of a convolution with the given shape.
ConvolutionLayoutQuery QueryFor(const NUVRA::ConvolutionDesc& desc)
{
    ConvolutionLayoutQuery query{};
    // The input and output leave their layout open. Even strides give no broadcast bits, and count every dimension.
    const auto tensor = [](const NUVRA::MetaCommandTensorDesc& t, uint64_t stride) {
        return NUVRA::MetaCommandQueryTensorDesc{
            t.dataType, t.flags, t.dimensionCount, t.size, {stride, stride, stride, stride}};
    };
    query.desc.inputDesc = tensor(desc.inputDesc, 0);
    query.desc.filterDesc = tensor(desc.filterDesc, 2);
    query.desc.biasDesc = {tensor(desc.biasDesc.tensor, 2), desc.biasDesc.isNull};
    query.desc.outputDesc = tensor(desc.outputDesc, 0);
    query.desc.attributes = desc.attributes;
    query.requestCount = 3;
    const NUVRA::TensorFlags nchw{0};
    const NUVRA::TensorFlags nhwc{2};
    query.requests[0] = {nhwc, nchw, nchw, nchw};
    query.requests[1] = {nchw, nchw, nchw, nchw};
    query.requests[2] = {nchw, nchw, nchw, nhwc};
    return query;
}

TEST_F(ConvolutionSelectorsTest, QueriesAreAnsweredOnceByTheFirstKernelThatTakesTheLayouts)
{
    ConvolutionLayoutQuery query = QueryFor(WithBias(Padded3x3({2, 64, 30, 30}, 64)));
    ConvolutionRequirementList list{};
    QueryConvolutionTensorRequirements(context_, query, list);
    ASSERT_EQ(list.count, 3u);
    // The Winograd kernel serves the request with the features innermost in its input, and only that.
    const auto& winograd = list.entries[0];
    EXPECT_EQ(winograd.requestIndex, 0u);
    EXPECT_EQ(winograd.preference, NUVRA::RequestPreference::Preferred);
    EXPECT_EQ(winograd.tensors[0].stride, (TensorExtents{~0ull, ~0ull, ~0ull, ~0ull, 0}));
    EXPECT_EQ(winograd.tensors[1].stride, (TensorExtents{~0ull, ~0ull, ~0ull, ~0ull, 0}));
    EXPECT_EQ(winograd.tensors[2].stride, (TensorExtents{}));
    EXPECT_EQ(winograd.tensors[3].stride, (TensorExtents{}));
    EXPECT_EQ(winograd.tensors[0].strideAlignment, (TensorExtents{1, 1, 1, 1, 0}));
    EXPECT_EQ(winograd.tensors[0].physicalSizeInElements, 1u);
    EXPECT_EQ(winograd.tensors[1].physicalSizeInElements, 64u * 64 * 3 * 3);
    EXPECT_EQ(winograd.tensors[2].physicalSizeInElements, 64u);
    // The GEMM-like kernels take the rest, whatever their shape.
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(list.entries[i].requestIndex, i);
        EXPECT_EQ(list.entries[i].preference, NUVRA::RequestPreference::Supported);
        EXPECT_EQ(list.entries[i].tensors[3].stride, (TensorExtents{~0ull, ~0ull, ~0ull, ~0ull, 0}));
    }

    // A query holds at most 16 requests; one that claims more gets no answer at all.
    query.requestCount = 17;
    QueryConvolutionTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ConvolutionSelectorsTest, DirectKernelAnswersNoHalfOutputWithTheFeaturesInnermost)
{
    for (const TensorDataType type : {TensorDataType::Float32, TensorDataType::Float16}) {
        ConvolutionLayoutQuery query = QueryFor(Convolution({1, 17, 8, 8}, {16, 17, 1, 1}, {1, 16, 8, 8}));
        query.desc.outputDesc.dataType = query.desc.inputDesc.dataType = query.desc.filterDesc.dataType = type;
        query.desc.attributes.precision = type;
        ConvolutionRequirementList list{};
        list.entries[0].tensors[2].stride[0] = 77;
        ServedFlags served(3);
        Selector(1)->AppendTensorRequirements({&query}, BuildConvolutionQueryRequest(query), list, served, nullptr,
                                              context_);
        const bool half = type == TensorDataType::Float16;
        ASSERT_EQ(list.count, half ? 1u : 2u);
        EXPECT_EQ(list.entries[0].requestIndex, 1u);
        EXPECT_EQ(served, (ServedFlags{0, 1, half ? 0u : 1u}));
        EXPECT_EQ(list.entries[0].tensors[2].stride[0], 77u); // no bias, so its block is left as it was
        EXPECT_EQ(list.entries[0].tensors[0].strideAlignment, (TensorExtents{1, 1, half ? 2u : 1u, 1, 0}));
    }
}

TEST_F(ConvolutionSelectorsTest, WinogradQueryWithoutFeaturesIsNotAnswered)
{
    const struct {
        uint64_t in;
        uint64_t out;
    } cases[] = {{16, 16}, {0, 0}, {0, 16}, {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " to " << c.out);
        ConvolutionLayoutQuery query = QueryFor(Padded3x3({1, c.in, 30, 30}, c.out));
        EXPECT_EQ(WinogradAnswers(query), c.in != 0 && c.out != 0 ? 1u : 0u);
    }
}

/// Padding on any one side of either axis is enough for the Winograd kernel; none at all is not.
TEST_F(ConvolutionSelectorsTest, WinogradQueryTakesPaddingOnAnySide)
{
    for (int side = -1; side < 4; ++side) {
        SCOPED_TRACE(side);
        ConvolutionLayoutQuery query = QueryFor(Padded3x3({1, 16, 30, 30}, 16));
        NUVRA::ConvolutionAttributes& attributes = query.desc.attributes;
        attributes.startPadding = {};
        attributes.endPadding = {};
        if (side >= 0) {
            (side < 2 ? attributes.startPadding : attributes.endPadding)[side % 2] = 1;
        }
        EXPECT_EQ(WinogradAnswers(query), side >= 0 ? 1u : 0u);
    }
}

} // namespace
} // namespace KSEL
