#pragma once

#include <array>
#include <cstddef>

namespace NUVRA {

/// The hardware's code for a value that the application gave. One beyond the table takes the code of value 0.
template <class Code, size_t Count, class Value>
constexpr Code Translate(const std::array<Code, Count>& codes, Value value)
{
    const auto index = static_cast<size_t>(value);
    return codes[index < Count ? index : 0];
}

} // namespace NUVRA
