/*
 * Decides which convolution kernels can serve a request, and creates their shaders, from one table
 * of rows. CreateConvolutionSelector finds the row of an id and wraps it in a selector with the
 * kernel's capability words. The selector checks those words first and the row's predicate second:
 * answers for a requirement query, applies for a full description. Queries are not tested for
 * activation, density or listed shapes, so an answered query can still end in a refused
 * description. CreateShader repeats none of these checks.
 */
#include "ksel/convolution_selector.h"
#include "ksel/convolution_shaders.h"
#include "ksel/selection.h"
#include "ksel/winograd_shaders.h"

namespace KSEL {
namespace {

using NUVRA::ConvolutionQueryDesc;

// Handed to the Winograd shader as its kernel id; the same number heads its row in the table.
constexpr uint32_t Winograd6x3Kernel = 5;

// Position of the output among the per-tensor bytes of a request's data-type and layout words.
constexpr uint32_t OutputTensor = 3;

/// A Float16 output with the features innermost.
bool AsksHalfChannelLastOutput(const CapabilityMasks& request)
{
    return TensorByte(request.dataType, OutputTensor) == TypeBit::Float16 &&
           TensorByte(request.layout, OutputTensor) == LayoutClass::FeatureInner;
}

/// The shapes that the Winograd kernel was seen to run faster than the others.
struct WinogradShape {
    uint64_t padding[4]; ///< Start Y, start X, end Y, end X.
    uint64_t inputFeatures;
    uint64_t inputHeight;
    uint64_t inputWidth;
    uint64_t outputFeatures;
};

bool SuitsWinograd(const WinogradShape& shape)
{
    constexpr uint64_t RegisterRoom = 16384;
    constexpr uint64_t NarrowFeatures = 65;
    const uint64_t in = shape.inputFeatures;
    const uint64_t out = shape.outputFeatures;
    const bool padded =
        shape.padding[0] != 0 || shape.padding[1] != 0 || shape.padding[2] != 0 || shape.padding[3] != 0;
    // A convolution without features has no ratio between them.
    if (!padded || in == 0 || out == 0) {
        return false;
    }
    // Input features may reach 2048 and output features 5456. The ratios are integer divisions:
    // 112 against 32 gives 3 and passes, 128 against 32 gives 4 and fails. An input that is not
    // square needs at least 65 features on both sides.
    return in * 8 <= RegisterRoom && NUVRA::RoundUp(out, 8) * 3 <= RegisterRoom &&
           (shape.inputHeight >= 14 || shape.inputWidth >= 14) && in / out <= 3 && out / in <= 3 &&
           (shape.inputHeight == shape.inputWidth || (in >= NarrowFeatures && out >= NarrowFeatures));
}

/// The Winograd kernel reads the bias and writes the output densely, in either order of the features.
bool IsDense(const TensorDesc& tensor)
{
    const Extents& size = tensor.size;
    const Extents& stride = tensor.stride;
    const uint32_t n = tensor.dimensionCount;
    if ((tensor.layoutClass & LayoutClass::FeatureOuter) != 0) {
        if (n == 0 || n > size.size() || stride[n - 1] != 1) {
            return false;
        }
        // Each stride must equal the full extent of the next inner dimension: sizes {1, 32, 8, 8}
        // are dense with strides {2048, 64, 8, 1}.
        for (uint32_t d = n - 1; d >= 1; --d) {
            if (stride[d - 1] != size[d] * stride[d]) {
                return false;
            }
        }
        return true;
    }
    if ((tensor.layoutClass & LayoutClass::FeatureInner) != 0) {
        // Features vary fastest: sizes {1, 32, 8, 8} need strides {2048, 1, 256, 32}. Any
        // dimension count other than 4 is read as five dimensions, with dimension 4 between the
        // features and dimension 3.
        const bool rows = stride[1] == 1 && stride[0] == size[2] * stride[2] && stride[2] == size[3] * stride[3];
        return rows && (n == 4 ? stride[3] == size[1] : stride[3] == size[4] * stride[4] && stride[4] == size[1]);
    }
    // A layout class with neither bit is accepted without a look at its strides.
    return true;
}

bool IsFilter3x3(uint64_t height, uint64_t width)
{
    return height == 3 && width == 3;
}

bool HasFeaturesInSixteens(uint64_t input, uint64_t output)
{
    // Zero passes too; SuitsWinograd turns it away unless the shape heuristics are ignored.
    return input % 16 == 0 && output % 16 == 0;
}

/// The activations that the record of the Winograd kernel can name.
bool WinogradApplies(uint32_t function)
{
    constexpr uint32_t Applied = 0x59AAD;
    // Bit f answers for function f: bit 1 is clear, bit 2 is set. The bound is tested first
    // because a shift by 32 or more is undefined.
    return function <= NoActivation && (Applied >> function & 1) != 0;
}

bool IsDirectApplicable(const ConvolutionDesc&, const CapabilityMasks& request, const Context&)
{
    return !AsksHalfChannelLastOutput(request);
}

bool IsGemmLikeApplicable(const ConvolutionDesc& desc, const CapabilityMasks&, const Context&)
{
    // The hash stands for the shape, which is not compared itself.
    return gemmLikeShapes.contains(GemmLikeShapeHash(desc));
}

bool IsWinogradApplicable(const ConvolutionDesc& desc, const CapabilityMasks&, const Context& context)
{
    const uint32_t in = desc.input.size[1];
    const uint32_t out = desc.output.size[1];
    if (!IsFilter3x3(desc.filter.size[2], desc.filter.size[3]) || !HasFeaturesInSixteens(in, out)) {
        return false;
    }
    if (desc.activationAbsent == 0 && !WinogradApplies(desc.activationFunction)) {
        return false;
    }
    const WinogradShape shape{{desc.startPadding[0], desc.startPadding[1], desc.endPadding[0], desc.endPadding[1]},
                              in,
                              desc.input.size[2],
                              desc.input.size[3],
                              out};
    // The switch lifts only this heuristic; filter size, multiples of sixteen, activation and
    // density still decide.
    if (context.ignoreShapeHeuristics == 0 && !SuitsWinograd(shape)) {
        return false;
    }
    return IsDense(desc.bias) && IsDense(desc.output);
}

bool AnyQuery(const ConvolutionQueryDesc&, const Context&)
{
    return true;
}

bool WinogradQuery(const ConvolutionQueryDesc& desc, const Context& context)
{
    const NUVRA::ConvolutionAttributes& attributes = desc.attributes;
    const uint64_t in = desc.inputDesc.size[1];
    const uint64_t out = desc.outputDesc.size[1];
    if (!IsFilter3x3(desc.filterDesc.size[2], desc.filterDesc.size[3]) || !HasFeaturesInSixteens(in, out)) {
        return false;
    }
    const WinogradShape shape{
        {attributes.startPadding[0], attributes.startPadding[1], attributes.endPadding[0], attributes.endPadding[1]},
        in,
        desc.inputDesc.size[2],
        desc.inputDesc.size[3],
        out};
    return context.ignoreShapeHeuristics != 0 || SuitsWinograd(shape);
}

HolderPtr CreateDirect(const ConvolutionDesc& desc, const Context& context)
{
    return ConvolutionShaderBFYX_OS_IYX_OSV16::Create(desc, &context);
}

HolderPtr CreateGemmLike(const ConvolutionDesc& desc, const Context& context)
{
    return ConvolutionGemmLikeShader::Create(desc, &context);
}

HolderPtr CreateWinograd(const ConvolutionDesc& desc, const Context& context)
{
    return ConvolutionWinogradShader::Create(desc, Winograd6x3Kernel, &context);
}

/// A convolution kernel: what it can run beyond its capability words, which queries it answers, and how.
struct SelectorRow {
    uint32_t kernelId;
    bool (*applies)(const ConvolutionDesc& desc, const CapabilityMasks& request, const Context& context);
    bool (*answers)(const ConvolutionQueryDesc& desc, const Context& context);
    // One entry per tensor, handed unchanged to AppendRequirements.
    std::array<bool, 4> stridesAllOnes;
    // Takes effect only while the requested output is Float16.
    bool refusesHalfChannelLastOutput;
    HolderPtr (*create)(const ConvolutionDesc& desc, const Context& context);
};

constexpr bool AllOnes = true;

// Kernels 2 and 3 share their functions: CreateGemmLike is not told the id, and the shader itself
// picks 2 for a Float32 input and 3 otherwise.
const SelectorRow Rows[] = {
    {1, IsDirectApplicable, AnyQuery, {AllOnes, AllOnes, AllOnes, AllOnes}, true, CreateDirect},
    {2, IsGemmLikeApplicable, AnyQuery, {AllOnes, AllOnes, AllOnes, AllOnes}, false, CreateGemmLike},
    {3, IsGemmLikeApplicable, AnyQuery, {AllOnes, AllOnes, AllOnes, AllOnes}, false, CreateGemmLike},
    {5, IsWinogradApplicable, WinogradQuery, {AllOnes, AllOnes, !AllOnes, !AllOnes}, false, CreateWinograd},
};

class TableConvolutionSelector final : public ConvolutionShaderSelector {
public:
    TableConvolutionSelector(const SelectorRow& row, const CapabilityMasks* kernelCapabilities)
        : ConvolutionShaderSelector(kernelCapabilities), row_(row)
    {}

