#pragma once

#include <velna/metacommand_tensor.h>

namespace KSEL::Testing {

/// Dense and four-dimensional, the last dimension innermost.
inline NUVRA::MetaCommandTensorDesc Packed(NUVRA::TensorExtents size,
                                           NUVRA::TensorDataType type = NUVRA::TensorDataType::Float32)
{
    NUVRA::TensorExtents stride{};
    uint64_t step = 1;
    for (size_t d = 4; d-- != 0;) {
        stride[d] = step;
        step *= size[d];
    }
    return {.dataType = type, .dimensionCount = 4, .size = size, .stride = stride, .physicalSizeInElements = step};
}

} // namespace KSEL::Testing
