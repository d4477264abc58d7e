/*
 * Runs depth-hierarchy operations on a simulated GPU and checks the commands and state that reach
 * it. Each test records ExecuteHizOp into a list through the fixture's Run, then reads the
 * execution log, where an operation is stored with the state in force when it ran. One test
 * compares the level, slice and rectangle of every block of a texture. The others take a single
 * subresource and look at the operation bits, the pixel stage, the restore mask and the bound
 * depth surface.
 */
#include "blit/resource_operations.h"
#include "hw/depth_commands.h"
#include "hw/shader_commands.h"
#include "platform/handles.h"
#include "resources/resource.h"
#include "tests/support/blit_fixture.h"

#include <velna/ddi_barriers.h>

namespace NUVRA {
namespace {

using Op = DepthHierarchyOpCommand;
using Depth = DepthSurfaceCommand;

class HizOperationTest : public BlitTest {
protected:
    // Four mips and six slices give 24 subresources, numbered slice * 4 + mip. The levels measure
    // 64x32, 32x16, 16x8 and 8x4, and the expected rectangles below depend on these sizes.
    const sim::Resource depth = sim::Texture(device, {.format = DxgiFormat::D32_FLOAT,
                                                      .width = 64,
                                                      .height = 32,
                                                      .depthOrArraySize = 6,
                                                      .mipLevels = 4,
                                                      .flags = ResourceFlag::AllowDepthStencil});

    const sim::ExecutionLog& RunOperation(uint32_t subresource, HizOperation operation)
    {
        // The operation is recorded straight into the driver's own list object, without going
        // through an API entry. The lambda captures by reference, so it has to run before this
        // call returns.
        return Run([&](sim::CommandList& list) {
            ExecuteHizOp(Inside(list), *ObjectOrNull(depth.Get()), subresource, operation);
        });
    }

