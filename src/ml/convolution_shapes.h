#pragma once

#include "data/convolution_shape_lists.h"

#include <velna/metacommand_descs.h>

#include <span>

namespace NUVRA {

struct PlatformBlock;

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
