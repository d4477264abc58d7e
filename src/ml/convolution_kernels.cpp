/*
 * Turns the sizes and attributes of a convolution into work group counts and build constants for
 * the direct, GEMM-like and Winograd kernels. The direct and GEMM-like divisions read a
 * ConvolutionShape, which ConvolutionShapeOf fills from a descriptor, while the Winograd one needs
 * just the output size and the tile height. GemmDescFromConvolution takes a separate path and
 * restates the convolution as a matrix product. No function keeps state, so the results depend on
 * the arguments alone.
 */
#include "ml/convolution_kernels.h"

#include "data/convolution_direct.cl.h"
#include "data/convolution_gemm_like_float.cl.h"
#include "data/convolution_gemm_like_half.cl.h"
#include "data/convolution_winograd.cl.h"
#include "ml/tensor.h"

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

constexpr KernelSource GemmLikeFloat = BuiltInKernel<Embedded::ConvolutionGemmLikeFloatCl>("convolution_f32");
constexpr KernelSource GemmLikeHalf = BuiltInKernel<Embedded::ConvolutionGemmLikeHalfCl>("convolution_f16");

struct OutputBlock {
    uint64_t width;
    uint64_t height;
    uint32_t prefetch = 4;
};

/// With unit strides, a block is as wide as lets the inputs of one of its rows fill the lanes of a group.
OutputBlock ChooseOutputBlock(const ConvolutionShape& shape)
{
    constexpr uint64_t Lanes = DirectGeometry::Local.z;
    const SpatialExtents& stride = shape.stride;
    if (stride[X] == 2 && stride[Y] == 2) {
        return {5, 4};
    }
    // Unequal strides such as 1 by 2 land here too, since the case above needs 2 on both axes.
    if (stride[X] != 1 || stride[Y] != 1) {
        return {4, 3, 5};
    }
    if (shape.filterWidth == 1 && shape.filterHeight == 1) {
        return {Lanes, 1};
    }
    // With a filter 3 wide and dilation 1, an output 13 wide gives 2 + 13 = 15, so one block spans
    // the row. At 14 the sum reaches 16 and the case below decides.
    if ((shape.filterWidth - 1) * shape.dilation[X] + shape.outputWidth < Lanes) {
        return {shape.outputWidth, 1};
    }
    // A filter 3 wide gives 16 + 1 - 3 = 14 columns, whose inputs at dilation 1 span exactly 16
    // positions.
    return shape.filterWidth <= 4 && shape.filterHeight <= 4 ? OutputBlock{Lanes + 1 - shape.filterWidth, 2}
                                                             : OutputBlock{4, 3};
}

/// The input positions that `outputs` neighbouring windows cover.
uint64_t InputExtent(uint64_t outputs, uint64_t stride, uint64_t taps, uint64_t dilation)
{
    // Five outputs at stride 2, with 3 taps and dilation 1, cover 4 * 2 + 2 * 1 + 1 = 11
    // positions. Both counts must be at least 1, as the unsigned subtraction wraps at 0.
    return (outputs - 1) * stride + (taps - 1) * dilation + 1;
}

// Works on its own copy of the descriptor, so fields not set here carry over from the tensor. The
// old strides describe the four-dimensional shape and have to go before the new ones are computed.
MetaCommandTensorDesc AsMatrix(MetaCommandTensorDesc tensor, uint64_t batch, uint64_t rows, uint64_t columns)
{
    tensor.size = {1, batch, rows, columns};
    tensor.stride = {};
    tensor.strideAlignment = {1, 1, 1, 1};
    PackStrides(tensor);
    return tensor;
}

} // namespace

constinit const KernelSource DirectConvolutionSource =
    BuiltInKernel<Embedded::ConvolutionDirectCl>("convolution_gpu_bfyx_os_iyx_osv16");
constinit const KernelSource WinogradConvolutionSource =
    BuiltInKernel<Embedded::ConvolutionWinogradCl>("fused_winograd_conv_6x3");

ConvolutionShape ConvolutionShapeOf(const ConvolutionDesc& desc)
{
    const TensorExtents& output = desc.outputDesc.size;
    return {
        .batch = output[N],
        .outputChannels = output[C],
        .outputHeight = output[H],
        .outputWidth = output[W],
        .filterHeight = desc.filterDesc.size[H],
        .filterWidth = desc.filterDesc.size[W],
        .stride = desc.attributes.stride,
        .dilation = desc.attributes.dilation,
        .half = desc.inputDesc.dataType == TensorDataType::Float16,
    };
}

// For 3 by 3 filters at unit stride and dilation, a 112 by 112 output with 40 channels and batch 1
// gets blocks of 14 by 2. That makes 3 slices with 8 leftover lanes, and 8 by 56 by 3 groups.
DirectGeometry DirectGeometryOf(const ConvolutionShape& shape)
{
    constexpr uint64_t Lanes = DirectGeometry::Local.z;
    const OutputBlock block = ChooseOutputBlock(shape);

    const uint64_t columns = InputExtent(block.width, shape.stride[X], shape.filterWidth, shape.dilation[X]);
    const uint64_t rows = InputExtent(block.height, shape.stride[Y], shape.filterHeight, shape.dilation[Y]);
    const uint64_t readWidth = shape.half ? 16 : 8;
    // Rounds up to whole reads: 18 columns become 24 for float and 32 for half. The width never
    // drops below the 16 lanes.
    const uint64_t inBlockWidth = std::max(Lanes, AlignUp(columns, readWidth));
    const uint64_t slices = DivideRoundingUp(shape.outputChannels, Lanes);
    return {
        .outputBlockWidth = Low32(block.width),
        .outputBlockHeight = Low32(block.height),
        .prefetch = block.prefetch,
        .inBlockWidth = Low32(inBlockWidth),
        .inBlockArraySize = Low32(DivideRoundingUp(rows * inBlockWidth, Lanes)),
        .leftovers = Low32(slices * Lanes - shape.outputChannels),
        .groups = {Low32(DivideRoundingUp(shape.outputWidth, block.width)),
                   Low32(DivideRoundingUp(shape.outputHeight, block.height)), Low32(slices * shape.batch)},
    };
}

