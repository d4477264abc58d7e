/*
 * Pins down how a tile copy is planned: which kernel and integer view a texture gets, which range
 * of groups covers a tile, and where a tile begins in the linear buffer. The tests call three free
 * functions with fixed inputs, compare exact results and share no state.
 */
#include "blit/tile_copy_kernels.h"

#include <gmock/gmock.h>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using Dimension = ResourceDimension;
using testing::ElementsAre;

TEST(TileCopyKernelTest, TexelsOf32To128BitsTakeAKernelAndTheRestTheDrawPath)
{
    struct Case {
        Dimension dimension;
        DxgiFormat format;
        uint32_t samples;
        std::optional<uint32_t> key;
        DxgiFormat viewFormat;
    };
    // Keys 0 to 2 go with 32, 64 and 128-bit texels in 2D, and 3 to 5 with the same sizes in 3D;
    // the 1D texture shares key 0. A 96-bit texel lies inside the size range but still gets no
    // kernel.
    const Case cases[] = {
        {Dimension::Texture2D, R8G8B8A8_UNORM, 1, 0, R32_UINT},
        {Dimension::Texture2D, R16G16B16A16_FLOAT, 1, 1, R32G32_UINT},
        {Dimension::Texture2D, R32G32B32A32_FLOAT, 1, 2, R32G32B32A32_UINT},
        {Dimension::Texture1D, R32_FLOAT, 1, 0, R32_UINT},
        {Dimension::Texture3D, R32_FLOAT, 1, 3, R32_UINT},
        {Dimension::Texture3D, R16G16B16A16_FLOAT, 1, 4, R32G32_UINT},
        {Dimension::Texture3D, R32G32B32A32_FLOAT, 1, 5, R32G32B32A32_UINT},
        {Dimension::Texture2D, R8_UNORM, 1, std::nullopt, UNKNOWN},
        {Dimension::Texture3D, R16_UNORM, 1, std::nullopt, UNKNOWN},
        {Dimension::Texture2D, R32G32B32_FLOAT, 1, std::nullopt, UNKNOWN},
        {Dimension::Texture2D, BC1_UNORM, 1, std::nullopt, UNKNOWN},
        {Dimension::Texture2D, R8G8B8A8_UNORM, 4, std::nullopt, UNKNOWN},
        {Dimension::Buffer, UNKNOWN, 1, std::nullopt, UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        const std::optional<TileCopyKernel> kernel = ChooseTileCopyKernel(c.dimension, c.format, c.samples);
        // Must be fatal: a kernel for a case without a key would make the next check dereference
        // an empty optional.
        ASSERT_EQ(kernel.has_value(), c.key.has_value());
        if (kernel) {
            EXPECT_EQ(kernel->key, *c.key);
            EXPECT_EQ(kernel->viewFormat, c.viewFormat);
        }
    }
}

TEST(TileCopyKernelTest, ALaunchRunsTheGroupsOfOneTile)
{
    // The group numbers are exclusive ends, not counts: in x, tile 3 of width 128 starts at 384
    // and ends at (3 + 1) · 128 = 512.
    const TileCopyLaunch flat = TileCopyLaunchOf({128, 128, 1}, {3, 2, 0});
    EXPECT_THAT(flat.groups, ElementsAre(512, 384, 1));
    EXPECT_THAT(flat.start, ElementsAre(384, 256, 0));
    const TileCopyLaunch volume = TileCopyLaunchOf({32, 16, 16}, {0, 1, 2});
    EXPECT_THAT(volume.groups, ElementsAre(32, 32, 48));
    EXPECT_THAT(volume.start, ElementsAre(0, 16, 32));
}

TEST(TileCopyKernelTest, EachTileStartsA64KilobyteBlockOfTheBuffer)
{
    EXPECT_EQ(BufferTileOffset(0, R32_UINT), 0u);
    // Offsets count texels of the view format, not bytes: 65536 / 4 = 16384 texels per tile here.
    EXPECT_EQ(BufferTileOffset(3, R32_UINT), 3u * 16384);
    EXPECT_EQ(BufferTileOffset(3, R32G32_UINT), 3u * 8192);
    EXPECT_EQ(BufferTileOffset(3, R32G32B32A32_UINT), 3u * 4096);
}

} // namespace
} // namespace NUVRA
