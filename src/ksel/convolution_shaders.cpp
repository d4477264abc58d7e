/*
 * Builds the descriptions of the direct and the GEMM-like convolution kernels on a base that the
 * Winograd kernel shares. A constructor sets the dispatch, prepares input and filter, and then
 * writes the parameters into the key as one sequence of words, which GetBuildOptions later reads
 * by number and turns into defines. Word positions therefore tie together the Put runs, the option
 * name tables, the numbers in GetBuildOptions and the offset positions given to the base. Offsets
 * are key words as well, so they have to be set before the options are taken.
 */
#include "ksel/convolution_shaders.h"

#include "ksel/auxiliary_shaders.h"
#include "ksel/reorder_shaders.h"
#include "ksel/selection.h"
#include "ml/activation.h"
#include "ml/convolution_kernels.h"
#include "ml/define_list.h"

#include <algorithm>
#include <bit>

namespace KSEL {
namespace {

constexpr uint32_t DirectKernel = 1;
constexpr uint32_t GemmLikeFloatKernel = 2;
constexpr uint32_t GemmLikeHalfKernel = 3;

/// The element bytes of a tensor times its elements, in 32 bits.
uint32_t BytesOf(const TensorDesc& tensor)
{
    return static_cast<uint32_t>(tensor.physicalSizeInElements * ElementSize(tensor.dataType));
}

/// The product of the sizes of the dimensions that the tensor has; 0 for none.
uint64_t SizeProduct(const TensorDesc& tensor)
{
    if (tensor.dimensionCount == 0) {
        return 0;
    }
    uint64_t product = 1;
    for (size_t d = 0; d < std::min<size_t>(tensor.dimensionCount, tensor.size.size()); ++d) {
        product *= tensor.size[d];
    }
    return product;
}

NUVRA::ConvolutionShape ShapeOf(const ConvolutionDesc& desc)
{
    const Extents& output = desc.output.size;
    return {
        .batch = output[0],
        .outputChannels = output[1],
        .outputHeight = output[2],
        .outputWidth = output[3],
        .filterHeight = desc.filter.size[2],
        .filterWidth = desc.filter.size[3],
        .stride = {desc.windowStride[0], desc.windowStride[1], desc.windowStride[2]},
        .dilation = {desc.dilation[0], desc.dilation[1], desc.dilation[2]},
        .half = desc.input.dataType == TypeBit::Float16,
    };
}

/// The activation as the kernels are built with it; none when it is absent.
NUVRA::ActivationTerm TermOf(uint32_t function, float m, float n)
{
    return {static_cast<NUVRA::ActivationFunction>(function), m, n};
}

uint32_t ActivationWord(const ConvolutionDesc& desc)
{
    return desc.activationAbsent == 1 ? NoActivation : desc.activationFunction;
}

uint32_t FloatWord(float value)
{
    // Parameters are kept as bit patterns, 1.0f as 0x3F800000, so FloatOf restores them exactly.
    return std::bit_cast<uint32_t>(value);
}

float FloatOf(uint32_t word)
{
    return std::bit_cast<float>(word);
}

/// Fills a key's parameter words from the first on, run after run.
template <size_t ParameterWords>
class KeyWriter {
public:
    explicit KeyWriter(KeyBlock<ParameterWords>& key) : key_(key) {}

    template <class Words>
    KeyWriter& Put(const Words& words)
    {
        for (const uint32_t word : words) {
            // The order of the calls alone fixes the positions: one word more in a run moves each
            // later word, and the numbers in GetBuildOptions and the offset positions must move
            // with it.
            key_[next_++] = word;
        }
        return *this;
    }

