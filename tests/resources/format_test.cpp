#include "resources/format.h"

#include <gtest/gtest.h>

#include <array>

namespace NUVRA {
namespace {

/// The entry in the three-word form in which the format list is published.
std::array<uint32_t, 3> Packed(const DxgiFormatInfo& info)
{
    const auto at = [](auto value, int bit) { return static_cast<uint32_t>(value) << bit; };
    return {at(info.layoutFormat, 0) | at(info.typelessFamily, 12) | at(info.counterpart, 21),
            at(info.componentCount, 0) | at(info.planeCount, 3) | at(info.bitsPerElement, 5) | at(info.blockKind, 14) |
                at(info.isInteger, 16) | at(info.isSrgb, 17) | at(info.blockWidth, 18) | at(info.blockHeight, 22) |
                at(info.blockDepth, 26),
            info.legacyFormat};
}

TEST(FormatTest, TableHasTheChecksumOfThePublishedList)
{
    uint64_t sum = 0;
    for (uint32_t number = 0; number < DxgiFormatCount; ++number) {
        const DxgiFormatInfo& info = FormatInfo(DxgiFormat{number});
        const auto words = Packed(info);
        if (number >= 116 && number <= 129) {
            EXPECT_EQ(words, (std::array<uint32_t, 3>{})) << number;
            continue;
        }
        for (const uint32_t word : {number, uint32_t{info.surfaceFormat}, words[0], words[1], words[2]}) {
            sum = sum * 1000003 + word;
        }
    }
    EXPECT_EQ(sum, 0xDC75B4F62D685B28u);
}

TEST(FormatTest, NumbersBeyondTheTablesHaveFixedAnswers)
{
    EXPECT_EQ(Packed(FormatInfo(DxgiFormat{134})), (std::array<uint32_t, 3>{}));
    EXPECT_EQ(FirstFormatWithLayout(RlaFormat{4000}), DxgiFormat::UNKNOWN);
    EXPECT_EQ(GetSurfaceFormatCaps(0x0C7).Value(), 0x310773u);
    EXPECT_EQ(GetSurfaceFormatCaps(512).Value(), 0x400F3u);
}

} // namespace
} // namespace NUVRA
