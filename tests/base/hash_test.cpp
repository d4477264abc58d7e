/*
 * Compares the 64-bit and 32-bit city hashes with Abseil's own on random bytes, and the word mixer
 * with fixed values and with its own word-wise calls.
 */
#include "base/city_hash.h"
#include "base/word_mixer.h"

#include <absl/hash/internal/city.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace NUVRA {
namespace {

TEST(CityHashTest, AgreesWithAbseilForEveryLengthAndAlignment)
{
    EXPECT_EQ(CityHash64({}), 0x9AE16A3B2F90404Fu);

    std::minstd_rand random;
    std::vector<char> data(300);
    for (size_t size = 0; size <= 260; ++size) {
        std::ranges::generate(data, [&] { return static_cast<char>(random() >> 8); });
        // The start moves through seven offsets, which gives unaligned inputs; at most 6 + 260 =
        // 266 of the 300 bytes are used.
        const char* start = data.data() + size % 7;
        const ByteSpan bytes = std::as_bytes(std::span(start, size));
        EXPECT_EQ(CityHash64(bytes), absl::hash_internal::CityHash64(start, size)) << size;
        EXPECT_EQ(CityHash32(bytes), absl::hash_internal::CityHash32(start, size)) << size;
    }
}

TEST(WordMixerTest, MixesOncePerWordAndPadsTheTail)
{
    EXPECT_EQ(WordMixer().HashBytes({}).Value(), 0x71374491B5C0FBCFu);
    EXPECT_EQ(WordMixer().Add64(0).Value(), 0x6D5B7353B97FC2E9u);

    constexpr std::array<uint8_t, 6> Bytes{1, 2, 3, 4, 5, 6};
    // Six bytes are two little-endian words, the second filled up with zeros to 0x00000605.
    EXPECT_EQ(WordMixer().HashBytes(BytesOf(Bytes)).Value(), WordMixer().Add(0x04030201).Add(0x0605).Value());
}

} // namespace
} // namespace NUVRA
