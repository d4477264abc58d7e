#include "ksel/requests.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>

namespace KSEL {
namespace {

using NUVRA::MatrixTransform;
using NUVRA::TensorDataType;

constexpr size_t MaxDimensions = 5;

uint32_t Low(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

Extents LowExtents(const NUVRA::TensorExtents& extents)
{
    Extents low;
    std::ranges::transform(extents, low.begin(), Low);
    return low;
}

uint32_t Bit(bool on, int position)
{
    return uint32_t{on} << position;
}

/// Where the types disagree among the tensors, or with the precision that the operation asks for.
template <class Type>
bool IsMixed(std::initializer_list<Type> types, uint32_t precision, std::span<const std::pair<Type, uint32_t>> pairs)
{
    const Type common = *types.begin();
    if (std::ranges::any_of(types, [common](Type type) { return type != common; })) {
        return true;
    }
    const auto pair = std::ranges::find(pairs, common, &std::pair<Type, uint32_t>::first);
    return pair != pairs.end() && pair->second != precision;
}

constexpr std::pair<uint32_t, uint32_t> BitPairs[] = {
    {TypeBit::Float32, 1}, {TypeBit::Float16, 2}, {TypeBit::UInt32, 8},
    {TypeBit::UInt8, 32},  {TypeBit::Int32, 16},  {TypeBit::Int8, 64},
};

constexpr std::pair<uint64_t, uint32_t> ConvolutionQueryPairs[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}};
constexpr std::pair<uint64_t, uint32_t> GemmQueryPairs[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 4}, {7, 5}};

/// The bits for strides, dilations and paddings above their neutral values. A plane has X at index 1, a volume
/// at index 2.
template <class Window>
uint32_t WindowBits(uint64_t dimensionCount, const Window& stride, const Window& dilation, const Window& start,
                    const Window& end)
{
    const bool plane = dimensionCount == 2;
    const size_t w = plane ? 1 : 2;
    const size_t h = plane ? 0 : 1;
    uint32_t bits = Bit(stride[w] >= 2, 4) | Bit(stride[h] >= 2, 5) | Bit(dilation[w] >= 2, 7) |
                    Bit(dilation[h] >= 2, 8) | Bit(start[w] != 0, 10) | Bit(start[h] != 0, 11) | Bit(end[w] != 0, 13) |
                    Bit(end[h] != 0, 14);
    if (!plane) {
        bits |= Bit(stride[0] >= 2, 6) | Bit(dilation[0] >= 2, 9) | Bit(start[0] != 0, 12) | Bit(end[0] != 0, 15);
    }
    return bits;
}

uint32_t ModeBits(uint64_t mode, uint64_t direction)
{
    return Bit(mode == 0, 0) | Bit(mode == 1, 1) | Bit(direction == 0, 2) | Bit(direction == 1, 3);
}

/// In a query each bit is the lowest bit of a stride word.
uint32_t QueryStrideBits(const NUVRA::MetaCommandQueryTensorDesc& tensor)
{
    const size_t count = tensor.dimensionCount == 4 ? 4 : 5;
    uint32_t bits = 0;
    for (size_t d = 0; d < count; ++d) {
        bits |= (tensor.stride[d] & 1) != 0 ? BroadcastBit(count, d) : 0;
    }
    return bits;
}

/// The factors and result of the unrolled product are dense.
void PackGemmTensor(TensorDesc& tensor)
{
    const uint32_t n = tensor.dimensionCount;
    if (n == 0 || n > MaxDimensions) {
        return;
    }
    tensor.stride[n - 1] = 1;
    for (uint32_t d = n - 1; d-- != 0;) {
        tensor.stride[d] = tensor.size[d + 1] * tensor.stride[d + 1];
    }
}

void SetUnitStrideAlignments(TensorDesc& tensor)
{
    tensor.strideAlignment = {1, 1, 1, 1, tensor.dimensionCount == 4 ? tensor.strideAlignment[4] : 1};
}

void NormalizeAndAdjust(TensorDesc& tensor)
{
    NormalizeTensorDesc(tensor);
    if ((tensor.layoutClass & LayoutClass::FeatureOuter) != 0) {
        AdjustFirstClassLayout(tensor);
    } else if ((tensor.layoutClass & LayoutClass::FeatureInner) != 0) {
        AdjustSecondClassLayout(tensor);
    }
}

/// Skips the absent ones, which are null.
void NormalizeTensors(std::initializer_list<TensorDesc*> tensors)
{
    for (TensorDesc* tensor : tensors) {
        if (tensor != nullptr) {
            NormalizeAndAdjust(*tensor);
        }
    }
}

bool IsUnitWindow(const ConvolutionDesc& desc)
{
    const size_t axes = desc.filter.dimensionCount == 4 ? 2 : 3;
    for (size_t i = 0; i < axes; ++i) {
        if (desc.filter.size[2 + i] != 1 || desc.windowStride[i] != 1 || desc.dilation[i] != 1) {
            return false;
        }
    }
    return true;
}

/// Whether the elements of a vector factor lie apart.
bool IsSpreadVector(uint32_t transform, const TensorDesc& factor)
{
    return (transform != 0 ? factor.stride[2] : factor.stride[3]) != 1;
}

} // namespace

