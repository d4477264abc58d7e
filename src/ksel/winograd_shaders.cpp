/*
 * Describes the Winograd convolution and the small kernel that writes its parameter record. The
 * convolution's constructor turns the descriptor into key words, then attaches the filter
 * reordering and the record's kernel as sub-shaders. Each GetBuildOptions writes its defines from
 * the key words, not from the descriptor, so a value that changes the binary has to enter the key
 * first. Both Create functions reject zero divisors before a constructor divides by them.
 */
#include "ksel/winograd_shaders.h"

#include "ksel/reorder_shaders.h"
#include "ml/convolution_kernels.h"
#include "ml/define_list.h"

#include <algorithm>
#include <bit>

namespace KSEL {
namespace {

constexpr uint32_t Winograd2x3Kernel = 4;
constexpr uint32_t Winograd6x3Kernel = 5;
constexpr uint32_t ParamsKernel = 25;

bool FeaturesInnermost(const TensorDesc& tensor)
{
    return (tensor.layoutClass & LayoutClass::FeatureInner) != 0;
}

/// The activation codes of the record, by activation function; 12 applies nothing.
constexpr uint32_t RecordActivation[] = {11, 12, 6, 0, 12, 4, 12, 2, 12, 1, 12, 7, 5, 12, 12, 10, 7, 12, 0};
constexpr uint32_t RecordNoActivation = 12;
constexpr uint32_t HyperbolicTangent = 16;

uint32_t RecordActivationOf(uint32_t function)
{
    // Functions beyond the table's 19 entries also get code 12, so the lookup stays in bounds.
    return function < std::size(RecordActivation) ? RecordActivation[function] : RecordNoActivation;
}

} // namespace

HolderPtr ConvolutionWinogradShader::Create(const ConvolutionDesc& desc, uint32_t kernelId, const Context* context)
{
    const TensorDesc& source = desc.needsPadding == 1 ? desc.paddedInput : desc.input;
    const bool knownKernel = kernelId == Winograd2x3Kernel || kernelId == Winograd6x3Kernel;
    // The order matters: the group count is tested before PerGroup uses it. The features per group
    // are a divisor only for a channel-last input, so a zero there is refused in that layout
    // alone.
    if (!knownKernel || desc.groupCount == 0 || source.stride[2] == 0 ||
        (FeaturesInnermost(desc.input) && PerGroup(desc.input.size[1], desc.groupCount) == 0)) {
        return nullptr;
    }
    return Completed(std::make_unique<ConvolutionWinogradShader>(desc, kernelId, context));
}

ConvolutionWinogradShader::ConvolutionWinogradShader(const ConvolutionDesc& desc, uint32_t kernelId,
                                                     const Context* context)
    : ConvolutionShader(desc, kernelId, {3, 10, 11, 13})
{
    complete_ = PrepareInput(false);

    const TensorDesc& input = desc.input;
    const TensorDesc& output = desc.output;
    // The pitches below come from the padded copy when the convolution needs one, while the
    // feature count and the layout come from the plain input.
    const TensorDesc& source = desc.needsPadding == 1 ? desc.paddedInput : input;
    const bool channelLast = FeaturesInnermost(input);
    const uint32_t featuresPerGroup = PerGroup(input.size[1], desc.groupCount);
    // Without a context the weights stay in full precision.
    const bool halfWeights = context != nullptr && context->winogradHalfWeights != 0;
    // GetBuildOptions reads these by position, so a new entry in the middle would shift every
    // later define. Positions 3, 10, 11 and 13, the ones named to the base class, start at 0. The
    // padded width and height are recovered from strides: a channel-last input with one group, 64
    // features and a row stride of 14464 gives a width of 14464 / 64 = 226.
    const std::array<uint32_t, 24> parameters{
        8,
        desc.biasAbsent == 0,
        input.dataType == TypeBit::Float16,
        0,
        featuresPerGroup,
        channelLast ? source.stride[2] / featuresPerGroup : source.stride[2],
        channelLast ? source.stride[0] / source.stride[2] : source.stride[1] / source.stride[2],
        kernelId == Winograd2x3Kernel ? 4u : 8u,
        desc.filter.size[2],
        PerGroup(output.size[1], desc.groupCount),
        0,
        0,
        desc.bias.stride[1],
        0,
        output.size[3],
        output.size[2],
        channelLast,
        channelLast && FeaturesInnermost(output),
        desc.outputPadding[0] != 0 || desc.outputPadding[1] != 0,
        desc.outputPadding[1],
        desc.outputPadding[0],
        0,
        !halfWeights,
        0,
    };
    // The first four words already hold the kernel's tag and source length. The key's index
    // operator skips them too, so parameter 0 is word 4.
    std::copy(parameters.begin(), parameters.end(), key_.words.begin() + 4);
    // The fifth buffer is there only with a bias.
    bufferCount = desc.biasAbsent == 1 ? 4 : 5;
    ReorderFilter(ReorderKind::Winograd6x3, context);
    auxiliary_ = WinogradParamShader::Create(desc);

    // The kernel counts eight lanes to each plane of batch and output channel, in 32 bits.
    constexpr uint32_t LanesPerPlane = 8;
    // The factor and the divisor do not simply cancel: the product wraps in 32 bits, so 2^29 + 1
    // planes come out as 1. Dropping the pair would change the group count for such sizes.
    const uint32_t planes = output.size[0] * output.size[1] * LanesPerPlane / LanesPerPlane;
    SetDispatch(*this,
                NUVRA::WinogradGroups(output.size[3], output.size[2], planes, kernelId == Winograd2x3Kernel ? 4 : 6),
                {8, 1, 8});
    // Buffer 3 becomes argument 1, which moves buffers 1 and 2 to arguments 2 and 3; buffers 0 and
    // 4 keep their places.
    argumentOrder = {0, 2, 3, 1, 4};
}

void ConvolutionWinogradShader::GetBuildOptions(std::string& options) const
{
    // Equal keys must give the same binary, which holds as long as nothing but the key is read
    // here.
    const KeyBlock<24>& k = key_;
    NUVRA::DefineList writer;
    writer.DefineAll({{"BIAS_TERM", k[1]},
                      {"INPUT0_FEATURE_NUM", k[4]},
                      {"INPUT_PADDED_WIDTH", k[5]},
                      {"INPUT_PADDED_HEIGHT", k[6]},
                      {"FILTER_OFM_NUM", k[9]},
                      {"FILTER_OFFSET", k[10]},
                      {"BIAS_OFFSET", k[11]},
                      {"BIAS_FEATURE_PITCH", k[12]},
                      {"KROWSW", k[8]},
                      {"KCOLSW", k[7]},
                      {"INOUT_WIDTH", k[14]},
                      {"INOUT_HEIGHT", k[15]},
                      {"INPUT0_LAYOUT_BYXF", k[16]},
                      {"OUTPUT_LAYOUT_BYXF", k[17]},
                      {"OUTPUT_OFFSET", k[13]},
                      {"OUTPUT_PADDING_X", k[19]},
                      {"OUTPUT_PADDING_Y", k[20]},
                      {"OUTPUT_PADDING", k[18]},
                      {"WINO_PARAMS_OFFSET", k[21]}});
    // A half-precision input makes all five types half. Otherwise only the filter type can vary:
    // it follows parameter 22, and the bias stays float.
    if (k[2] == 1) {
        writer.DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE", "FILTER_TYPE", "BIAS_TYPE"},
                           NUVRA::TensorDataType::Float16);
    } else {
        writer.DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE"}, NUVRA::TensorDataType::Float32)
            .Define("FILTER_TYPE", k[22] == 1 ? "float" : "half")
            .Define("BIAS_TYPE", "float");
    }
    writer.Define("FP32_WEIGHTS", k[22]);
    options = writer.Take();
}

