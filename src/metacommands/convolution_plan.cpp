/*
 * Turns a checked convolution into a plan: which kernel computes it, which passes come before it
 * and where its data lie in the persistent and temporary resources. ChoosePlan runs the steps in a
 * fixed order because each reads what earlier ones stored in the plan. The matrix product is tried
 * first, then Winograd, then GemmLike, and Direct takes what remains. ResourceLayoutOf hands out
 * offsets in elements, which the kernels are later built with, so its choice of resource must
 * match the bindings made at execution.
 */
#include "metacommands/convolution_plan.h"

#include "metacommands/common_checks.h"
#include "metacommands/convolution_checks.h"
#include "ml/gemm_kernels.h"
#include "ml/input_kernels.h"
#include "ml/winograd_params.h"

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

// Takes the descriptor by value and leaves the caller's alone. The steps that follow multiply,
// divide and compare strides, so tensors given without them need real values first.
ConvolutionDesc WithDefaultStrides(ConvolutionDesc desc)
{
    FillTensorDefaultStrides(desc.inputDesc);
    FillTensorDefaultStrides(desc.filterDesc);
    FillTensorDefaultStrides(desc.biasDesc);
    FillTensorDefaultStrides(desc.outputDesc);
    return desc;
}

/// The kernels take each count from one tensor and index the others by it.
void CheckTensorsAgree(const ConvolutionDesc& desc)
{
    const TensorExtents& output = desc.outputDesc.size;
    const MetaCommandTensorDesc* bias = desc.biasDesc.IfPresent();
    RefuseIf(desc.inputDesc.size[N] != output[N], "The input and the output differ in their number of images");
    RefuseIf(desc.filterDesc.size[N] != output[C] || desc.filterDesc.size[C] != desc.inputDesc.size[C],
             "The filter does not have the channels of the input and the output");
    // Tests the element that the last output channel reads. With 64 channels and a stride of 1
    // that is element 63, so the bias must span at least 64; a stride of 0 reads element 0 for
    // each channel and passes.
    RefuseIf(bias && (output[C] - 1) * bias->stride[C] >= SpanInElements(*bias),
             "The bias lacks a value for an output channel");
}

void CheckRowStride(const MetaCommandTensorDesc& tensor)
{
    // ComputeInputGeometry divides by this stride to count the rows of a plane.
    RefuseIf(tensor.stride[H] == 0, "The row stride of the input is 0");
}

/// The input's extent along one spatial axis, as it is and as the windows need it.
struct InputExtent {
    uint64_t actual;
    uint64_t padding;
    uint64_t required; ///< Counts a whole dilation for the last tap. May wrap below 0, which the padding undoes.
    uint64_t lastTap;

    bool FitsIn(uint64_t room) const
    {
        // Without padding, the last tap must lie inside the input, and the extent with its whole
        // dilation must equal the input or fit in the room its strides leave. An input of 5 under
        // one window of 3 taps with dilation 2 has its last tap at 4 but requires 6, so rows
        // stored 5 apart are not enough.
        return padding == 0 && lastTap < actual && (required == actual || required <= room);
    }
    uint64_t Padded() const { return padding + std::max(actual, required); }
};

InputExtent InputExtentAlong(const ConvolutionDesc& desc, size_t axis)
{
    const ConvolutionAttributes& attributes = desc.attributes;
    const size_t dimension = axis == Y ? H : W;
    const uint64_t padding = attributes.startPadding[axis] + attributes.endPadding[axis];
    const uint64_t lastWindow = (desc.outputDesc.size[dimension] - 1) * attributes.stride[axis];
    const uint64_t lastTap = lastWindow + (desc.filterDesc.size[dimension] - 1) * attributes.dilation[axis];
    // For an input and output of 5, a filter of 3, stride and dilation 1 and a padding of 1 on
    // both sides, the last window starts at 4 and its last tap is 6. The required extent is 6 + 1
    // - 2 = 5, and Padded() gives 2 + 5 = 7.
    return {desc.inputDesc.size[dimension], padding, lastTap + attributes.dilation[axis] - padding, lastTap};
}