uint32_t DataTypeBit(TensorDataType type)
{
    switch (type) {
    case TensorDataType::Float32: return TypeBit::Float32;
    case TensorDataType::Float16: return TypeBit::Float16;
    case TensorDataType::UInt32: return TypeBit::UInt32;
    case TensorDataType::Int32: return TypeBit::Int32;
    case TensorDataType::UInt8: return TypeBit::UInt8;
    case TensorDataType::Int8: return TypeBit::Int8;
    default: return 0;
    }
}

uint32_t GemmPrecisionBit(TensorDataType precision)
{
    constexpr uint32_t Bits[] = {1, 2, 8, 16, 32, 64};
    const auto value = static_cast<uint64_t>(precision);
    return value < std::size(Bits) ? Bits[value] : 0;
}

TensorDesc TranslateTensorDesc(const NUVRA::MetaCommandTensorDesc& tensor)
{
    return {
        .dataType = DataTypeBit(tensor.dataType),
        .dimensionCount = Low(tensor.dimensionCount),
        .size = LowExtents(tensor.size),
        .stride = LowExtents(tensor.stride),
        .strideAlignment = LowExtents(tensor.strideAlignment),
        .baseAlignmentInBytes = Low(tensor.baseAlignmentInBytes),
        .physicalSizeInElements = tensor.physicalSizeInElements,
        .flags = tensor.flags != NUVRA::TensorFlags::None ? ManagedTensor : 0,
    };
}

ConvolutionDesc TranslateConvolutionDesc(const NUVRA::ConvolutionDesc& desc)
{
    ConvolutionDesc translated;
    translated.input = TranslateTensorDesc(desc.inputDesc);
    translated.filter = TranslateTensorDesc(desc.filterDesc);
    translated.output = TranslateTensorDesc(desc.outputDesc);
    if (desc.biasDesc.IsPresent()) {
        translated.bias = TranslateTensorDesc(desc.biasDesc.tensor);
    }
    translated.biasAbsent = desc.biasDesc.isNull == 1;
    TranslateConvolutionAttributes(desc.attributes, translated);
    return translated;
}

void NormalizeConvolutionDesc(ConvolutionDesc& desc)
{
    NormalizeTensors({&desc.input, &desc.filter, desc.biasAbsent == 0 ? &desc.bias : nullptr, &desc.output});
    AnalyzePadding(desc);
    desc.gemmBased = IsGemmBasedConvolution(desc);
    desc.pointwiseGemm = desc.gemmBased != 0 && desc.needsPadding == 0 && IsUnitWindow(desc);
}

