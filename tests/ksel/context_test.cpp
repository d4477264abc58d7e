/*
 * Checks the values a fresh context starts with and the hash of shapes. The hash is compared with
 * a second implementation spelled out here, so a change to the steps, their order or the starting
 * values has to be made in both.
 */
#include "ksel/context.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace KSEL {
namespace {

TEST(ContextTest, StartsWithEverySwitchAtItsDefault)
{
    const std::unique_ptr<Context> context{CreateContext(nullptr)};
    EXPECT_EQ(context->platformInfo, nullptr);
    EXPECT_EQ(context->gemmBasedEnabled, 1u);
    EXPECT_EQ(context->convolutionKernelFilter, 0xFFFFFFFFu);
    EXPECT_EQ(context->gemmKernelFilter, 0xFFFFFFFFu);
    EXPECT_EQ(context->maskEnabled, 1u);
    EXPECT_EQ(context->gemmBasedShapeListEnabled, 1u);
    EXPECT_EQ(context->tiledGemmBasedEnabled, 1u);
    EXPECT_EQ(context->winogradEnabled, 1u);
    EXPECT_EQ(context->winogradHalfWeights, 1u);
    EXPECT_EQ(context->ignoreShapeHeuristics, 0u);
    EXPECT_EQ(context->forcedKernelId, 0xFFFFFFFFu);
    EXPECT_EQ(context->enableBatchedGemm, 0u);
    EXPECT_EQ(context->gemmLikeMaskDisabled, 1u);
}

/// The mix written out step by step, apart from the driver's own mixer.
uint64_t ReferenceHash(std::span<const uint32_t> words)
{
    uint32_t a = 0x428A2F98, b = 0x71374491, c = 0xB5C0FBCF;
    // All three words carry over to the next input word, so the order of the input counts.
    // Unsigned subtraction wraps modulo 2^32.
    for (const uint32_t w : words) {
        a ^= w;
        a -= b;
        a -= c;
        a ^= c >> 13;
        b -= c;
        b -= a;
        b ^= a << 8;
        c -= a;
        c -= b;
        c ^= b >> 13;
        a -= b;
        a -= c;
        a ^= c >> 12;
        b -= c;
        b -= a;
        b ^= a << 16;
        c -= a;
        c -= b;
        c ^= b >> 5;
        a -= b;
        a -= c;
        a ^= c >> 3;
        b -= c;
        b -= a;
        b ^= a << 10;
        c -= a;
        c -= b;
        c ^= b >> 15;
    }
    // The word a is dropped and counts only through b and c. Empty input skips the loop and gives
    // the starting values joined, 0x71374491B5C0FBCF.
    return uint64_t{b} << 32 | c;
}

TEST(ShapeHashTest, MixesEachWordInTurn)
{
    EXPECT_EQ(ShapeHash({}), 0x71374491B5C0FBCFu);
    const std::array<uint32_t, 5> words{1, 0, 0xFFFFFFFF, 224, 3};
    EXPECT_EQ(ShapeHash(words), ReferenceHash(words));
    // Leaving off the trailing 3 must change the hash.
    EXPECT_NE(ShapeHash(std::span(words).first(4)), ShapeHash(words));
}

} // namespace
} // namespace KSEL
