/*
 * Checks the arithmetic on tensor descriptions: the layout read from the strides, the strides
 * filled in for dimensions of size one, the element sizes, and three ways to measure how much a
 * tensor holds or covers. The descriptions come from Tensor, and the table tests print the row
 * number when a check fails.
 */
#include "ml/tensor.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

using enum MetaCommandTensorLayout;

MetaCommandTensorDesc Tensor(uint64_t dimensions, TensorExtents size, TensorExtents stride)
{
    return {.dimensionCount = dimensions, .size = size, .stride = stride};
}

TEST(TensorTest, LayoutFollowsFromTheStrides)
{
    // The first row is packed in the order of its dimensions: 56 * 56 = 3136 and 64 * 3136 =
    // 200704. A stride of 0 is accepted for a dimension of size one, but on the two channels of
    // {1, 2, 4, 4} it gives Other.
    const struct {
        MetaCommandTensorDesc tensor;
        MetaCommandTensorLayout layout;
    } cases[] = {
        {Tensor(4, {1, 64, 56, 56}, {200704, 3136, 56, 1}), NCHW},
        {Tensor(4, {1, 64, 56, 56}, {200704, 1, 3584, 64}), NHWC},
        {Tensor(4, {1, 64, 56, 56}, {200704, 56, 3584, 1}), NHCW},
        {Tensor(4, {2, 3, 4, 5}, {1, 2, 6, 24}), Other},
        {Tensor(4, {1, 1, 1, 1}, {}), NCHW},
        {Tensor(4, {2, 3, 1, 4}, {12, 4, 4, 1}), NCHW},
        {Tensor(4, {1, 2, 4, 4}, {16, 0, 4, 1}), Other},
        {Tensor(4, {1, 64, 1, 56}, {3584, 56, 0, 1}), NCHW},
        {Tensor(5, {1, 64, 1, 7, 56}, {25088, 392, 0, 56, 1}), Other},
        {Tensor(5, {1, 64, 2, 7, 56}, {0, 784, 392, 56, 1}), NCHW},
        {Tensor(5, {2, 3, 4, 5, 6}, {360, 6, 90, 18, 1}), NHCW},
        // A dimension without a stride in the last place but one of five is not compared with the last.
        {Tensor(5, {1, 2, 3, 1, 5}, {30, 15, 5, 0, 1}), NCHW},
        {Tensor(4, {2, 3, 4, 5}, {10, 20, 5, 1}), Other},
        {Tensor(3, {2, 3, 4}, {12, 4, 1}), Other},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ClassifyLayout(row.tensor), row.layout) << "row " << &row - cases;
    }
}

TEST(TensorTest, DefaultStridesGoToDimensionsOfSizeOneOnly)
{
    // In the second row, 5 elements that lie 4 apart give 20 to both dimensions of size one. In
    // the third the channels have size 2 but no stride, and nothing is filled.
    const struct {
        uint64_t dimensions;
        TensorExtents size, given, filled;
    } cases[] = {
        {4, {2, 3, 1, 1}, {3, 1, 0, 0}, {3, 1, 1, 1}},
        {4, {1, 3, 1, 5}, {0, 1, 0, 4}, {20, 1, 20, 4}},
        {4, {1, 2, 1, 4}, {0, 0, 0, 1}, {0, 0, 0, 1}},
        // Channels between height and width: N D H C W by the strides, but the image stride is that of a row.
        {5, {1, 3, 4, 5, 6}, {0, 6, 90, 18, 1}, {90, 6, 90, 18, 1}},
    };
    for (const auto& row : cases) {
        MetaCommandTensorDesc tensor = Tensor(row.dimensions, row.size, row.given);
        FillTensorDefaultStrides(tensor);
        EXPECT_EQ(tensor.stride, row.filled) << "row " << &row - cases;
    }
}

TEST(TensorTest, EachKnownTypeHasItsElementSize)
{
    for (uint64_t type = 0; type < 10; ++type) {
        // Types 8 and 9 lie past the known ones and have size 0.
        static constexpr uint32_t Sizes[] = {4, 2, 4, 4, 2, 2, 1, 1, 0, 0};
        EXPECT_EQ(ElementSizeInBytes(TensorDataType{type}), Sizes[type]) << type;
    }
}

TEST(TensorTest, ExtentsCountTheGapsTheyShould)
{
    // Rows of 56 elements take 64. The span stops at the last element, 63 * 3584 + 55 * 64 + 55 +
    // 1 = 229368, while the footprint includes the padding of the last row, 64 * 3584 = 229376.
    const auto padded = Tensor(4, {1, 64, 56, 56}, {229376, 3584, 64, 1});
    EXPECT_EQ(ElementCount(padded), 200704u);
    EXPECT_EQ(SpanInElements(padded), 229368u);
    EXPECT_EQ(FootprintInElements(padded), 229376u);
    // Strides of 0 span nothing, but a footprint holds at least one element.
    EXPECT_EQ(FootprintInElements(Tensor(4, {1, 1, 1, 1}, {})), 1u);

    // Counts outside one to five measure 0 and must not be used to walk the extents.
    for (const uint64_t dimensions : {uint64_t{0}, uint64_t{6}, ~uint64_t{0}}) {
        const auto none = Tensor(dimensions, padded.size, padded.stride);
        EXPECT_EQ(ElementCount(none) + SpanInElements(none) + FootprintInElements(none), 0u);
    }
}

} // namespace
} // namespace NUVRA
