/*
 * Encodes kernel outputs in a range of surface formats, compares the stored bits with literal
 * values, then decodes and encodes them again.
 */
#include "sim/gpu/gpu_bus.h"
#include "sim/gpu/texel_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace NUVRA {
namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();

// A kernel's output is four raw dwords, so the floats keep their bit patterns; channels left out
// are 0.
std::array<uint32_t, 4> Floats(float red, float green = 0, float blue = 0, float alpha = 0)
{
    return std::bit_cast<std::array<uint32_t, 4>>(std::array{red, green, blue, alpha});
}

TEST(TexelFormat, StoresAKernelsOutputAndReadsItBack)
{
    struct Case {
        uint32_t format;
        std::array<uint32_t, 4> output;
        uint64_t stored;
    };
    for (const Case& test : std::initializer_list<Case>{
             {0x0C7, Floats(1.5f, 0.5f, -1, 0.2f), 0x330080FF},
             {0x0C1, Floats(0.5f, 0, 1, 0.5f), 0x80BC00FF},
             {0x0C9, Floats(-2, 1, -0.25f, 0), 0x00E07F81},
             {0x0C2, Floats(1, 0, 0, 1), 0xC00003FF},
             {0x100, Floats(1, 0, 1), 0xF81F},
             {0x144, Floats(0, 0, 0, 1), 0xFF},
             {0x0CB, {1, 255, 256, 0x80000000}, 0xFFFFFF01},
             {0x0CE, {0xFFFFFFFE, 40000}, 0x7FFFFFFE},
             {0x084, Floats(1, -2.5f, 0x1p-24f, 70000), 0x7C00'0001'C100'3C00},
             {0x0D3, Floats(1, -1, Infinity), 0xF80003C0},
             {0x0D9, Floats(0.5f), 0x800000},
             {0x085, Floats(-0.0f, 3), 0x40400000'80000000},
         }) {
        SCOPED_TRACE(test.format);
        const sim::TexelFormat& format = sim::TexelFormat::Of(SurfaceFormat{test.format});
        const sim::Element element = format.EncodeOutput(test.output);
        // In the first case 1.5 is clamped to 0xFF, 0.5 rounds to 0x80, -1 is clamped to 0 and 0.2
        // * 255 = 51 gives 0x33, which makes 0x330080FF with red in the lowest byte.
        EXPECT_EQ(sim::FromBytes<uint64_t>(element), test.stored);
        // Compares stored elements, not the outputs, because clamping and rounding lose the
        // original values.
        EXPECT_EQ(format.Encode(format.Decode(element)), element);
    }
}

} // namespace
} // namespace NUVRA
