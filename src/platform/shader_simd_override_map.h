#pragma once

#include <velna/zxsc.h>

#include <map>
#include <optional>

namespace NUVRA {

/// Forces the SIMD width of particular pixel and compute shaders.
struct ShaderSimdOverrideMap {
    bool enabled = false;
    std::map<ShaderHash, uint32_t> widths;

    std::optional<uint32_t> CheckForMatchingHash(const ShaderHash& hash) const
    {
        const auto found = widths.find(hash);
        return enabled && found != widths.end() ? std::optional(found->second) : std::nullopt;
    }
};

} // namespace NUVRA
