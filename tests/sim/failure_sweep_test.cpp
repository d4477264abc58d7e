#include "tests/support/failure_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <memory>

namespace NUVRA {
namespace {

/// Three fault points; the failure of the one at `leakAt` leaves a block behind, in `leaked`.
void ThreeSteps(std::array<bool, 3>& struck, int leakAt = -1, int** leaked = nullptr)
{
    for (int point = 0; point < 3; ++point) {
        auto block = std::make_unique<int>(point);
        if (sim::Faults::Strike()) {
            struck[point] = true;
            if (point == leakAt) {
                *leaked = block.release();
            }
            throw sim::DriverError(E_OUTOFMEMORY);
        }
    }
}

TEST(FailureSweepTest, FailsEachPointInTurnUntilARunMeetsNone)
{
    std::array<bool, 3> struck{};
    SweepFailures([&] { ThreeSteps(struck); });
    EXPECT_THAT(struck, testing::Each(true));
}

TEST(FailureSweepTest, CatchesWhatAFailedRunLeaves)
{
    static std::array<bool, 3> struck{};
    static int* leaked = nullptr;
    EXPECT_NONFATAL_FAILURE(SweepFailures([] { ThreeSteps(struck, 1, &leaked); }), "leakedBlocks");
    EXPECT_NE(leaked, nullptr);
    delete leaked;
}

} // namespace
} // namespace NUVRA
