/*
 * Checks how legacy descriptors turn into current ones, for single tensors through
 * ConvertLegacyTensorDesc and for whole GEMM and pooling descriptors through ReadLegacyCreateDesc.
 * No device is needed, as both are plain conversions.
 */
#include "metacommands/legacy_descs.h"

#include <gmock/gmock.h>

#include <cstring>

namespace NUVRA {
namespace {

using testing::Each;
using testing::ElementsAre;

// Fills the layout with a conspicuous value that must not turn up in the result, and sets a flag
// that must.
MetaCommandLegacyTensorDesc Legacy(uint64_t dimensions, TensorExtents size, TensorExtents stride,
                                   TensorDataType type = TensorDataType::Float32)
{
    return {type, 0xBAD, TensorFlags::Static, dimensions, size, stride};
}

TEST(LegacyTensorTest, TakesItsPhysicalSizeFromTheLargestExtentOfTheDimensionsItHas)
{
    // The expected size is the largest product of size and stride: with two dimensions 2 * 3 = 6
    // wins over 3 * 1, and the 100 * 1000 behind them does not count. Strides of zero give 1,
    // while no dimensions give 0. Huge counts also give 1, and 0x100000000 must not be cut to 32
    // bits, where it would look like no dimensions.
    const struct {
        MetaCommandLegacyTensorDesc tensor;
        uint64_t physicalSize;
    } cases[] = {
        {Legacy(0, {1, 3, 4, 4}, {48, 16, 4, 1}), 0},
        {Legacy(4, {1, 3, 224, 224}, {}), 1},
        {Legacy(4, {1, 3, 224, 224}, {150528, 50176, 224, 1}), 150528},
        {Legacy(2, {2, 3, 100, 100}, {3, 1, 1000, 1000}), 6},
        {Legacy(6, {1, 1, 1, 1, 7}, {0, 0, 0, 0, 9}), 63},
        {Legacy(0xFFFFFFFF, {2, 2}, {9, 9}), 1},
        {Legacy(0x100000000, {2, 2}, {9, 9}), 1},
    };
    for (const auto& [legacy, physicalSize] : cases) {
        SCOPED_TRACE(legacy.dimensionCount);
        const MetaCommandTensorDesc tensor = ConvertLegacyTensorDesc(legacy);
        EXPECT_EQ(tensor.physicalSizeInElements, physicalSize);
        // The count is handed on as it came, even when it is out of range.
        EXPECT_EQ(tensor.dimensionCount, legacy.dimensionCount);
        EXPECT_EQ(tensor.size, legacy.size);
        EXPECT_EQ(tensor.stride, legacy.stride);
    }
}

TEST(LegacyTensorTest, DropsTheLayoutAndAlignsEveryTypeAlike)
{
    MetaCommandLegacyTensorDesc half = Legacy(4, {1, 2, 3, 4}, {24, 12, 4, 1}, TensorDataType::Float16);
    const MetaCommandTensorDesc converted = ConvertLegacyTensorDesc(half);
    EXPECT_EQ(converted.dataType, TensorDataType::Float16);
    EXPECT_EQ(converted.flags, TensorFlags::Static);
    EXPECT_THAT(converted.strideAlignment, Each(1));
    // Two bytes would do for a half, but the alignment is 4 for it as well.
    EXPECT_EQ(converted.baseAlignmentInBytes, 4u);

    half.layout = 0;
    const MetaCommandTensorDesc other = ConvertLegacyTensorDesc(half);
    // Comparing bytes covers the whole structure, so no field can depend on the layout.
    EXPECT_EQ(std::memcmp(&other, &converted, sizeof other), 0);
}

TEST(LegacyTensorTest, GemmAndPoolingReadersMapEveryField)
{
    // The two tensors differ in size and stride, so a reader that mixed them up would be noticed.
    const MetaCommandLegacyTensorDesc a = Legacy(4, {1, 1, 2, 3}, {6, 6, 3, 1});
    const MetaCommandLegacyTensorDesc b = Legacy(4, {1, 1, 3, 4}, {12, 12, 4, 1});
    const LegacyGemmDesc gemm{a, b, {a, 1}, b, {TensorDataType::Float32, {}, MatrixTransform::Transpose, 0.5f, 2}};
    const GemmDesc read = ReadLegacyCreateDesc(gemm);
    EXPECT_EQ(read.bDesc.size, b.size);
    EXPECT_EQ(read.cDesc.isNull, 1u);
    // A tensor marked null still keeps its description.
    EXPECT_EQ(read.cDesc.tensor.size, a.size);
    EXPECT_EQ(read.attributes.bTransform, MatrixTransform::Transpose);
    EXPECT_EQ(read.attributes.alpha, 0.5f);
    EXPECT_EQ(read.attributes.beta, 2.0f);

    const LegacyPoolingDesc pooling{PoolingFunction::Average,      a, b, TensorDataType::Float16, {{2, 2}, {3, 3}},
                                    MetaCommandBindFlags::Volatile};
    const PoolingDesc readPooling = ReadLegacyCreateDesc(pooling);
    EXPECT_EQ(readPooling.inputDesc.size, a.size);
    EXPECT_EQ(readPooling.outputDesc.stride, b.stride);
    EXPECT_EQ(readPooling.attributes.function, PoolingFunction::Average);
    EXPECT_EQ(readPooling.attributes.precision, TensorDataType::Float16);
    // The legacy window lists 2 x 2 before its size of 3 x 3, so this would catch a swap. The
    // third extent, which two dimensions leave unused, is zero.
    EXPECT_THAT(readPooling.attributes.window.size, ElementsAre(3, 3, 0));
    EXPECT_EQ(readPooling.attributes.bindFlags, MetaCommandBindFlags::Volatile);
}

} // namespace
} // namespace NUVRA
