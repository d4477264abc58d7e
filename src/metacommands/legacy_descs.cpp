#include "metacommands/legacy_descs.h"

#include "ml/tensor.h"

namespace NUVRA {
namespace {

OptionalTensor<MetaCommandTensorDesc> ConvertOptional(const OptionalTensor<MetaCommandLegacyTensorDesc>& legacy)
{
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
    tensor.physicalSizeInElements = FootprintInElements(tensor);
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
