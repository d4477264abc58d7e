#pragma once

// Its `DepthFormat::Float32` must be declared first, or it counts as shadowing the constant below.
#include "hw/depth_commands.h"

#include <velna/metacommand_descs.h>

#include <vector>

// Tensor records and tensor contents for the metacommand tests. None of it uses the driver's own arithmetic.

namespace NUVRA {

inline constexpr TensorDataType Float32 = TensorDataType::Float32;
inline constexpr TensorDataType Float16 = TensorDataType::Float16;

/// Four-dimensional, with stride alignments of 1.
MetaCommandTensorDesc Strided(TensorDataType type, TensorExtents size, TensorExtents stride);
MetaCommandTensorDesc Packed(TensorDataType type, TensorExtents size);
MetaCommandTensorDesc ChannelLast(TensorDataType type, TensorExtents size);
/// NCHW with gaps behind every row, plane and image.
MetaCommandTensorDesc Padded(TensorDataType type, TensorExtents size);
MetaCommandTensorDesc WithFlags(MetaCommandTensorDesc tensor, TensorFlags flags);
MetaCommandTensorDesc Managed(MetaCommandTensorDesc tensor);

MetaCommandLegacyTensorDesc AsLegacy(const MetaCommandTensorDesc& tensor);
/// Without strides.
MetaCommandQueryTensorDesc AsQuery(const MetaCommandTensorDesc& tensor);

/// Its record holds values that no check would pass.
template <class Tensor = MetaCommandTensorDesc>
inline constexpr OptionalTensor<Tensor> Absent{{.dataType = TensorDataType{9}, .dimensionCount = 99}, 1};

inline constexpr MetaCommandActivationDesc NoActivation{ActivationFunction::Softmax, {7, 7}, 1};

/// The contents of a four-dimensional tensor, whatever its strides.
class Values {
public:
    explicit Values(const TensorExtents& size) : size_(size), values_(size[0] * size[1] * size[2] * size[3]) {}

    /// Between -1 and 1, exact in half, and equal wherever the tensor's strides make two elements one.
    static Values Random(const MetaCommandTensorDesc& tensor, uint32_t seed);

    const TensorExtents& Size() const { return size_; }
    const std::vector<double>& All() const { return values_; }

    /// A dimension of size 1 ignores its index.
    double& operator()(uint64_t n, uint64_t c, uint64_t h, uint64_t w) { return values_.at(IndexOf({n, c, h, w})); }
    double operator()(uint64_t n, uint64_t c, uint64_t h, uint64_t w) const
    {
        return values_.at(IndexOf({n, c, h, w}));
    }

private:
    size_t IndexOf(const TensorExtents& position) const;

    TensorExtents size_;
    std::vector<double> values_;
};

/// Calls `visit(n, c, h, w)` for every element.
void ForEachElement(const TensorExtents& size, auto visit)
{
    for (uint64_t i = 0; i < size[0] * size[1] * size[2] * size[3]; ++i) {
        visit(i / size[3] / size[2] / size[1], i / size[3] / size[2] % size[1], i / size[3] % size[2], i % size[3]);
    }
}

uint64_t OffsetOf(const MetaCommandTensorDesc& tensor, uint64_t n, uint64_t c, uint64_t h, uint64_t w);

double Activate(ActivationFunction function, ActivationParams params, double x);
double Activate(const MetaCommandActivationDesc& activation, double x);

/// Reports the first element that is further from the reference than `tolerance` times the larger of 1 and its size.
void ExpectNear(const Values& actual, const Values& expected, double tolerance);

/// What storing a result in this type, after summing in float, may cost.
double ToleranceOf(TensorDataType type);

} // namespace NUVRA
