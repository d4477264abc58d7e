#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace NUVRA {

using ByteSpan = std::span<const std::byte>;

template <class T>
concept PlainData = std::is_trivially_copyable_v<T>;

template <PlainData T>
ByteSpan BytesOf(const T& value)
{
    return std::as_bytes(std::span(&value, 1));
}

/// Four characters as a little-endian word, the first in the lowest byte.
constexpr uint32_t FourCc(const char (&code)[5])
{
    return uint32_t{static_cast<uint8_t>(code[0])} | uint32_t{static_cast<uint8_t>(code[1])} << 8 |
           uint32_t{static_cast<uint8_t>(code[2])} << 16 | uint32_t{static_cast<uint8_t>(code[3])} << 24;
}

/// Reads a value from memory of any alignment.
template <PlainData T>
T Load(const void* source)
{
    T value;
    std::memcpy(static_cast<void*>(&value), source, sizeof value);
    return value;
}

/// Writes a value to memory of any alignment.
template <PlainData T>
void Store(void* destination, const T& value)
{
    std::memcpy(destination, &value, sizeof value);
}

/// For a few whole units, where the call of a general copy would cost more than the copying.
template <size_t Unit>
void CopyInUnits(std::byte* destination, ByteSpan source)
{
    for (size_t offset = 0; offset < source.size(); offset += Unit) {
        std::memcpy(destination + offset, source.data() + offset, Unit);
    }
}

constexpr uint32_t Low32(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

constexpr uint32_t High32(uint64_t value)
{
    return static_cast<uint32_t>(value >> 32);
}

constexpr uint32_t Low16(uint32_t value)
{
    return value & 0xFFFF;
}

constexpr uint32_t High16(uint32_t value)
{
    return value >> 16;
}

} // namespace NUVRA
