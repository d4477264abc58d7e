/*
 * Turns a matrix product into what a launch needs: group counts, a key, build options, scalar
 * words and offsets. The base class stores the description, the key and the words; the two
 * concrete classes fill them in their constructors, and GetBuildOptions later works from the key
 * alone. The scalar words mirror a kernel argument struct bit for bit, and four of them, from
 * FirstOffsetWord on, are buffer offsets that the setters change. Matrix kernels step through the
 * batch with one dispatch per matrix, adding the batch offsets in GetDispatch, while matrix-vector
 * kernels cover it in the third launch dimension.
 */
#include "ksel/gemm_shaders.h"

#include "ksel/reorder_shaders.h"
#include "ml/gemm_kernels.h"
#include "ml/geometry.h"

#include <bit>

namespace KSEL {
namespace {

using NUVRA::LaunchSize;

/// Counting from the innermost dimension, 1 for the last; 0 where the tensor has no such dimension.
uint32_t StrideFromEnd(const TensorDesc& tensor, uint32_t back)
{
    const uint32_t n = tensor.dimensionCount;
    // With four dimensions, 1 gives stride[3], 2 the row pitch stride[2], and 4 stride[0]. The
    // second test keeps a dimension count beyond the stride array from indexing past it. The
    // argument must be at least 1.
    return n >= back && n <= tensor.stride.size() ? tensor.stride[n - back] : 0;
}

uint32_t Bytes(const TensorDesc& tensor)
{
    return static_cast<uint32_t>(tensor.physicalSizeInElements * ElementSize(tensor.dataType));
}

bool IsHalf(const GemmDesc& desc)
{
    return desc.precision == TypeBit::Float16;
}

/// The activation as the options and keys carry it: the code for none, or the function with both parameters.
NUVRA::ActivationTerm ActivationTermOf(const GemmDesc& desc)
{
    if (desc.activationAbsent == 1) {
        // Fixed parameters make descriptions without an activation agree in these key words,
        // whatever activationParams holds.
        return {NUVRA::ActivationFunction::None, 1.0f, 0.0f};
    }
    return {NUVRA::ActivationFunction{desc.activationFunction}, desc.activationParams[0], desc.activationParams[1]};
}

// Reverses FillEpilogueKey. The bit casts restore the exact floats, so the build options cannot
// drift from the key through rounding.
NUVRA::GemmEpilogue EpilogueOf(uint32_t activation, uint32_t m, uint32_t n, uint32_t cTerm, uint32_t alpha,
                               uint32_t beta)
{
    return {.activation = {NUVRA::ActivationFunction{activation}, std::bit_cast<float>(m), std::bit_cast<float>(n)},
            .hasC = cTerm != 0,
            .alpha = std::bit_cast<float>(alpha),
            .beta = std::bit_cast<float>(beta)};
}

/// The words of the epilogue in the order the keys hold them.
template <size_t Words>
void FillEpilogueKey(KeyBlock<Words>& key, size_t first, const GemmDesc& desc)
{
    // Fills six words in the order EpilogueOf takes them. The matrix kernels start at word 4 and
    // use 4 to 9; the matrix-vector kernels start at 0 and use 0 to 5. A change of order here must
    // be made in both GetBuildOptions methods as well.
    const NUVRA::ActivationTerm term = ActivationTermOf(desc);
    key[first] = static_cast<uint32_t>(term.function);
    key[first + 1] = std::bit_cast<uint32_t>(term.m);
    key[first + 2] = std::bit_cast<uint32_t>(term.n);
    key[first + 3] = desc.cAbsent == 0;
    key[first + 4] = std::bit_cast<uint32_t>(desc.alpha);
    key[first + 5] = std::bit_cast<uint32_t>(desc.beta);
}

float BetaArgument(const GemmDesc& desc)
{
    // Applies to the scalar words; the key takes desc.beta as given.
    return desc.cAbsent == 0 ? desc.beta : 0.0f;
}

/// The row and column dimensions of the result.
std::pair<size_t, size_t> ResultAxes(uint32_t dimensions)
{
    switch (dimensions) {
    case 2: return {0, 1};
    case 3: return {1, 2};
    case 4: return {2, 3};
    default: return {3, 4};
    }
}

} // namespace

bool HasFourDimensionalOperands(const GemmDesc& desc)
{
    const auto four = [](const TensorDesc& t) { return t.dimensionCount == 4; };
    // A description without C passes whatever dimension count its unused C holds.
    return four(desc.a) && four(desc.b) && four(desc.output) && (desc.cAbsent == 1 || four(desc.c));
}

template <size_t ScalarWords, size_t KeyWords>
MatrixShader<ScalarWords, KeyWords>::MatrixShader(const GemmDesc& desc, const KernelRecord& record)
    : ShaderImpl(record), desc_(desc), key_(record)
{
    // Points at this object's own words_, so what the derived constructors and the offset setters
    // write later is seen through it. The pointer holds while the object stays where it is.
    scalarArgs = words_.data();
    scalarArgCount = ScalarWords;
    // A, B and the output, and C where there is one.
    bufferCount = desc.cAbsent == 1 ? 3 : 4;
}

template <size_t ScalarWords, size_t KeyWords>
uint32_t MatrixShader<ScalarWords, KeyWords>::GetInputSize(uint32_t input) const
{
    switch (input) {
    case 0: return Bytes(desc_.a);
    case 1: return Bytes(desc_.b);
    case 2: return desc_.cAbsent == 1 ? 0 : Bytes(desc_.c);
    default: return 0;
    }
}

template <size_t ScalarWords, size_t KeyWords>
uint32_t MatrixShader<ScalarWords, KeyWords>::GetOutputSize() const
{
    return Bytes(desc_.output);
}

// The member bodies live in this source file, so each pair of word counts that a derived class
// uses has to be instantiated here.
template class MatrixShader<15, 12>;
template class MatrixShader<24, 7>;

GemmGenericShader::GemmGenericShader(const GemmDesc& desc, const KernelRecord& record, const GemmLaunchConfig& config)
    : MatrixShader(desc, record)
{
    dispatchCount = desc.a.size[0] * desc.a.size[1];
    inputsSwapped = config.nchwFlag;
    const LaunchSize local{config.localSizeX, config.localSizeY};
    // X runs over columns and Y over rows, rounded up twice. For n = 100 and m = 70, with 4
    // columns and 8 rows per item, there are 25 x 9 items; a local size of 8 x 4 turns them into 4
    // x 3 groups.
    const LaunchSize tiles = NUVRA::GroupsCovering({config.n, config.m}, {config.columnsPerItem, config.rowsPerItem});
    SetDispatch(*this, NUVRA::GroupsCovering(tiles, local), local);

    key_[0] = IsHalf(desc);
    key_[1] = config.localSizeX;
    key_[2] = config.localSizeX;
    key_[3] = 1;
    FillEpilogueKey(key_, 4, desc);
    constexpr uint8_t AlongX = 16;
    // Set where C exists and is broadcast along X, so that the kernel is built for one value of C
    // per row.
    key_[10] = desc.cAbsent == 0 && (desc.c.broadcastMask & AlongX) != 0;

    const auto [r, c] = ResultAxes(desc.output.dimensionCount);
    // An A stored as 64 x 32 gives k = 64 when transposed and k = 32 when plain.
    const uint32_t k = desc.aTransform == 1 ? desc.a.size[r] : desc.a.size[c];
    const NUVRA::GemmScalars scalars{
        .shape = {.m = desc.output.size[r], .n = desc.output.size[c], .k = k},
        .alpha = desc.alpha,
        .beta = BetaArgument(desc),
        .rowPitches = {.first = StrideFromEnd(desc.a, 2),
                       .second = StrideFromEnd(desc.b, 2),
                       .c = desc.cAbsent == 0 ? StrideFromEnd(desc.c, 2) : 0,
                       .output = StrideFromEnd(desc.output, 2)},
        .termCount = k,
    };
    // The cast compiles just when GemmScalars is exactly 15 words long, so a field added there
    // forces the template argument to change too.
    words_ = std::bit_cast<std::array<uint32_t, 15>>(scalars);
}

GemmGenericShader::GemmGenericShader(const GemmDesc& desc, const KernelRecord& record, const GemmLaunchConfig& config,
                                     const ConvolutionDesc& convolution)
    : GemmGenericShader(desc, record, config)
{
    // Replaces what the delegated constructor took from nchwFlag: for a convolution, the layout of
    // its input decides the binding order.
    inputsSwapped = (convolution.input.layoutClass & LayoutClass::FeatureOuter) != 0;
    if (convolution.pointwiseGemm == 0) {
        // The unfolded input sits in slot 1 when the inputs are swapped and in slot 0 otherwise.
        // The other slot keeps a null shader and kind 0.
        const size_t unfolded = inputsSwapped == 1 ? 1 : 0;
        inputShaders_[unfolded] = std::make_unique<ShaderHolder>(std::make_unique<Expand2ColShader>(convolution));
        inputKinds_[unfolded] = Unfolded;
    }
}

ShaderHolder* GemmGenericShader::GetInputShader(uint32_t input) const
{
    return input < 2 ? inputShaders_[input].get() : nullptr;
}

void GemmGenericShader::GetBuildOptions(std::string& options) const
{
    // Reads nothing but the key, so descriptions with equal keys get equal options. Anything new
    // that affects the options must enter the key first.
    options = NUVRA::GemmBuildOptions({.half = key_[0] != 0,
                                       .localWidth = key_[2],
                                       .epilogue = EpilogueOf(key_[4], key_[5], key_[6], key_[7], key_[8], key_[9]),
                                       .cHasOneValuePerRow = key_[10] != 0});
}

uint32_t GemmGenericShader::GetInputTransform(uint32_t input) const
{
    if (input < 2) {
        return inputKinds_[input];
    }
    return input == 2 ? InputTransform::Direct : InputTransform::NoSuchInput;
}

void GemmGenericShader::GetDispatch(uint32_t dispatch, uint32_t* scalars, std::array<uint32_t, 3>& groups,
                                    uint32_t offsetsOnly) const
{
    // An index past the last dispatch leaves scalars and groups as the caller had them.
    if (dispatch >= dispatchCount) {
        return;
    }
    const GemmDesc& desc = desc_;
    // For a batch of 2 x 3, dispatch 4 gives outer 1 and inner 1, so each tensor moves by
    // stride[0] + stride[1].
    const uint32_t outer = dispatch / desc.a.size[1];
    const uint32_t inner = dispatch % desc.a.size[1];
    const auto batchOffset = [outer, inner](const TensorDesc& t) { return t.stride[1] * inner + t.stride[0] * outer; };
    const uint32_t a = batchOffset(desc.a);
    const uint32_t b = batchOffset(desc.b);
    const uint32_t* offsets = &words_[FirstOffsetWord];
    // The stored offsets already follow the binding slots, whereas a and b belong to the operands.
    // Swapping therefore touches just the batch part.
    const std::array<uint32_t, 4> moved{
        offsets[0] + (inputsSwapped != 0 ? b : a),
        offsets[1] + (inputsSwapped != 0 ? a : b),
        offsets[2] + (desc.cAbsent == 0 ? batchOffset(desc.c) : 0),
        offsets[3] + batchOffset(desc.output),
    };
    // With offsetsOnly at 1, the caller's buffer must already hold the other words and groups from
    // a full call, since four words are all that is written.
    if (offsetsOnly != 1) {
        std::copy(words_.begin(), words_.end(), scalars);
        groups = groupCount;
    }
    // Has to follow the full copy, which would otherwise put the offsets without the batch part
    // back.
    std::copy(moved.begin(), moved.end(), scalars + FirstOffsetWord);
}

GemvGenericShader::GemvGenericShader(const GemmDesc& desc, const KernelRecord& record, const GemvLaunchConfig& config)
    : MatrixShader(desc, record)
{
    inputsSwapped = config.matrixIsB;
    const LaunchSize local{config.localSizeX, config.localSizeY};
    // With the selectors' local size of 16 x 1, this comes to one group across and globalSizeY
    // groups down.
    const LaunchSize groups = NUVRA::GroupsCovering({config.globalSizeX, config.globalSizeY}, local);
    SetDispatch(*this, {groups.x, groups.y, desc.output.size[0] * desc.output.size[1]}, local);

    FillEpilogueKey(key_, 0, desc);

    const bool matrixIsB = config.matrixIsB != 0;
    // From here on, the first operand is the matrix and the second the vector, whichever of A and
    // B they are.
    const TensorDesc& first = matrixIsB ? desc.b : desc.a;
    const TensorDesc& second = matrixIsB ? desc.a : desc.b;
    const bool hasC = desc.cAbsent == 0;
    const auto c = [&desc, hasC](uint32_t back) { return hasC ? StrideFromEnd(desc.c, back) : 0; };
    // The step between neighbouring vector entries: when A is the vector it is a row, whose
    // entries lie along the last dimension; otherwise the vector is a column, and each entry is a
    // row pitch further on.
    const uint32_t inner = matrixIsB ? 1 : 2;
    const auto pitches = [&](uint32_t back) {
        return NUVRA::PerOperand{StrideFromEnd(first, back), StrideFromEnd(second, back), c(back),
                                 StrideFromEnd(desc.output, back)};
    };
    NUVRA::PerOperand rowPitches = pitches(inner);
    // The matrix advances by whole rows in both cases, so its entry is set again after pitches has
    // applied the vector's step to it.
    rowPitches.first = StrideFromEnd(first, 2);
    const NUVRA::GemvScalars scalars{
        .rows = config.m,
        .vectorCount = config.n,
        .rowLength = config.k,
        .alpha = desc.alpha,
        .beta = BetaArgument(desc),
        .pitches = rowPitches,
        .channelCount = desc.output.size[1],
        .channelPitches = pitches(3),
        .batchPitches = pitches(4),
        .termCount = config.k,
    };
    words_ = std::bit_cast<std::array<uint32_t, 24>>(scalars);
}

void GemvGenericShader::GetBuildOptions(std::string& options) const
{
    options = NUVRA::GemvBuildOptions(EpilogueOf(key_[0], key_[1], key_[2], key_[3], key_[4], key_[5]));
}

uint32_t GemvGenericShader::GetInputTransform(uint32_t input) const
{
    return input < 3 ? InputTransform::Direct : InputTransform::NoSuchInput;
}

} // namespace KSEL
