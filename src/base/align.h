#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace NUVRA {

inline constexpr uint64_t PageSize = 4096;

/// `alignment` is a power of two.
template <std::unsigned_integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

/// `alignment` is a power of two.
template <std::unsigned_integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment)
{
    return value & ~(alignment - 1);
}

template <std::unsigned_integral T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor)
{
    return value / divisor + (value % divisor != 0);
}

/// A plain bit test: built without a population-count instruction, `std::has_single_bit` is a library call.
template <std::unsigned_integral T>
constexpr bool IsPowerOfTwo(T value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

/// Whether `size` units from `offset` lie within `extent`, worked out so that no sum of caller values can wrap.
constexpr bool RangeWithin(uint64_t offset, uint64_t size, uint64_t extent)
{
    return offset <= extent && size <= extent - offset;
}

/// As `AlignUp`, for any non-zero multiple.
template <std::unsigned_integral T>
constexpr T RoundUp(T value, std::type_identity_t<T> multiple)
{
    return DivideRoundingUp(value, multiple) * multiple;
}

} // namespace NUVRA
