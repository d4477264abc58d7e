/*
 * Turns tensor descriptions into the key, build options, scalar words and dispatch size of three
 * helper kernels. The constructors do the arithmetic, and GetBuildOptions later reads only the
 * key, so the options follow from the key alone. Offsets stay out of it: they live in the scalar
 * words that scalarArgs points to, and can change after construction without changing the options.
 * MaskShader and Padding divide by values of the padded layout, so their Create functions test
 * these divisors first and return null for zero.
 */
#include "ksel/auxiliary_shaders.h"

#include "ml/define_list.h"

#include <algorithm>
#include <span>

namespace KSEL {
namespace {

constexpr uint32_t CopyKernel = 20;
constexpr uint32_t MaskKernel = 21;
constexpr uint32_t PaddingKernel = 23;

/// From the first element to the last. A tensor with an empty dimension has none, whatever its strides.
uint32_t CopiedElements(const CopyParams& params)
{
    const std::span<const uint32_t> size =
        std::span(params.size).first(std::min<size_t>(params.dimensionCount, params.size.size()));
    if (size.empty() || std::ranges::find(size, 0u) != size.end()) {
        return 0;
    }
    uint64_t elements = 1;
    for (size_t d = 0; d < size.size(); ++d) {
        // Sizes {2, 3} with strides {4, 1} give 1 + 1 * 4 + 2 * 1 = 7. Zero sizes have already
        // returned, so size - 1 cannot wrap.
        elements += uint64_t{size[d] - 1} * params.stride[d];
    }
    return static_cast<uint32_t>(elements);
}

// Unlisted codes, 4 and 5 among them, give an empty name, which leaves both type options of the
// copy without a value.
std::string_view CopyTypeName(uint32_t code)
{
    switch (code) {
    case 0: return "float";
    case 1: return "half";
    case 2: return "unsigned int";
    case 3: return "int";
    case 6: return "uchar";
    case 7: return "char";
    default: return "";
    }
}

/// The largest size times stride, at least 1; 0 without dimensions.
uint32_t PaddedExtent(const TensorDesc& padded)
{
    if (padded.dimensionCount == 0) {
        return 0;
    }
    uint32_t extent = 1;
    for (size_t d = 0; d < std::min<size_t>(padded.dimensionCount, padded.size.size()); ++d) {
        // Sizes {1, 3, 4, 5} with strides {60, 20, 5, 1} give 60, 60, 20 and 5, so the extent is
        // 60.
        extent = std::max(extent, padded.size[d] * padded.stride[d]);
    }
    return extent;
}

bool FeaturesInnermost(const TensorDesc& tensor)
{
    return tensor.layoutClass == LayoutClass::FeatureInner;
}

} // namespace

CopyShader::CopyShader(const CopyParams& params) : ShaderImpl(KernelRecordOf(CopyKernel)), key_(*kernelRecord)
{
    // The element count is not part of the key, so copies of different lengths share a key if
    // their data type is the same.
    key_[0] = params.dataType;
    words_[0] = CopiedElements(params);
    scalarArgs = words_.data();
    scalarArgCount = words_.size();
    SetLinearDispatch(*this, words_[0]);
}

void CopyShader::GetBuildOptions(std::string& options) const
{
    const std::string_view type = CopyTypeName(key_[0]);
    options = "-DINPUT0_TYPE=";
    options.append(type).append(" -DOUTPUT_TYPE=").append(type);
}

void CopyShader::SetInputOffset(uint32_t input, uint32_t offset)
{
    if (input == 0) {
        words_[1] = offset;
    }
}

HolderPtr MaskShader::Create(const ConvolutionDesc& desc)
{
    if (desc.paddedInput.stride[2] == 0) {
        return nullptr;
    }
    return std::make_unique<ShaderHolder>(std::make_unique<MaskShader>(desc));
}

MaskShader::MaskShader(const ConvolutionDesc& desc)
    : ShaderImpl(KernelRecordOf(MaskKernel)), elementSize_(desc.input.dataType == TypeBit::Float32 ? 4 : 2)
{
    key_[0] = desc.input.dataType;
    const uint32_t rowLength = desc.paddedInput.stride[2];
    const uint32_t height = desc.paddedInput.stride[1] / rowLength;
    // One vector holds the columns followed by the rows, hence the rowLength added to the y
    // bounds. Rows of 8, a height of 6 and an input 6 wide and 4 high behind a padding of 1 give
    // size 14, x from 1 to 7 and y from 9 to 13.
    const NUVRA::VectorMaskScalars scalars{
        .size = height + rowLength,
        .xStart = desc.startPadding[1],
        .xEnd = desc.startPadding[1] + desc.input.size[3],
        .yStart = rowLength + desc.startPadding[0],
        .yEnd = rowLength + desc.startPadding[0] + desc.input.size[2],
        .outputOffset = 0,
    };
    // The field order fixes the word order: GetOutputSize reads word 0 as the size, and
    // SetOutputOffset writes word 5.
    words_ = std::bit_cast<std::array<uint32_t, 6>>(scalars);
    scalarArgs = words_.data();
    scalarArgCount = words_.size();
    SetLinearDispatch(*this, scalars.size);
}

void MaskShader::GetBuildOptions(std::string& options) const
{
    options = NUVRA::VectorMaskOptions(key_[0] == TypeBit::Float32 ? NUVRA::TensorDataType::Float32
                                                                   : NUVRA::TensorDataType::Float16);
}

HolderPtr Padding::Create(const ConvolutionDesc& desc, const TensorDesc& padded)
{
    // Both values are divisors in the constructor, the feature count only when the features are
    // innermost.
    if (padded.stride[2] == 0 || (FeaturesInnermost(desc.input) && padded.size[1] == 0)) {
        return nullptr;
    }
    return std::make_unique<ShaderHolder>(std::make_unique<Padding>(desc, padded));
}

Padding::Padding(const ConvolutionDesc& desc, const TensorDesc& padded)
    : ShaderImpl(KernelRecordOf(PaddingKernel)), key_(*kernelRecord)
{
    const TensorDesc& input = desc.input;
    const bool channelLast = FeaturesInnermost(input);
    const Extents& out = padded.stride;
    // The position in this array is the index that GetBuildOptions uses. With the features
    // innermost a row stride spans width times features, so a stride of 24 with 3 features gives a
    // width of 8.
    const std::array<uint32_t, 21> parameters{
        input.size[3],
        input.size[2],
        input.size[1],
        input.stride[3],
        input.stride[2],
        input.stride[1],
        input.stride[0],
        desc.startPadding[1],
        desc.startPadding[0],
        channelLast ? out[2] / padded.size[1] : out[2],
        channelLast ? out[0] / out[2] : out[1] / out[2],
        input.size[1],
        out[3],
        out[2],
        out[1],
        out[0],
        input.size[0],
        16,
        desc.precision == TypeBit::Float16,
        channelLast,
        0,
    };
    // The copy starts behind the four leading words of the key and leaves them as they are.
    std::copy(parameters.begin(), parameters.end(), key_.words.begin() + 4);
    const uint32_t elementSize = ElementSize(padded.dataType);
    inputBytes_ = static_cast<uint32_t>(input.physicalSizeInElements * elementSize);
    const uint32_t extent = PaddedExtent(padded);
    outputBytes_ = elementSize * extent;
    scalarArgs = words_.data();
    scalarArgCount = words_.size();
    SetLinearDispatch(*this, extent);
}

void Padding::GetBuildOptions(std::string& options) const
{
    const KeyBlock<21>& k = key_;
    NUVRA::DefineList writer;
    writer.DefineAll({{"INPUT0_WIDTH", k[0]},
                      {"INPUT0_HEIGHT", k[1]},
                      {"INPUT0_FEATURE", k[2]},
                      {"INPUT0_PITCH_X", k[3]},
                      {"INPUT0_PITCH_Y", k[4]},
                      {"INPUT0_FEATURE_PITCH", k[5]},
                      {"INPUT0_BATCH_PITCH", k[6]},
                      {"OUTPUT_BATCH", k[16]},
                      {"OUTPUT_FEATURE_PITCH", k[14]},
                      {"OUTPUT_OFFSET_Y", k[8]},
                      {"OUTPUT_PITCH_X", k[12]},
                      {"OUTPUT_PITCH_Y", k[13]},
                      {"OUTPUT_OFFSET_X", k[7]},
                      {"OUTPUT_WIDTH", k[9]},
                      {"OUTPUT_HEIGHT", k[10]},
                      {"OUTPUT_FEATURE", k[11]},
                      {"OUTPUT_BATCH_PITCH", k[15]},
                      {"SUB_GROUP_SIZE", k[17]},
                      {"LAYOUT_BYXF", k[19]}});
    const std::string_view type = k[18] == 1 ? "half" : "float";
    writer.Define("INPUT0_TYPE", type).Define("OUTPUT_TYPE", type);
    options = writer.Take();
}

void Padding::SetInputOffset(uint32_t input, uint32_t offset)
{
    if (input == 0) {
        words_[0] = offset;
    }
}

} // namespace KSEL