std::optional<MetaCommandTensorDesc> ComputeInputGeometry(const ConvolutionDesc& desc, bool channelLast)
{
    MetaCommandTensorDesc padded = desc.inputDesc;
    CheckRowStride(padded);
    const InputExtent width = InputExtentAlong(desc, X);
    const InputExtent height = InputExtentAlong(desc, Y);
    // For a channel-first input the room is the row pitch and the number of rows in a plane. For a
    // channel-last one the second quotient is normally 0, so the height fits just when the
    // required extent equals the actual one. No value means that the input can be read where it
    // is.
    if (width.FitsIn(padded.stride[H]) && height.FitsIn(padded.stride[C] / padded.stride[H])) {
        return std::nullopt;
    }
    const uint64_t channels = padded.size[C];
    const uint64_t plane = width.Padded() * height.Padded();
    // Strides change and sizes stay. A 5 x 5 input with 3 channels padded to 7 x 7 gets W 1, H 7,
    // C 49 and N 147 when channel-first, and W 3, H 21, C 1 and N 147 when channel-last.
    padded.stride[W] = channelLast ? channels : 1;
    padded.stride[H] = width.Padded() * padded.stride[W];
    padded.stride[C] = channelLast ? 1 : plane;
    padded.stride[N] = plane * channels;
    // Checked again because the row stride is now a product of 64-bit numbers, which can wrap to
    // 0.
    CheckRowStride(padded);
    return padded;
}

bool IsPackedChannelFirst(const MetaCommandTensorDesc& tensor)
{
    MetaCommandTensorDesc packed = tensor;
    PackStrides(packed);
    // Compares the whole descriptor with a repacked copy, so a single padded stride is enough to
    // fail.
    return IsChannelFirst(tensor) && packed == tensor;
}

bool IsChannelLast(const MetaCommandTensorDesc& tensor)
{
    return ClassifyLayout(tensor) == MetaCommandTensorLayout::NHWC;
}

bool IsPacked(const MetaCommandTensorDesc& tensor)
{
    const TensorExtents& size = tensor.size;
    const TensorExtents& stride = tensor.stride;
    // The upper bounds let smaller strides through, such as the 0 of a broadcast dimension. For 8
    // channels on 6 rows of 10 pixels they are 8 for W, 80 for H and 480 for N.
    return IsChannelLast(tensor) ? stride[C] == 1 && stride[W] <= size[C] && stride[H] <= stride[W] * size[W] &&
                                       stride[N] <= stride[H] * size[H]
                                 : IsPackedChannelFirst(tensor);
}

bool IsUnit(const SpatialExtents& values)
{
    return values[Y] == 1 && values[X] == 1;
}

bool KeepsPlaneSize(const ConvolutionDesc& desc)
{
    return desc.inputDesc.size[H] == desc.outputDesc.size[H] && desc.inputDesc.size[W] == desc.outputDesc.size[W];
}

/// Whether each output pixel depends on the input pixel at its own position alone.
bool IsPointwise(const ConvolutionKernelPlan& plan)
{
    const ConvolutionDesc& desc = plan.desc;
    return !plan.NeedsPaddedInput() && desc.filterDesc.size[H] == 1 && desc.filterDesc.size[W] == 1 &&
           IsUnit(desc.attributes.stride) && IsUnit(desc.attributes.dilation);
}

bool IsGemmBasedApplicable(const ConvolutionKernelPlan& plan, const AdapterRecord& adapter,
                           const ConvolutionShapeLists& shapes)
{
    const ConvolutionDesc& desc = plan.desc;
    const bool isOneProduct = desc.inputDesc.dataType == TensorDataType::Float32 && desc.inputDesc.size[N] == 1 &&
                              IsUnit(desc.attributes.stride) && desc.attributes.outputPadding[H] == 0 &&
                              desc.attributes.outputPadding[W] == 0 && IsPackedChannelFirst(desc.inputDesc) &&
                              IsPackedChannelFirst(desc.filterDesc) && IsPackedChannelFirst(desc.outputDesc);
    if (!isOneProduct) {
        return false;
    }
    // A filter that can change between executions is judged by the shape lists. A constant one
    // needs a pointwise convolution and a tuned kernel for the exact product: 256 input and 64
    // output channels on 56 x 56 pixels ask for 64 x 3136 x 256.
    if (!plan.HasConstantFilter()) {
        return shapes.PrefersGemmBased(desc, adapter.Platform());
    }
    const TensorExtents& output = desc.outputDesc.size;
    return IsPointwise(plan) &&
           TunedGemmKernel({Low32(output[C]), Low32(output[H] * output[W]), Low32(desc.inputDesc.size[C])});
}

bool LayoutsSuitWinograd(const ConvolutionDesc& desc)
{
    return IsChannelLast(desc.inputDesc) && IsPacked(desc.outputDesc) &&
           (!desc.biasDesc.IsPresent() || IsPacked(desc.biasDesc.tensor));
}

