#pragma once

#include <velna/metacommand_tensor.h>

// How an application describes a metacommand. Each descriptor is a template over its tensor record, which is all that
// the creation, query and first-generation forms differ in. `Tensors` lists the tensors in the order of the fields,
// with null for an absent one.

namespace NUVRA {

enum class ActivationFunction : uint64_t {
    Elu,
    Hardmax,
    HardSigmoid,
    Identity,
    LeakyRelu,
    Linear,
    LogSoftmax,
    ParameterizedRelu,
    ParametricSoftplus,
    Relu,
    ScaledElu,
    ScaledTanh,
    Sigmoid,
    Softmax,
    Softplus,
    Softsign,
    Tanh,
    ThresholdedRelu,
    None, ///< The driver's own code for a metacommand without an activation.
};

enum class MetaCommandBindFlags : uint64_t { None, Volatile };
enum class ConvolutionMode : uint64_t { Convolution, CrossCorrelation };
enum class ConvolutionDirection : uint64_t { Forward, Backward };
enum class MatrixTransform : uint64_t { None, Transpose };
enum class PoolingFunction : uint64_t { Average, L2, Maximum };
enum class LstmDirection : uint64_t { Forward, Reverse, Bidirectional };

/// One value for each spatial dimension, outermost first.
using SpatialExtents = std::array<uint64_t, 3>;

/// The spatial dimensions of a four-dimensional tensor.
namespace SpatialAxis {
inline constexpr size_t Y = 0;
inline constexpr size_t X = 1;
} // namespace SpatialAxis

struct ActivationParams {
    float first;
    float second;
};

#pragma pack(push, 4)
struct MetaCommandActivationDesc {
    ActivationFunction function;
    ActivationParams params;
    uint64_t isNull;

    constexpr bool IsPresent() const { return isNull == 0; }
};
#pragma pack(pop)
static_assert(sizeof(MetaCommandActivationDesc) == 24);

struct ConvolutionAttributes {
    ConvolutionMode mode;
    ConvolutionDirection direction;
    TensorDataType precision;
    SpatialExtents stride;
    SpatialExtents dilation;
    SpatialExtents startPadding;
    SpatialExtents endPadding;
    uint64_t dimensionCount;
    TensorExtents outputPadding;
    uint64_t groupCount;
    MetaCommandActivationDesc activation;
    MetaCommandBindFlags bindFlags;
};
static_assert(offsetof(ConvolutionAttributes, dimensionCount) == 120);
static_assert(offsetof(ConvolutionAttributes, groupCount) == 168);

template <class Tensor>
struct BasicConvolutionDesc {
    Tensor inputDesc;
    Tensor filterDesc;
    OptionalTensor<Tensor> biasDesc;
    Tensor outputDesc;
    ConvolutionAttributes attributes;

    std::array<const Tensor*, 4> Tensors() const
    {
        return {&inputDesc, &filterDesc, biasDesc.IfPresent(), &outputDesc};
    }
};
using ConvolutionDesc = BasicConvolutionDesc<MetaCommandTensorDesc>;
using ConvolutionQueryDesc = BasicConvolutionDesc<MetaCommandQueryTensorDesc>;
using LegacyConvolutionDesc = BasicConvolutionDesc<MetaCommandLegacyTensorDesc>;
static_assert(sizeof(ConvolutionDesc) == 856 && offsetof(ConvolutionDesc, attributes) == 648);
static_assert(sizeof(ConvolutionQueryDesc) == 632 && offsetof(ConvolutionQueryDesc, outputDesc) == 320);
static_assert(sizeof(LegacyConvolutionDesc) == 664 && offsetof(LegacyConvolutionDesc, attributes) == 456);

/// Output = activation(alpha * A * B + beta * C), with A and B transformed first.
struct GemmAttributes {
    TensorDataType precision;
    MatrixTransform aTransform;
    MatrixTransform bTransform;
    float alpha;
    float beta;
    MetaCommandActivationDesc activation;
    MetaCommandBindFlags bindFlags;
};
static_assert(offsetof(GemmAttributes, alpha) == 24 && offsetof(GemmAttributes, activation) == 32);

template <class Tensor>
struct BasicGemmDesc {
    Tensor aDesc;
    Tensor bDesc;
    OptionalTensor<Tensor> cDesc;
    Tensor outputDesc;
    GemmAttributes attributes;

    std::array<const Tensor*, 4> Tensors() const { return {&aDesc, &bDesc, cDesc.IfPresent(), &outputDesc}; }
};
using GemmDesc = BasicGemmDesc<MetaCommandTensorDesc>;
using GemmQueryDesc = BasicGemmDesc<MetaCommandQueryTensorDesc>;
using LegacyGemmDesc = BasicGemmDesc<MetaCommandLegacyTensorDesc>;
static_assert(sizeof(GemmDesc) == 712 && offsetof(GemmDesc, attributes) == 648);
static_assert(sizeof(GemmQueryDesc) == 488 && offsetof(GemmQueryDesc, attributes) == 424);
static_assert(sizeof(LegacyGemmDesc) == 520 && offsetof(LegacyGemmDesc, attributes) == 456);

struct PoolingWindow {
    SpatialExtents stride;
    SpatialExtents size;
    SpatialExtents startPadding;
    SpatialExtents endPadding;
    uint64_t dimensionCount;
};

struct PoolingAttributes {
    PoolingFunction function;
    TensorDataType precision;
    PoolingWindow window;
    MetaCommandBindFlags bindFlags;
};
static_assert(offsetof(PoolingAttributes, window) == 16 && offsetof(PoolingAttributes, bindFlags) == 120);

template <class Tensor>
struct BasicPoolingDesc {
    Tensor inputDesc;
    Tensor outputDesc;
    PoolingAttributes attributes;

