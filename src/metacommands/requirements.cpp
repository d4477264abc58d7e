#include "metacommands/requirements.h"

namespace NUVRA {

MetaCommandTensorConstraint DefaultConstraint(const MetaCommandQueryTensorDesc& tensor, const AdapterRecord& adapter)
{
    uint64_t elements = UsedDimensions(tensor) != 0;
    for (size_t i = 0; i < UsedDimensions(tensor); ++i) {
        elements *= tensor.stride[i] != 0 ? tensor.size[i] : 1;
    }
    return {
        .baseAlignmentInBytes = 4,
        .physicalSizeInElements = elements,
        .adapterRecordValue = adapter.Get(AdapterValue::TensorPlacement),
        .strideAlignment = {1, 1, 1, 1, 0},
        .stride = {AnyStride, AnyStride, AnyStride, AnyStride, 0},
    };
}

} // namespace NUVRA
