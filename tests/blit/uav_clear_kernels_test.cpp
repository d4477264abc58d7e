/*
 * Checks on the CPU which kernel a view selects and which thread groups a launch covers, without a
 * device. View builds a surface state, UavClearKernel maps it to a kernel number, and
 * UavClearDispatch turns the same state and an optional rectangle into a launch, or into nothing
 * when there is nothing to run.
 */
#include "blit/uav_clear_kernels.h"

#include <gmock/gmock.h>

namespace NUVRA {
namespace {

using State = SurfaceState;
using testing::ElementsAre;

// Extents are stored minus one, so each must be at least 1: a zero would wrap to the largest
// uint32_t. For an arrayed view depth is the slice count.
State View(SurfaceType type, uint32_t format, uint32_t width, uint32_t height, uint32_t depth, bool arrayed = false,
           uint32_t level = 0)
{
    State view;
    view.Set(State::Type, type).Set(State::Format, format).Set(State::Arrayed, arrayed);
    view.Set(State::WidthMinusOne, width - 1).Set(State::HeightMinusOne, height - 1);
    view.Set(State::DepthMinusOne, depth - 1).Set(State::MostDetailedMip, level);
    return view;
}

TEST(UavClearKernelTest, TheViewsKindAndComponentsChooseTheKernel)
{
    using enum SurfaceType;
    struct Case {
        State view;
        uint32_t floatKernel;
        uint32_t uintKernel;
    };
    // In the rows where both kernels are nonzero, the integer kernel is four past the float one:
    // 34 and 38, 12 and 16.
    const Case cases[] = {
        {View(Texture2D, 208, 8, 8, 4, true), 34, 38}, // R16G16 float, arrayed
        {View(Buffer, 0x1FF, 64, 1, 1), 0, 8},         // raw
        {View(Buffer, 216, 64, 1, 1), 0, 4},           // R32 float
        {View(Texture1D, 199, 8, 1, 1), 12, 16},       // R8G8B8A8 unorm
        {View(Texture1D, 262, 8, 1, 2, true), 18, 22}, // R8G8, arrayed
        {View(Texture2D, 211, 8, 8, 1), 27, 31},       // R11G11B10
        {View(Texture3D, 0, 8, 8, 8, true), 44, 48},   // the array flag means nothing to a volume
        {View(Texture2D, 0x1FF, 8, 8, 1), 0, 0},       // no components
        {View(Cube, 0, 8, 8, 1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.Get(State::Format));
        EXPECT_EQ(UavClearKernel(c.view, true), c.floatKernel);
        EXPECT_EQ(UavClearKernel(c.view, false), c.uintKernel);
    }
}

TEST(UavClearKernelTest, ALaunchCoversTheViewAtItsLevel)
{
    using enum SurfaceType;
    const auto groups = [](const State& view) { return UavClearDispatch(view, nullptr).value().groups; };
    // A volume shrinks in depth with its level, 64 >> 1 = 32. An array keeps its slices, so the
    // next view gives 64 >> 3 = 8, 48 >> 3 = 6 and still 6. An extent that would shift to zero
    // stays 1.
    EXPECT_THAT(groups(View(Texture3D, 0, 64, 64, 64, true, 1)), ElementsAre(32, 32, 32));
    EXPECT_THAT(groups(View(Texture2D, 0, 64, 48, 6, true, 3)), ElementsAre(8, 6, 6));
    EXPECT_THAT(groups(View(Texture2D, 0, 4, 4, 6, false, 3)), ElementsAre(1, 1, 1));
    EXPECT_THAT(groups(View(Texture1D, 0, 100, 1, 5, true, 0)), ElementsAre(100, 1, 5));
    EXPECT_FALSE(UavClearDispatch(View(Cube, 0, 8, 8, 1), nullptr));
}

TEST(UavClearKernelTest, ARectangleRunsItsGroupsOfEverySliceAndAnEmptyOneNone)
{
    const State view = View(SurfaceType::Texture2D, 0, 64, 32, 3, true);
    struct Case {
        ClearRectangle rectangle;
        std::optional<std::array<uint32_t, 6>> launch; // counts, then starting groups
    };
    // The counts are exclusive ends, not sizes: a rectangle from 4 to 20 expects 20 with start 4,
    // so groups 4 to 19 run. Edges are cut to the 64 by 32 view first, and whatever is empty after
    // that gives no launch.
    const Case cases[] = {
        {{4, 8, 20, 16}, std::array<uint32_t, 6>{20, 16, 3, 4, 8, 0}},
        {{-5, -5, 100, 100}, std::array<uint32_t, 6>{64, 32, 3, 0, 0, 0}},
        {{-10, 0, -2, 16}, std::nullopt},
        {{0, -10, 16, -1}, std::nullopt},
        {{70, 0, 80, 16}, std::nullopt},
        {{8, 8, 8, 16}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rectangle.right);
        const std::optional<UavClearLaunch> launch = UavClearDispatch(view, &c.rectangle);
        // Equal presence is asserted first, because the expected launch is dereferenced below.
        ASSERT_EQ(launch.has_value(), c.launch.has_value());
        if (launch) {
            const std::array<uint32_t, 6> got{launch->groups[0], launch->groups[1], launch->groups[2],
                                              launch->start[0],  launch->start[1],  launch->start[2]};
            EXPECT_EQ(got, *c.launch);
        }
    }
}

} // namespace
} // namespace NUVRA