/// Copying a large image costs more than testing each of its values against a mask.
bool IsMaskCandidate(const ConvolutionKernelPlan& plan)
{
    constexpr uint64_t MinExtent = 33;
    const MetaCommandTensorDesc& input = plan.desc.inputDesc;
    // The mask has to replace a padded copy, so an input that needs none is no candidate. Both
    // sides must reach 33: a 32 x 64 input is copied instead.
    return plan.NeedsPaddedInput() && KeepsPlaneSize(plan.desc) && IsChannelFirst(input) &&
           std::min(input.size[H], input.size[W]) >= MinExtent;
}

bool IsGemmLikeApplicable(const ConvolutionKernelPlan& plan, const AdapterRecord& adapter,
                          const ConvolutionShapeLists& shapes)
{
    constexpr int32_t FirstGeneration = 13;
    const ConvolutionDesc& desc = plan.desc;
    // Mask candidates are turned away so that they fall through to Direct, the one plan type that
    // gets a mask. A dilation or an output column stride of 0 passes like 1.
    return adapter.Platform().coreGeneration >= FirstGeneration && !IsMaskCandidate(plan) &&
           desc.attributes.dilation[X] <= 1 && desc.attributes.dilation[Y] <= 1 && desc.outputDesc.stride[W] <= 1 &&
           shapes.PrefersGemmLike(desc);
}

ConvolutionPlanType ChoosePlanType(const ConvolutionKernelPlan& plan, const AdapterRecord& adapter,
                                   const ConvolutionShapeLists& shapes)
{
    // The order is a priority, since a convolution may satisfy more than one test. Direct has no
    // test of its own, so it must cope with whatever the creation check accepts.
    if (IsGemmBasedApplicable(plan, adapter, shapes)) {
        return ConvolutionPlanType::GemmBased;
    }
    if (LayoutsSuitWinograd(plan.desc) && IsWinogradApplicable(plan.desc)) {
        return ConvolutionPlanType::Winograd;
    }
    return IsGemmLikeApplicable(plan, adapter, shapes) ? ConvolutionPlanType::GemmLike : ConvolutionPlanType::Direct;
}

TemporaryMode TemporaryModeOf(const ConvolutionKernelPlan& plan)
{
    if (plan.planType == ConvolutionPlanType::GemmBased) {
        // Only then is the input already the matrix that the filter multiplies.
        return IsPointwise(plan) && KeepsPlaneSize(plan.desc) ? TemporaryMode::None : TemporaryMode::ExpandToColumns;
    }
    // A mask takes the place of the copy, so maskNeeded must be set before this is asked. Asked
    // too early, it would reserve a padded buffer as well.
    return plan.NeedsPaddedInput() && !plan.maskNeeded ? TemporaryMode::PaddedInput : TemporaryMode::None;
}

WeightsReorderKind ReorderKindOf(ConvolutionPlanType planType, TensorDataType type)
{
    using enum WeightsReorderKind;
    switch (planType) {
    case ConvolutionPlanType::Direct: return OsIyxOsv16;
    case ConvolutionPlanType::GemmLike:
        return type == TensorDataType::Float16 ? IyXsOsXsv2Osv16Ao32 : IyXsOsXsv2Osv8Ao32;
    case ConvolutionPlanType::Winograd: return Winograd6x3;
    case ConvolutionPlanType::GemmBased: break;
    }
    // The matrix product reads the filter in the application's own order.
    return None;
}

/// Lays regions out one behind the other.
struct ResourceCursor {
    uint32_t elementSize;
    uint64_t reach; ///< In elements, of the kernels that address the regions.
    uint64_t bytes = 0;

    /// Returns the offset in elements. `reachedElements` are those that the kernels address in the region.
    uint32_t Place(uint64_t regionBytes, uint64_t reachedElements)
    {
        // With 4-byte elements, a first region of 64 bytes puts the second at offset 16. The
        // division is exact as long as the regions before it are whole numbers of elements.
        const uint64_t offset = bytes / elementSize;
        // The refusal comes before `bytes` moves on, and it covers the elements reached inside the
        // region as well as its start.
        RefuseIf(!ReachesIn32Bits(offset, reachedElements, reach),
                 "A region of the persistent or temporary resource lies beyond what 32-bit offsets reach");
        bytes += regionBytes;
        return Low32(offset);
    }
};