HolderPtr WinogradParamShader::Create(const ConvolutionDesc& desc)
{
    if (desc.groupCount == 0) {
        return nullptr;
    }
    return std::make_unique<ShaderHolder>(std::make_unique<WinogradParamShader>(desc));
}

WinogradParamShader::WinogradParamShader(const ConvolutionDesc& desc) : ShaderImpl(KernelRecordOf(ParamsKernel))
{
    const bool absent = desc.activationAbsent == 1;
    const uint32_t function = desc.activationFunction;
    // Functions 11 and 16 share activation code 7. Function 16 takes no parameters from the
    // descriptor; both are set to 1 here.
    const bool unitParameters = !absent && function == HyperbolicTangent;
    const auto parameter = [&](size_t i) { return unitParameters ? 1.0f : absent ? 0.0f : desc.activationParams[i]; };
    // The parameters are kept as the bits of their floats, so 1.0 is stored as 0x3F800000.
    // GetBuildOptions casts them back without loss, and keys can be compared bytewise.
    key_ = {desc.input.dataType,
            0,
            absent ? 0 : RecordActivationOf(function),
            std::bit_cast<uint32_t>(parameter(0)),
            std::bit_cast<uint32_t>(parameter(1)),
            0};
    const uint32_t groups = desc.groupCount;
    // With a single group the input depth is rounded up to a multiple of 4, so 30 features give
    // 32. With two groups the same 30 give 15, without rounding.
    words_ = {
        groups == 1 ? NUVRA::RoundUp(desc.input.size[1], 4) : desc.input.size[1] / groups,
        PerGroup(desc.output.size[1], groups),
        desc.output.size[3],
        0,
        0,
        desc.input.size[1],
        0,
        0,
        desc.output.size[0],
    };
    // The pointer leads into this object, which cannot be copied, so it stays valid as long as the
    // description lives.
    scalarArgs = words_.data();
    scalarArgCount = words_.size();
    // The record is the only buffer, as this kernel has no inputs. One group of 16 items writes
    // it, whatever the size of the convolution.
    bufferCount = 1;
    groupCount = {1, 1, 1};
    globalSize = {16, 1, 1};
    localSize = {16, 1, 1};
}

void WinogradParamShader::GetBuildOptions(std::string& options) const
{
    NUVRA::DefineList writer;
    writer.Define("OUTPUT_TYPE", key_[0] == TypeBit::Float32 ? "float" : "half")
        .Define("OUTPUT_OFFSET", key_[1])
        .Define("ACTIVATION_FUNCTION", key_[2])
        .Define("ACTIVATION_PARAM_A", std::bit_cast<float>(key_[3]))
        .Define("ACTIVATION_PARAM_B", std::bit_cast<float>(key_[4]));
    options = writer.Take();
}

} // namespace KSEL
