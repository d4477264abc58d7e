#include "commands/patch_parameters.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

using namespace PatchParameter;

TEST(PatchParametersTest, EveryRecordStartsWithTheCountAndTheRootTables)
{
    const PatchParameters draw = CommonPatchParameters(100, true, 0xFFFF'8000'0000'1240);
    EXPECT_EQ(draw[UseCountBuffer], 1u);
    EXPECT_EQ(draw[MaxCommandCount], 100u);
    EXPECT_EQ(draw[RootTableAddressLow], 0x1240u);
    EXPECT_EQ(draw[RootTableAddressHigh], 0xFFFF'8000u);
    EXPECT_EQ(draw[OmitBatchEnd], 1u);
    EXPECT_EQ(draw[RootTableStride], 0u);
}

} // namespace
} // namespace NUVRA
