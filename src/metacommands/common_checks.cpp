#include "metacommands/common_checks.h"

#include "ml/activation.h"

namespace NUVRA {

bool HasChannelLastKernels(const AdapterRecord& adapter)
{
    constexpr uint32_t FirstProduct = 1270;
    return adapter.Platform().product >= FirstProduct;
}

bool HasAdvancedKernels(const AdapterRecord& adapter)
{
    constexpr int32_t FirstGeneration = 15;
    return adapter.Platform().coreGeneration >= FirstGeneration;
}

void CheckActivation(const MetaCommandActivationDesc& activation)
{
    RefuseIf(!CanFuseActivation(activation), "The activation cannot be fused");
}

void CheckFloatPrecision(TensorDataType precision)
{
    RefuseIf(!IsFloat(precision), "The precision is neither FLOAT32 nor FLOAT16");
}

void CheckStrideAlignment(const MetaCommandTensorDesc& tensor)
{
    for (size_t i = 0; i < UsedDimensions(tensor); ++i) {
        const uint64_t alignment = tensor.strideAlignment[i];
        RefuseIf(alignment == 0 || tensor.stride[i] % alignment != 0, "A stride is not a multiple of its alignment");
    }
}

} // namespace NUVRA