GemmDesc TranslateGemmDesc(const NUVRA::GemmDesc& desc)
{
    const NUVRA::GemmAttributes& attributes = desc.attributes;
    GemmDesc translated;
    translated.a = TranslateTensorDesc(desc.aDesc);
    translated.b = TranslateTensorDesc(desc.bDesc);
    translated.output = TranslateTensorDesc(desc.outputDesc);
    if (desc.cDesc.IsPresent()) {
        translated.c = TranslateTensorDesc(desc.cDesc.tensor);
    }
    translated.cAbsent = desc.cDesc.isNull == 1;
    translated.precision = GemmPrecisionBit(attributes.precision);
    translated.aTransform = attributes.aTransform == MatrixTransform::Transpose;
    translated.bTransform = attributes.bTransform == MatrixTransform::Transpose;
    translated.alpha = attributes.alpha;
    translated.beta = attributes.beta;
    const NUVRA::MetaCommandActivationDesc& activation = attributes.activation;
    if (activation.IsPresent()) {
        translated.activationFunction =
            Low(std::min<uint64_t>(static_cast<uint64_t>(activation.function), NoActivation));
        translated.activationParams = {activation.params.first, activation.params.second};
    }
    translated.activationAbsent = activation.isNull == 1;
    return translated;
}

namespace {

/// With the features outermost, the filter is the first matrix, the input the second, and the output their product:
/// one batch of them for each image.
void SetFeatureOuterMatrices(GemmDesc& gemm, const ConvolutionDesc& desc)
{
    const TensorDesc& input = desc.input;
    const TensorDesc& filter = desc.filter;
    const auto from = [](const TensorDesc& source, bool withPhysicalSize) {
        TensorDesc tensor;
        tensor.dataType = source.dataType;
        tensor.dimensionCount = source.dimensionCount;
        tensor.baseAlignmentInBytes = source.baseAlignmentInBytes;
        tensor.physicalSizeInElements = withPhysicalSize ? source.physicalSizeInElements : 0;
        tensor.flags = source.flags;
        return tensor;
    };
    gemm.a = from(filter, true);
    gemm.a.size = {1, input.size[0], filter.size[0], filter.size[1] * filter.size[2] * filter.size[3], 0};
    gemm.b = from(input, false);
    gemm.b.size = {1, input.size[0], gemm.a.size[3], desc.output.size[2] * desc.output.size[3], 0};
    gemm.output = from(desc.output, true);
    gemm.output.size = {1, input.size[0], gemm.a.size[2], gemm.b.size[3], 0};
    for (TensorDesc* tensor : {&gemm.a, &gemm.b, &gemm.output}) {
        PackGemmTensor(*tensor);
        SetUnitStrideAlignments(*tensor);
    }
    TensorDesc& b = gemm.b;
    if (b.dimensionCount != 0) {
        uint32_t footprint = 1;
        for (uint32_t d = 0; d < std::min<uint32_t>(b.dimensionCount, MaxDimensions); ++d) {
            footprint = std::max(footprint, b.size[d] * b.stride[d]);
        }
        b.physicalSizeInElements = footprint;
    }
}

/// The bias, one value for each output feature, spread over the output.
TensorDesc BiasAsAddend(const ConvolutionDesc& desc, const GemmDesc& gemm)
{
    TensorDesc c = desc.bias;
    c.size[0] = gemm.a.size[0];
    c.size[1] = gemm.a.size[1];
    c.size[2] = gemm.output.size[2];
    c.size[3] = gemm.output.size[3];
    c.stride[0] = 0;
    c.stride[1] = 0;
    c.stride[2] = desc.bias.stride[1];
    c.stride[3] = 0;
    SetUnitStrideAlignments(c);
    return c;
}

} // namespace

GemmDesc BuildGemmBasedGemmDesc(const ConvolutionDesc& desc)
{
    GemmDesc gemm;
    if ((desc.filter.layoutClass & LayoutClass::FeatureOuter) != 0) {
        SetFeatureOuterMatrices(gemm, desc);
    }
    if (desc.biasAbsent != 1) {
        gemm.c = BiasAsAddend(desc, gemm);
        gemm.cAbsent = 0;
    } else {
        gemm.cAbsent = 1;
    }
    gemm.precision = desc.precision;
    gemm.alpha = 1.0f;
    gemm.beta = 1.0f;
    gemm.activationFunction = desc.activationFunction;
    gemm.activationParams = desc.activationParams;
    gemm.activationAbsent = desc.activationAbsent;
    return gemm;
}

