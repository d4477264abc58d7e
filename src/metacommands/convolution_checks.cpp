/*
 * Decides which convolutions are accepted, by throwing at the first rule that is broken, and which
 * of them suit the Winograd kernel, by returning a bool. The query and creation checks share the
 * rules on attributes and filter size; creation adds those on layout, emptiness and index range
 * and narrows the group count to 1. Both Winograd questions go through SuitsWinograd, which takes
 * the one rule that differs between them as a function pointer. It looks at the data type of the
 * input alone, so it relies on the checks having run first.
 */
#include "metacommands/convolution_checks.h"

#include "metacommands/common_checks.h"
#include "ml/winograd_params.h"

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

void CheckAttributes(const ConvolutionAttributes& attributes, const AdapterRecord& adapter)
{
    RefuseIf(attributes.mode != ConvolutionMode::CrossCorrelation, "The mode is not cross-correlation");
    RefuseIf(attributes.direction != ConvolutionDirection::Forward, "The direction is not forward");
    // The activation is examined for a single group alone. A group count of 0 takes the other
    // branch, together with the real groupings.
    if (attributes.groupCount == 1) {
        CheckActivation(attributes.activation);
    } else {
        RefuseIf(!HasChannelLastKernels(adapter), "The product has no grouped convolution");
    }
}

template <class Desc>
void CheckFilterSizeAndOutputPadding(const Desc& desc)
{
    constexpr uint64_t MaxFilterSize = 16;
    RefuseIf(desc.filterDesc.size[H] > MaxFilterSize || desc.filterDesc.size[W] > MaxFilterSize,
             "The filter is larger than 16 x 16");
    RefuseIf(desc.attributes.outputPadding[N] != 0 || desc.attributes.outputPadding[C] != 0,
             "The output is padded with images or channels");
}

bool SplitsIntoGroups(uint64_t channels, uint64_t groups)
{
    // Testing for 0 first keeps the remainder from dividing by it. The comparison refuses 0
    // channels, whose remainder would be 0; 6 channels in 4 groups fail on the remainder 2.
    return groups == 0 || (channels >= groups && channels % groups == 0);
}

bool CheckLayout(const ConvolutionDesc& desc, const AdapterRecord& adapter)
{
    using enum MetaCommandTensorLayout;
    const auto isUsual = [](MetaCommandTensorLayout layout) { return layout == NCHW || layout == NHWC; };
    const MetaCommandTensorLayout input = ClassifyLayout(desc.inputDesc);
    const MetaCommandTensorLayout output = ClassifyLayout(desc.outputDesc);
    const bool half = desc.attributes.precision == TensorDataType::Float16;
    if (!isUsual(input) || !isUsual(output)) {
        return false;
    }
    if (input == NCHW) {
        return output == NCHW || !half;
    }
    // A channel-last input takes either output on an adapter with the advanced kernels. With just
    // the channel-last kernels it needs Float32, a channel-last output and a filter in one of the
    // two usual layouts.
    return HasAdvancedKernels(adapter) ||
           (HasChannelLastKernels(adapter) && !half && output == NHWC && isUsual(ClassifyLayout(desc.filterDesc)));
}

bool ChannelsSuitWinograd(uint64_t inputs, uint64_t outputs, bool squareImage)
{
    // The transformed filter has eight rows for each input channel and three columns for each output channel.
    constexpr uint64_t MaxTransformedExtent = 16384;
    constexpr uint64_t MaxRatio = 3;
    constexpr uint64_t MinForOblongImages = 65;
    // Zero counts as a multiple of 16, so it has to be turned away separately before the divisions
    // below.
    if (inputs == 0 || outputs == 0 || inputs % 16 != 0 || outputs % 16 != 0) {
        return false;
    }
    // The quotients are whole numbers: 112 inputs to 32 outputs give 3 and pass, 128 to 32 give 4
    // and fail. The extents allow up to 2048 input and 5461 output channels. For an oblong image
    // the smaller count must reach 65, which among multiples of 16 means 80.
    return inputs <= MaxTransformedExtent / 8 && outputs <= MaxTransformedExtent / 3 && inputs / outputs <= MaxRatio &&
           outputs / inputs <= MaxRatio && (squareImage || std::min(inputs, outputs) >= MinForOblongImages);
}

bool AttributesSuitWinograd(const ConvolutionAttributes& attributes)
{
    const auto suits = [&](size_t axis) { return attributes.stride[axis] == 1 && attributes.dilation[axis] == 1; };
    const MetaCommandActivationDesc& activation = attributes.activation;
    // A group count of 0 is accepted like 1. A convolution without an activation suits, but one
    // that is present must have a Winograd equivalent.
    return attributes.groupCount <= 1 && suits(X) && suits(Y) && attributes.outputPadding[H] == 0 &&
           attributes.outputPadding[W] == 0 &&
           (!activation.IsPresent() || WinogradActivationOf(activation) != WinogradActivation::None);
}

