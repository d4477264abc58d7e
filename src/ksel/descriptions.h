#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The library's own compact records of a convolution and a matrix product. All counts are 32-bit; the metacommand
// records' wider values are cut to their low halves.

namespace KSEL {

using Extents = std::array<uint32_t, 5>;

/// Element-type bits, as the capability words also use them.
namespace TypeBit {
inline constexpr uint32_t Float32 = 1;
inline constexpr uint32_t Float16 = 2;
inline constexpr uint32_t UInt32 = 4;
inline constexpr uint32_t UInt8 = 8;
inline constexpr uint32_t Int32 = 16;
inline constexpr uint32_t Int8 = 32;
} // namespace TypeBit

/// Memory-order classes, outermost dimension first.
namespace LayoutClass {
inline constexpr uint8_t FeatureOuter = 1; ///< batch, feature, Y, X
inline constexpr uint8_t FeatureInner = 2; ///< batch, Y, X, feature
inline constexpr uint8_t Strided = 64;     ///< neither order
inline constexpr uint8_t Degenerate = 255; ///< nothing but sizes of 1 with no stride
} // namespace LayoutClass

/// The driver keeps the data of a tensor with this flag.
inline constexpr uint32_t ManagedTensor = 2;

struct TensorDesc {
    uint32_t dataType = 0; ///< A `TypeBit`, 0 for a type that no kernel takes.
    uint32_t dimensionCount = 0;
    Extents size{};
    Extents stride{}; ///< In elements; 0 for a broadcast dimension or one that is still to be laid out.
    Extents strideAlignment{};
    uint32_t baseAlignmentInBytes = 0;
    uint64_t physicalSizeInElements = 0;
    uint32_t flags = 0; ///< `ManagedTensor` or 0.
    uint8_t layoutClass = 0;
    uint8_t broadcastMask = 0; ///< Bits 0 to 4 for N, C, D, H, W.

    bool operator==(const TensorDesc&) const = default;
};

/// The bit of a broadcast mask for `dimension` of a tensor of `dimensionCount`: with four, there is no D.
constexpr uint32_t BroadcastBit(size_t dimensionCount, size_t dimension)
{
    return 1u << (dimensionCount == 4 && dimension >= 2 ? dimension + 1 : dimension);
}

using Spatial = std::array<uint32_t, 3>;

/// The activation codes stop at this one, which means no activation.
inline constexpr uint32_t NoActivation = 18;

struct ConvolutionDesc {
    TensorDesc input;
    TensorDesc filter;
    TensorDesc bias; ///< All zero when absent.
    uint32_t biasAbsent = 0;
    TensorDesc output;
    uint32_t mode = 0; ///< 1 for cross-correlation.
    uint32_t direction = 0;
    uint32_t precision = 0; ///< 1, 2, 4, 8 or 16 for the metacommand precisions 0 to 4.
    Spatial windowStride{};
    Spatial dilation{};
    Spatial startPadding{};
    Spatial endPadding{};
    uint32_t dimensionCount = 0; ///< Spatial dimensions.
    Spatial outputPadding{};     ///< Of the tensor dimensions 2, 3 and 4.
    uint32_t groupCount = 0;
    uint32_t activationFunction = 0;
    std::array<float, 2> activationParams{};
    uint32_t activationAbsent = 0;
    TensorDesc paddedInput; ///< The padded copy of the input, when `needsPadding` is 1.
    uint32_t needsPadding = 0;
    uint32_t gemmBased = 0;
    uint32_t pointwiseGemm = 0;
};

struct GemmDesc {
    TensorDesc a;
    TensorDesc b;
    TensorDesc c;
    uint32_t cAbsent = 0;
    TensorDesc output;
    uint32_t precision = 0;
    uint32_t aTransform = 0;
    uint32_t bTransform = 0;
    float alpha = 0;
    float beta = 0;
    uint32_t activationFunction = 0;
    std::array<float, 2> activationParams{};
    uint32_t activationAbsent = 0;
    uint32_t m = 0;
    uint32_t k = 0;
    uint32_t n = 0;
    uint32_t isMatrixA = 0;
    uint32_t isMatrixB = 0;
    uint32_t aVectorPacked = 0; ///< For a vector, whether its elements are adjacent.
    uint32_t bVectorPacked = 0;
};

} // namespace KSEL