void FinalizeGemmDesc(GemmDesc& desc)
{
    NormalizeTensors({&desc.a, &desc.b, desc.cAbsent == 0 ? &desc.c : nullptr, &desc.output});
    CleanUpVectorTransforms(desc);
    const TensorDesc& a = desc.a;
    const TensorDesc& b = desc.b;
    desc.isMatrixA = (a.size[2] != 1 && a.size[3] != 1) || (desc.aTransform == 0 && a.size[3] == 1 && a.size[2] != 1);
    desc.isMatrixB = 0;
    desc.bVectorPacked = 0;
    if (b.size[2] != 1 && b.size[3] != 1) {
        desc.isMatrixB = 1;
    } else if (desc.bTransform != 0) {
        desc.bVectorPacked = desc.bTransform == 1 ? b.size[2] < 2 && b.stride[2] < 2 : 1;
    } else if (b.size[2] != 1) {
        desc.bVectorPacked = b.size[3] < 2 && b.stride[3] < 2;
    } else if (b.size[3] != 1) {
        desc.isMatrixB = 1;
    } else {
        desc.bVectorPacked = b.stride[3] < 2;
    }
    desc.aVectorPacked = 0;
    if (desc.isMatrixA == 0) {
        desc.aVectorPacked = desc.aTransform == 1 ? a.stride[2] < 2 : desc.aTransform == 0 ? a.stride[3] < 2 : 1;
    }
    desc.m = desc.output.size[2];
    desc.n = desc.output.size[3];
    desc.k = desc.aTransform == 1 ? a.size[2] : a.size[3];
}

QueryMatrices MatricesOfQuery(const NUVRA::GemmQueryDesc& desc)
{
    const NUVRA::TensorExtents& a = desc.aDesc.size;
    const NUVRA::TensorExtents& b = desc.bDesc.size;
    const bool aPlain = desc.attributes.aTransform == MatrixTransform::None;
    const bool bPlain = desc.attributes.bTransform == MatrixTransform::None;
    return {
        .isMatrixA = (a[2] != 1 && a[3] != 1) || (aPlain && a[3] == 1 && a[2] != 1),
        .isMatrixB = (b[2] != 1 && b[3] != 1) || (bPlain && b[2] == 1 && b[3] != 1),
    };
}

CapabilityMasks BuildConvolutionRequest(const ConvolutionDesc& desc)
{
    const TensorDesc& in = desc.input;
    const TensorDesc& filter = desc.filter;
    const TensorDesc& bias = desc.bias;
    const TensorDesc& out = desc.output;
    CapabilityMasks request;
    request.broadcast = PerTensorWord(in.broadcastMask, filter.broadcastMask, bias.broadcastMask, out.broadcastMask);
    request.layout = PerTensorWord(in.layoutClass, filter.layoutClass, bias.layoutClass, out.layoutClass);
    request.dataType =
        PerTensorWord(in.dataType, filter.dataType, desc.biasAbsent != 0 ? 0 : bias.dataType, out.dataType);
    const bool mixed =
        desc.biasAbsent == 0
            ? IsMixed<uint32_t>({in.dataType, filter.dataType, out.dataType, bias.dataType}, desc.precision, BitPairs)
            : IsMixed<uint32_t>({in.dataType, filter.dataType, out.dataType}, desc.precision, BitPairs);
    const bool plane = desc.dimensionCount == 2;
    const bool outputPadding =
        desc.outputPadding[0] != 0 || desc.outputPadding[1] != 0 || (!plane && desc.outputPadding[2] != 0);
    request.features =
        ModeBits(desc.mode, desc.direction) | Bit(desc.groupCount >= 2, 17) | desc.precision << 19 |
        WindowBits(desc.dimensionCount, desc.windowStride, desc.dilation, desc.startPadding, desc.endPadding) |
        Bit(outputPadding, 16) | Bit(mixed, 18);
    return request;
}

