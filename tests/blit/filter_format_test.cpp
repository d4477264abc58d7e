#include "blit/filter_formats.h"

#include <gtest/gtest.h>

#include <tuple>

namespace NUVRA {
namespace {

using enum DxgiFormat;

TEST(FilterFormatTest, ClassPicksTheBlendAndResolveShaders)
{
    struct Case {
        DxgiFormat format;
        bool packedStores;
        uint32_t blend;
        uint32_t resolve;
    };
    for (const Case& c : {Case{R8G8B8A8_UNORM, false, 1, 3},
                          {B8G8R8A8_UNORM, false, 1, 3},
                          {R10G10B10A2_UNORM, true, 1, 3},
                          {R10G10B10A2_UNORM, false, 1, 6},
                          {R8G8B8A8_UNORM_SRGB, false, 1, 4},
                          {B8G8R8A8_UNORM_SRGB, true, 1, 4},
                          {B8G8R8X8_UNORM_SRGB, false, 1, 4},
                          {R32G32B32A32_FLOAT, false, 2, 5},
                          {R32G32B32_FLOAT, false, 2, 5},
                          {R16G16B16A16_FLOAT, false, 2, 5},
                          {R32G32_FLOAT, false, 2, 5},
                          {R11G11B10_FLOAT, false, 2, 5},
                          {R16G16_FLOAT, false, 2, 5},
                          {R32_FLOAT, false, 2, 5},
                          {R16_FLOAT, false, 2, 5}}) {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(c.format) << " " << c.packedStores);
        const AntiAliasPasses passes = AntiAliasPassesFor(ClassifyFilterFormat(c.format, c.packedStores));
        EXPECT_EQ(std::tuple(passes.blend, passes.resolve), std::tuple(c.blend, c.resolve));
    }
}

TEST(FilterFormatTest, StoresGoThroughALinearOrWordView)
{
    for (const auto& [format, packedStores, store] : {std::tuple(R10G10B10A2_UNORM, true, R10G10B10A2_UNORM),
                                                      {R10G10B10A2_UNORM, false, R32_UINT},
                                                      {R8G8B8A8_UNORM_SRGB, false, R8G8B8A8_UNORM},
                                                      {B8G8R8X8_UNORM, false, B8G8R8A8_UNORM},
                                                      {B8G8R8A8_UNORM_SRGB, false, B8G8R8A8_UNORM},
                                                      {B8G8R8X8_UNORM_SRGB, false, B8G8R8X8_UNORM},
                                                      {R16G16B16A16_FLOAT, false, R16G16B16A16_FLOAT}}) {
        EXPECT_EQ(FilterStoreFormat(format, packedStores), store) << static_cast<uint32_t>(format);
    }
    EXPECT_TRUE(IsGammaEncoded(R8G8B8A8_UNORM_SRGB) && IsGammaEncoded(B8G8R8A8_UNORM_SRGB) &&
                IsGammaEncoded(B8G8R8X8_UNORM_SRGB));
    EXPECT_FALSE(IsGammaEncoded(R8G8B8A8_UNORM) || IsGammaEncoded(B8G8R8A8_UNORM));
}

} // namespace
} // namespace NUVRA
