#include "tests/support/failure_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <memory>
#include <vector>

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
    EXPECT_NONFATAL_FAILURE(SweepFailures([] { ThreeSteps(struck, 1, &leaked); }), "leaked 1 blocks");
    EXPECT_NE(leaked, nullptr);
    delete leaked;
}

TEST(FailureSweepTest, CatchesAContainerThatGrowsWithEachFailedRun)
{
    // Each failed run adds to what the process keeps; as the container reallocates, its blocks stay as many.
    std::vector<std::array<int, 16>> kept;
    kept.reserve(1);
    std::array<bool, 3> struck{};
    testing::TestPartResultArray failures;
    {
        const testing::ScopedFakeTestPartResultReporter intercept(&failures);
        SweepFailures([&] {
            try {
                ThreeSteps(struck);
            } catch (const sim::DriverError&) {
                kept.emplace_back();
                throw;
            }
        });
    }
    // The first failed run fills the room reserved; the two after it each make the container reallocate.
    ASSERT_EQ(failures.size(), 2);
    for (int index = 0; index < failures.size(); ++index) {
        EXPECT_THAT(failures.GetTestPartResult(index).message(), testing::HasSubstr("leaked 0 blocks"));
    }
}

} // namespace
} // namespace NUVRA
