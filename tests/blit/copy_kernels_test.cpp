/*
 * Pins the choices that the copy-kernel functions make, all from plain arguments and with no
 * device or command list. A kernel is known by its id, which is its index in the table; the
 * texture tests ask for an id by dimension and bits per texel and for the dispatch that goes with
 * it. The buffer tests take a byte range through its plan: the widest element that fits, then full
 * rows, then a rest.
 */
#include "blit/copy_kernels.h"

#include <gmock/gmock.h>

namespace NUVRA {
namespace {

using enum DxgiFormat;
using testing::ElementsAre;
using testing::FieldsAre;

TEST(CopyKernelTableTest, EachGroupOfKernelsCoversTheElementSizesInOrder)
{
    // The table's entry is looked up by id, and the other fields are what it must hold.
    struct Row {
        uint32_t id;
        DxgiFormat format;
        uint32_t viewDimension;
        CopyKernelViews views;
        CopyKernelInput input;
        // Only the rows with Buffer views have groups of 16; those with texture views have groups
        // of 1.
        uint32_t groupSizeX;
    };
    using enum CopyKernelInput;
    const Row rows[] = {
        {0, R8_UINT, 2, CopyKernelViews::Array1d, None, 1},
        {4, R32_UINT, 2, CopyKernelViews::Array1d, None, 1},
        {6, R8_UINT, 3, CopyKernelViews::Array2d, None, 1},
        {12, R32G32B32A32_UINT, 3, CopyKernelViews::Array2d, None, 1},
        {15, R32_UINT, 3, CopyKernelViews::Array2d, LookUp, 1},
        {17, R32G32B32A32_UINT, 3, CopyKernelViews::Array2d, LookUp, 1},
        {21, R16_UINT, 3, CopyKernelViews::Array2d, None, 1},
        {25, R32G32_UINT, 4, CopyKernelViews::Volume, None, 1},
        {28, R8_UINT, 4, CopyKernelViews::Volume, LookUp, 1},
        {32, R32G32B32A32_UINT, 4, CopyKernelViews::Volume, LookUp, 1},
        {33, R8_UINT, 2, CopyKernelViews::Array1d, Offsets, 1},
        {39, R8_UINT, 3, CopyKernelViews::Array2d, Offsets, 1},
        {42, R32_UINT, 3, CopyKernelViews::Array2d, Offsets, 1},
        {46, R8_UINT, 3, CopyKernelViews::Array2d, LookUpOffsets, 1},
        {54, R8G8_UINT, 3, CopyKernelViews::Array2d, Offsets, 1},
        {55, R8_UINT, 4, CopyKernelViews::Volume, Offsets, 1},
        {59, R32_UINT, 4, CopyKernelViews::Volume, Offsets, 1},
        {63, R32_UINT, 4, CopyKernelViews::Volume, LookUpOffsets, 1},
        {66, R8_UINT, 4, CopyKernelViews::Volume, LookUpOffsetsLong, 1},
        {70, R32G32B32A32_UINT, 4, CopyKernelViews::Volume, LookUpOffsetsLong, 1},
        {71, R8_UINT, 3, CopyKernelViews::Buffer, None, 16},
        {72, R16_UINT, 3, CopyKernelViews::Buffer, None, 16},
        {76, R32G32B32A32_UINT, 3, CopyKernelViews::Buffer, None, 16},
    };
    const auto& table = CopyKernelTable();
    // The ids must be checked against their indices, since the sampled rows below and the
    // functions under test name kernels by number alone.
    for (uint32_t id = 0; id < table.size(); ++id) {
        EXPECT_EQ(table[id].id, id);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const CopyKernelDesc& kernel = table[row.id];
        EXPECT_EQ(kernel.format, row.format);
        EXPECT_EQ(kernel.viewDimension, row.viewDimension);
        EXPECT_EQ(kernel.views, row.views);
        EXPECT_EQ(kernel.input, row.input);
        EXPECT_EQ(kernel.groupSizeX, row.groupSizeX);
    }
}

TEST(CopyKernelTableTest, ATextureCopyTakesTheKernelWithOffsetsOrNone)
{
    struct Case {
        uint32_t dimension;
        uint32_t bits;
        // Empty where no kernel fits: 24 and 4 bits per texel, or a dimension outside 1 to 4.
        std::optional<uint32_t> kernel;
    };
    // Dimension 1 shares the kernels of dimension 3: 32 bits give 42, which is the R32_UINT kernel
    // over a two-dimensional array.
    const Case cases[] = {
        {2, 8, 33},           {2, 128, 38},          {3, 8, 40},
        {3, 16, 41},          {3, 96, 44},           {1, 32, 42},
        {4, 8, 55},           {4, 128, 60},          {3, 24, std::nullopt},
        {3, 4, std::nullopt}, {0, 32, std::nullopt}, {5, 32, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextureCopyKernel(c.dimension, c.bits), c.kernel) << c.dimension << " " << c.bits;
    }
}

TEST(CopyKernelTableTest, AWholeCopyTakesAKernelWithoutOffsetsAndCoversTheMip)
{
    // These ids all lie below 33, where the first sampled kernel with an Offsets input stands. The
    // 8-bit answer for dimension 3 is 7 and not 6, though 6 is an R8_UINT kernel over the same
    // views.
    EXPECT_EQ(WholeTextureCopyKernel(2, 8), 0u);
    EXPECT_EQ(WholeTextureCopyKernel(2, 128), 5u);
    EXPECT_EQ(WholeTextureCopyKernel(3, 8), 7u);
    EXPECT_EQ(WholeTextureCopyKernel(1, 32), 9u);
    EXPECT_EQ(WholeTextureCopyKernel(3, 96), 11u);
    EXPECT_EQ(WholeTextureCopyKernel(4, 64), 25u);
    EXPECT_EQ(WholeTextureCopyKernel(3, 24), std::nullopt);

    // Three elements to a 96-bit texel; the slices of a one-dimensional array as rows, or for a stencil kernel as
    // depth.
    EXPECT_THAT(CopyDispatchSize(11, 3, 40, 20, 6, 96), ElementsAre(120, 20, 6));
    // A 64-bit texel is one element and a volume's depth stays depth, so the size passes through
    // unchanged.
    EXPECT_THAT(CopyDispatchSize(25, 4, 16, 8, 32, 64), ElementsAre(16, 8, 32));
    EXPECT_THAT(CopyDispatchSize(2, 2, 64, 1, 5, 32), ElementsAre(64, 5, 1));
    EXPECT_THAT(CopyDispatchSize(6, 2, 64, 1, 5, 8), ElementsAre(64, 1, 5));
    EXPECT_THAT(CopyDispatchSize(39, 2, 64, 1, 5, 8), ElementsAre(64, 1, 5));
}

TEST(BufferCopyPlanTest, AWholeBufferWithoutAFormatIsItsWidthInBytes)
{
    // Width times height times the element's bytes, with UNKNOWN counting as one byte: 64 * 2 * 2
    // is 256. The last case would come out as 16 if the product were cut to 32 bits.
    EXPECT_EQ(WholeBufferCopySize(1000, 1, UNKNOWN), 1000u);
    EXPECT_EQ(WholeBufferCopySize(1024, 1, R32_UINT), 4096u);
    EXPECT_EQ(WholeBufferCopySize(64, 2, R16_UINT), 256u);
    EXPECT_EQ(WholeBufferCopySize((uint64_t{1} << 32) + 16, 1, UNKNOWN), (uint64_t{1} << 32) + 16);
}

TEST(BufferCopyPlanTest, RunsWholeRowsOf16384ElementsAndThenTheRest)
{
    // A region is elements per row, rows, bytes per row and the byte offset from the start of the
    // range. 16385 elements are one full row and one element, whose offset leaves out the 0x10000
    // and 0x20000 of the addresses.
    const BufferCopyPlan long16 = PlanBufferCopy(0x10000, 0x20000, 16385 * 16, R32_UINT);
    EXPECT_EQ(long16.kernel, 76u);
    EXPECT_EQ(long16.elementSize, 16u);
    ASSERT_EQ(long16.regionCount, 2u);
    EXPECT_THAT(long16.regions[0], FieldsAre(16384, 1, 16384 * 16, 0));
    EXPECT_THAT(long16.regions[1], FieldsAre(1, 1, 16, 16384 * 16));

    // 65540 bytes are no multiple of 16, so the elements are 4 bytes wide, even for an R8_UINT
    // destination: 16385 of them.
    const BufferCopyPlan exact = PlanBufferCopy(0, 0, 16384 * 4 + 4, R8_UINT);
    EXPECT_EQ(exact.kernel, 73u);
    EXPECT_THAT(exact.regions[0], FieldsAre(16384, 1, 65536, 0));
    EXPECT_THAT(exact.regions[1], FieldsAre(1, 1, 4, 65536));

    // An exact multiple of a row must not leave an empty second region.
    const BufferCopyPlan one = PlanBufferCopy(0, 0, 16384 * 16, UNKNOWN);
    ASSERT_EQ(one.regionCount, 1u);
    EXPECT_THAT(one.regions[0], FieldsAre(16384, 1, 16384 * 16, 0));

    // Full rows share one region, so only its row count grows; the bytes per row stay those of a
    // single row.
    const BufferCopyPlan two = PlanBufferCopy(0, 0, 32768 * 16, UNKNOWN);
    ASSERT_EQ(two.regionCount, 1u);
    EXPECT_THAT(two.regions[0], FieldsAre(16384, 2, 16384 * 16, 0));

    EXPECT_EQ(PlanBufferCopy(0, 0, 0, UNKNOWN).regionCount, 0u);
}

TEST(BufferCopyPlanTest, AnUnalignedRangeKeepsEveryByte)
{
    struct Case {
        uint64_t destination;
        uint64_t source;
        uint32_t size;
        DxgiFormat format;
        uint32_t kernel;
        uint32_t elementSize;
        uint32_t width;
    };
    const Case cases[] = {
        // A destination without a format copies bytes, not 16-byte elements.
        {1, 0, 5, UNKNOWN, 71, 1, 5},  {0, 0, 33, UNKNOWN, 71, 1, 33},    {2, 6, 6, R16_UINT, 72, 2, 3},
        {2, 6, 7, R16_UINT, 71, 1, 7}, {8, 0, 24, R32G32_UINT, 73, 4, 6}, {0, 3, 24, R32G32_UINT, 71, 1, 24},
    };
    // Both addresses and the size must be multiples of the element: 2, 6 and 6 allow three 2-byte
    // elements, while a size of 7 or a source of 3 falls back to bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const BufferCopyPlan plan = PlanBufferCopy(c.destination, c.source, c.size, c.format);
        EXPECT_EQ(plan.kernel, c.kernel);
        EXPECT_EQ(plan.elementSize, c.elementSize);
        ASSERT_EQ(plan.regionCount, 1u);
        EXPECT_THAT(plan.regions[0], FieldsAre(c.width, 1, c.size, 0));
    }
}

} // namespace
} // namespace NUVRA