CapabilityMasks BuildGemmRequest(const GemmDesc& desc)
{
    const TensorDesc& a = desc.a;
    const TensorDesc& b = desc.b;
    const TensorDesc& c = desc.c;
    const TensorDesc& out = desc.output;
    CapabilityMasks request;
    request.broadcast = PerTensorWord(a.broadcastMask, b.broadcastMask, c.broadcastMask, out.broadcastMask);
    request.layout = PerTensorWord(a.layoutClass, b.layoutClass, c.layoutClass, out.layoutClass);
    request.dataType = PerTensorWord(a.dataType, b.dataType, c.dataType, out.dataType);
    const bool mixed =
        desc.cAbsent == 0
            ? IsMixed<uint32_t>({a.dataType, b.dataType, out.dataType, c.dataType}, desc.precision, BitPairs)
            : IsMixed<uint32_t>({a.dataType, b.dataType, out.dataType}, desc.precision, BitPairs);
    const uint32_t aBit = desc.aTransform & 1;
    const uint32_t bBit = desc.bTransform & 1;
    request.features = aBit | bBit << 1 | Bit(!(aBit != 0 && bBit != 0), 2) | Bit(mixed, 3) |
                       Bit(desc.isMatrixA == 1 && desc.isMatrixB == 1, 4) | Bit(a.size[0] >= 2 || a.size[1] >= 2, 5) |
                       Bit(desc.isMatrixA == 0 && IsSpreadVector(desc.aTransform, a), 6) |
                       Bit(desc.isMatrixB == 0 && IsSpreadVector(desc.bTransform, b), 7) | desc.precision << 8;
    return request;
}

CapabilityMasks BuildConvolutionQueryRequest(const ConvolutionLayoutQuery& query)
{
    const NUVRA::ConvolutionQueryDesc& desc = query.desc;
    const NUVRA::ConvolutionAttributes& attributes = desc.attributes;
    const NUVRA::MetaCommandQueryTensorDesc& bias = desc.biasDesc.tensor;
    CapabilityMasks request;
    request.broadcast = PerTensorWord(QueryStrideBits(desc.inputDesc), QueryStrideBits(desc.filterDesc),
                                      QueryStrideBits(bias), QueryStrideBits(desc.outputDesc));
    request.dataType = PerTensorWord(DataTypeBit(desc.inputDesc.dataType), DataTypeBit(desc.filterDesc.dataType),
                                     DataTypeBit(bias.dataType), DataTypeBit(desc.outputDesc.dataType));
    bool outputPadding = false;
    for (size_t d = 0; d < std::min<uint64_t>(desc.inputDesc.dimensionCount, MaxDimensions); ++d) {
        outputPadding |= attributes.outputPadding[d] != 0;
    }
    const auto type = [](const NUVRA::MetaCommandQueryTensorDesc& t) { return static_cast<uint64_t>(t.dataType); };
    const auto precision = static_cast<uint32_t>(attributes.precision);
    const bool mixed =
        desc.biasDesc.IsPresent()
            ? IsMixed<uint64_t>({type(desc.inputDesc), type(desc.filterDesc), type(desc.outputDesc), type(bias)},
                                precision, ConvolutionQueryPairs)
            : IsMixed<uint64_t>({type(desc.inputDesc), type(desc.filterDesc), type(desc.outputDesc)}, precision,
                                ConvolutionQueryPairs);
    request.features = ModeBits(static_cast<uint64_t>(attributes.mode), static_cast<uint64_t>(attributes.direction)) |
                       Bit(attributes.groupCount > 1, 17) |
                       WindowBits(attributes.dimensionCount, attributes.stride, attributes.dilation,
                                  attributes.startPadding, attributes.endPadding) |
                       Bit(outputPadding, 16) | Bit(mixed, 18) | ConvolutionPrecisionBit(attributes.precision) << 19;
    return request;
}

