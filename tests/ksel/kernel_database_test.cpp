#include "ksel/context.h"
#include "ksel/kernel_database.h"
#include "ksel/selection.h"

#include <velna/adapter_record.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KSEL {
namespace {

using NUVRA::AdapterRecord;
using NUVRA::AdapterValue::Platform;

class KernelDatabaseTest : public testing::Test {
protected:
    void SetUp() override { kernelDatabase.clear(); }
    void TearDown() override { kernelDatabase.clear(); }

    static std::vector<uint32_t> Ids()
    {
        std::vector<uint32_t> ids;
        for (const auto& [id, record] : kernelDatabase) {
            ids.push_back(id);
        }
        return ids;
    }

    static AdapterRecord Generation(int32_t generation)
    {
        AdapterRecord record;
        record.Set(Platform, {.coreGeneration = generation});
        return record;
    }
};

TEST_F(KernelDatabaseTest, PlatformGenerationLimitsTheKernels)
{
    const std::vector<uint32_t> all{1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27};
    const std::vector<uint32_t> older{1, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24};
    const struct {
        int32_t generation;
        std::vector<uint32_t> ids;
    } cases[] = {{-1, {}}, {11, {}}, {12, older}, {14, older}, {15, all}, {30, all}};
    const Context context;
    for (const auto& c : cases) {
        kernelDatabase.clear();
        const AdapterRecord record = Generation(c.generation);
        FillKernelDatabase(&record, context);
        EXPECT_EQ(Ids(), c.ids) << c.generation;
    }
    EXPECT_EQ(older.size(), 17u);
    EXPECT_EQ(all.size(), 25u);

    kernelDatabase.clear();
    FillKernelDatabase(nullptr, context);
    EXPECT_EQ(Ids(), all);
}

TEST_F(KernelDatabaseTest, FiltersPickOneKernelOfTheirGroup)
{
    const AdapterRecord record = Generation(15);
    Context context;
    context.convolutionKernelFilter = 2;
    context.gemmKernelFilter = 6;
    FillKernelDatabase(&record, context);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 20, 21, 22, 23, 24, 25, 26, 27}));

    kernelDatabase.clear();
    context.convolutionKernelFilter = 0;
    context.gemmKernelFilter = 17;
    FillKernelDatabase(&record, context);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{17, 20, 21, 22, 23, 24, 25, 26, 27}));
}

TEST_F(KernelDatabaseTest, RecordsCarryTheirNumbersNamesAndCapabilities)
{
    FillKernelDatabase(nullptr, Context{});
    const KernelRecord& direct = kernelDatabase.at(1);
    EXPECT_EQ(direct.id, 1u);
    EXPECT_EQ(direct.sourceLength, 39820u);
    EXPECT_EQ(direct.kernelTag, 0xDF5FBDD33C378FEAu);
    EXPECT_EQ(direct.minGeneration, 12u);
    EXPECT_EQ(direct.displayName, "Convolution_gpu_bfyx_os_iyx_osv16");
    EXPECT_EQ(direct.capabilities, (CapabilityMasks{0x001F1F00, 0x03FFFF01, 0x03030303, 0x00196DB6}));

    const KernelRecord& nnsp = kernelDatabase.at(8);
    EXPECT_EQ(nnsp.kernelName, "zorvexblas_gemm_buffer_NNsp");
    EXPECT_NE(std::strstr(nnsp.source, "zorvexblas_gemm_buffer_NN_sp"), nullptr);
    EXPECT_EQ(kernelDatabase.at(12).capabilities, (CapabilityMasks{0x00100000, 0x01010101, 0x02020202, 0x000002F4}));
    EXPECT_EQ(kernelDatabase.at(16).capabilities, (CapabilityMasks{0x001F0000, 0x01010101, 0x01010101, 0x000001C6}));
    EXPECT_EQ(kernelDatabase.at(25).capabilities, (CapabilityMasks{~0u, ~0u, ~0u, ~0u}));
    EXPECT_EQ(kernelDatabase.at(27).kernelTag, 0x3BDE6F76FC406F8Fu);
}

TEST_F(KernelDatabaseTest, ADescriptionOfAMissingKernelEntersAnEmptyRecord)
{
    const HolderPtr holder =
        CreateCopyShader({.dataType = 1, .dimensionCount = 4, .size = {1, 2, 3, 4}, .stride = {24, 12, 4, 1}});
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{20}));
    const KernelRecord& record = kernelDatabase.at(20);
    EXPECT_EQ(record.source, nullptr);
    EXPECT_EQ(record.sourceLength, 0u);
    EXPECT_EQ(record.kernelTag, 0u);
    EXPECT_EQ(record.minGeneration, 0u);
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.displayName, "");
    EXPECT_EQ(record.kernelName, "");
    EXPECT_EQ(record.capabilities, CapabilityMasks{});
    // The key then opens with zero kernel constants.
    const std::span<const std::byte> key = holder->shader->GetKey();
    ASSERT_GE(key.size(), 16u);
    EXPECT_TRUE(std::all_of(key.begin(), key.begin() + 16, [](std::byte b) { return b == std::byte{0}; }));
}

TEST_F(KernelDatabaseTest, EachTextHoldsItsKernelFunction)
{
    FillKernelDatabase(nullptr, Context{});
    const std::pair<uint32_t, const char*> functions[] = {
        {1, "convolution_gpu_bfyx_os_iyx_osv16"},
        {2, "convolution_f32"},
        {3, "convolution_f16"},
        {4, "fused_winograd_conv_2x3"},
        {5, "fused_winograd_conv_6x3"},
        {7, "zorvexblas_gemm_buffer_NN"},
        {9, "zorvexblas_gemm_buffer_NT"},
        {10, "zorvexblas_gemm_buffer_TN"},
        {11, "zorvexblas_gemm_buffer_TT"},
        {12, "DLGemmGenericNN_4x4x8_hhx"},
        {13, "gemm_NN_1x16_ffx"},
        {14, "gemm_NN_2x16_ff"},
        {15, "gemm_NN_2x16x4_ff"},
        {16, "gemv_T_subgroup16x2_ff_SIMD16"},
        {17, "gemv_N_subgroup1x64_ff_SIMD16"},
        {18, "gemv_N_subgroup1x64Odd_hh_SIMD16"},
        {20, "copy"},
        {21, "vector_mask"},
        {22, "expand2col"},
        {23, "padding"},
        {24, "reorder_weights"},
        {25, "winograd_params"},
        {26, "reorder_weights_winograd"},
        {27, "Reorder_weights_qx_1x1"},
    };
    for (const auto& [id, function] : functions) {
        EXPECT_NE(std::strstr(kernelDatabase.at(id).source, function), nullptr) << id;
    }
}

} // namespace
} // namespace KSEL