ActivationTerm WithoutUnusedParameters(ActivationTerm term)
{
    using enum ActivationFunction;
    switch (term.function) {
    case HardSigmoid:
    case Linear:
    case ParametricSoftplus:
    case ScaledElu:
    case ScaledTanh: return term;
    case Elu:
    case LeakyRelu:
    case ParameterizedRelu:
    case Softplus:
    case ThresholdedRelu: return {term.function, term.m};
    // A function that is not listed above loses both parameters, so a new one that reads them
    // needs its own case.
    default: return {term.function};
    }
}

const KernelSource& GemmLikeSource(TensorDataType type)
{
    return type == TensorDataType::Float16 ? GemmLikeHalf : GemmLikeFloat;
}

// A float output of 100 channels and 7 by 7 pixels takes 4 items along X, hence 128 aligned
// channels, and 25 items along Y. As 25 is no multiple of the local 8, the 4 groups along Y leave
// idle items.
GemmLikeGeometry GemmLikeGeometryOf(const ConvolutionShape& shape)
{
    constexpr uint32_t ChannelsPerItem = 32;
    const uint32_t pixelsPerItem = shape.half ? 1 : 2;
    const LaunchSize local{1, shape.half ? 16u : 8u};
    const LaunchSize items =
        GroupsCovering({Low32(shape.outputChannels), Low32(shape.outputHeight * shape.outputWidth), Low32(shape.batch)},
                       {ChannelsPerItem, pixelsPerItem});
    return {local, items.x * ChannelsPerItem, items.y % local.y != 0, GroupsCovering(items, local)};
}

LaunchSize WinogradLocalSize(TensorDataType type)
{
    return {type == TensorDataType::Float16 ? 16u : 8u, 1, 8};
}

LaunchSize WinogradGroups(const ConvolutionDesc& desc, uint32_t tileHeight)
{
    // Batch and channels are multiplied in 64 bits before the cut to 32, and together they form
    // the planes.
    const TensorExtents& output = desc.outputDesc.size;
    return WinogradGroups(Low32(output[W]), Low32(output[H]), Low32(output[N] * output[C]), tileHeight);
}

LaunchSize WinogradGroups(uint32_t width, uint32_t height, uint32_t planes, uint32_t tileHeight)
{
    constexpr uint32_t TileWidth = 14;
    constexpr uint32_t TilePlanes = 16;
    // An output of 56 by 56 with 64 planes and 6 rows to a tile takes 4 by 10 by 4 groups.
    return GroupsCovering({width, height, planes}, {TileWidth, tileHeight, TilePlanes});
}

// False for an absent bias, and also where both counts agree, as with 64 bias values for a single
// 1 by 1 output of 64 channels.
bool HasBiasPerOutputChannel(const ConvolutionDesc& desc)
{
    return desc.biasDesc.IsPresent() && ElementCount(desc.biasDesc.tensor) != ElementCount(desc.outputDesc);
}

// A has one row per filter, and B one column per output pixel holding the inputs under its window.
// With 64 filters of 3 by 3 over 32 channels, A is 64 by 288. A precision that is not a float type
// falls back to Float32.
GemmDesc GemmDescFromConvolution(const ConvolutionDesc& desc)
{
    const TensorExtents& filter = desc.filterDesc.size;
    const uint64_t batch = desc.inputDesc.size[N];
    const uint64_t taps = filter[C] * filter[H] * filter[W];
    const uint64_t pixels = desc.outputDesc.size[H] * desc.outputDesc.size[W];
    const ConvolutionAttributes& attributes = desc.attributes;
    GemmDesc product{
        .aDesc = AsMatrix(desc.filterDesc, batch, filter[N], taps),
        .bDesc = AsMatrix(desc.inputDesc, batch, taps, pixels),
        .cDesc = {.isNull = 1},
        .outputDesc = AsMatrix(desc.outputDesc, batch, filter[N], pixels),
        .attributes = {.precision = IsFloat(attributes.precision) ? attributes.precision : TensorDataType::Float32,
                       .alpha = 1,
                       .beta = 1,
                       .activation = attributes.activation,
                       .bindFlags = attributes.bindFlags},
    };
    if (const MetaCommandTensorDesc* bias = desc.biasDesc.IfPresent()) {
        product.cDesc = {AsMatrix(*bias, batch, filter[N], pixels)};
        // Must follow AsMatrix, which packs the strides. A zero stride along the columns and the
        // batch makes each row, one output channel, reuse its single bias value.
        product.cDesc.tensor.stride = {0, 0, bias->stride[C], 0};
    }
    return product;
}

} // namespace NUVRA