    // The template above cannot deduce a braced list. The explicit template argument matters: a
    // plain Put(words) would choose this overload again and recurse without end.
    KeyWriter& Put(std::initializer_list<uint32_t> words) { return Put<std::initializer_list<uint32_t>>(words); }

private:
    KeyBlock<ParameterWords>& key_;
    size_t next_ = 0;
};

// Runs of words, and of options, that both kernels read alike.

constexpr std::string_view InputOptions[] = {
    "INPUT0_SIZE_X",  "INPUT0_SIZE_Y",        "INPUT0_OFFSET",      "INPUT0_X_PITCH",
    "INPUT0_Y_PITCH", "INPUT0_FEATURE_PITCH", "INPUT0_BATCH_PITCH", "INPUT0_FEATURE_NUM",
};

/// The input offset stays 0 until the input is placed.
std::array<uint32_t, 8> InputWords(const ConvolutionDesc& desc, const TensorDesc& source)
{
    // Sizes come from the real input but pitches from source: an input 56 wide, padded to 58,
    // gives size 56 and a row pitch of 58.
    return {desc.input.size[3],
            desc.input.size[2],
            0,
            source.stride[3],
            source.stride[2],
            source.stride[1],
            source.stride[0],
            PerGroup(desc.input.size[1], desc.groupCount)};
}

/// The filter offset, then the pitches of the filter as its reorder lays it out.
std::array<uint32_t, 5> FilterPitches(const ConvolutionDesc& desc)
{
    const Extents& filter = desc.filter.size;
    // A 3x3 filter over 32 input features gives {0, 1, 3, 288, 9}; the fourth word steps between
    // output features, the fifth between input features.
    return {0, 1, filter[3], filter[3] * filter[2] * desc.input.size[1], filter[3] * filter[2]};
}

constexpr std::string_view WindowOptions[] = {
    "STRIDE_SIZE_X",      "STRIDE_SIZE_Y",      "FILTER_SIZE_X",    "FILTER_SIZE_Y",
    "PADDING_SIZE_X",     "PADDING_SIZE_Y",     "OUTPUT_SIZE_X",    "OUTPUT_SIZE_Y",
    "OUTPUT_OFFSET",      "OUTPUT_X_PITCH",     "OUTPUT_Y_PITCH",   "OUTPUT_FEATURE_PITCH",
    "OUTPUT_BATCH_PITCH", "OUTPUT_FEATURE_NUM", "OUTPUT_BATCH_NUM", "INPUT0_OFFSET_WITH_PADDING",
};

/// The output offset stays 0 until the output is placed.
std::array<uint32_t, 16> WindowWords(const ConvolutionDesc& desc)
{
    const TensorDesc& output = desc.output;
    // The description holds Y before X while the options want X first, so the indices run
    // backwards here. The words match the names of WindowOptions by position.
    return {desc.windowStride[1],
            desc.windowStride[0],
            desc.filter.size[3],
            desc.filter.size[2],
            desc.startPadding[1],
            desc.startPadding[0],
            output.size[3],
            output.size[2],
            0,
            output.stride[3],
            output.stride[2],
            output.stride[1],
            output.stride[0],
            PerGroup(output.size[1], desc.groupCount),
            output.size[0],
            0};
}

constexpr std::string_view OutputPaddingOptions[] = {
    "OUTPUT_PADDING_X",
    "OUTPUT_PADDING_Y",
    "OUTPUT_PADDING_FEATURE",
    "OUTPUT_PADDING_BATCH",
};

std::array<uint32_t, 4> OutputPaddingWords(const ConvolutionDesc& desc)
{
    return {desc.outputPadding[1], desc.outputPadding[0], 0, 0};
}

// Name i takes word first + i, so a name table and the function that fills its words must keep the
// same order.
template <size_t Names, size_t ParameterWords>
void DefineRun(NUVRA::DefineList& writer, const std::string_view (&names)[Names], const KeyBlock<ParameterWords>& key,
               size_t first)
{
    for (size_t i = 0; i < Names; ++i) {
        writer.Define(names[i], key[first + i]);
    }
}

} // namespace

uint32_t PerGroup(uint32_t count, uint32_t groupCount)
{
    // 64 features in 2 groups give 32. Zero groups would divide by zero; both Create functions
    // below refuse them beforehand.
    return groupCount == 1 ? count : count / groupCount;
}

bool HasBiasPerOutputFeature(const ConvolutionDesc& desc)
{
    // A bias of 64 elements differs from an output of 64 x 56 x 56 and so counts as one value per
    // feature; a bias with as many elements as the output does not.
    return desc.biasAbsent == 0 && SizeProduct(desc.bias) != SizeProduct(desc.output);
}

// The offset words are the key positions of the input, filter, bias and output offsets, in that
// order. The split index is the only scalar argument, since the offsets go into the key.
template <size_t ParameterWords>
ConvolutionShader<ParameterWords>::ConvolutionShader(const ConvolutionDesc& desc, uint32_t kernelId,
                                                     const OffsetWords& offsetWords)
    : ShaderImpl(KernelRecordOf(kernelId)), desc_(desc), key_(*kernelRecord), offsetWords_(offsetWords)
{
    scalarArgs = &splitIndex_;
    scalarArgCount = 1;
}

// The answers for input and filter depend on PrepareInput and ReorderFilter, which the derived
// constructors call.
template <size_t ParameterWords>
uint32_t ConvolutionShader<ParameterWords>::GetInputTransform(uint32_t input) const
{
    switch (input) {
    case 0: return inputTransform_;
    case 1: return filterTransform_;
    case 2: return InputTransform::Direct;
    default: return InputTransform::NoSuchInput;
    }
}

template <size_t ParameterWords>
void ConvolutionShader<ParameterWords>::SetInputOffset(uint32_t input, uint32_t offset)
{
    if (input < 3) {
        // The offset becomes a define and not a run-time argument. Inputs past the bias are
        // ignored, which also keeps this from writing through the fourth position, the output's.
        key_[offsetWords_[input]] = offset;
    }
}

template <size_t ParameterWords>
uint32_t ConvolutionShader<ParameterWords>::GetInputSize(uint32_t input) const
{
    switch (input) {
    case 0: return BytesOf(desc_.input);
    case 1: return BytesOf(desc_.filter);
    case 2: return BytesOf(desc_.bias);
    default: return 0;
    }
}

template <size_t ParameterWords>
uint32_t ConvolutionShader<ParameterWords>::GetOutputSize() const
{
    return BytesOf(desc_.output);
}

template <size_t ParameterWords>
ShaderHolder* ConvolutionShader<ParameterWords>::GetInputShader(uint32_t input) const
{
    switch (input) {
    // Null unless PrepareInput chose the padded copy.
    case 0: return padding_.get();
    case 1: return reorder_.get();
    default: return nullptr;
    }
}

// Settles how padding is supplied: by a mask if allowed, otherwise by a padded copy of the input.
// If no mask can be made, the copy is tried next, and false means that it could not be made
// either. Only the copy changes the input transform; with a mask the transform stays as it was.
template <size_t ParameterWords>
bool ConvolutionShader<ParameterWords>::PrepareInput(bool maskAllowed)
{
    if (desc_.needsPadding != 1) {
        return true;
    }
    if (maskAllowed) {
        auxiliary_ = CreateMaskShader(desc_);
        if (auxiliary_ != nullptr) {
            return true;
        }
    }
    inputTransform_ = InputTransform::Padded;
    padding_ = Padding::Create(desc_, desc_.paddedInput);
    return padding_ != nullptr;
}

template <size_t ParameterWords>
void ConvolutionShader<ParameterWords>::ReorderFilter(uint32_t kind, const Context* context)
{
    // GetInputTransform reports this kind for input 1, and GetInputShader hands out the reorder
    // built with it, so both are set together.
    filterTransform_ = kind;
    reorder_ = std::make_unique<ShaderHolder>(std::make_unique<WeightReorder>(desc_.filter, kind, context));
}

// The blocked, GEMM-like and Winograd descriptions.
template class ConvolutionShader<64>;
// The member bodies above sit in a source file, so a parameter count used elsewhere needs its
// instantiation here to link.
template class ConvolutionShader<57>;
template class ConvolutionShader<24>;

HolderPtr ConvolutionShaderBFYX_OS_IYX_OSV16::Create(const ConvolutionDesc& desc, const Context* context)
{
    const TensorDesc& source = desc.needsPadding == 1 ? desc.paddedInput : desc.input;
    // The group count and the row stride are divisors in the constructor. An output without width
    // is refused as well.
    if (desc.groupCount == 0 || source.stride[2] == 0 || desc.output.size[3] == 0) {
        return nullptr;
    }
    return Completed(std::make_unique<ConvolutionShaderBFYX_OS_IYX_OSV16>(desc, context));
}

// Positions 16, 32, 37 and 51 are the words that GetBuildOptions defines as INPUT0_OFFSET,
// FILTER_OFFSET, BIAS_OFFSET and OUTPUT_OFFSET. The last is the start of the window run, 43, plus
// 8.
ConvolutionShaderBFYX_OS_IYX_OSV16::ConvolutionShaderBFYX_OS_IYX_OSV16(const ConvolutionDesc& desc,
                                                                       const Context* context)
    : ConvolutionShader(desc, DirectKernel, {16, 32, 37, 51})
{
    const NUVRA::DirectGeometry geometry = NUVRA::DirectGeometryOf(ShapeOf(desc));
    SetDispatch(*this, geometry.groups, NUVRA::DirectGeometry::Local);
    // Comes before the key is filled, since HasMask() goes into word 9 and the buffer count.
    // Without a context no mask is allowed.
    complete_ = PrepareInput(context != nullptr && context->maskEnabled == 1);
    ReorderFilter(ReorderKind::OsIyxOsv16, context);

    const TensorDesc& input = desc.input;
    // Even with a mask these pitches describe the padded layout; words 24 to 27 carry those of the
    // original input.
    const TensorDesc& source = desc.needsPadding == 1 ? desc.paddedInput : input;
    const NUVRA::ActivationTerm activation = NUVRA::WithoutUnusedParameters(
        TermOf(ActivationWord(desc), desc.activationParams[0], desc.activationParams[1]));
    // The runs fill words 0 to 13, 14 to 21 for the input, 22 to 31, 32 to 36 for the filter, 37
    // to 42 for the bias, 43 to 58 for the window and 59 to 62 for the output padding. Word 23,
    // the padded height, is a quotient: a feature stride of 3364 over a row stride of 58 gives 58.
    KeyWriter{key_}
        .Put({16, geometry.inBlockWidth, geometry.inBlockArraySize, geometry.outputBlockWidth,
              geometry.outputBlockHeight, geometry.leftovers, geometry.prefetch, desc.biasAbsent == 0, 0, HasMask(),
              input.dataType == TypeBit::Float16, ActivationWord(desc), FloatWord(activation.m),
              FloatWord(activation.n)})
        .Put(InputWords(desc, source))
        .Put({source.stride[2], source.stride[1] / source.stride[2], input.stride[3], input.stride[2], input.stride[1],
              input.stride[0], desc.dilation[1], desc.dilation[0], PerGroup(input.size[1], desc.groupCount),
              PerGroup(desc.output.size[1], desc.groupCount)})
        .Put(FilterPitches(desc))
        .Put({0, 0, 0, desc.bias.stride[1], 0, HasBiasPerOutputFeature(desc)})
        .Put(WindowWords(desc))
        .Put(OutputPaddingWords(desc));
    // Three buffers, a fourth with a bias and one more with a mask.
    bufferCount = (desc.biasAbsent == 1 ? 3 : 4) + HasMask();
    argumentOrder = {0, 2, 3, 1, 4};
}

void ConvolutionShaderBFYX_OS_IYX_OSV16::GetBuildOptions(std::string& options) const
{
    const KeyBlock<64>& k = key_;
    const bool half = k[10] == 1;
    NUVRA::DefineList writer;
    writer.DefineAll({{"OUTPUT_BLOCK_WIDTH", k[3]},
                      {"OUTPUT_BLOCK_HEIGHT", k[4]},
                      {"IN_BLOCK_WIDTH", k[1]},
                      {"PREFETCH", k[6]},
                      {"IN_BLOCK_ARRAY_SIZE", k[2]},
                      {"SUB_GROUP_SIZE", k[0]},
                      {"BIAS_TERM", k[7]},
                      {"MASK_TERM", k[9]}});
    // Zero leaves the name undefined instead of defining it as 0.
    if (k[5] != 0) {
        writer.Define("LEFTOVERS", k[5]);
    }
    if (half) {
        writer.Define("FP16_UNIT_USED", k[10]).Define("UNIT_TYPE", "half").Define("MASK_TYPE", "ushort");
    } else {
        writer.Define("UNIT_TYPE", "float").Define("MASK_TYPE", "uint");
    }
    writer.DefineActivation(TermOf(k[11], FloatOf(k[12]), FloatOf(k[13])));
    DefineRun(writer, InputOptions, k, 14);
    writer.DefineAll({{"INPUT_ORIG_X_PITCH", k[24]},
                      {"INPUT_ORIG_Y_PITCH", k[25]},
                      {"INPUT_ORIG_FEATURE_PITCH", k[26]},
                      {"INPUT_ORIG_BATCH_PITCH", k[27]},
                      {"INPUT_PADDED_WIDTH", k[22]},
                      {"INPUT_PADDED_HEIGHT", k[23]},
                      {"DILATION_SIZE_X", k[28]},
                      {"DILATION_SIZE_Y", k[29]},
                      {"FILTER_IFM_NUM", k[30]},
                      {"FILTER_OFM_NUM", k[31]},
                      {"FILTER_OFFSET", k[32]},
                      {"FILTER_X_PITCH", k[33]},
                      {"FILTER_Y_PITCH", k[34]},
                      {"FILTER_OFM_PITCH", k[35]},
                      {"FILTER_IFM_PITCH", k[36]},
                      {"BIAS_OFFSET", k[37]},
                      {"BIAS_X_PITCH", k[38]},
                      {"BIAS_Y_PITCH", k[39]},
                      {"BIAS_FEATURE_PITCH", k[40]},
                      {"BIAS_BATCH_PITCH", k[41]},
                      {"BIAS_PER_OFM", k[42]}});
    DefineRun(writer, WindowOptions, k, 43);
    DefineRun(writer, OutputPaddingOptions, k, 59);
    // One precision serves all five types; it follows the input's data type through word 10.
    writer.DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE", "FILTER_TYPE", "BIAS_TYPE"},
                       half ? NUVRA::TensorDataType::Float16 : NUVRA::TensorDataType::Float32);
    options = writer.Take();
}

