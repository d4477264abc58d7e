#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace NUVRA {

/// The built-in pixel kernels. The resolve kernels have no names of their own; see `ResolveKernelOf`.
enum class InternalKernel : uint32_t {
    None = 0,
    ClearTiled = 1,
    ClearLinear = 4,
    Copy = 11,
    CopyShifted = 18, ///< Reads its source a few bytes before the position of the pixel.
    CopySamples = 22,
    SamplesToLinear = 26,
    LinearToSamples = 30,
    CopyFromTiledVolume = 213,
};

/// A family holds the kernels of one operation for every sample count and dispatch width.
enum class ResolveKernelFamily : uint32_t {
    ColorAverage = 36,
    ColorMinimum = 52,
    ColorMaximum = 68,
    AuxColorAverage = 84,
    AuxColorMinimum = 100,
    AuxColorMaximum = 116,
    IntegerMaximum = 132,
    IntegerMinimum = 148,
    DepthAverage = 164,
    DepthMinimum = 180,
    DepthMaximum = 196,
};

/// The 16-wide kernel of a family, for 2, 4, 8 or 16 samples.
constexpr InternalKernel ResolveKernelOf(ResolveKernelFamily family, uint32_t sampleCount)
{
    constexpr uint32_t WidthsPerSampleCount = 4;
    constexpr uint32_t Simd16Position = 1;
    const auto step = static_cast<uint32_t>(std::countr_zero(sampleCount)) - 1;
    return InternalKernel{static_cast<uint32_t>(family) + WidthsPerSampleCount * step + Simd16Position};
}

enum class KernelWidth : uint8_t { Simd32 = 1, Simd16 = 2, Simd8 = 3 };

struct InternalKernelRecord {
    KernelWidth kind;
    uint8_t ordinal; ///< Numbers the kernels that exist, without gaps.
    uint8_t dispatchRegisterStart;
    uint32_t instructionCount;
    std::span<const uint32_t> code;
};

inline constexpr size_t InternalKernelCount = 52;

/// By id; null where no kernel has the id.
extern const std::array<const InternalKernelRecord*, 1810> InternalKernelTable;

inline const InternalKernelRecord& RecordOf(InternalKernel kernel)
{
    return *InternalKernelTable[static_cast<uint32_t>(kernel)];
}

} // namespace NUVRA
