#pragma once

#include "platform/shader_simd_override_map.h"

#include <bit>
#include <cstdint>

namespace NUVRA {

/// The driver's tuning switches. The shipped library always runs with these defaults.
struct AdapterSettings {
    uint32_t compilerOptions = 0;
    ShaderSimdOverrideMap simdOverrides;
    bool useSimd32List = false;
    uint32_t hullScaleEnable = 0;
    uint32_t hullScalePercent = 0;

    bool extendedFormats = false;
    bool forceLegacyBinding = false;
    bool emulateDoublePrecision = false;

    bool noFastClearForWritableArrays = false;
    bool noDepthHierarchyForTypeless = false;
    /// Reports some resources with the sizes that applications expect instead of their real ones.
    bool packedSizes = false;
    /// 1, 2, 4, 8 or 16 replaces the sample count of everything that is multisampled.
    uint32_t forcedSampleCount = 0;

    /// Either switch makes each new device try out a kernel context.
    bool forceContextDebugging = false;
    uint8_t contextDebugging = 0;

    uint32_t antiAliasingFilterEnable = 0;
    uint32_t sharpeningFilterEnable = 0;
    uint32_t sharpeningStrength = 0;

    /// The sample count that a resource or a pipeline gets when it asks for `requested`.
    uint32_t SampleCountFor(uint32_t requested) const
    {
        const bool forces = requested > 1 && std::has_single_bit(forcedSampleCount) && forcedSampleCount <= 16;
        return forces ? forcedSampleCount : requested;
    }
};

} // namespace NUVRA