HolderPtr ConvolutionGemmLikeShader::Create(const ConvolutionDesc& desc, const Context* context)
{
    // The constructor divides by the group count but by no stride, so this test is shorter than
    // the direct kernel's.
    if (desc.groupCount == 0) {
        return nullptr;
    }
    return Completed(std::make_unique<ConvolutionGemmLikeShader>(desc, context));
}

// The kernel id follows the input's data type, the filter reorder below the filter's own. Offset
// positions 12 and 42 are the starts of the input run, 10, and the window run, 34, plus 2 and 8.
ConvolutionGemmLikeShader::ConvolutionGemmLikeShader(const ConvolutionDesc& desc, const Context* context)
    : ConvolutionShader(desc, desc.input.dataType == TypeBit::Float32 ? GemmLikeFloatKernel : GemmLikeHalfKernel,
                        {12, 23, 28, 42})
{
    const NUVRA::GemmLikeGeometry geometry = NUVRA::GemmLikeGeometryOf(ShapeOf(desc));
    // Must come before the key is written, because word 55 takes globalSize[0].
    SetDispatch(*this, geometry.groups, geometry.local);
    // A new Context has gemmLikeMaskDisabled at 1, so by default this kernel gets a padded copy
    // where padding is needed.
    const bool maskAllowed = context != nullptr && context->maskEnabled == 1 && context->gemmLikeMaskDisabled == 0;
    complete_ = PrepareInput(maskAllowed);
    ReorderFilter(desc.filter.dataType == TypeBit::Float32 ? ReorderKind::IyXsOsXsv2Osv8Ao32
                                                           : ReorderKind::IyXsOsXsv2Osv16Ao32,
                  context);

    const TensorDesc& input = desc.input;
    // Unlike in the direct kernel, a mask here goes with the pitches of the original input.
    const TensorDesc& source = desc.needsPadding == 1 && !HasMask() ? desc.paddedInput : input;
    const uint32_t groups = desc.groupCount;
    // An absent activation writes zeros, so parameter values left in the description do not set
    // otherwise equal keys apart.
    const auto parameter = [&](size_t i) {
        return FloatWord(desc.activationAbsent == 1 ? 0.0f : desc.activationParams[i]);
    };
    // The runs start at words 0, 10 for the input, 18, 23 for the filter, 28 for the bias, 34 for
    // the window, 50 for the padding flag, 51 and 55. Word 3 halves the filter width by integer
    // division, so 3 gives 1.
    KeyWriter{key_}
        .Put({geometry.local.y, geometry.leftovers, geometry.alignedOutputChannels, desc.filter.size[3] / 2,
              desc.biasAbsent == 0, 0, input.dataType == TypeBit::Float16, ActivationWord(desc), parameter(0),
              parameter(1)})
        .Put(InputWords(desc, source))
        .Put({PerGroup(input.size[0], groups), desc.dilation[1], desc.dilation[0], input.size[1] / groups,
              desc.output.size[1] / groups})
        .Put(FilterPitches(desc))
        // The bias pitches stay 1, whatever the bias.
        .Put({0, 0, 0, 1, 1, HasBiasPerOutputFeature(desc)})
        .Put(WindowWords(desc))
        .Put({desc.outputPadding[0] != 0 || desc.outputPadding[1] != 0})
        .Put(OutputPaddingWords(desc))
        .Put({globalSize[0], 0});
    bufferCount = (desc.biasAbsent == 1 ? 3 : 4) + HasMask();
    argumentOrder = {0, 2, 3, 1, 4};
}

