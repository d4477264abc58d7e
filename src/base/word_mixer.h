#pragma once

#include "base/bytes.h"

namespace NUVRA {

/// Hashes a sequence of words, one lookup2 mix for each. Stored cache keys are made with it, so it must never change.
class WordMixer {
public:
    /// The value of a mixer that has absorbed nothing. Key builders take it to mean "no key".
    static constexpr uint64_t Empty = 0x71374491'B5C0FBCF;

    constexpr WordMixer() = default;

    /// Continues from an earlier result. The third state word starts afresh.
    constexpr explicit WordMixer(uint64_t value) : b_(High32(value)), c_(Low32(value)) {}

    constexpr WordMixer& Add(uint32_t word)
    {
        a_ ^= word;
        Round(13, 8, 13);
        Round(12, 16, 5);
        Round(3, 10, 15);
        return *this;
    }

    constexpr WordMixer& Add64(uint64_t value) { return Add(Low32(value)).Add(High32(value)); }

    /// One to three bytes left over make a last word, padded with zeros. The length itself is not absorbed.
    WordMixer& HashBytes(ByteSpan bytes)
    {
        for (; bytes.size() >= sizeof(uint32_t); bytes = bytes.subspan(sizeof(uint32_t))) {
            Add(Load<uint32_t>(bytes.data()));
        }
        if (!bytes.empty()) {
            uint32_t tail = 0;
            std::memcpy(&tail, bytes.data(), bytes.size());
            Add(tail);
        }
        return *this;
    }

    constexpr uint64_t Value() const { return uint64_t{b_} << 32 | c_; }

private:
    constexpr void Round(int first, int second, int third)
    {
        a_ = (a_ - b_ - c_) ^ c_ >> first;
        b_ = (b_ - c_ - a_) ^ a_ << second;
        c_ = (c_ - a_ - b_) ^ b_ >> third;
    }

    uint32_t a_ = 0x428A2F98;
    uint32_t b_ = High32(Empty);
    uint32_t c_ = Low32(Empty);
};

} // namespace NUVRA