    HolderPtr CreateShader(const ConvolutionDesc& desc, const Context& context) const override
    {
        return row_.create(desc, context);
    }

    bool IsApplicable(const ConvolutionDesc& desc, const CapabilityMasks& request,
                      const Context& context) const override
    {
        return CoversRequest(capabilities, request, true) && row_.applies(desc, request, context);
    }

    void AppendTensorRequirements(const ConvolutionQueryRecord& record, const CapabilityMasks& request,
                                  ConvolutionRequirementList& list, ServedFlags& served, const NUVRA::AdapterRecord*,
                                  const Context& context) const override
    {
        // Returning here leaves list and served as they were.
        if (!CoversRequest(capabilities, request, false) || !row_.answers(record.query->desc, context)) {
            return;
        }
        // For the direct kernel this refuses at query time what IsDirectApplicable refuses later.
        // A Float32 output may still have its features innermost.
        const AppendRules rules{
            .testedLayouts = {true, false, false, true},
            .stridesAllOnes = row_.stridesAllOnes,
            .refusesChannelLastOutput =
                row_.refusesHalfChannelLastOutput && TensorByte(request.dataType, OutputTensor) == TypeBit::Float16,
        };
        AppendRequirements(*record.query, capabilities, list, served, context, rules);
    }

private:
    // Refers into Rows, which has static storage and so outlives the selector.
    const SelectorRow& row_;
};

} // namespace

std::unique_ptr<ConvolutionShaderSelector> CreateConvolutionSelector(uint32_t kernelId,
                                                                     const CapabilityMasks* capabilities)
{
    // An id without a row, such as 4, falls through to null.
    for (const SelectorRow& row : Rows) {
        if (row.kernelId == kernelId) {
            return std::make_unique<TableConvolutionSelector>(row, capabilities);
        }
    }
    return nullptr;
}

} // namespace KSEL
