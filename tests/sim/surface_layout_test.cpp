/*
 * Compares byte offsets computed from a texture description with offsets worked out by hand, for
 * plain and reserved layouts. The second test goes through a real texture: it writes texels by
 * subresource and looks for them at the expected place in mapped memory.
 */
#include "sim/rla/subresource.h"
#include "sim/runtime/resource.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;

TEST(SurfaceLayoutTest, ElementsLieWhereTheLayoutRulesPutThem)
{
    constexpr uint64_t Tile = 65536;
    // In the first case slice 1 starts after 24 rows and mip 2 lies 12 + 8 = 20 rows into it, so y
    // = 1 is row 45. With x = 2 at 4 bytes each, the offset is 45 * 128 + 8 = 5768.
    const struct {
        sim::TextureDesc desc;
        bool reserved;
        sim::ElementPosition at;
        uint64_t offset;
    } cases[] = {
        // Pitch 128; the mips take 12, 8 and 4 rows.
        {{.width = 17, .height = 9, .mipLevels = 3},
         false,
         {.x = 2, .y = 1, .slice = 1, .mip = 2},
         (24 + 20 + 1) * 128 + 8},
        {{.format = BC1_UNORM, .width = 130, .height = 66, .mipLevels = 2}, false, {.x = 1, .mip = 1}, 20 * 320 + 8},
        {{.sampleCount = 4}, false, {.slice = 1, .sample = 2}, 6 * 64 * 256},
        {{.format = NV12, .height = 10}, false, {.slice = 1}, (12 + 8) * 64},
        // Two tiles of 128 x 128 to a row; the mips take two rows of tiles and one.
        {{.width = 200, .height = 200, .mipLevels = 2}, true, {.x = 129, .y = 130}, 3 * Tile + (2 * 128 + 1) * 4},
        {{.width = 200, .height = 200, .mipLevels = 2}, true, {.slice = 1, .mip = 1}, 10 * Tile},
        {{.width = 128, .sampleCount = 4}, true, {.x = 64, .sample = 3}, Tile + 3 * 64 * 64 * 4},
        {{.dimension = ResourceDimension::Texture3D}, true, {.y = 32, .slice = 17}, 6 * Tile + 32 * 32 * 4},
    };
    for (const auto& [desc, reserved, at, offset] : cases) {
        EXPECT_EQ(sim::ExtentOf(desc, reserved, at.mip, 0).layout.Offset(at), offset);
    }
}

TEST(SurfaceLayoutTest, SecondPlaneFollowsTheFirstInsideEachSlice)
{
    const TestDevice test;
    const auto texture =
        sim::Texture(test.device, {.format = NV12, .height = 8, .depthOrArraySize = 2}, sim::MappableHeap);
    texture.WriteTexels(Counting(64 * 4), {.slice = 1, .plane = 1});
    // Slice 0 takes 12 rows, 8 for the first plane and 4 for the second, and 8 more rows pass over
    // the first plane of slice 1.
    const std::byte* const plane = texture.Map() + (12 + 8) * 64;
    EXPECT_EQ(std::vector(plane, plane + 64 * 4), Counting(64 * 4));
}

} // namespace
} // namespace NUVRA
