#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace NUVRA {

/// Truncates, gives the nearest limit for a value beyond them, and 0 for a NaN.
template <class Integer>
constexpr Integer SaturatingCast(float value)
{
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<float>(Limits::max())) {
        return Limits::max();
    }
    return value < static_cast<float>(Limits::min()) ? Limits::min() : static_cast<Integer>(value);
}

} // namespace NUVRA