    std::array<const Tensor*, 2> Tensors() const { return {&inputDesc, &outputDesc}; }
};
using PoolingDesc = BasicPoolingDesc<MetaCommandTensorDesc>;
using PoolingQueryDesc = BasicPoolingDesc<MetaCommandQueryTensorDesc>;
static_assert(sizeof(PoolingDesc) == 448 && offsetof(PoolingDesc, attributes) == 320);
static_assert(sizeof(PoolingQueryDesc) == 336 && offsetof(PoolingQueryDesc, attributes) == 208);

/// The one first-generation descriptor whose fields come in another order.
struct LegacyPoolingDesc {
    PoolingFunction function;
    MetaCommandLegacyTensorDesc inputDesc;
    MetaCommandLegacyTensorDesc outputDesc;
    TensorDataType precision;
    PoolingWindow window;
    MetaCommandBindFlags bindFlags;
};
static_assert(sizeof(LegacyPoolingDesc) == 352 && offsetof(LegacyPoolingDesc, precision) == 232);

// These two descriptors hold a lone float, and the words behind it follow without padding. That lowers their alignment
// to 4; keep a copy `alignas(8)`, so that references to its tensors are aligned.
#pragma pack(push, 4)

struct MvnAttributes {
    TensorDataType precision;
    uint64_t crossChannel;
    uint64_t normalizeVariance;
    float epsilon;
    MetaCommandActivationDesc activation;
    MetaCommandBindFlags bindFlags;
};
static_assert(offsetof(MvnAttributes, activation) == 28 && offsetof(MvnAttributes, bindFlags) == 52);

/// Mean-variance normalisation.
template <class Tensor>
struct BasicMvnDesc {
    Tensor inputDesc;
    OptionalTensor<Tensor> scaleDesc;
    OptionalTensor<Tensor> biasDesc;
    Tensor outputDesc;
    MvnAttributes attributes;

    std::array<const Tensor*, 4> Tensors() const
    {
        return {&inputDesc, scaleDesc.IfPresent(), biasDesc.IfPresent(), &outputDesc};
    }
};
using MvnDesc = BasicMvnDesc<MetaCommandTensorDesc>;
using MvnQueryDesc = BasicMvnDesc<MetaCommandQueryTensorDesc>;
static_assert(sizeof(MvnDesc) == 716 && offsetof(MvnDesc, attributes) == 656);
static_assert(sizeof(MvnQueryDesc) == 492 && offsetof(MvnQueryDesc, attributes) == 432);

struct LstmActivation {
    ActivationFunction function;
    ActivationParams params;
};

struct LstmAttributes {
    TensorDataType precision;
    /// For the gates, the cell input and the cell output. The last three serve the second direction.
    std::array<LstmActivation, 6> activation;
    LstmDirection direction;
    float clipThreshold;
    uint64_t useClipThreshold;
    uint64_t coupleInputForget;
    MetaCommandBindFlags bindFlags;
};
static_assert(offsetof(LstmAttributes, direction) == 104 && offsetof(LstmAttributes, useClipThreshold) == 116);

template <class Tensor>
struct BasicLstmDesc {
    Tensor inputDesc;
    Tensor weightDesc;
    Tensor recurrenceDesc;
    OptionalTensor<Tensor> biasDesc;
    OptionalTensor<Tensor> hiddenInitDesc;
    OptionalTensor<Tensor> cellMemInitDesc;
    OptionalTensor<Tensor> sequenceLengthsDesc;
    OptionalTensor<Tensor> peepholeDesc;
    OptionalTensor<Tensor> singleOutputDesc;
    OptionalTensor<Tensor> sequenceOutputDesc;
    OptionalTensor<Tensor> cellSingleOutputDesc;
    LstmAttributes attributes;

    std::array<const Tensor*, 11> Tensors() const
    {
        return {&inputDesc,
                &weightDesc,
                &recurrenceDesc,
                biasDesc.IfPresent(),
                hiddenInitDesc.IfPresent(),
                cellMemInitDesc.IfPresent(),
                sequenceLengthsDesc.IfPresent(),
                peepholeDesc.IfPresent(),
                singleOutputDesc.IfPresent(),
                sequenceOutputDesc.IfPresent(),
                cellSingleOutputDesc.IfPresent()};
    }
};
using LstmDesc = BasicLstmDesc<MetaCommandTensorDesc>;
using LstmQueryDesc = BasicLstmDesc<MetaCommandQueryTensorDesc>;
static_assert(sizeof(LstmDesc) == 1964 && offsetof(LstmDesc, attributes) == 1824);
static_assert(sizeof(LstmQueryDesc) == 1348 && offsetof(LstmQueryDesc, attributes) == 1208);

#pragma pack(pop)

} // namespace NUVRA
