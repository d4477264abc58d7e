/*
 * Refuses convolution and matrix-product descriptors that cannot be served, and derives the
 * layout, padding and kernel-choice facts of the compact records. The checks come first, because
 * they also bound the dimension counts that later loops and spans rely on. After that, data flows
 * through the description itself: NormalizeTensorDesc derives the layout class and broadcast mask
 * from sizes and strides, and the Adjust functions settle one order and fill in missing strides.
 * AnalyzePadding and IsGemmBasedConvolution then read those classes and strides, so they give
 * meaningful answers only after these steps. Nothing is kept between calls.
 */
#include "ksel/descriptor_checks.h"

#include "ml/activation.h"
#include "ml/gemm_selection.h"

#include <algorithm>
#include <span>

namespace KSEL {
namespace {

using NUVRA::TensorFlags;

constexpr size_t MaxDimensions = 5;

/// A record that claims more dimensions than it has room for is refused as a whole.
template <class Tensor>
bool HasElements(const Tensor& tensor)
{
    // Must come before the span below, which would otherwise reach past the five entries of the
    // size array.
    if (tensor.dimensionCount == 0 || tensor.dimensionCount > MaxDimensions) {
        return false;
    }
    uint64_t count = 1;
    for (const uint64_t size : std::span(tensor.size).first(tensor.dimensionCount)) {
        count *= size;
    }
    return count != 0;
}

// An absent optional tensor passes, so a missing bias does not refuse the convolution.
template <class Tensor>
bool HasElements(const NUVRA::OptionalTensor<Tensor>& optional)
{
    return !optional.IsPresent() || HasElements(optional.tensor);
}

/// A matrix product needs at least rows and columns.
template <class Tensor>
bool IsMatrixRecord(const Tensor& tensor)
{
    return HasElements(tensor) && tensor.dimensionCount >= 2;
}

template <class Tensor>
bool IsMatrixRecord(const NUVRA::OptionalTensor<Tensor>& optional)
{
    return !optional.IsPresent() || IsMatrixRecord(optional.tensor);
}

/// The library cannot take over the data of the tensors that it writes or reads through.
template <class Tensor>
bool LeavesDataToApplication(const Tensor& tensor)
{
    return tensor.flags != TensorFlags::Static && tensor.flags != TensorFlags::Managed;
}

// A stride of 0 on a size of 1 is no broadcast, since no second element is ever addressed. The
// loop trusts dimensionCount, so HasElements must have accepted the tensor before.
template <class Tensor>
bool HasBroadcast(const Tensor& tensor)
{
    for (size_t i = 0; i < tensor.dimensionCount; ++i) {
        if (tensor.stride[i] == 0 && tensor.size[i] != 1) {
            return true;
        }
    }
    return false;
}

/// In a query, only strides of 0 leave the layout to the library.
template <class Tensor>
bool LeavesLayoutOpen(const Tensor& tensor)
{
    return std::ranges::all_of(std::span(tensor.stride).first(tensor.dimensionCount),
                               [](uint64_t stride) { return stride == 0; });
}

constexpr uint64_t MaxWindow = 16;

// Filter and bias are not asked about their flags, so the library may keep their data; input and
// output must stay with the application.
template <class Desc>
bool CheckConvolutionTensors(const Desc& desc)
{
    return HasElements(desc.inputDesc) && HasElements(desc.filterDesc) && HasElements(desc.outputDesc) &&
           HasElements(desc.biasDesc) && LeavesDataToApplication(desc.inputDesc) &&
           LeavesDataToApplication(desc.outputDesc);
}

// Judges the activation along with the tensors, for descriptors and queries alike. Only the output
// must stay with the application; the factors and C may be static or managed.
template <class Desc>
bool CheckGemmTensors(const Desc& desc)
{
    return IsActivationServed(desc.attributes.activation) && IsMatrixRecord(desc.aDesc) && IsMatrixRecord(desc.bDesc) &&
           IsMatrixRecord(desc.outputDesc) && IsMatrixRecord(desc.cDesc) && LeavesDataToApplication(desc.outputDesc);
}

// The limit is inclusive: a filter extent of 16 passes, 17 does not.
template <class Desc>
bool FitsWindow(const Desc& desc)
{
    return desc.filterDesc.size[2] <= MaxWindow && desc.filterDesc.size[3] <= MaxWindow;
}

uint32_t Low(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

Spatial LowSpatial(const NUVRA::SpatialExtents& extents)
{
    return {Low(extents[0]), Low(extents[1]), Low(extents[2])};
}

/// The first dimension of the order, among the first `count`, that has a stride or a size other than 1; then
/// whether the strides after it, skipping the zero ones, never rise.
bool FitsOrder(const TensorDesc& tensor, std::span<const size_t> order)
{
    const auto first =
        std::ranges::find_if(order, [&tensor](size_t d) { return tensor.stride[d] != 0 || tensor.size[d] != 1; });
    // With no such dimension there is nothing to compare, and the tensor fits no order.
    // NormalizeTensorDesc sorts that case out before it calls.
    if (first == order.end()) {
        return false;
    }
    uint32_t previous = tensor.stride[*first];
    for (auto d = first + 1; d != order.end(); ++d) {
        const uint32_t stride = tensor.stride[*d];
        // A zero stride says nothing about memory order, so the comparison carries on from the
        // last nonzero one. Strides 60, 0, 5, 1 are thus judged as 60, 5, 1.
        if (stride == 0) {
            continue;
        }
        if (stride > previous) {
            return false;
        }
        previous = stride;
    }
    return true;
}

// The first order is the same for every count, so callers cut this table to length. The second
// puts dimension 1 last, which needs a table for each count.
constexpr size_t FirstOrder[] = {0, 1, 2, 3, 4};
constexpr size_t SecondOrder4[] = {0, 2, 3, 1};
constexpr size_t SecondOrder5[] = {0, 2, 3, 4, 1};

std::span<const size_t> SecondOrder(uint32_t count)
{
    return count == 4 ? std::span<const size_t>(SecondOrder4) : std::span<const size_t>(SecondOrder5);
}

/// Outermost first.
void FillPackedStrides(TensorDesc& tensor, std::span<const size_t> order)
{
    // Runs from the innermost dimension outwards, because each new stride is built from the one
    // just inside it, which may itself have been filled a step earlier. Sizes 1, 1, 4, 5 with
    // strides 0, 0, 5, 1 in the first order get 5 * 4 = 20 for dimension 1, then 20 * 1 = 20 for
    // dimension 0.
    for (size_t i = order.size(); i-- != 0;) {
        const size_t d = order[i];
        if (tensor.stride[d] != 0 || tensor.size[d] != 1) {
            continue;
        }
        tensor.stride[d] = i + 1 == order.size() ? 1 : tensor.stride[order[i + 1]] * tensor.size[order[i + 1]];
    }
}

/// A quotient of a stride that has no room to give.
uint32_t Room(uint32_t outer, uint32_t inner)
{
    return inner == 0 ? 0 : outer / inner;
}

/// The extent that the windows reach along one axis, less the paddings that the kernel adds itself.
uint32_t NeededExtent(const ConvolutionDesc& desc, size_t dimension, size_t window)
{
    return (desc.output.size[dimension] - 1) * desc.windowStride[window] +
           desc.dilation[window] * desc.filter.size[dimension] - desc.startPadding[window] - desc.endPadding[window];
}

uint32_t PaddedExtent(const ConvolutionDesc& desc, size_t dimension, size_t window, uint32_t needed)
{
    // The larger of the two, so that the copy holds the whole input even where the windows stop
    // short of its end. Input 5, needed 5 and paddings of 1 and 1 give 7.
    return desc.startPadding[window] + desc.endPadding[window] + std::max(desc.input.size[dimension], needed);
}

bool AnyPadding(const ConvolutionDesc& desc, size_t axes)
{
    for (size_t i = 0; i < axes; ++i) {
        if (desc.startPadding[i] != 0 || desc.endPadding[i] != 0) {
            return true;
        }
    }
    return false;
}

bool ExceedsRoom(uint32_t needed, uint32_t size, uint32_t room)
{
    // An exact fit passes whatever the room is, which matters when a missing stride makes the room
    // 0. For size 5 and room 8, a need of 7 stays within the gap between rows, while 9 calls for a
    // copy.
    return needed != size && needed > room;
}

// Window axis 0 belongs to dimension 2 (Y) and axis 1 to dimension 3 (X). An input that fits both
// orders, or is degenerate, has both class bits and is treated as FeatureOuter.
void AnalyzePadding4(ConvolutionDesc& desc)
{
    const TensorDesc& input = desc.input;
    const uint32_t needX = NeededExtent(desc, 3, 1);
    const uint32_t needY = NeededExtent(desc, 2, 0);
    desc.needsPadding = input.broadcastMask != 0 || AnyPadding(desc, 2);
    const Extents& s = input.stride;
    if ((input.layoutClass & LayoutClass::FeatureOuter) != 0) {
        desc.needsPadding |=
            ExceedsRoom(needX, input.size[3], s[2]) || ExceedsRoom(needY, input.size[2], Room(s[1], s[2]));
    } else if ((input.layoutClass & LayoutClass::FeatureInner) != 0) {
        // Features are innermost here, so the rows of an image are bounded by the batch stride.
        // Strides 60, 1, 15, 3 leave room for 15 / 3 = 5 columns and 60 / 15 = 4 rows.
        desc.needsPadding |=
            ExceedsRoom(needX, input.size[3], Room(s[2], s[3])) || ExceedsRoom(needY, input.size[2], Room(s[0], s[2]));
    }
    if (desc.needsPadding == 0) {
        return;
    }
    // Only the strides are rewritten below; the sizes stay those of the input, so the added room
    // shows in the strides alone. For 1 x 3 x 5 x 5 padded to 7 x 7, FeatureOuter gets 147, 49, 7,
    // 1 and FeatureInner gets 147, 1, 21, 3.
    desc.paddedInput = input;
    const uint32_t paddedX = PaddedExtent(desc, 3, 1, needX);
    const uint32_t paddedY = PaddedExtent(desc, 2, 0, needY);
    Extents& p = desc.paddedInput.stride;
    if ((input.layoutClass & LayoutClass::FeatureOuter) != 0) {
        p[3] = 1;
        p[2] = paddedX;
        p[1] = paddedY * paddedX;
        p[0] = p[1] * input.size[1];
    } else if ((input.layoutClass & LayoutClass::FeatureInner) != 0) {
        p[1] = 1;
        p[3] = input.size[1];
        p[2] = paddedX * input.size[1];
        p[0] = paddedY * p[2];
    }
}

// The same decision as AnalyzePadding4 with a depth axis in front: window axes 0, 1 and 2 belong
// to dimensions 2, 3 and 4. When no copy is needed, paddedInput is left untouched, so readers must
// look at needsPadding first.
void AnalyzePadding5(ConvolutionDesc& desc)
{
    const TensorDesc& input = desc.input;
    const uint32_t needX = NeededExtent(desc, 4, 2);
    const uint32_t needY = NeededExtent(desc, 3, 1);
    const uint32_t needZ = NeededExtent(desc, 2, 0);
    const Extents& s = input.stride;
    const Extents& size = input.size;
    if (AnyPadding(desc, 3) || input.broadcastMask != 0) {
        desc.needsPadding = 1;
    } else if ((input.layoutClass & LayoutClass::FeatureOuter) != 0) {
        desc.needsPadding = ExceedsRoom(needX, size[4], s[3]) || ExceedsRoom(needY, size[3], Room(s[2], s[3])) ||
                            ExceedsRoom(needZ, size[2], Room(s[1], s[2]));
    } else if ((input.layoutClass & LayoutClass::FeatureInner) != 0) {
        desc.needsPadding = ExceedsRoom(needX, size[4], Room(s[3], s[4])) ||
                            ExceedsRoom(needY, size[3], Room(s[2], s[3])) ||
                            ExceedsRoom(needZ, size[2], Room(s[0], s[2]));
    } else {
        desc.needsPadding = 0;
    }
    if (desc.needsPadding == 0) {
        return;
    }
    desc.paddedInput = input;
    const uint32_t paddedX = PaddedExtent(desc, 4, 2, needX);
    const uint32_t paddedY = PaddedExtent(desc, 3, 1, needY);
    const uint32_t paddedZ = PaddedExtent(desc, 2, 0, needZ);
    Extents& p = desc.paddedInput.stride;
    if ((input.layoutClass & LayoutClass::FeatureOuter) != 0) {
        p[4] = 1;
        p[3] = paddedX;
        p[2] = paddedY * p[3];
        p[1] = paddedZ * p[2];
        p[0] = p[1] * size[1];
    } else if ((input.layoutClass & LayoutClass::FeatureInner) != 0) {
        // Each stride is the product of the one before it, so the assignments must go from the
        // innermost dimension outwards: feature, X, Y, Z, batch.
        p[1] = 1;
        p[4] = size[1];
        p[3] = paddedX * p[4];
        p[2] = paddedY * p[3];
        p[0] = paddedZ * p[2];
    }
}

// The degenerate class has the FeatureOuter bit too, so the strides decide. Sizes 1, 3, 4, 5 need
// exactly 60, 20, 5, 1. A dimension of size 1 whose stride is still 0 fails, so
// AdjustFirstClassLayout has to run first.
bool IsPackedFirstClass(const TensorDesc& tensor)
{
    const uint32_t n = tensor.dimensionCount;
    if ((tensor.layoutClass & LayoutClass::FeatureOuter) == 0 || n == 0 || n > MaxDimensions ||
        tensor.stride[n - 1] != 1) {
        return false;
    }
    for (uint32_t d = 0; d + 1 < n; ++d) {
        if (tensor.stride[d] != tensor.size[d + 1] * tensor.stride[d + 1]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsActivationServed(const NUVRA::MetaCommandActivationDesc& activation)
{
    return NUVRA::CanFuseActivation(activation);
}

bool CheckConvolutionDescriptor(const NUVRA::ConvolutionDesc& desc)
{
    // The tensor checks must stay in front, as HasBroadcast indexes by the dimension count that
    // they bound. Filter and bias may broadcast.
    return CheckConvolutionTensors(desc) && !HasBroadcast(desc.inputDesc) && !HasBroadcast(desc.outputDesc) &&
           FitsWindow(desc);
}

bool CheckGemmDescriptor(const NUVRA::GemmDesc& desc)
{
    // C is left out of the broadcast tests, so it may be stretched over the output.
    return CheckGemmTensors(desc) && !HasBroadcast(desc.aDesc) && !HasBroadcast(desc.bDesc) &&
           !HasBroadcast(desc.outputDesc);
}

// A query takes zero strides as an open layout, where the descriptor check would read them as
// broadcasts. One nonzero stride in the input or output refuses it.
bool CheckConvolutionQuery(const ConvolutionLayoutQuery& query)
{
    const NUVRA::ConvolutionQueryDesc& desc = query.desc;
    return CheckConvolutionTensors(desc) && LeavesLayoutOpen(desc.inputDesc) && LeavesLayoutOpen(desc.outputDesc) &&
           FitsWindow(desc);
}

bool CheckGemmQuery(const GemmLayoutQuery& query)
{
    const NUVRA::GemmQueryDesc& desc = query.desc;
    return CheckGemmTensors(desc) && LeavesLayoutOpen(desc.aDesc) && LeavesLayoutOpen(desc.bDesc) &&
           LeavesLayoutOpen(desc.outputDesc);
}

uint32_t ConvolutionPrecisionBit(NUVRA::TensorDataType precision)
{
    constexpr uint64_t PrecisionBits = 5;
    const auto value = static_cast<uint64_t>(precision);
    // Value 2 gives 4. Values above 4 give 0, which matches no precision bit.
    return value < PrecisionBits ? 1u << value : 0;
}

void TranslateConvolutionAttributes(const NUVRA::ConvolutionAttributes& attributes, ConvolutionDesc& desc)
{
    desc.mode = attributes.mode != NUVRA::ConvolutionMode::Convolution;
    desc.direction = attributes.direction == NUVRA::ConvolutionDirection::Backward;
    desc.precision = ConvolutionPrecisionBit(attributes.precision);
    desc.windowStride = LowSpatial(attributes.stride);
    desc.dilation = LowSpatial(attributes.dilation);
    desc.startPadding = LowSpatial(attributes.startPadding);
    desc.endPadding = LowSpatial(attributes.endPadding);
    desc.dimensionCount = Low(attributes.dimensionCount);
    desc.outputPadding = {Low(attributes.outputPadding[2]), Low(attributes.outputPadding[3]),
                          Low(attributes.outputPadding[4])};
    desc.groupCount = Low(attributes.groupCount);
    const NUVRA::MetaCommandActivationDesc& activation = attributes.activation;
    if (activation.IsPresent()) {
        // The cap is applied while the code is still 64 bits wide. Cut first, a code of 2^32 would
        // turn into function 0; this way it becomes NoActivation.
        desc.activationFunction = Low(std::min<uint64_t>(static_cast<uint64_t>(activation.function), NoActivation));
        desc.activationParams = {activation.params.first, activation.params.second};
    } else {
        // The 0 stored here is not NoActivation, so an absent activation has to be recognized by
        // activationAbsent.
        desc.activationFunction = 0;
        desc.activationParams = {};
    }
    desc.activationAbsent = activation.isNull == 1;
}

void NormalizeTensorDesc(TensorDesc& tensor)
{
    tensor.broadcastMask = 0;
    const uint32_t n = tensor.dimensionCount;
    if (n == 0 || n > MaxDimensions) {
        tensor.layoutClass = LayoutClass::Degenerate;
        return;
    }
    const auto broadcast = [&tensor](size_t d) { return tensor.stride[d] == 0 && tensor.size[d] != 1; };
    // BroadcastBit places the bits for these two counts only; others keep a mask of 0. With four
    // dimensions, a broadcast dimension 2 sets bit 3, as D is skipped.
    if (n == 4 || n == 5) {
        uint32_t mask = 0;
        for (size_t d = 0; d < n; ++d) {
            mask |= broadcast(d) ? BroadcastBit(n, d) : 0;
        }
        tensor.broadcastMask = static_cast<uint8_t>(mask);
    }
    const std::span<const size_t> first = std::span(FirstOrder).first(n);
    // Asked before the orders, because FitsOrder is false for such a tensor in both and it would
    // end up as Strided.
    if (std::ranges::none_of(first, [&tensor](size_t d) { return tensor.stride[d] != 0 || tensor.size[d] != 1; })) {
        tensor.layoutClass = LayoutClass::Degenerate;
        return;
    }
    const std::span<const size_t> second = SecondOrder(n).first(std::min<size_t>(n, SecondOrder(n).size()));
    // Sizes 1, 3, 4, 5 with strides 60, 20, 5, 1 fit only the first order, and with 60, 1, 15, 3
    // only the second. Sizes 1, 1, 4, 5 with strides 0, 0, 5, 1 fit both and get both bits.
    const bool firstClass = FitsOrder(tensor, first);
    const bool secondClass = FitsOrder(tensor, second);
    tensor.layoutClass = firstClass && secondClass ? LayoutClass::FeatureOuter | LayoutClass::FeatureInner
                         : firstClass              ? LayoutClass::FeatureOuter
                         : secondClass             ? LayoutClass::FeatureInner
                                                   : LayoutClass::Strided;
}

// Settles a tensor that fits both orders, or is degenerate, on this one. The class is set without
// looking at the existing strides, so the caller must know that they fit.
void AdjustFirstClassLayout(TensorDesc& tensor)
{
    if (tensor.dimensionCount == 4 || tensor.dimensionCount == 5) {
        FillPackedStrides(tensor, std::span(FirstOrder).first(tensor.dimensionCount));
    }
    tensor.layoutClass = LayoutClass::FeatureOuter;
}

void AdjustSecondClassLayout(TensorDesc& tensor)
{
    if (tensor.dimensionCount == 4 || tensor.dimensionCount == 5) {
        FillPackedStrides(tensor, SecondOrder(tensor.dimensionCount));
    }
    tensor.layoutClass = LayoutClass::FeatureInner;
}

// Needs the output, filter, window attributes, layout class and broadcast mask to be filled in.
// For other dimension counts it changes nothing, needsPadding included.
void AnalyzePadding(ConvolutionDesc& desc)
{
    if (desc.input.dimensionCount == 4) {
        AnalyzePadding4(desc);
    } else if (desc.input.dimensionCount == 5) {
        AnalyzePadding5(desc);
    }
}

uint32_t IsGemmBasedConvolution(const ConvolutionDesc& desc)
{
    // The packed tests come down to strides, so even the batch of size 1 needs its stride filled
    // in. The third output padding counts only when there are not two spatial dimensions.
    return desc.input.size[0] == 1 && IsPackedFirstClass(desc.input) && IsPackedFirstClass(desc.filter) &&
           IsPackedFirstClass(desc.output) && desc.groupCount == 1 && desc.mode == 1 && desc.direction == 0 &&
           desc.windowStride[0] == 1 && desc.windowStride[1] == 1 && desc.outputPadding[0] == 0 &&
           desc.outputPadding[1] == 0 && (desc.dimensionCount == 2 || desc.outputPadding[2] == 0);
}

// Transposing a vector leaves its elements in the same sequence, so the flag can be dropped.
// FoldVector is asked only about a factor whose transform is 1.
void CleanUpVectorTransforms(GemmDesc& desc)
{
    if (desc.aTransform == 1 && NUVRA::FoldVector(desc.a.size, desc.a.stride, desc.a.dimensionCount)) {
        desc.aTransform = 0;
    }
    if (desc.bTransform == 1 && NUVRA::FoldVector(desc.b.size, desc.b.stride, desc.b.dimensionCount)) {
        desc.bTransform = 0;
    }
}

} // namespace KSEL
