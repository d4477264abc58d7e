#pragma once

#include "ksel/requests.h"

#include <velna/metacommand_descs.h>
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

/// A two-dimensional cross-correlation of packed tensors, with stride and dilation 1 and no bias or activation.
inline NUVRA::ConvolutionDesc Convolution(NUVRA::TensorExtents input, NUVRA::TensorExtents filter,
                                          NUVRA::TensorExtents output)
{
    NUVRA::ConvolutionDesc desc{};
    desc.inputDesc = Packed(input);
    desc.filterDesc = Packed(filter);
    desc.biasDesc.isNull = 1;
    desc.outputDesc = Packed(output);
    desc.attributes.mode = NUVRA::ConvolutionMode::CrossCorrelation;
    desc.attributes.stride = {1, 1, 1};
    desc.attributes.dilation = {1, 1, 1};
    desc.attributes.dimensionCount = 2;
    desc.attributes.groupCount = 1;
    desc.attributes.activation.isNull = 1;
    return desc;
}

/// Features kept and the image size too: a 3 x 3 window with padding 1 around the input.
inline NUVRA::ConvolutionDesc Padded3x3(NUVRA::TensorExtents input, uint64_t filters)
{
    NUVRA::ConvolutionDesc desc =
        Convolution(input, {filters, input[1], 3, 3}, {input[0], filters, input[2], input[3]});
    desc.attributes.startPadding = {1, 1, 0};
    desc.attributes.endPadding = {1, 1, 0};
    return desc;
}

/// A product of packed A and B with alpha 1, and no C or activation.
inline NUVRA::GemmDesc Gemm(NUVRA::TensorExtents a, NUVRA::TensorExtents b, NUVRA::TensorExtents output)
{
    NUVRA::GemmDesc desc{};
    desc.aDesc = Packed(a);
    desc.bDesc = Packed(b);
    desc.cDesc.isNull = 1;
    desc.outputDesc = Packed(output);
    desc.attributes.alpha = 1;
    desc.attributes.activation.isNull = 1;
    return desc;
}

/// As the selectors see the convolution.
inline ConvolutionDesc Normalized(const NUVRA::ConvolutionDesc& metacommand)
{
    ConvolutionDesc desc = TranslateConvolutionDesc(metacommand);
    NormalizeConvolutionDesc(desc);
    return desc;
}

/// A bias of one value per output feature.
inline NUVRA::ConvolutionDesc WithBias(NUVRA::ConvolutionDesc desc)
{
    desc.biasDesc = {Packed({1, desc.outputDesc.size[1], 1, 1}, desc.outputDesc.dataType)};
    return desc;
}

} // namespace KSEL::Testing
