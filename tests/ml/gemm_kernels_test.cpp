/*
 * Checks which tuned GEMM kernel, if any, is chosen for a matrix shape, one table row for a shape,
 * and how many groups such a kernel is launched with.
 */
#include "ml/gemm_kernels.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

TEST(GemmKernelsTest, TunedKernelsServeTheirMeasuredRanges)
{
    using enum GemmKernel;
    // Many rows stand just beside a bound: with n at 721 the first shape gets a kernel, with 719
    // it gets none. An empty kernel means that no tuned one serves the shape.
    const struct {
        GemmShape shape;
        std::optional<GemmKernel> kernel;
    } cases[] = {
        {{64, 721, 64}, Tuned1x16},
        {{64, 719, 64}, {}},
        {{63, 721, 64}, {}},
        {{64, 196, 48}, Tuned1x16},
        {{64, 196, 47}, {}},
        {{128, 289, 1024}, Tuned1x16},
        {{512, 196, 512}, Tuned1x16},
        {{512, 196, 516}, {}},
        {{720, 49, 256}, Tuned1x16},
        {{719, 49, 256}, {}},
        {{64, 784, 256}, Tuned2x16x4},
        {{64, 784, 192}, {}},
        {{63, 784, 64}, Tuned2x16},
        {{32, 784, 60}, {}},
        {{64, 768, 64}, Tuned2x16},
        {{100, 640, 100}, Tuned2x16},
        {{96, 640, 100}, {}},
        {{8, 256, 8}, Tuned2x16},
        {{8, 240, 8}, {}},
        {{1024, 64, 64}, Tuned2x16x4},
        {{256, 256, 64}, Tuned2x16},
        {{272, 256, 64}, {}},
        {{1024, 512, 512}, {}},
        {{512, 512, 1028}, Tuned2x16x4},
        {{384, 64, 1536}, Tuned2x16},
        {{384, 64, 1532}, {}},
        {{2048, 64, 1024}, {}},
    };
    for (const auto& [shape, kernel] : cases) {
        EXPECT_EQ(TunedGemmKernel(shape), kernel) << shape.m << " x " << shape.n << " x " << shape.k;
    }
    // 640 / 16 is 40, while 100 / 16 is 6.25 and becomes 7, as a part of a group takes a whole
    // one.
    EXPECT_EQ(GemmGroups(InfoOf(Tuned2x16), {100, 640, 100}), (LaunchSize{40, 7, 1}));
}

} // namespace
} // namespace NUVRA
