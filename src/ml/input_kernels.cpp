#include "ml/input_kernels.h"

#include "data/expand2col.cl.h"
#include "data/padding.cl.h"
#include "data/vector_mask.cl.h"
#include "ml/define_list.h"
#include "ml/tensor.h"

namespace NUVRA {
namespace {

using namespace Axis;
using namespace SpatialAxis;

LaunchSize GroupsFor(uint64_t items)
{
    return {Low32(DivideRoundingUp(items, InputKernelLocalSize.x))};
}

Pitches PitchesOf(const MetaCommandTensorDesc& tensor)
{
    return {Low32(tensor.stride[W]), Low32(tensor.stride[H]), Low32(tensor.stride[C]), Low32(tensor.stride[N])};
}

std::vector<uint32_t> PaddingArguments(const PaddingParams& params)
{
    constexpr uint32_t NoOffset = 0;
    const Pitches& in = params.inputPitches;
    const Pitches& out = params.outputPitches;
    // clang-format off
    return {NoOffset, params.inputWidth, params.inputHeight, in.x, in.y, in.feature, in.batch,
            NoOffset, params.outputPlane.width, params.outputPlane.height, out.x, out.y, out.feature,
            params.startX, params.startY, params.outputChannels, params.images, out.batch, params.channelLast};
    // clang-format on
}

} // namespace

constinit const KernelSource PaddingSource = BuiltInKernel<Embedded::PaddingCl>("padding");
constinit const KernelSource ExpandToColumnsSource = BuiltInKernel<Embedded::Expand2colCl>("expand2col");
constinit const KernelSource VectorMaskSource = BuiltInKernel<Embedded::VectorMaskCl>("vector_mask");

PlaneSize StoredPlaneSize(const MetaCommandTensorDesc& tensor, bool channelLast)
{
    const TensorExtents& stride = tensor.stride;
    return channelLast ? PlaneSize{Low32(stride[H] / tensor.size[C]), Low32(stride[N] / stride[H])}
                       : PlaneSize{Low32(stride[H]), Low32(stride[C] / stride[H])};
}

PaddingParams FillPaddingParams(const ConvolutionDesc& desc, const MetaCommandTensorDesc& padded, bool channelLast)
{
    const TensorExtents& size = desc.inputDesc.size;
    return {
        .inputWidth = Low32(size[W]),
        .inputHeight = Low32(size[H]),
        .inputChannels = Low32(size[C]),
        .inputPitches = PitchesOf(desc.inputDesc),
        .startX = Low32(desc.attributes.startPadding[X]),
        .startY = Low32(desc.attributes.startPadding[Y]),
        .outputPlane = StoredPlaneSize(padded, channelLast),
        .outputChannels = Low32(size[C]),
        .outputPitches = PitchesOf(padded),
        .images = Low32(size[N]),
        .subGroupSize = InputKernelLocalSize.x,
        .half = desc.attributes.precision == TensorDataType::Float16,
        .channelLast = channelLast,
    };
}

KernelSetup SetupPaddingKernel(const ConvolutionDesc& desc, const MetaCommandTensorDesc& padded, bool channelLast,
                               KernelForm form)
{
    const TensorDataType type = desc.attributes.precision;
    const PaddingParams params = FillPaddingParams(desc, padded, channelLast);
    PlannedKernel kernel = BinaryOrText(FindBinary(PrecompiledKernel::Padding, type, form), PaddingSource,
                                        DefineList().DefineTypes({"INPUT0_TYPE", "OUTPUT_TYPE"}, type).Take());
    kernel.key = MakeKey(params);
    return {std::move(kernel), PaddingArguments(params), GroupsFor(FootprintInElements(padded))};
}

ExpandToColumnsScalars FillExpandToColumnsArguments(const ConvolutionDesc& desc)
{
    const ConvolutionAttributes& attributes = desc.attributes;
    return {
        .inputChannels = Low32(desc.inputDesc.size[C]),
        .inputHeight = Low32(desc.inputDesc.size[H]),
        .inputWidth = Low32(desc.inputDesc.size[W]),
        .filterHeight = Low32(desc.filterDesc.size[H]),
        .filterWidth = Low32(desc.filterDesc.size[W]),
        .startY = Low32(attributes.startPadding[Y]),
        .startX = Low32(attributes.startPadding[X]),
        .strideY = Low32(attributes.stride[Y]),
        .strideX = Low32(attributes.stride[X]),
        .dilationY = Low32(attributes.dilation[Y]),
        .dilationX = Low32(attributes.dilation[X]),
        .outputChannels = Low32(desc.outputDesc.size[C]),
        .outputHeight = Low32(desc.outputDesc.size[H]),
        .outputWidth = Low32(desc.outputDesc.size[W]),
    };
}

std::string ExpandToColumnsOptions(TensorDataType type)
{
    return DefineList().Define("SUB_GROUP_SIZE", InputKernelLocalSize.x).DefineTypes({"UNIT_TYPE"}, type).Take();
}

uint64_t ExpandedElements(const ConvolutionDesc& desc)
{
    const TensorExtents& filter = desc.filterDesc.size;
    const TensorExtents& output = desc.outputDesc.size;
    return desc.inputDesc.size[C] * filter[H] * filter[W] * output[H] * output[W];
}

KernelSetup SetupExpandToColumnsKernel(const ConvolutionDesc& desc)
{
    const TensorDataType type = desc.inputDesc.dataType;
    const uint32_t half = type == TensorDataType::Float16;
    const ExpandToColumnsScalars scalars = FillExpandToColumnsArguments(desc);
    return {{&ExpandToColumnsSource, ExpandToColumnsOptions(type), MakeKey(InputKernelLocalSize.x, half)},
            ScalarWords(BytesOf(scalars)),
            GroupsFor(uint64_t{scalars.inputChannels} * scalars.outputHeight * scalars.outputWidth)};
}

VectorMaskScalars FillVectorMaskArguments(const ConvolutionDesc& desc, const MetaCommandTensorDesc* padded)
{
    const uint32_t width = Low32(desc.inputDesc.size[W]);
    const uint32_t height = Low32(desc.inputDesc.size[H]);
    // Without a copy to follow, the mask spans whole groups of columns and has a margin around the rows.
    constexpr uint32_t Margin = 2;
    const PlaneSize plane =
        padded ? StoredPlaneSize(*padded, false) : PlaneSize{AlignUp(width, 16) + Margin, AlignUp(height + Margin, 2)};
    const uint32_t xStart = padded ? Low32(desc.attributes.startPadding[X]) : 0;
    const uint32_t yStart = plane.width + Low32(desc.attributes.startPadding[Y]);
    return {plane.width + plane.height, xStart, xStart + width, yStart, yStart + height};
}

std::string_view MaskTypeName(TensorDataType inputType)
{
    return inputType == TensorDataType::Float32 ? "uint" : "ushort";
}

std::string VectorMaskOptions(TensorDataType inputType)
{
    return std::string("-DMASK_TYPE=").append(MaskTypeName(inputType));
}

KernelSetup SetupVectorMaskKernel(const ConvolutionDesc& desc, const MetaCommandTensorDesc* padded, KernelForm form)
{
    const TensorDataType type = desc.inputDesc.dataType;
    const VectorMaskScalars scalars = FillVectorMaskArguments(desc, padded);
    return {
        BinaryOrText(FindBinary(PrecompiledKernel::VectorMask, type, form), VectorMaskSource, VectorMaskOptions(type)),
        ScalarWords(BytesOf(scalars)), GroupsFor(scalars.size)};
}

} // namespace NUVRA
