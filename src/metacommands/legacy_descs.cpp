/*
 * Turns first-generation descriptors of convolution, matrix product and pooling into the current
 * ones. Each overload passes its tensors through ConvertLegacyTensorDesc, which copies the shared
 * fields and fills in the remaining ones itself.
 */
#include "metacommands/legacy_descs.h"

#include "base/bytes.h"
#include "ml/tensor.h"

#include <algorithm>

namespace NUVRA {
namespace {

/// The largest extent of a dimension, at least 1. The count is taken as a signed 32-bit number, and only the five
/// dimensions that the record holds are looked at.
uint64_t PhysicalSizeInElements(const MetaCommandTensorDesc& tensor)
{
    if (tensor.dimensionCount == 0) {
        return 0;
    }
    // The cap keeps the loop inside the arrays, and a count whose low half reads as -1 gives no
    // rounds and a result of 1.
    const int32_t count = std::min(static_cast<int32_t>(Low32(tensor.dimensionCount)), int32_t{MaxTensorDimensions});
    uint64_t largest = 1;
    for (int32_t i = 0; i < count; ++i) {
        // Sizes 2, 3, 4, 5 with strides 60, 20, 5, 1 give 120, 60, 20 and 5, so the result is 120.
        largest = std::max(largest, tensor.size[i] * tensor.stride[i]);
    }
    return largest;
}

OptionalTensor<MetaCommandTensorDesc> ConvertOptional(const OptionalTensor<MetaCommandLegacyTensorDesc>& legacy)
{
    // The record of an absent tensor is converted as well, and the null flag goes along unchanged.
    return {ConvertLegacyTensorDesc(legacy.tensor), legacy.isNull};
}

} // namespace

MetaCommandTensorDesc ConvertLegacyTensorDesc(const MetaCommandLegacyTensorDesc& legacy)
{
    MetaCommandTensorDesc tensor{
        .dataType = legacy.dataType,
        .flags = legacy.flags,
        .dimensionCount = legacy.dimensionCount,
        .size = legacy.size,
        .stride = legacy.stride,
        .strideAlignment = {1, 1, 1, 1, 1},
        .baseAlignmentInBytes = 4,
    };
    // Needs the count, sizes and strides already copied above.
    tensor.physicalSizeInElements = PhysicalSizeInElements(tensor);
    return tensor;
}

ConvolutionDesc ReadLegacyCreateDesc(const LegacyConvolutionDesc& legacy)
{
    return {ConvertLegacyTensorDesc(legacy.inputDesc), ConvertLegacyTensorDesc(legacy.filterDesc),
            ConvertOptional(legacy.biasDesc), ConvertLegacyTensorDesc(legacy.outputDesc), legacy.attributes};
}

GemmDesc ReadLegacyCreateDesc(const LegacyGemmDesc& legacy)
{
    return {ConvertLegacyTensorDesc(legacy.aDesc), ConvertLegacyTensorDesc(legacy.bDesc), ConvertOptional(legacy.cDesc),
            ConvertLegacyTensorDesc(legacy.outputDesc), legacy.attributes};
}

PoolingDesc ReadLegacyCreateDesc(const LegacyPoolingDesc& legacy)
{
    return {ConvertLegacyTensorDesc(legacy.inputDesc),
            ConvertLegacyTensorDesc(legacy.outputDesc),
            {legacy.function, legacy.precision, legacy.window, legacy.bindFlags}};
}

} // namespace NUVRA