bool IsLargeAndPadded(const TensorExtents& input, const ConvolutionAttributes& attributes)
{
    constexpr uint64_t MinExtent = 14;
    const auto padded = [&](size_t axis) {
        return attributes.startPadding[axis] != 0 || attributes.endPadding[axis] != 0;
    };
    // One padded axis and one long side are enough: a 14 x 7 input padded along X passes, a 13 x
    // 13 input does not.
    return (padded(X) || padded(Y)) && std::max(input[H], input[W]) >= MinExtent;
}

/// `rulesOutPacking` is asked about the output and the bias. The data types are equal by now, and Float16 is kept off
/// this kernel.
template <class Tensor>
bool SuitsWinograd(const BasicConvolutionDesc<Tensor>& desc, bool (*rulesOutPacking)(const Tensor&))
{
    const TensorExtents& input = desc.inputDesc.size;
    const Tensor* bias = desc.biasDesc.IfPresent();
    // For example, a Float32 3 x 3 filter from 64 to 64 channels on a 56 x 56 image suits with a
    // padding of 1 and stride 1, but not with a padding of 0.
    return desc.inputDesc.dataType == TensorDataType::Float32 && desc.filterDesc.size[H] == 3 &&
           desc.filterDesc.size[W] == 3 && AttributesSuitWinograd(desc.attributes) &&
           ChannelsSuitWinograd(input[C], desc.outputDesc.size[C], input[H] == input[W]) &&
           IsLargeAndPadded(input, desc.attributes) && !rulesOutPacking(desc.outputDesc) &&
           !(bias && rulesOutPacking(*bias));
}

/// A stride counts where there is a second window, and a dilation where there is a second tap.
void CheckWindowWords(const ConvolutionDesc& desc)
{
    const ConvolutionAttributes& attributes = desc.attributes;
    for (const auto& [axis, dimension] : {std::pair{Y, H}, {X, W}}) {
        RefuseIf(!FitsInWord(attributes.startPadding[axis]) ||
                     (desc.outputDesc.size[dimension] > 1 && !FitsInWord(attributes.stride[axis])) ||
                     (desc.filterDesc.size[dimension] > 1 && !FitsInWord(attributes.dilation[axis])),
                 "A stride, dilation or padding is too large for its 32-bit word");
    }
}

} // namespace

void CheckConvolutionQuerySupport(const ConvolutionQueryDesc& desc, const AdapterRecord& adapter)
{
    CheckAttributes(desc.attributes, adapter);
    CheckUniformTensors(desc);
    RefuseIf(HasExplicitStrides(desc.inputDesc), "The input has strides");
    const uint64_t groups = desc.attributes.groupCount;
    // Groups beyond 1 can pass a query, so input and output channels must both divide by the
    // count. This refusal passes its own error code.
    RefuseIf(!SplitsIntoGroups(desc.inputDesc.size[C], groups) || !SplitsIntoGroups(desc.outputDesc.size[C], groups),
             "The channels do not split into the groups", E_INVALIDARG);
    CheckFilterSizeAndOutputPadding(desc);
}

void CheckConvolutionSupport(const ConvolutionDesc& desc, const AdapterRecord& adapter)
{
    CheckAttributes(desc.attributes, adapter);
    CheckUniformTensors(desc);
    CheckFloatPrecision(desc.attributes.precision);
    // Planning subtracts 1 from output and filter sizes, and a size of 0 would wrap to a huge
    // extent there.
    RefuseIf(AnyTensorIsEmpty(desc), "A tensor is empty");
    RefuseIf(HasBroadcastDimension(desc.inputDesc), "The input is broadcast");
    RefuseIf(!CheckLayout(desc, adapter), "No kernel has these input and output layouts");
    // CheckAttributes lets other group counts through on adapters with channel-last kernels, so
    // creation has to refuse them itself.
    RefuseIf(desc.attributes.groupCount != 1, "No kernel runs a group count other than 1");
    CheckFilterSizeAndOutputPadding(desc);
    CheckIndexRange(desc);
    CheckWindowWords(desc);
}

bool IsWinogradLayoutEligible(const ConvolutionQueryDesc& desc)
{
    return SuitsWinograd(desc, HasExplicitStrides);
}

bool IsWinogradApplicable(const ConvolutionDesc& desc)
{
    return SuitsWinograd(desc, HasBroadcastDimension);
}

} // namespace NUVRA
