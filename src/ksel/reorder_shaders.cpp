#include "ksel/reorder_shaders.h"

#include "base/align.h"
#include "ml/define_list.h"
#include "ml/input_kernels.h"
#include "ml/weight_reorder.h"

#include <algorithm>
#include <bit>

namespace KSEL {
namespace {

constexpr uint32_t ReorderKernel = 24;
constexpr uint32_t WinogradReorderKernel = 26;
constexpr uint32_t ExpandKernel = 22;

std::string_view TypeName(uint32_t type)
{
    switch (type) {
    case TypeBit::Float32: return "float";
    case TypeBit::Float16: return "half";
    case TypeBit::UInt32: return "uint";
    case TypeBit::UInt8: return "unsigned char";
    case TypeBit::Int32: return "int";
    case TypeBit::Int8: return "char";
    default: return "unknown";
    }
}

/// The shared reorder codes are this library's kinds less two; kinds 0 and 1 wrap to codes without a kernel.
NUVRA::WeightsReorderKind SharedKind(uint32_t kind)
{
    return static_cast<NUVRA::WeightsReorderKind>(kind - 2);
}

bool IsWinograd(uint32_t kind)
{
    return NUVRA::IsWinograd(SharedKind(kind));
}

NUVRA::FilterExtents ExtentsOf(const TensorDesc& filter)
{
    NUVRA::FilterExtents extents{.half = filter.dataType == TypeBit::Float16};
    std::copy_n(filter.size.begin(), extents.size.size(), extents.size.begin());
    std::copy_n(filter.stride.begin(), extents.stride.size(), extents.stride.begin());
    return extents;
}

} // namespace

WeightReorder::WeightReorder(const TensorDesc& filter, uint32_t kind, const Context* context)
    : ShaderImpl(KernelRecordOf(IsWinograd(kind) ? WinogradReorderKernel : ReorderKernel)), key_(*kernelRecord)
{
    const bool halfWeights = context != nullptr && context->winogradHalfWeights != 0;
    const uint32_t target =
        IsWinograd(kind) && filter.dataType == TypeBit::Float32 && halfWeights ? TypeBit::Float16 : filter.dataType;
    params_ = NUVRA::FillWeightReorderParams(ExtentsOf(filter), SharedKind(kind), 0, !halfWeights);
    const auto shared = NUVRA::SharedReorderWordsOf(params_);
    std::copy(shared.begin(), shared.end(), key_.words.begin() + 4);
    key_[22] = kind;
    key_[23] = target;

    inputBytes_ = static_cast<uint32_t>(filter.physicalSizeInElements * ElementSize(filter.dataType));
    const uint64_t elements =
        filter.dimensionCount == 4 || IsWinograd(kind) ? NUVRA::ReorderedFilterElements(params_) : 0;
    outputBytes_ = static_cast<uint32_t>(NUVRA::AlignUp<uint64_t>(elements * ElementSize(target), 64));

    SetDispatch(*this, NUVRA::WeightReorderGroups(params_), {params_.subGroupSize, 1, 1});
}

void WeightReorder::GetBuildOptions(std::string& options) const
{
    NUVRA::WeightReorderParams params = params_;
    params.input.offset = key_[2];
    params.output.offset = key_[11];
    NUVRA::DefineList writer;
    NUVRA::DefineReorderLayouts(writer, params);
    const uint32_t kind = key_[22];
    if (kind == ReorderKind::Simple) {
        writer.Define("OUTPUT_SIMPLE", 1);
    } else if (kind == ReorderKind::Image) {
        writer.Define(NUVRA::WeightReorderLayoutOption(NUVRA::WeightsReorderKind::Image));
    } else {
        writer.DefineAll({{"OUTPUT_SIMPLE", 0}, {"OUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX", 0}});
        if (kind >= ReorderKind::OsIyxOsv16 && kind <= ReorderKind::Winograd6x3) {
            writer.Define(NUVRA::WeightReorderLayoutOption(SharedKind(kind)));
        }
    }
    if (params.half) {
        writer.Define("INPUT0_TYPE", "half").Define("OUTPUT_TYPE", "half");
    } else {
        writer.Define("INPUT0_TYPE", "float").Define("OUTPUT_TYPE", TypeName(key_[23]));
    }
    options = writer.Take();
}

void WeightReorder::SetInputOffset(uint32_t input, uint32_t offset)
{
    if (input == 0) {
        key_[2] = offset;
    }
}

Expand2ColShader::Expand2ColShader(const ConvolutionDesc& desc)
    : ShaderImpl(KernelRecordOf(ExpandKernel)), key_(*kernelRecord)
{
    const TensorDesc& input = desc.input;
    const TensorDesc& output = desc.output;
    const bool half = input.dataType == TypeBit::Float16;
    key_[0] = NUVRA::InputKernelLocalSize.x;
    key_[1] = half;
    const NUVRA::ExpandToColumnsScalars scalars{
        .inputChannels = input.size[1],
        .inputHeight = input.size[2],
        .inputWidth = input.size[3],
        .filterHeight = desc.filter.size[2],
        .filterWidth = desc.filter.size[3],
        .startY = desc.startPadding[0],
        .startX = desc.startPadding[1],
        .strideY = desc.windowStride[0],
        .strideX = desc.windowStride[1],
        .dilationY = desc.dilation[0],
        .dilationX = desc.dilation[1],
        .outputChannels = output.size[1],
        .outputHeight = output.size[2],
        .outputWidth = output.size[3],
        .inputOffset = 0,
        .outputOffset = 0,
    };
    words_ = std::bit_cast<std::array<uint32_t, 16>>(scalars);
    scalarArgs = words_.data();
    scalarArgCount = words_.size();
    const uint32_t e = ElementSize(input.dataType);
    inputBytes_ = static_cast<uint32_t>(input.physicalSizeInElements * e);
    outputBytes_ = e * input.size[1] * desc.filter.size[2] * desc.filter.size[3] * output.size[2] * output.size[3];
    SetLinearDispatch(*this, output.size[3] * output.size[2] * input.size[1]);
}

void Expand2ColShader::GetBuildOptions(std::string& options) const
{
    options =
        NUVRA::ExpandToColumnsOptions(key_[1] == 1 ? NUVRA::TensorDataType::Float16 : NUVRA::TensorDataType::Float32);
}

void Expand2ColShader::SetInputOffset(uint32_t input, uint32_t offset)
{
    if (input == 0) {
        words_[14] = offset;
    }
}

} // namespace KSEL
