#include "ksel/reorder_shaders.h"

#include "ml/input_kernels.h"
#include "ml/option_writer.h"

#include <algorithm>
#include <bit>

namespace KSEL {
namespace {

constexpr uint32_t ReorderKernel = 24;
constexpr uint32_t WinogradReorderKernel = 26;
constexpr uint32_t ExpandKernel = 22;

bool IsWinograd(uint32_t kind)
{
    return kind == ReorderKind::Winograd2x3 || kind == ReorderKind::Winograd6x3;
}

bool IsGemmLike(uint32_t kind)
{
    return kind == ReorderKind::IyXsOsXsv2Osv8Ao32 || kind == ReorderKind::IyXsOsXsv2Osv16Ao32;
}

uint32_t SubGroupSize(uint32_t kind)
{
    constexpr uint32_t Sizes[] = {16, 16, 8, 16, 16, 16, 8, 16, 1, 32, 32}; // kinds 3 to 13
    return kind >= 3 && kind - 3 < std::size(Sizes) ? Sizes[kind - 3] : 1;
}

template <class T>
T RoundUp(T value, T multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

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

std::string_view BlockedLayoutOption(uint32_t kind)
{
    switch (kind) {
    case 3: return " -DOUTPUT_LAYOUT_OS_IYX_OSV16";
    case 4: return " -DOUTPUT_LAYOUT_OS_I_OSV16";
    case 5: return " -DOUTPUT_LAYOUT_OS_I_OSV8__AI8";
    case 6: return " -DOUTPUT_LAYOUT_OS_I_OSV16__AI8";
    case 7: return " -DOUTPUT_LAYOUT_OS_IYX_OSV16_ROTATE_180";
    case 8: return " -DOUTPUT_LAYOUT_I_YXS_OS_YXSV2_OSV16";
    case 9: return " -DOUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV8__AO32";
    case 10: return " -DOUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV16__AO32";
    case 12: return " -DSEP_TYPE=4";
    case 13: return " -DSEP_TYPE=8";
    default: return "";
    }
}

} // namespace

WeightReorder::WeightReorder(const TensorDesc& filter, uint32_t kind, const Context* context)
    : ShaderImpl(KernelRecordOf(IsWinograd(kind) ? WinogradReorderKernel : ReorderKernel)), key_(*kernelRecord)
{
    const uint32_t ofm = filter.size[0];
    const uint32_t ifm = filter.size[1];
    const uint32_t kh = filter.size[2];
    const uint32_t kw = filter.size[3];
    const bool halfWeights = context != nullptr && context->winogradHalfWeights != 0;
    const uint32_t target =
        IsWinograd(kind) && filter.dataType == TypeBit::Float32 && halfWeights ? TypeBit::Float16 : filter.dataType;
    const uint32_t o32 = RoundUp<uint32_t>(ofm, 32);
    const uint32_t kw2 = RoundUp<uint32_t>(kw, 2);
    const bool gemmLike = IsGemmLike(kind);
    const Extents& s = filter.stride;
    const std::array<uint32_t, 25> parameters{
        kw,
        kh,
        0,
        s[3],
        s[2],
        s[1],
        ifm,
        s[1],
        s[0],
        kw,
        kh,
        0,
        gemmLike ? o32 : 1,
        gemmLike ? kw2 * o32 : kw,
        kh * kw,
        ofm,
        gemmLike ? kw2 * o32 * kh : kh * kw,
        gemmLike ? 1 : kh * kw * ifm,
        4,
        4,
        SubGroupSize(kind),
        filter.dataType == TypeBit::Float16,
        kind,
        target,
        0,
    };
    std::copy(parameters.begin(), parameters.end(), key_.words.begin() + 4);

    inputBytes_ = static_cast<uint32_t>(filter.physicalSizeInElements * ElementSize(filter.dataType));
    const uint32_t e = ElementSize(target);
    const KeyBlock<25>& k = key_;
    uint64_t reordered = 0;
    if (gemmLike && filter.dimensionCount == 4) {
        const uint64_t extent = std::max(
            {uint64_t{k[12]} * k[9], uint64_t{k[13]} * k[10], uint64_t{k[17]} * k[15], uint64_t{k[16]} * k[6]});
        reordered = RoundUp<uint64_t>(extent * e, 64);
    } else if (IsWinograd(kind)) {
        const uint32_t block = kind == ReorderKind::Winograd2x3 ? 4 : 8;
        reordered = RoundUp<uint32_t>(ofm * block * RoundUp<uint32_t>(ifm, 4) * kh * e, 64);
    } else if (kind == ReorderKind::OsIyxOsv16 && filter.dimensionCount == 4) {
        reordered = RoundUp<uint32_t>(RoundUp<uint32_t>(ofm, 16) * ifm * kh * kw * e, 64);
    }
    outputBytes_ = static_cast<uint32_t>(reordered);

    const uint32_t width = k[20];
    localSize = {width, 1, 1};
    if (IsWinograd(kind)) {
        const uint32_t slices = RoundUp<uint32_t>(ofm * ifm, width) / width;
        groupCount = {1, kh, slices};
        globalSize = {width, kh, slices};
    } else {
        const uint32_t columns = RoundUp<uint32_t>(ofm, width) / width;
        groupCount = {columns, ifm, kw * kh};
        globalSize = {columns * width, ifm, kw * kh};
    }
}

void WeightReorder::GetBuildOptions(std::string& options) const
{
    const KeyBlock<25>& k = key_;
    NUVRA::OptionWriter writer;
    writer.Define("INPUT0_SIMPLE", 1);
    writer.DefineAll("INPUT0_", {{"SIZE_X", k[0]},
                                 {"SIZE_Y", k[1]},
                                 {"OFFSET", k[2]},
                                 {"X_PITCH", k[3]},
                                 {"Y_PITCH", k[4]},
                                 {"FEATURE_PITCH", k[5]},
                                 {"FEATURE_NUM", k[6]},
                                 {"IFM_PITCH", k[7]},
                                 {"OFM_PITCH", k[8]},
                                 {"DIMS", k[18]}});
    writer.DefineAll("OUTPUT_", {{"SIMPLE", 0},
                                 {"SIZE_Y", k[10]},
                                 {"SIZE_X", k[9]},
                                 {"OFFSET", k[11]},
                                 {"X_PITCH", k[12]},
                                 {"Y_PITCH", k[13]},
                                 {"FEATURE_PITCH", k[14]},
                                 {"FEATURE_NUM", k[15]},
                                 {"IFM_PITCH", k[16]},
                                 {"OFM_PITCH", k[17]},
                                 {"DIMS", k[19]}});
    writer.DefineAll({{"SUB_GROUP_SIZE", k[20]}, {"FP16_UNIT_USED", k[21]}});
    const uint32_t kind = k[22];
    if (kind == ReorderKind::Simple) {
        writer.Define("OUTPUT_SIMPLE", 1);
    } else if (kind == ReorderKind::Image) {
        writer.Define("OUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX", 1);
    } else {
        writer.DefineAll({{"OUTPUT_SIMPLE", 0}, {"OUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX", 0}});
        writer.Append(BlockedLayoutOption(kind));
    }
    if (k[21] == 1) {
        writer.Define("INPUT0_TYPE", "half").Define("OUTPUT_TYPE", "half");
    } else {
        writer.Define("INPUT0_TYPE", "float").Define("OUTPUT_TYPE", TypeName(k[23]));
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
