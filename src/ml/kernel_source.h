#pragma once

#include "base/word_mixer.h"

#include <array>
#include <string_view>

namespace NUVRA {

/// Hashes the whole little-endian words of a text; up to three bytes at its end do not count.
constexpr uint64_t SourceHash(std::string_view text)
{
    WordMixer mixer;
    const char* next = text.data();
    for (size_t words = text.size() / 4; words != 0; --words, next += 4) {
        const auto byte = [next](int i) { return uint32_t{static_cast<uint8_t>(next[i])} << 8 * i; };
        mixer.Add(byte(0) | byte(1) | byte(2) | byte(3));
    }
    return mixer.Value();
}

/// A built-in program that holds exactly one kernel.
struct KernelSource {
    constexpr KernelSource(std::string_view entryName, std::string_view storedBytes)
        : entry(entryName), text(storedBytes), hash(SourceHash(storedBytes))
    {}

    std::string_view entry;
    std::string_view text; ///< What is hashed and handed to the compiler, the zeros at its end included.
    uint64_t hash;
};

/// A text is stored with the length it has with two-byte line ends and a terminator. Zeros make up the difference.
template <const std::string_view& Text>
inline constexpr auto StoredText = [] {
    constexpr size_t length = [] {
        size_t bytes = 1;
        for (const char c : Text) {
            bytes += c == '\n' ? 2 : 1;
        }
        return bytes;
    }();
    std::array<char, length> stored{};
    Text.copy(stored.data(), Text.size());
    return stored;
}();

/// The source of an embedded text, hashed while the driver is compiled.
template <const std::string_view& Text>
consteval KernelSource BuiltInKernel(std::string_view entry)
{
    return {entry, {StoredText<Text>.data(), StoredText<Text>.size()}};
}

} // namespace NUVRA
