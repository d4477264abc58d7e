#include "ml/weight_reorder.h"

#include "base/exception.h"
#include "data/reorder_weights.cl.h"
#include "data/reorder_weights_qx.cl.h"
#include "data/reorder_weights_winograd.cl.h"
#include "ml/define_list.h"
#include "ml/tensor.h"

#include <bit>
#include <cstddef>

namespace NUVRA {
namespace {

using namespace Axis;
using enum WeightsReorderKind;

struct KindInfo {
    uint32_t subGroupSize;
    std::string_view option; ///< Selects the layout; empty when there is no kernel.
};

/// In the order of `WeightsReorderKind`.
constexpr KindInfo Kinds[] = {
    {1, "OUTPUT_SIMPLE=1"},
    {16, "OUTPUT_LAYOUT_OS_IYX_OSV16"},
    {16, "OUTPUT_LAYOUT_OS_I_OSV16"},
    {8, "OUTPUT_LAYOUT_OS_I_OSV8__AI8"},
    {16, "OUTPUT_LAYOUT_OS_I_OSV16__AI8"},
    {16, "OUTPUT_LAYOUT_OS_IYX_OSV16_ROTATE_180"},
    {16, "OUTPUT_LAYOUT_I_YXS_OS_YXSV2_OSV16"},
    {8, "OUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV8__AO32"},
    {16, "OUTPUT_LAYOUT_IY_XS_OS_XSV2_OSV16__AO32"},
    {1, "OUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX=1"},
    {32, "SEP_TYPE=4"},
    {32, "SEP_TYPE=8"},
    {1, ""},
    {1, "CONV_TYPE_QX"},
};

const KindInfo& InfoOf(WeightsReorderKind kind)
{
    return Kinds[static_cast<size_t>(kind <= Qx ? kind : WithoutKernel)];
}

bool PairsColumns(WeightsReorderKind kind)
{
    return kind == IyXsOsXsv2Osv8Ao32 || kind == IyXsOsXsv2Osv16Ao32;
}

/// The values that the Winograd transform makes of three taps.
uint32_t TransformedRows(WeightsReorderKind kind)
{
    return kind == Winograd6x3 ? 8 : 4;
}

TensorDataType InputType(const WeightReorderParams& params)
{
    return params.half ? TensorDataType::Float16 : TensorDataType::Float32;
}

TensorDataType OutputType(const WeightReorderParams& params)
{
    return IsWinograd(params.kind) && !params.fp32Weights ? TensorDataType::Float16 : InputType(params);
}

DefineList& DefineTypes(DefineList& options, const WeightReorderParams& params)
{
    return options.DefineTypes({"INPUT0_TYPE"}, InputType(params)).DefineTypes({"OUTPUT_TYPE"}, OutputType(params));
}

void DefinePitches(DefineList& options, std::string_view prefix, const FilterLayout& layout, uint32_t dimensions)
{
    options.DefineAll(prefix, {{"OFFSET", layout.offset},
                               {"X_PITCH", layout.xPitch},
                               {"Y_PITCH", layout.yPitch},
                               {"FEATURE_PITCH", layout.featurePitch},
                               {"FEATURE_NUM", layout.featureCount},
                               {"IFM_PITCH", layout.inputChannelPitch},
                               {"OFM_PITCH", layout.outputChannelPitch},
                               {"DIMS", dimensions}});
}

KernelSetup SetupWinogradReorderKernel(const WeightReorderParams& params, KernelForm form)
{
    const auto binaries =
        params.fp32Weights ? PrecompiledKernel::WinogradReorderToFloat : PrecompiledKernel::WinogradReorder;
    DefineList options;
    PlannedKernel kernel = BinaryOrText(FindBinary(binaries, InputType(params), form), WinogradReorderSource,
                                        DefineTypes(options, params).Take());
    kernel.key = MakeKey(params);
    const FilterLayout& in = params.input;
    const FilterLayout& out = params.output;
    return {std::move(kernel),
            {TransformedRows(params.kind), in.featureCount, in.outputChannelPitch, in.inputChannelPitch, in.xPitch,
             in.yPitch, out.offset, out.featureCount, out.sizeX, out.sizeY},
            WeightReorderGroups(params)};
}

std::string_view QxTypeName(TensorDataType type)
{
    static constexpr std::string_view Names[] = {"float", "half", "uint", "int", "ushort", "short", "uchar", "char"};
    return type <= TensorDataType::Int8 ? Names[static_cast<size_t>(type)] : "unknown";
}

/// A definition for the QX compiler also ends with a blank.
std::string ReorderQxBuildOptions(const QxReorderParams& params)
{
    DefineList options;
    options.Define("INPUT_TYPE", QxTypeName(params.inputType)).Append(" ");
    return options.Define("OUTPUT_TYPE", QxTypeName(params.outputType)).Append(" ").Take();
}

} // namespace

constinit const KernelSource WeightReorderSource = BuiltInKernel<Embedded::ReorderWeightsCl>("reorder_weights");
constinit const KernelSource WinogradReorderSource =
    BuiltInKernel<Embedded::ReorderWeightsWinogradCl>("reorder_weights_winograd");
constinit const KernelSource QxReorderSource = BuiltInKernel<Embedded::ReorderWeightsQxCl>("Reorder_weights_qx_1x1");

WeightReorderParams FillWeightReorderParams(const FilterExtents& filter, WeightsReorderKind kind, uint32_t outputOffset,
                                            bool fp32Weights)
{
    const uint32_t width = filter.size[W];
    const uint32_t height = filter.size[H];
    const uint32_t inputChannels = filter.size[C];
    const FilterLayout input{
        .sizeX = width,
        .sizeY = height,
        .xPitch = filter.stride[W],
        .yPitch = filter.stride[H],
        .featurePitch = filter.stride[C],
        .featureCount = inputChannels,
        .inputChannelPitch = filter.stride[C],
        .outputChannelPitch = filter.stride[N],
    };
    FilterLayout output{
        .sizeX = width,
        .sizeY = height,
        .offset = outputOffset,
        .xPitch = 1,
        .yPitch = width,
        .featurePitch = width * height,
        .featureCount = filter.size[N],
        .inputChannelPitch = width * height,
        .outputChannelPitch = width * height * inputChannels,
    };
    if (PairsColumns(kind)) {
        output.outputChannelPitch = 1;
        output.xPitch = AlignUp(output.featureCount, 32);
        output.yPitch = AlignUp(width, 2) * output.xPitch;
        output.inputChannelPitch = height * output.yPitch;
    }
    return {
        .input = input,
        .output = output,
        .inputDimensions = 4,
        .outputDimensions = 4,
        .subGroupSize = InfoOf(kind).subGroupSize,
        .half = filter.half,
        .fp32Weights = fp32Weights,
        .kind = kind,
    };
}

WeightReorderParams FillWeightReorderParams(const MetaCommandTensorDesc& filter, WeightsReorderKind kind,
                                            uint32_t outputOffset, bool fp32Weights)
{
    FilterExtents extents{.half = filter.dataType == TensorDataType::Float16};
    for (const size_t axis : {N, C, H, W}) {
        extents.size[axis] = Low32(filter.size[axis]);
        extents.stride[axis] = Low32(filter.stride[axis]);
    }
    return FillWeightReorderParams(extents, kind, outputOffset, fp32Weights);
}

std::array<uint32_t, SharedReorderWords> SharedReorderWordsOf(const WeightReorderParams& params)
{
    const auto words = std::bit_cast<std::array<uint32_t, sizeof(params) / sizeof(uint32_t)>>(params);
    std::array<uint32_t, SharedReorderWords> shared;
    std::copy_n(words.begin(), shared.size(), shared.begin());
    return shared;
}
static_assert(offsetof(WeightReorderParams, fp32Weights) == SharedReorderWords * sizeof(uint32_t));

uint64_t ReorderedFilterElements(const WeightReorderParams& params)
{
    const FilterLayout& out = params.output;
    const uint32_t inputChannels = params.input.featureCount;
    if (PairsColumns(params.kind)) {
        return std::max({uint64_t{out.xPitch} * out.sizeX, uint64_t{out.yPitch} * out.sizeY,
                         uint64_t{out.outputChannelPitch} * out.featureCount,
                         uint64_t{out.inputChannelPitch} * inputChannels});
    }
    if (params.kind == OsIyxOsv16) {
        return AlignUp<uint64_t>(out.featureCount, params.subGroupSize) * inputChannels * out.sizeY * out.sizeX;
    }
    if (IsWinograd(params.kind)) {
        return uint64_t{out.sizeY} * AlignUp(inputChannels, 4) * out.featureCount * TransformedRows(params.kind);
    }
    return 0;
}

uint64_t ReorderedFilterSize(const WeightReorderParams& params)
{
    return RegionInBytes(OutputType(params), ReorderedFilterElements(params));
}

std::string_view WeightReorderLayoutOption(WeightsReorderKind kind)
{
    return InfoOf(kind).option;
}

void DefineReorderLayouts(DefineList& options, const WeightReorderParams& params)
{
    options.DefineAll("INPUT0_", {{"SIMPLE", true}, {"SIZE_X", params.input.sizeX}, {"SIZE_Y", params.input.sizeY}});
    DefinePitches(options, "INPUT0_", params.input, params.inputDimensions);
    options.DefineAll("OUTPUT_", {{"SIMPLE", false}, {"SIZE_Y", params.output.sizeY}, {"SIZE_X", params.output.sizeX}});
    DefinePitches(options, "OUTPUT_", params.output, params.outputDimensions);
    options.DefineAll({{"SUB_GROUP_SIZE", params.subGroupSize}, {"FP16_UNIT_USED", params.half}});
}

LaunchSize WeightReorderGroups(const WeightReorderParams& params)
{
    const FilterLayout& in = params.input;
    const uint32_t outputChannels = params.output.featureCount;
    if (IsWinograd(params.kind)) {
        return {1, in.sizeY, DivideRoundingUp(outputChannels * in.featureCount, params.subGroupSize)};
    }
    return {DivideRoundingUp(outputChannels, params.subGroupSize), in.featureCount, in.sizeX * in.sizeY};
}

std::string WeightReorderOptions(const WeightReorderParams& params)
{
    const std::string_view layout = InfoOf(params.kind).option;
    Require(!layout.empty(), DXGI_ERROR_UNSUPPORTED);

    DefineList options;
    DefineReorderLayouts(options, params);
    if (params.kind != None && params.kind != Image) {
        options.DefineAll("OUTPUT_", {{"SIMPLE", false}, {"LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX", false}});
    }
    return DefineTypes(options.Define(layout), params).Take();
}

KernelSetup SetupWeightReorderKernel(const WeightReorderParams& params, KernelForm form)
{
    if (IsWinograd(params.kind)) {
        return SetupWinogradReorderKernel(params, form);
    }
    return {{&WeightReorderSource, WeightReorderOptions(params), MakeKey(params)}, {}, WeightReorderGroups(params)};
}

std::optional<KernelSetup> SetupQxWeightReorderKernel(const QxReorderParams& params, WeightsReorderKind kind,
                                                      KernelForm form)
{
    if (kind != Qx) {
        return std::nullopt;
    }
    const uint32_t elementSize = params.inputType == TensorDataType::Float16 ? 2 : 4;
    return KernelSetup{BinaryOrText(FindBinary(PrecompiledKernel::QxReorder, params.inputType, form), QxReorderSource,
                                    ReorderQxBuildOptions(params)),
                       {params.weightsOffset, params.inputChannels, params.outputChannels, params.outputChannelBlock,
                        params.filterSize, params.inputChannelBlock, elementSize, params.dotDepth},
                       params.groups};
}

} // namespace NUVRA
