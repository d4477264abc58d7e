/*
 * Checks the parameter arrays built for draws, meshes and rays. Each builder fills the common
 * columns and its own, and the columns of the other kinds have to stay 0.
 */
#include "commands/patch_parameters.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

using namespace PatchParameter;

TEST(PatchParametersTest, EachKindOfRecordGetsItsOwnColumn)
{
    const PatchParameters draw = CommonPatchParameters(100, true, 0xFFFF'8000'0000'1240);
    EXPECT_EQ(draw[UseCountBuffer], 1u);
    EXPECT_EQ(draw[MaxCommandCount], 100u);
    EXPECT_EQ(draw[RootTableAddressLow], 0x1240u);
    EXPECT_EQ(draw[RootTableAddressHigh], 0xFFFF'8000u);
    EXPECT_EQ(draw[OmitBatchEnd], 1u);
    EXPECT_EQ(draw[RootTableStride], 0u);

    // The stride is the data size rounded up to a multiple of 64, so 1 gives 64 and 65 gives 128.
    // Indirect data is used whenever the size is not 0, whatever inlineData says.
    const struct {
        uint32_t dataSize, inlineData, stride, usesIndirectData;
    } meshes[] = {{0, 0, 0, 0}, {1, 1, 64, 1}, {65, 0, 128, 1}};
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.dataSize);
        // Bit 47 of this address is set and is copied into the bits above it, so the high half is
        // 0xFFFF8000 and not 0x00008000.
        const PatchParameters parameters =
            MeshPatchParameters(7, false, 0x0000'8000'0000'0040, mesh.dataSize, mesh.inlineData);
        EXPECT_EQ(parameters[UseCountBuffer], 0u);
        EXPECT_EQ(parameters[MaxCommandCount], 7u);
        EXPECT_EQ(parameters[RootTableAddressLow], 0x40u);
        EXPECT_EQ(parameters[RootTableAddressHigh], 0xFFFF'8000u);
        EXPECT_EQ(parameters[RootTableStride], mesh.stride);
        EXPECT_EQ(parameters[MeshUsesInlineData], mesh.inlineData);
        EXPECT_EQ(parameters[MeshUsesIndirectData], mesh.usesIndirectData);
        EXPECT_EQ(parameters[RaysUseInlineData], 0u);
    }

    const PatchParameters rays = RayPatchParameters(3, true);
    EXPECT_EQ(rays[UseCountBuffer], 1u);
    EXPECT_EQ(rays[RootTableAddressLow] | rays[RootTableAddressHigh] | rays[RootTableStride], 0u);
    EXPECT_EQ(rays[RaysUseInlineData], 1u);
    EXPECT_EQ(rays[MeshUsesIndirectData], 0u);
}

} // namespace
} // namespace NUVRA
