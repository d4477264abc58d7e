/*
 * Checks the format tables against published lists and the rules that views and samplers derive
 * from them. Whole tables are folded into one checksum, so a single changed entry is noticed
 * without a copy of the table here. The remaining tests walk format numbers one by one, past the
 * end of the tables too, and compare each answer with short lists of exceptions.
 */
#include "resources/format.h"
#include "resources/surface_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace NUVRA {
namespace {

/// The entry in the three-word form in which the format list is published.
std::array<uint32_t, 3> Packed(const DxgiFormatInfo& info)
{
    // Widens before shifting, so flags and narrow fields reach their place in 32 bits. Fields are
    // joined without masks, so a value too wide for its place would run into the next.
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
        // Numbers 116 to 129 must be empty entries. They are left out of the sum, so adding them
        // to it would change the expected value.
        if (number >= 116 && number <= 129) {
            EXPECT_EQ(words, (std::array<uint32_t, 3>{})) << number;
            continue;
        }
        for (const uint32_t word : {number, uint32_t{info.surfaceFormat}, words[0], words[1], words[2]}) {
            // Multiplying before each addition, modulo 2^64, makes the sum depend on order, so two
            // swapped entries change it as well.
            sum = sum * 1000003 + word;
        }
    }
    EXPECT_EQ(sum, 0xDC75B4F62D685B28u);
}

TEST(FormatTest, ViewsWriteAllButTypelessAndDepthFormatsAndTheSamplerReadsSomePlainly)
{
    // Typeless, depth and R1_UNORM: a view leaves the format that it had.
    constexpr std::array Kept{1u,  5u,  9u,  15u, 19u, 20u, 23u, 27u, 33u, 39u, 40u, 44u, 45u, 48u,
                              53u, 55u, 60u, 66u, 70u, 73u, 76u, 79u, 82u, 90u, 92u, 94u, 97u};
    // The four-component families, A8, R1, B5G5R5A1, BGRA, the XR bias format, the packed YUV formats and B4G4R4A4.
    constexpr std::array Plain{1u,  2u,  3u,  4u,  9u,   10u,  11u,  12u,  13u,  14u,  23u,
                               24u, 25u, 27u, 28u, 29u,  30u,  31u,  32u,  65u,  66u,  86u,
                               87u, 89u, 90u, 91u, 100u, 101u, 102u, 107u, 108u, 109u, 115u};
    constexpr std::array DepthOrPackedYuv{20u, 40u, 45u, 55u, 101u, 102u, 107u, 108u, 109u};
    const auto in = [](const auto& list, uint32_t number) { return std::ranges::find(list, number) != list.end(); };

    for (uint32_t number = 0; number < 140; ++number) {
        const DxgiFormat format{number};
        // Starts from Raw, which reads back as 0x1FF, so a format that SetFormat leaves alone can
        // be told from one that it writes.
        SurfaceState state = SurfaceState::Null().Set(SurfaceState::Format, SurfaceFormat::Raw);
        SetFormat(state, format);
        const bool written = number >= 2 && number <= 115 && !in(Kept, number);
        EXPECT_EQ(state.Get(SurfaceState::Format), written ? DxgiFormatToSurfaceFormat(format) : 0x1FFu) << number;

        // Beyond the table a format has surface format 0, which is read plainly.
        const bool plain = number == 0 || number > 115 || in(Plain, number);
        EXPECT_EQ(IsSrvListedSurfaceFormat(DxgiFormatToSurfaceFormat(format)), plain) << number;
        EXPECT_EQ(IsDepthOrPackedYuvFormat(format), in(DepthOrPackedYuv, number)) << number;
    }
    EXPECT_EQ(DxgiFormatToSurfaceFormat(DxgiFormat{116}), 0u);
    EXPECT_TRUE(IsSrvListedSurfaceFormat(0x1BC));
    EXPECT_FALSE(IsSrvListedSurfaceFormat(0x1BD));
    EXPECT_FALSE(IsSrvListedSurfaceFormat(0x1FF));
    // Cut to nine bits 4096 would be 0, and 0 is listed; the number has to be refused by its full
    // value.
    EXPECT_FALSE(IsSrvListedSurfaceFormat(4096));
}

TEST(FormatTest, CapabilitiesOfTheFormatsThatViewsReachHaveTheChecksumOfThePublishedList)
{
    uint64_t sum = 0;
    for (uint32_t number = 1; number <= 115; ++number) {
        const uint32_t surfaceFormat = DxgiFormatToSurfaceFormat(DxgiFormat{number});
        for (const uint32_t word : {surfaceFormat, GetSurfaceFormatCaps(surfaceFormat).Value()}) {
            // The surface format goes into the sum too, so a wrong mapping shows even where two
            // formats have equal capabilities.
            sum = sum * 1000003 + word;
        }
    }
    EXPECT_EQ(sum, 0x2249AAF6B733666Bu);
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