CapabilityMasks BuildGemmBasedQueryRequest(const ConvolutionLayoutQuery& query)
{
    const NUVRA::ConvolutionQueryDesc& desc = query.desc;
    const NUVRA::MetaCommandQueryTensorDesc& in = desc.inputDesc;
    const NUVRA::MetaCommandQueryTensorDesc& filter = desc.filterDesc;
    const NUVRA::MetaCommandQueryTensorDesc& bias = desc.biasDesc.tensor;
    const NUVRA::MetaCommandQueryTensorDesc& out = desc.outputDesc;
    const auto low = [](const NUVRA::MetaCommandQueryTensorDesc& t, size_t d) {
        return static_cast<uint32_t>(t.stride[d] & 1);
    };
    const auto anyStride = [](const NUVRA::MetaCommandQueryTensorDesc& t, size_t first, size_t last) {
        return std::any_of(&t.stride[first], &t.stride[last] + 1, [](uint64_t s) { return s != 0; });
    };
    const bool plane = in.dimensionCount == 4;
    const uint32_t aByte =
        low(in, 0) << 1 | (plane ? low(in, 2) : low(filter, 0)) << 3 | Bit(anyStride(filter, 1, plane ? 3 : 4), 4);
    const uint32_t bByte = low(in, 1) << 3 | Bit(anyStride(in, 2, plane ? 3 : 4), 4);
    const uint32_t cByte = low(bias, 1) << 1 | low(bias, 1) << 3 | 1u << 4;
    const uint32_t outByte = 1u | low(out, 0) << 1 |
                             (out.dimensionCount == 4 ? low(out, 2) << 3 | low(out, 3) << 4
                                                      : low(out, 2) << 2 | low(out, 3) << 3 | low(out, 4) << 4);
    CapabilityMasks request;
    request.broadcast = PerTensorWord(aByte, bByte, cByte, outByte);
    const uint32_t inType = DataTypeBit(in.dataType);
    request.dataType = PerTensorWord(inType, inType, inType, DataTypeBit(out.dataType));
    const auto type = [](const NUVRA::MetaCommandQueryTensorDesc& t) { return static_cast<uint64_t>(t.dataType); };
    const auto precision = static_cast<uint32_t>(desc.attributes.precision);
    const bool mixed =
        (desc.biasDesc.IsPresent()
             ? IsMixed<uint64_t>({type(in), type(filter), type(out), type(bias)}, precision, ConvolutionQueryPairs)
             : IsMixed<uint64_t>({type(in), type(filter), type(out)}, precision, ConvolutionQueryPairs)) ||
        in.dataType == TensorDataType::UInt8 || in.dataType == TensorDataType::Int8;
    request.features = 1u << 2 | 1u << 4 | Bit(in.size[0] > 1, 5) | Bit(mixed, 3) |
                       ConvolutionPrecisionBit(desc.attributes.precision) << 8;
    return request;
}

CapabilityMasks BuildGemmQueryRequest(const GemmLayoutQuery& query)
{
    const NUVRA::GemmQueryDesc& desc = query.desc;
    const NUVRA::GemmAttributes& attributes = desc.attributes;
    const NUVRA::MetaCommandQueryTensorDesc& c = desc.cDesc.tensor;
    CapabilityMasks request;
    request.broadcast = PerTensorWord(QueryStrideBits(desc.aDesc), QueryStrideBits(desc.bDesc), QueryStrideBits(c),
                                      QueryStrideBits(desc.outputDesc));
    request.dataType = PerTensorWord(DataTypeBit(desc.aDesc.dataType), DataTypeBit(desc.bDesc.dataType),
                                     DataTypeBit(c.dataType), DataTypeBit(desc.outputDesc.dataType));
    const auto type = [](const NUVRA::MetaCommandQueryTensorDesc& t) { return static_cast<uint64_t>(t.dataType); };
    const auto precision = static_cast<uint32_t>(attributes.precision);
    const bool mixed =
        desc.cDesc.IsPresent()
            ? IsMixed<uint64_t>({type(desc.aDesc), type(desc.bDesc), type(desc.outputDesc), type(c)}, precision,
                                GemmQueryPairs)
            : IsMixed<uint64_t>({type(desc.aDesc), type(desc.bDesc), type(desc.outputDesc)}, precision, GemmQueryPairs);
    const bool aTransposed = attributes.aTransform == MatrixTransform::Transpose;
    const bool bTransposed = attributes.bTransform == MatrixTransform::Transpose;
    const QueryMatrices matrices = MatricesOfQuery(desc);
    request.features = Bit(aTransposed, 0) | Bit(bTransposed, 1) | Bit(!(aTransposed && bTransposed), 2) |
                       Bit(mixed, 3) | Bit(matrices.isMatrixA == 1 && matrices.isMatrixB == 1, 4) |
                       Bit(desc.aDesc.size[0] >= 2 || desc.aDesc.size[1] >= 2, 5) |
                       GemmPrecisionBit(attributes.precision) << 8;
    return request;
}

} // namespace KSEL