void ConvolutionGemmLikeShader::GetBuildOptions(std::string& options) const
{
    const KeyBlock<57>& k = key_;
    NUVRA::DefineList writer;
    writer.DefineAll({{"FILTER_SIZE_X_DIV2", k[3]}, {"ALIGNED_OFM", k[2]}, {"SUB_GROUP_SIZE", k[0]}});
    writer.Define("BIAS_TERM", k[4]);
    if (k[1] == 1) {
        writer.Define("LEFTOVERS", k[1]);
    }
    if (k[6] == 1) {
        writer.Define("FP16_UNIT_USED", k[6]).Define("UNIT_TYPE", "half");
    } else {
        writer.Define("UNIT_TYPE", "float");
    }
    writer.DefineActivation(TermOf(k[7], FloatOf(k[8]), FloatOf(k[9])));
    DefineRun(writer, InputOptions, k, 10);
    // The filter pitches in words 24 to 27 stay in the key without becoming defines.
    writer.DefineAll({{"INPUT0_BATCH_NUM", k[18]},
                      {"DILATION_SIZE_X", k[19]},
                      {"DILATION_SIZE_Y", k[20]},
                      {"FILTER_OFFSET", k[23]},
                      {"BIAS_OFFSET", k[28]},
                      {"BIAS_FEATURE_PITCH", k[31]},
                      {"BIAS_BATCH_PITCH", k[32]},
                      {"BIAS_PER_OFM", k[33]}});
    DefineRun(writer, WindowOptions, k, 34);
    DefineRun(writer, OutputPaddingOptions, k, 51);
    writer.DefineAll({{"OUTPUT_PADDING", k[50]}, {"GLOBAL_SIZE_X", k[55]}});
    writer.Define("INPUT_BUFFER_WIDTH_PADDED").Define("INPUT_BUFFER_HEIGHT_PADDED");
    options = writer.Take();
}

} // namespace KSEL
