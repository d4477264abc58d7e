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

namespace {

/// Whether the sizes, their product, the strides that are used and the offset of the last element are all at most
/// `largest`.
bool IndexesUpTo(const MetaCommandTensorDesc& tensor, uint64_t largest)
{
    uint64_t count = 1;
    uint64_t last = 0;
    // Each product has factors of 32 bits, so none wraps before it is compared.
    for (size_t i = 0; i < UsedDimensions(tensor); ++i) {
        const uint64_t size = tensor.size[i];
        if (size > largest) {
            return false;
        }
        count *= size;
        if (count > largest) {
            return false;
        }
        // The stride of a dimension of size 1 is never multiplied by more than 0.
        if (size > 1) {
            if (tensor.stride[i] > largest) {
                return false;
            }
            last += (size - 1) * tensor.stride[i];
            if (last > largest) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool IndexesIn32Bits(const MetaCommandTensorDesc& tensor)
{
    return IndexesUpTo(tensor, std::numeric_limits<uint32_t>::max());
}

bool IndexesInSigned32Bits(const MetaCommandTensorDesc& tensor)
{
    return IndexesUpTo(tensor, std::numeric_limits<int32_t>::max());
}

} // namespace NUVRA
