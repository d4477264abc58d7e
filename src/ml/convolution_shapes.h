#pragma once

#include "data/convolution_shape_lists.h"

#include <velna/metacommand_descs.h>

#include <array>
#include <span>

namespace NUVRA {

struct PlatformBlock;

/// The shape of a convolution as the GEMM-like measurements were keyed. Sizes run batch, feature, Y, X; pairs Y, X.
struct GemmLikeShapeKey {
    std::array<uint64_t, 4> input;
    std::array<uint64_t, 4> output;
    uint64_t dataType; ///< The metacommand code of the input's type.
    uint64_t withoutBias;
    std::array<uint64_t, 4> filter;
    std::array<uint64_t, 2> stride;
    std::array<uint64_t, 2> padding; ///< Start and end together.

    uint64_t Hash() const;
};

/// The shape of a convolution with its platform, as the GEMM-based measurements were keyed.
struct GemmBasedShapeKey {
    uint64_t product;
    uint64_t revision;
    uint64_t dimensionCount;
    std::array<uint64_t, 3> input; ///< Feature, Y, X
    uint64_t outputFeatures;
    std::array<uint64_t, 2> filter;
    std::array<uint64_t, 2> stride;
    std::array<uint64_t, 2> dilation;
    std::array<uint64_t, 2> startPadding;
    uint64_t dataType; ///< The metacommand code of the input's type.

    uint64_t Hash() const;
};

/// One product goes by the measurements of another.
uint32_t TuningProduct(const PlatformBlock& platform);

/// The revisions of one generation were measured apart; 0 for the others.
int32_t TuningRevision(const PlatformBlock& platform);

uint64_t GemmLikeShapeHash(const ConvolutionDesc& desc);

/// These shapes were measured on each product, so the product is part of the hash.
uint64_t GemmBasedShapeHash(const ConvolutionDesc& desc, const PlatformBlock& platform);

/// The lists that steer the choice of a convolution kernel; by default the built-in ones.
struct ConvolutionShapeLists {
    std::span<const TunedShape> gemmLike = GemmLikeConvolutionMap;
    std::span<const uint64_t> gemmBased = GemmBasedConvolutionMap;

    bool PrefersGemmLike(const ConvolutionDesc& desc) const;
    bool PrefersGemmBased(const ConvolutionDesc& desc, const PlatformBlock& platform) const;
};

} // namespace NUVRA