    /// Mip, slice and the rectangle of each operation.
    static std::vector<std::array<uint32_t, 4>> Blocks(const sim::ExecutionLog& ran)
    {
        std::vector<std::array<uint32_t, 4>> blocks;
        for (const sim::GpuDepthOperation& operation : ran.depthOperations) {
            // The closing command is logged as a depth operation too. It covers no block, so it is
            // left out here; tests that count the raw log see it as one extra entry.
            if (operation.command.dwords == Op::End().dwords) {
                continue;
            }
            const auto surface = operation.state.Get<Depth>();
            // Mip and slice come from the depth surface bound at that moment, while the rectangle
            // comes from the operation itself, so a block with a stale binding shows up as a
            // mismatch.
            blocks.push_back({surface.Get(Depth::Mip), surface.Get(Depth::FirstArrayElement),
                              operation.command.Get(Op::Right), operation.command.Get(Op::Bottom)});
        }
        return blocks;
    }
};

TEST_F(HizOperationTest, AllSubresourcesGoLevelByLevel)
{
    std::vector<std::array<uint32_t, 4>> expected;
    for (uint32_t mip = 0; mip < 4; ++mip) {
        for (uint32_t slice = 0; slice < 6; ++slice) {
            // Mip is the outer loop, and the vectors are compared in order, so going slice by
            // slice would fail. The last level expects 64 >> 3 = 8 by 32 >> 3 = 4.
            expected.push_back({mip, slice, 64u >> mip, 32u >> mip});
        }
    }
    EXPECT_EQ(Blocks(RunOperation(AllSubresources, HizOperation::Ambiguate)), expected);
}

TEST_F(HizOperationTest, OneSubresourceIsItsMipAndSlice)
{
    // With four mips to a slice, 13 = 3 * 4 + 1, which is mip 1 of slice 3, and its rectangle is
    // 32x16.
    const auto& ran = RunOperation(13, HizOperation::Resolve);
    EXPECT_THAT(Blocks(ran), ElementsAre(std::array<uint32_t, 4>{1, 3, 32, 16}));
    // Slices 3, 4 and 5 remain from the first one to the end of the array, and a count of three is
    // stored as 2.
    EXPECT_EQ(ran.depthOperations[0].state.Get<Depth>().Get(Depth::DepthMinusOne), 2u);
}

TEST_F(HizOperationTest, EachKindSetsOnlyItsOwnBit)
{
    // Masks both operation bits, 27 and 28, so a kind that also set the other's bit would fail.
    // Resolving the stencil plane must leave both clear.
    constexpr uint32_t Bits = 3u << 27;
    for (const auto& [operation, bits] : {std::pair{HizOperation::Resolve, 1u << 28},
                                          {HizOperation::Ambiguate, 1u << 27},
                                          {HizOperation::ResolveStencilPlane, 0u}}) {
        const auto& ran = RunOperation(0, operation);
        // One block and the closing command.
        ASSERT_EQ(ran.depthOperations.size(), 2u);
        EXPECT_EQ(ran.depthOperations[0].command.dwords[1] & Bits, bits);
        EXPECT_EQ(ran.depthOperations[0].command.Get(Op::SampleMask), 1u);
    }
}

// The pixel stage is the one of the template with every thread allowed, and it stays in force up to the operation
// that closes the sequence. Afterwards the application's depth-stencil binding has to be issued again.
TEST_F(HizOperationTest, OperationsRunWithThePixelStageOfTheTemplate)
{
    uint32_t restoreMask = 0;
    const auto& ran = Run([&](sim::CommandList& recording) {
        CommandList& list = Inside(recording);
        ExecuteHizOp(list, *ObjectOrNull(depth.Get()), 0, HizOperation::Resolve);
        // Read while still recording, directly after the operation, so that it shows what
        // ExecuteHizOp itself left to be restored.
        restoreMask = list.restoreMask.Value();
    });
    ASSERT_EQ(ran.depthOperations.size(), 2u);
    for (const sim::GpuDepthOperation& operation : ran.depthOperations) {
        const auto shader = operation.state.Get<PixelShaderStateCommand>();
        EXPECT_EQ(shader.dwords[3], 0x04000000u);
        EXPECT_EQ(shader.dwords[6], 0x1F800000u);
        EXPECT_EQ(operation.state.Get<PixelDispatchStateCommand>().dwords[1], 0x280u);
    }
    EXPECT_EQ(ran.depthOperations[1].command.dwords, Op::End().dwords);
    EXPECT_EQ(restoreMask, 0x02u);
}

// The depth surface is the buffer's level 0 narrowed to the level and slices of the block; its format code comes from
// the buffer's depth family.
TEST_F(HizOperationTest, EachBlockBindsTheBufferAtItsLevelAndSlices)
{
    // Typeless and typed formats of one family share a code, and a stencil plane does not alter
    // it: R32G8X24_TYPELESS expects the same 1 as D32_FLOAT.
    for (const auto& [format, code] : {std::pair{DxgiFormat::D32_FLOAT, 1u},
                                       {DxgiFormat::R32G8X24_TYPELESS, 1u},
                                       {DxgiFormat::D32_FLOAT_S8X24_UINT, 1u},
                                       {DxgiFormat::R32_TYPELESS, 1u},
                                       {DxgiFormat::R24G8_TYPELESS, 3u},
                                       {DxgiFormat::D24_UNORM_S8_UINT, 3u},
                                       {DxgiFormat::R16_TYPELESS, 5u},
                                       {DxgiFormat::D16_UNORM, 5u}}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        const auto buffer = sim::Texture(device, {.format = format,
                                                  .width = 64,
                                                  .height = 32,
                                                  .depthOrArraySize = 6,
                                                  .mipLevels = 4,
                                                  .flags = ResourceFlag::AllowDepthStencil});
        const Resource& resource = *ObjectOrNull(buffer.Get());
        const auto& ran =
            Run([&](sim::CommandList& list) { ExecuteHizOp(Inside(list), resource, 13, HizOperation::Resolve); });
        const auto surface = ran.depthOperations.at(0).state.Get<Depth>();
        const RlaResourceInfo& layout = resource.RlaLayout();
        EXPECT_EQ(surface.Get(Depth::Format), code);
        EXPECT_EQ(surface.Get<SurfaceType>(Depth::Type), SurfaceType::Texture2D);
        EXPECT_EQ(surface.Get(Depth::PitchMinusOne), layout.GetPitch() - 1);
        // The address is the start of the resource even though the block is mip 1 of slice 3; the
        // level and slice fields do the selecting, with no offset added.
        EXPECT_EQ(surface.Get(Depth::Address), resource.GpuAddress());
        EXPECT_EQ(surface.Get(Depth::ArrayPitch), layout.GetQPitch());
        // Mip 1 of slice 3, with the three slices from there to the end of the array.
        EXPECT_EQ(surface.Get(Depth::Mip), 1u);
        // Width and height stay those of level 0, 64 and 32 less one, although the block at mip 1
        // covers only 32x16.
        EXPECT_EQ(surface.Get(Depth::WidthMinusOne), 63u);
        EXPECT_EQ(surface.Get(Depth::HeightMinusOne), 31u);
        EXPECT_EQ(surface.Get(Depth::FirstArrayElement), 3u);
        EXPECT_EQ(surface.Get(Depth::DepthMinusOne), 2u);
        EXPECT_EQ(surface.Get(Depth::ViewExtentMinusOne), 2u);
    }
}

} // namespace
} // namespace NUVRA
