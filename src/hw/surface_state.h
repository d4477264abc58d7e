#pragma once

#include "hw/record.h"

namespace NUVRA {

/// Describes a surface to the sampler, the data port or the render-target unit.
struct SurfaceState : Record<SurfaceState, 16> {
    static constexpr Field Log2SampleCount{.dword = 4, .low = 3, .high = 5};

    /// A surface that reads as zero and drops what is written to it.
    static constexpr SurfaceState Null(uint32_t sampleCount = 1)
    {
        SurfaceState state;
        state.dwords[0] = 0xE31D4000;
        state.dwords[1] = 0x80000000;
        state.dwords[7] = 0x09770000;
        return state.Set(Log2SampleCount, std::countr_zero(sampleCount));
    }
};
static_assert(sizeof(SurfaceState) == 64);

/// Null surfaces for 1, 2, 4, 8 and 16 samples. Every chunk of a surface-state heap starts with them.
inline constexpr std::array NullStateBlock{SurfaceState::Null(1), SurfaceState::Null(2), SurfaceState::Null(4),
                                           SurfaceState::Null(8), SurfaceState::Null(16)};

} // namespace NUVRA
