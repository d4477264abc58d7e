/*
 * Asks the device which uses and how many multisample quality levels it reports for each format
 * code, and compares the answers with exact tables. Short tests cover typical classes, bad
 * arguments and untouched outputs, and two exhaustive ones go through codes 1 to 115. The
 * extendedFormats setting is switched on the adapter's context while the device is alive, and the
 * next query has to reflect it.
 */
#include "entry/adapter.h"
#include "platform/handles.h"
#include "tests/support/test_device.h"

#include <velna/ddi_formats.h>

#include <algorithm>
#include <set>
#include <vector>

namespace NUVRA {
namespace {

class FormatQueryTest : public DeviceTest {
protected:
    // The flags start out empty, so the returned word holds only what the driver wrote.
    uint32_t SupportOf(uint32_t format)
    {
        Flags<FormatSupport> support;
        device.Call<DeviceSlot::CheckFormatSupport>(DxgiFormat{format}, &support);
        return support.Value();
    }
};

TEST_F(FormatQueryTest, ReportsWhatEachClassOfFormatSupports)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{28, 0x3021F}, {3, 0x3021A},   {93, 0x1001F},   {13, 0x1001B},
                                                   {52, 0x1001A}, {115, 0x1041F}, {40, 0x10008},   {92, 0x10007},
                                                   {99, 0x10001}, {103, 0x4207},  {107, 0x4201},   {104, 0x4007},
                                                   {45, 0x8},     {6, 0x1},       {1, 0x80000000}, {114, 0x80000000}};
    for (const auto& [format, support] : cases) {
        EXPECT_EQ(SupportOf(format), support) << format;
    }

    // Format 85 gains 0x20200, going from 0x1041F to 0x3061F, while format 93 is not among the
    // extended formats and keeps its word.
    ObjectOf(adapter.Get()).Context().settings.extendedFormats = true;
    EXPECT_EQ(SupportOf(85), 0x3061Fu);
    EXPECT_EQ(SupportOf(93), 0x1001Fu);
}

TEST_F(FormatQueryTest, ReportsABadQuestionOnceAndWritesNothing)
{
    // Starts at 7 so that any write by a rejected query would show.
    Flags<FormatSupport> support(7);
    device.Try<DeviceSlot::CheckFormatSupport>(DxgiFormat{116}, &support);
    device.Try<DeviceSlot::CheckFormatSupport>(DxgiFormat{28}, nullptr);
    // Without a device handle there is no device through which to report, so this call adds no
    // error: three bad queries give two reports.
    sim::TryDriver(device.Entry<DeviceSlot::CheckFormatSupport>(), DeviceHandle{}, DxgiFormat{28}, &support);

    EXPECT_THAT(runtime.errors, ElementsAre(E_INVALIDARG, E_INVALIDARG));
    EXPECT_EQ(support.Value(), 7u);
}

TEST_F(FormatQueryTest, CountsQualityLevels)
{
    constexpr uint32_t Untouched = 99;
    // The last two cases leave the output alone in different ways. Format 28 with 8 samples and
    // the flag set returns S_OK without writing, while 33 samples is refused with E_INVALIDARG.
    const struct {
        uint32_t format, samples, tiled, levels;
        HRESULT result = S_OK;
    } cases[] = {
        {28, 4, 0, 1}, {71, 4, 0, 0}, {71, 1, 0, 1}, {28, 3, 0, 0},         {28, 32, 0, 0},
        {2, 4, 0, 1},  {2, 4, 1, 0},  {28, 4, 1, 1}, {28, 8, 1, Untouched}, {28, 33, 0, Untouched, E_INVALIDARG}};
    for (const auto& c : cases) {
        // The index of the case serves as its label in a failure message.
        SCOPED_TRACE(&c - cases);
        uint32_t levels = Untouched;
        EXPECT_EQ(device.Try<DeviceSlot::CheckMultisampleQualityLevels>(DxgiFormat{c.format}, c.samples,
                                                                        Flags<MultisampleQueryFlag>(c.tiled), &levels),
                  c.result);
        EXPECT_EQ(levels, c.levels);
    }
}

