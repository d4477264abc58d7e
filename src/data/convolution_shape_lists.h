#pragma once

#include <cstdint>

// Convolutions that were measured to run best by a particular kernel, by the hash of their shape.

namespace NUVRA {

enum class TunedKernel : uint32_t { Direct = 1, GemmLike = 2 };

struct TunedShape {
    uint64_t hash;
    TunedKernel kernel;
};

inline constexpr TunedShape GemmLikeConvolutionMap[] = {
    {0xAC78E79495D3F220, TunedKernel::GemmLike}, {0x462BFD8C4A8E58ED, TunedKernel::Direct},
    {0xB046DD2B6CD8CBC0, TunedKernel::Direct},   // Float32, 16 x 56 x 56, 64 filters of 3 x 3
    {0xB0473B37B036F25A, TunedKernel::GemmLike}, // Float32, 3 x 224 x 224, 64 filters of 7 x 7, stride 2
    {0x4EA518DC85434AF6, TunedKernel::GemmLike}, // Float32, 16 x 56 x 56, 64 filters of 1 x 1
    {0x5FFF338476FAB922, TunedKernel::GemmLike}, // Float16, 16 x 56 x 56, 64 filters of 3 x 3
    {0x5CED925E5493DE5F, TunedKernel::Direct},
};

/// These run as a matrix product although their filter is not constant.
inline constexpr uint64_t GemmBasedConvolutionMap[] = {
    0x8B46570C2E31D4C7,
    0x21216026804DDE0D,
    0x9D4B9F9276DDCE70,
    0xA076DDB6FF28021C,
};

} // namespace NUVRA
