#pragma once

#include "ml/convolution_shapes.h"
#include "ml/weight_reorder.h"

#include <velna/adapter_record.h>

namespace NUVRA {

enum class ConvolutionPlanType { Direct, GemmLike, GemmBased, Winograd };

/// What a pass before the main kernel makes of the input, at the start of the temporary resource.
enum class TemporaryMode { None, ExpandToColumns, PaddedInput };

/// Where everything lies. Offsets count elements of the convolution's one data type.
///
/// The persistent resource holds the mask, a managed bias, the Winograd record and a constant filter, in that order.
/// The temporary resource holds the prepared input, and behind it a filter that is reordered at every execution.
struct ConvolutionResourceLayout {
    uint32_t biasCopyOffset; ///< 0 for a bias in a resource of its own.
    uint32_t winogradParamsOffset;
    uint32_t filterOffset; ///< In whichever resource the main kernel finds the filter.
    uint64_t persistentBytes;
    uint64_t temporaryBytes;
};

/// How a convolution runs.
struct ConvolutionKernelPlan {
    ConvolutionDesc desc; ///< With its default strides.
    /// When the windows reach beyond the input: the zero-bordered copy, whether it is made or only imitated.
    std::optional<MetaCommandTensorDesc> paddedInputDesc;
    ConvolutionPlanType planType;
    TemporaryMode temporaryMode;
    WeightsReorderKind weightsReorderKind;
    bool maskNeeded;
    ConvolutionResourceLayout layout;

    bool NeedsPaddedInput() const { return paddedInputDesc.has_value(); }
    bool PaddedInputByxf() const { return WinogradParamsNeeded() && NeedsPaddedInput(); }
    bool WinogradParamsNeeded() const { return planType == ConvolutionPlanType::Winograd; }
    bool ReordersFilter() const { return weightsReorderKind != WeightsReorderKind::None; }
    bool HasConstantFilter() const { return desc.filterDesc.flags != TensorFlags::None; }

    /// The tensor whose pitches the main kernel is built with.
    const MetaCommandTensorDesc& Source() const { return paddedInputDesc ? *paddedInputDesc : desc.inputDesc; }
};

/// Takes a descriptor that has passed the support check. Throws a `Refusal` when its tensors do not fit together.
ConvolutionKernelPlan ChoosePlan(const ConvolutionDesc& desc, const AdapterRecord& adapter,
                                 const ConvolutionShapeLists& shapes);

} // namespace NUVRA
