#include "entry/adapter.h"
#include "platform/handles.h"
#include "tests/support/test_device.h"

#include <velna/ddi_formats.h>

namespace NUVRA {
namespace {

class FormatQueryTest : public DeviceTest {
protected:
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

    ObjectOf(adapter.Get()).Context().settings.extendedFormats = true;
    EXPECT_EQ(SupportOf(85), 0x3061Fu);
    EXPECT_EQ(SupportOf(93), 0x1001Fu);
}

TEST_F(FormatQueryTest, ReportsABadQuestionOnceAndWritesNothing)
{
    Flags<FormatSupport> support(7);
    device.Try<DeviceSlot::CheckFormatSupport>(DxgiFormat{116}, &support);
    device.Try<DeviceSlot::CheckFormatSupport>(DxgiFormat{28}, nullptr);
    sim::TryDriver(device.Entry<DeviceSlot::CheckFormatSupport>(), DeviceHandle{}, DxgiFormat{28}, &support);

    EXPECT_THAT(runtime.errors, ElementsAre(E_INVALIDARG, E_INVALIDARG));
    EXPECT_EQ(support.Value(), 7u);
}

TEST_F(FormatQueryTest, CountsQualityLevels)
{
    constexpr uint32_t Untouched = 99;
    const struct {
        uint32_t format, samples, tiled, levels;
        HRESULT result = S_OK;
    } cases[] = {
        {28, 4, 0, 1}, {71, 4, 0, 0}, {71, 1, 0, 1}, {28, 3, 0, 0},         {28, 32, 0, 0},
        {2, 4, 0, 1},  {2, 4, 1, 0},  {28, 4, 1, 1}, {28, 8, 1, Untouched}, {28, 33, 0, Untouched, E_INVALIDARG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        uint32_t levels = Untouched;
        EXPECT_EQ(device.Try<DeviceSlot::CheckMultisampleQualityLevels>(DxgiFormat{c.format}, c.samples,
                                                                        Flags<MultisampleQueryFlag>(c.tiled), &levels),
                  c.result);
        EXPECT_EQ(levels, c.levels);
    }
}

} // namespace
} // namespace NUVRA