ConvolutionResourceLayout ResourceLayoutOf(const ConvolutionKernelPlan& plan)
{
    const ConvolutionDesc& desc = plan.desc;
    const TensorDataType type = desc.attributes.precision;
    const uint32_t elementSize = ElementSizeInBytes(type);
    // The matrix product indexes the filter, the bias and the unfolded input in signed 32 bits.
    const uint64_t reach = plan.planType == ConvolutionPlanType::GemmBased ? SignedIndexReach : UnsignedIndexReach;
    ResourceCursor persistent{elementSize, reach};
    ResourceCursor temporary{elementSize, reach};
    ConvolutionResourceLayout layout{};

    // The prepared input goes first and its offset is not recorded, because the kernels read it
    // from 0. A reordered filter that is not constant follows it in the same resource.
    if (plan.temporaryMode != TemporaryMode::None) {
        const bool padded = plan.temporaryMode == TemporaryMode::PaddedInput;
        const uint64_t elements = padded ? FootprintInElements(plan.Source()) : ExpandedElements(desc);
        // Half precision can end on an odd element: 147 of them take 294 bytes, rounded up to 296,
        // so the next region starts at element 148.
        temporary.Place(AlignUp(elementSize * elements, 4), elements);
    }
    // Must remain the first persistent region. Its offset is not stored in the layout, and the
    // mask kernel is set up without one.
    if (plan.maskNeeded) {
        const uint32_t entries = FillVectorMaskArguments(desc, &plan.Source()).size;
        persistent.Place(RegionInBytes(type, entries), entries);
    }
    // A bias that is not managed gets no region. Its offset stays at the initial 0, which suits
    // the application's resource that is bound in its place.
    if (const MetaCommandTensorDesc* bias = IsManaged(desc.biasDesc) ? &desc.biasDesc.tensor : nullptr) {
        layout.biasCopyOffset =
            persistent.Place(RegionInBytes(type, FootprintInElements(*bias)), SpanInElements(*bias));
    }
    if (plan.WinogradParamsNeeded()) {
        layout.winogradParamsOffset = persistent.Place(WinogradParamsBytes, WinogradParamsBytes / elementSize);
    }
    if (plan.ReordersFilter()) {
        // The parameters are filled without an offset here, as they supply the size from which the
        // offset follows. BuildKernels fills them again with the final offset.
        const WeightReorderParams params = FillWeightReorderParams(desc.filterDesc, plan.weightsReorderKind);
        layout.filterOffset = (plan.HasConstantFilter() ? persistent : temporary)
                                  .Place(ReorderedFilterSize(params), ReorderedFilterElements(params));
    } else if (plan.HasConstantFilter()) {
        layout.filterOffset = persistent.Place(RegionInBytes(type, FootprintInElements(desc.filterDesc)),
                                               SpanInElements(desc.filterDesc));
    }
    layout.persistentBytes = persistent.bytes;
    layout.temporaryBytes = temporary.bytes;
    return layout;
}

} // namespace

ConvolutionKernelPlan ChoosePlan(const ConvolutionDesc& desc, const AdapterRecord& adapter,
                                 const ConvolutionShapeLists& shapes)
{
    ConvolutionKernelPlan plan{WithDefaultStrides(desc)};
    CheckTensorsAgree(plan.desc);
    // Computed as channel-first before the kernel is known, because the choice of plan type asks
    // whether the input needs padding.
    plan.paddedInputDesc = ComputeInputGeometry(plan.desc, false);
    plan.planType = ChoosePlanType(plan, adapter, shapes);
    // The chosen kernel may want the padded input channel-last. The extents are the same, so the
    // answer on whether to pad stands and just the strides are replaced.
    if (plan.PaddedInputByxf()) {
        plan.paddedInputDesc = ComputeInputGeometry(plan.desc, true);
    }
    // The kernels read the copy through the same 32-bit words as the tensors it stands for.
    RefuseIf(plan.paddedInputDesc && !IndexesIn32Bits(*plan.paddedInputDesc),
             "The padded copy of the input is too large for 32-bit sizes and offsets");
    // From here on each line depends on the one before: the temporary mode reads the mask, and the
    // layout reads the mask, the mode and the weight order.
    plan.maskNeeded = plan.planType == ConvolutionPlanType::Direct && IsMaskCandidate(plan);
    plan.temporaryMode = TemporaryModeOf(plan);
    plan.weightsReorderKind = ReorderKindOf(plan.planType, desc.attributes.precision);
    plan.layout = ResourceLayoutOf(plan);
    // The product indexes with signed words, so it needs a narrower limit than the checks at
    // creation, which ran before the plan type was known.
    RefuseIf(plan.planType == ConvolutionPlanType::GemmBased && !AllTensors(plan.desc, IndexesInSigned32Bits),
             "A tensor is too large for the signed 32-bit sizes and offsets of the matrix product");
    return plan;
}

} // namespace NUVRA
