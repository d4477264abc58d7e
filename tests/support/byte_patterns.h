#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace NUVRA {

/// Bytes that count upwards modulo a prime, so that no power-of-two shift of them looks the same.
inline std::vector<std::byte> Counting(size_t size, uint8_t first = 0)
{
    std::vector<std::byte> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::byte>((first + i) % 251);
    }
    return bytes;
}

inline std::vector<std::byte> BytesOfDwords(const std::vector<uint32_t>& dwords)
{
    const auto bytes = std::as_bytes(std::span(dwords));
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::byte> Filled(size_t size, uint8_t value)
{
    return std::vector(size, std::byte{value});
}

} // namespace NUVRA