/// Every code, grouped by the word that it reports, from the published list.
TEST_F(FormatQueryTest, EveryFormatReportsItsWord)
{
    // Both ends are inclusive, so a single format is written with the same number twice.
    struct Run {
        uint32_t first, last;
    };
    const std::pair<uint32_t, std::vector<Run>> words[] = {
        {0x3021F, {{2, 2}, {10, 10}, {28, 28}, {41, 41}, {54, 54}, {61, 61}, {87, 87}}},
        {0x3021A, {{3, 4}, {12, 12}, {14, 14}, {30, 30}, {32, 32}, {42, 43}, {57, 57}, {59, 59}, {62, 62}, {64, 64}}},
        {0x1001F,
         {{11, 11},
          {16, 16},
          {24, 24},
          {26, 26},
          {29, 29},
          {34, 35},
          {49, 49},
          {56, 56},
          {65, 65},
          {88, 88},
          {91, 91},
          {93, 93}}},
        {0x1001B, {{13, 13}, {31, 31}, {37, 37}, {51, 51}, {58, 58}, {63, 63}}},
        {0x1001A, {{17, 18}, {25, 25}, {36, 36}, {38, 38}, {50, 50}, {52, 52}}},
        {0x1041F, {{85, 86}, {115, 115}}},
        {0x10008, {{40, 40}, {55, 55}}},
        {0x10007, {{92, 92}}},
        {0x10001, {{21, 21}, {46, 46}, {67, 67}, {71, 72}, {74, 75}, {77, 78}, {80, 81}, {83, 84}, {89, 90}, {98, 99}}},
        {0x4207, {{100, 100}, {103, 103}}},
        {0x4201, {{101, 102}, {107, 109}}},
        {0x4007, {{104, 104}}},
        {0x8, {{20, 20}, {45, 45}}},
        {0x1, {{6, 6}, {68, 69}}},
    };
    // Codes that no run lists keep 0x80000000. The vector has 116 entries so that a format code
    // can be used as its index; entry 0 is not queried.
    std::vector<uint32_t> expected(116, 0x80000000);
    for (const auto& [word, runs] : words) {
        for (const Run run : runs) {
            // The extra 1 turns the inclusive last code into the exclusive end that std::fill
            // expects: {3, 4} fills entries 3 and 4.
            std::fill(expected.begin() + run.first, expected.begin() + run.last + 1, word);
        }
    }
    for (uint32_t format = 1; format < expected.size(); ++format) {
        EXPECT_EQ(SupportOf(format), expected[format]) << format;
    }

    // Only the six formats that take typed writes change, and each gains exactly both access bits.
    ObjectOf(adapter.Get()).Context().settings.extendedFormats = true;
    for (uint32_t format = 1; format < expected.size(); ++format) {
        const bool extended = std::set<uint32_t>{24, 25, 26, 85, 86, 115}.contains(format);
        // Format 25, for example, goes from 0x1001A to 0x3021A, and a format outside the set has
        // to report the same word as before.
        EXPECT_EQ(SupportOf(format), expected[format] | (extended ? 0x20200 : 0)) << format;
    }
}

/// The quality levels of every format at every sample count that the runtime may ask about.
TEST_F(FormatQueryTest, EveryFormatCountsItsQualityLevels)
{
    // Inclusive runs of the formats that can be multisampled. Format 21 falls between 20 and 23,
    // so it gets no level at 4 samples.
    const std::pair<uint32_t, uint32_t> multisampled[] = {{1, 4},   {9, 20},  {23, 45},  {48, 65},
                                                          {85, 88}, {90, 93}, {115, 115}};
    const auto isMultisampled = [&](uint32_t format) {
        return std::ranges::any_of(multisampled,
                                   [&](const auto& run) { return run.first <= format && format <= run.second; });
    };
    for (uint32_t format = 1; format <= 115; ++format) {
        // Stops at 32 because 33 is already refused as invalid. Zero is included and has to give
        // no levels.
        for (uint32_t samples = 0; samples <= 32; ++samples) {
            uint32_t levels = 99;
            device.Call<DeviceSlot::CheckMultisampleQualityLevels>(DxgiFormat{format}, samples,
                                                                   Flags<MultisampleQueryFlag>(), &levels);
            const bool counted = samples == 2 || samples == 4 || samples == 8 || samples == 16;
            // One sample gives one level for every format, even those outside the runs. Otherwise
            // both conditions are needed: format 28 gives 1 at 8 samples but 0 at 3 or 32.
            const uint32_t expected = samples == 1 ? 1 : counted && isMultisampled(format) ? 1 : 0;
            ASSERT_EQ(levels, expected) << format << " " << samples;
        }
    }
}

} // namespace
} // namespace NUVRA
