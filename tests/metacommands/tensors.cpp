/*
 * Builds tensor records in several memory layouts and computes reference results for the
 * metacommand tests in double. The layout helpers end in Strided, which fixes four dimensions and
 * unit alignments. OffsetOf turns a position into an element offset by the strides, and Values
 * keeps contents in plain NCHW order without strides, so results from different layouts can be
 * compared by ExpectNear.
 */
#include "tensors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace NUVRA {

MetaCommandTensorDesc Strided(TensorDataType type, TensorExtents size, TensorExtents stride)
{
    return {type, TensorFlags::None, 4, size, stride, {1, 1, 1, 1, 1}, 4};
}

MetaCommandTensorDesc Packed(TensorDataType type, TensorExtents size)
{
    // A size of {2, 3, 4, 5} gives strides of {60, 20, 5, 1}.
    return Strided(type, size, {size[1] * size[2] * size[3], size[2] * size[3], size[3], 1});
}

MetaCommandTensorDesc ChannelLast(TensorDataType type, TensorExtents size)
{
    // A size of {2, 3, 4, 5} gives strides of {60, 1, 15, 3}: channels are adjacent and columns
    // are 3 apart.
    return Strided(type, size, {size[1] * size[2] * size[3], 1, size[3] * size[1], size[1]});
}

MetaCommandTensorDesc Padded(TensorDataType type, TensorExtents size)
{
    // For {2, 3, 4, 5} a row takes 8, a plane 4 * 8 + 5 = 37 and an image 3 * 37 + 7 = 118
    // elements.
    const uint64_t row = size[3] + 3;
    const uint64_t plane = size[2] * row + 5;
    return Strided(type, size, {size[1] * plane + 7, plane, row, 1});
}

MetaCommandTensorDesc WithFlags(MetaCommandTensorDesc tensor, TensorFlags flags)
{
    tensor.flags = flags;
    return tensor;
}

MetaCommandTensorDesc Managed(MetaCommandTensorDesc tensor)
{
    return WithFlags(tensor, TensorFlags::Managed);
}

MetaCommandLegacyTensorDesc AsLegacy(const MetaCommandTensorDesc& tensor)
{
    return {tensor.dataType, 0xBAD, tensor.flags, tensor.dimensionCount, tensor.size, tensor.stride};
}

MetaCommandQueryTensorDesc AsQuery(const MetaCommandTensorDesc& tensor)
{
    return {tensor.dataType, tensor.flags, tensor.dimensionCount, tensor.size};
}

uint64_t OffsetOf(const MetaCommandTensorDesc& tensor, uint64_t n, uint64_t c, uint64_t h, uint64_t w)
{
    return n * tensor.stride[0] + c * tensor.stride[1] + h * tensor.stride[2] + w * tensor.stride[3];
}

Values Values::Random(const MetaCommandTensorDesc& tensor, uint32_t seed)
{
    std::mt19937 random(seed);
    const TensorExtents& size = tensor.size;
    // The last position has the highest offset, so one more element than that is enough. No size
    // may be 0, or the subtraction wraps around.
    std::vector<double> memory(OffsetOf(tensor, size[0] - 1, size[1] - 1, size[2] - 1, size[3] - 1) + 1);
    // The remainder runs from 0 to 512, which gives -1 to 1 in steps of 1/256.
    std::ranges::generate(memory, [&] { return static_cast<double>(random() % 513) / 256 - 1; });
    Values values(size);
    ForEachElement(size, [&](auto... at) { values(at...) = memory[OffsetOf(tensor, at...)]; });
    return values;
}

size_t Values::IndexOf(const TensorExtents& position) const
{
    size_t index = 0;
    for (size_t i = 0; i < 4; ++i) {
        // For a size of {1, 3, 1, 2}, position {5, 2, 7, 1} gives 2 * 2 + 1 = 5, as the 5 and the
        // 7 are ignored.
        index = index * size_[i] + (size_[i] == 1 ? 0 : position[i]);
    }
    return index;
}

double Activate(ActivationFunction function, ActivationParams params, double x)
{
    using enum ActivationFunction;
    const double m = params.first;
    const double n = params.second;
    switch (function) {
    case Elu: return x >= 0 ? x : m * (std::exp(x) - 1);
    case HardSigmoid: return std::max(0.0, std::min(m * x + n, 1.0));
    case LeakyRelu:
    case ParameterizedRelu: return x >= 0 ? x : m * x;
    case Linear: return m * x + n;
    case ParametricSoftplus: return m * std::log(1 + std::exp(n * x));
    case Relu: return std::max(0.0, x);
    case ScaledElu: return x > 0 ? n * x : n * (m * std::exp(x) - m);
    case ScaledTanh: return m * std::tanh(n * x);
    case Sigmoid: return 1 / (1 + std::exp(-x));
    // A parameter of 1 or less, or NaN, counts as 1.
    case Softplus: return m > 1 ? std::log(1 + std::exp(m * x)) / m : std::log(1 + std::exp(x));
    case Softsign: return x / (1 + std::abs(x));
    case Tanh: return std::tanh(x);
    case ThresholdedRelu: return x >= m ? x : 0;
    default: return x;
    }
}

double Activate(const MetaCommandActivationDesc& activation, double x)
{
    return activation.isNull ? x : Activate(activation.function, activation.params, x);
}

void ExpectNear(const Values& actual, const Values& expected, double tolerance)
{
    // Stops here on different sizes, since the loop would otherwise pair up unrelated elements.
    ASSERT_EQ(actual.Size(), expected.Size());
    for (size_t i = 0; i < expected.All().size(); ++i) {
        const double reference = expected.All()[i];
        ASSERT_NEAR(actual.All()[i], reference, tolerance * std::max(1.0, std::abs(reference))) << "element " << i;
    }
}

double ToleranceOf(TensorDataType type)
{
    return type == Float16 ? 1e-3 : 2e-5;
}

} // namespace NUVRA
