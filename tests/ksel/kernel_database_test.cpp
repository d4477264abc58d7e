/*
 * Fills the kernel database under different adapter records and contexts and compares the ids and
 * records it then holds with values written out by hand. The database is one global container that
 * FillKernelDatabase adds to, so the fixture empties it around each test and a test that fills it
 * repeatedly clears it in between. The tests read it back by iterating over it or by looking up an
 * id. One test leaves it unfilled and shows what making a shader description does to an id that is
 * not there.
 */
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
    // Clearing before as well as after makes a test independent of whatever else in the same
    // process has filled the global database, and leaves nothing behind for later tests.
    void SetUp() override { kernelDatabase.clear(); }
    void TearDown() override { kernelDatabase.clear(); }

    // Returns the keys in the container's own order. The tests compare them with ascending lists,
    // so they pin the order of iteration as well as the set of ids.
    static std::vector<uint32_t> Ids()
    {
        std::vector<uint32_t> ids;
        for (const auto& [id, record] : kernelDatabase) {
            ids.push_back(id);
        }
        return ids;
    }

    // Sets just the platform value, and within it just the generation; the other members of that
    // value keep their defaults.
    static AdapterRecord Generation(int32_t generation)
    {
        AdapterRecord record;
        record.Set(Platform, {.coreGeneration = generation});
        return record;
    }
};

TEST_F(KernelDatabaseTest, PlatformGenerationLimitsTheKernels)
{
    // Ids 6 and 19 do not occur. `older` is this list without 2, 3, 4, 5, 9, 25, 26 and 27, the
    // kernels whose minimum generation is 15, which leaves 25 - 8 = 17.
    const std::vector<uint32_t> all{1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27};
    const std::vector<uint32_t> older{1, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24};
    // The cases sit on both sides of the two limits: 11 is just below the lowest minimum of 12,
    // and 14 just below 15. The generation is signed while a record's minimum is unsigned, so -1
    // checks the comparison too: converted to unsigned it would exceed each minimum and admit
    // everything, yet nothing is expected.
    const struct {
        int32_t generation;
        std::vector<uint32_t> ids;
    } cases[] = {{-1, {}}, {11, {}}, {12, older}, {14, older}, {15, all}, {30, all}};
    const Context context;
    for (const auto& c : cases) {
        // The expected lists never shrink from one case to the next, so leftovers would hide a
        // fill that adds too little: 14 expects exactly what 12 has already put there.
        kernelDatabase.clear();
        const AdapterRecord record = Generation(c.generation);
        FillKernelDatabase(&record, context);
        EXPECT_EQ(Ids(), c.ids) << c.generation;
    }
    // The sizes guard the two hand-written lists themselves against a dropped or doubled id.
    EXPECT_EQ(older.size(), 17u);
    EXPECT_EQ(all.size(), 25u);

    kernelDatabase.clear();
    // With no adapter record there is no generation to compare, and the fill admits as much as
    // generation 15 does.
    FillKernelDatabase(nullptr, context);
    EXPECT_EQ(Ids(), all);
}

TEST_F(KernelDatabaseTest, FiltersPickOneKernelOfTheirGroup)
{
    // Generation 15 admits the whole database, so whatever is missing afterwards was removed by
    // the filters and not by the platform.
    const AdapterRecord record = Generation(15);
    Context context;
    context.convolutionKernelFilter = 2;
    // No record has the id 6, so this filter drops 7 to 18 altogether, while the convolution
    // filter keeps 2 out of 1 to 5. Ids 20 to 27 belong to neither group and stay.
    context.gemmKernelFilter = 6;
    FillKernelDatabase(&record, context);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{2, 20, 21, 22, 23, 24, 25, 26, 27}));

    kernelDatabase.clear();
    // Zero does not switch the filter off. It matches no id, so 1 to 5 all disappear; it takes a
    // Context left at its defaults to keep both groups.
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

    // The record's name and the function in its source differ by an underscore, NNsp against
    // NN_sp, so neither can stand in for the other and both are checked.
    const KernelRecord& nnsp = kernelDatabase.at(8);
    EXPECT_EQ(nnsp.kernelName, "zorvexblas_gemm_buffer_NNsp");
    EXPECT_NE(std::strstr(nnsp.source, "zorvexblas_gemm_buffer_NN_sp"), nullptr);
    EXPECT_EQ(kernelDatabase.at(12).capabilities, (CapabilityMasks{0x00100000, 0x01010101, 0x02020202, 0x000002F4}));
    EXPECT_EQ(kernelDatabase.at(16).capabilities, (CapabilityMasks{0x001F0000, 0x01010101, 0x01010101, 0x000001C6}));
    // Ids 20 to 27 hold all ones in each of the four words, unlike the kernels of the two filtered
    // groups.
    EXPECT_EQ(kernelDatabase.at(25).capabilities, (CapabilityMasks{~0u, ~0u, ~0u, ~0u}));
    EXPECT_EQ(kernelDatabase.at(27).kernelTag, 0x3BDE6F76FC406F8Fu);
}

// Every row of the database, as the library publishes it: numbers, names, the function its source defines, the
// generation it needs and its capability words.
TEST_F(KernelDatabaseTest, EveryRecordHoldsItsRowOfTheDatabase)
{
    // The function name is a C string because strstr needs a terminated text, which a string_view
    // does not promise.
    struct Row {
        uint32_t id;
        std::string_view displayName;
        std::string_view kernelName;
        const char* function;
        uint64_t sourceLength;
        uint64_t kernelTag;
        uint32_t minGeneration;
        CapabilityMasks capabilities;
    };
    // Kernel name and function have separate columns because they differ in rows 8, 12 and 27; in
    // the other rows they are equal.
    const Row rows[] = {
        // clang-format off
        {1, "Convolution_gpu_bfyx_os_iyx_osv16", "convolution_gpu_bfyx_os_iyx_osv16",
         "convolution_gpu_bfyx_os_iyx_osv16",
         39820, 0xDF5FBDD33C378FEA, 12, {0x001F1F00, 0x03FFFF01, 0x03030303, 0x00196DB6}},
        {2, "Convolution_gpu_bfyx_gemm_like", "convolution_f32", "convolution_f32",
         70202, 0xDFDDDBDEE8D032A2, 15, {0x00001F00, 0x0301FF01, 0x01010101, 0x00096C26}},
        {3, "Convolution_gpu_bfyx_gemm_like_fp16", "convolution_f16", "convolution_f16",
         48992, 0xFC63F7FF3C164658, 15, {0x00001B00, 0x0301FF01, 0x02020202, 0x00116C26}},
        {4, "Convolution_gpu_fused_winograd_2x3", "fused_winograd_conv_2x3", "fused_winograd_conv_2x3",
         26450, 0xCA3FED7CB9708BCA, 15, {0x00001B00, 0x03FFFF02, 0x01010101, 0x00086C06}},
        {5, "Convolution_gpu_fused_winograd_6x3_simd8", "fused_winograd_conv_6x3", "fused_winograd_conv_6x3",
         41738, 0xCE4FFDD72605ADBA, 15, {0x00001B00, 0x03FFFF02, 0x01010101, 0x00086C06}},
        {7, "GemmGenericNN", "zorvexblas_gemm_buffer_NN", "zorvexblas_gemm_buffer_NN",
         21337, 0xFFFC39A210243136, 12, {0x00100000, 0x01010101, 0x01010101, 0x000001F4}},
        {8, "GemmGenericNNsp", "zorvexblas_gemm_buffer_NNsp", "zorvexblas_gemm_buffer_NN_sp",
         13933, 0xFF3D1D6FDDF40A1D, 12, {0x00100000, 0x01010101, 0x01010101, 0x000001F4}},
        {9, "GemmGenericNT", "zorvexblas_gemm_buffer_NT", "zorvexblas_gemm_buffer_NT",
         19141, 0xDDFD3F3A0D3CC042, 15, {0x00000000, 0x01010101, 0x01010101, 0x000001F6}},
        {10, "GemmGenericTN", "zorvexblas_gemm_buffer_TN", "zorvexblas_gemm_buffer_TN",
         18720, 0xF67FCDCFA9421C0B, 12, {0x00000000, 0x01010101, 0x01010101, 0x000001F5}},
        {11, "GemmGenericTT", "zorvexblas_gemm_buffer_TT", "zorvexblas_gemm_buffer_TT",
         20695, 0xFC3AF7CFD8786FEC, 12, {0x00000000, 0x01010101, 0x01010101, 0x000001F3}},
        {12, "GemmGenericNN_4x4x8_hhx", "GemmGenericNN_4x4x8_hhx", "DLGemmGenericNN_4x4x8_hhx",
         24210, 0xEFCBDFDEA5730C87, 12, {0x00100000, 0x01010101, 0x02020202, 0x000002F4}},
        {13, "Gemm_NN_1x16_ffx", "gemm_NN_1x16_ffx", "gemm_NN_1x16_ffx",
         20352, 0xFC127AE95847AD72, 12, {0x00100000, 0x01010101, 0x01010101, 0x000001F4}},
        {14, "Gemm_NN_2x16_ff", "gemm_NN_2x16_ff", "gemm_NN_2x16_ff",
         17249, 0xFF2FFE3F7AB685C3, 12, {0x00100000, 0x01010101, 0x01010101, 0x000001F4}},
        {15, "Gemm_NN_2x16x4_ff", "gemm_NN_2x16x4_ff", "gemm_NN_2x16x4_ff",
         17331, 0xF2FF2FFF8E545F27, 12, {0x00100000, 0x01010101, 0x01010101, 0x000001F4}},
        {16, "gemv_T_subgroup16x2_ff_SIMD16_Cterm", "gemv_T_subgroup16x2_ff_SIMD16", "gemv_T_subgroup16x2_ff_SIMD16",
         10097, 0x2EDC6F1B6E66C41B, 12, {0x001F0000, 0x01010101, 0x01010101, 0x000001C6}},
        {17, "gemv_N_subgroup1x64_ff_SIMD16_CTerm", "gemv_N_subgroup1x64_ff_SIMD16", "gemv_N_subgroup1x64_ff_SIMD16",
         13589, 0x5DFC96891D12BC65, 12, {0x001F0000, 0x01010101, 0x01010101, 0x000001E6}},
        {18, "gemv_N_subgroup1x64Odd_hh_SIMD16_Cterm", "gemv_N_subgroup1x64Odd_hh_SIMD16",
         "gemv_N_subgroup1x64Odd_hh_SIMD16",
         12509, 0x4F5EEFBF1364DBE5, 12, {0x001F0000, 0x01010101, 0x02020202, 0x000002C6}},
        {20, "Copy", "copy", "copy",
         1528, 0xAFCFE9900D7508A1, 12, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {21, "MaskVector", "vector_mask", "vector_mask",
         1721, 0x7CBFB4FD4EBDF41B, 12, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {22, "Expand2Col", "expand2col", "expand2col",
         2999, 0xEFE37EFE29C78D7A, 12, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {23, "Padding", "padding", "padding",
         3475, 0x7573F7DC2F21F6E1, 12, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {24, "Reorder_weights", "reorder_weights", "reorder_weights",
         29889, 0x3F2F9F3F1ED557CA, 12, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {25, "WinogradParams", "winograd_params", "winograd_params",
         3545, 0x73F5D50710BA2F1E, 15, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {26, "Reorder_weights_winograd_fused", "reorder_weights_winograd", "reorder_weights_winograd",
         4854, 0x7F7FEEDE23F10968, 15, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {27, "Reorder_weights_qx", "Reorder_weights_qx", "Reorder_weights_qx_1x1",
         3385, 0x3BDE6F76FC406F8F, 15, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        // clang-format on
    };
    FillKernelDatabase(nullptr, Context{});
    // Equal counts, together with a successful lookup of each row's distinct id below, leave no
    // room for a record that the table does not list. A wrong count ends the test before the
    // lookups.
    ASSERT_EQ(kernelDatabase.size(), std::size(rows));
    for (const Row& row : rows) {
        // Adds the id to the failure messages of this turn, since the comparisons themselves do
        // not say which row they belong to.
        SCOPED_TRACE(row.id);
        const KernelRecord& record = kernelDatabase.at(row.id);
        EXPECT_EQ(record.id, row.id);
        EXPECT_EQ(record.displayName, row.displayName);
        EXPECT_EQ(record.kernelName, row.kernelName);
        EXPECT_NE(std::strstr(record.source, row.function), nullptr);
        EXPECT_EQ(record.sourceLength, row.sourceLength);
        EXPECT_EQ(record.kernelTag, row.kernelTag);
        EXPECT_EQ(record.minGeneration, row.minGeneration);
        EXPECT_EQ(record.capabilities, row.capabilities);
    }
}

TEST_F(KernelDatabaseTest, ADescriptionOfAMissingKernelEntersAnEmptyRecord)
{
    // The database is still empty here. Making the description inserts a record under 20, the id
    // of the copy kernel, instead of failing. The strides are those of a packed tensor: 4, then 3
    // * 4 = 12, then 2 * 12 = 24.
    const HolderPtr holder =
        CreateCopyShader({.dataType = 1, .dimensionCount = 4, .size = {1, 2, 3, 4}, .stride = {24, 12, 4, 1}});
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{20}));
    const KernelRecord& record = kernelDatabase.at(20);
    EXPECT_EQ(record.source, nullptr);
    EXPECT_EQ(record.sourceLength, 0u);
    EXPECT_EQ(record.kernelTag, 0u);
    EXPECT_EQ(record.minGeneration, 0u);
    // The record's own id stays 0 although it is stored under 20; key and member agree once
    // FillKernelDatabase has written the record.
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.displayName, "");
    EXPECT_EQ(record.kernelName, "");
    EXPECT_EQ(record.capabilities, CapabilityMasks{});
    // The key then opens with zero kernel constants.
    const std::span<const std::byte> key = holder->shader->GetKey();
    // Ends the test if the key is shorter, because key.begin() + 16 in the next check would then
    // lie past its end.
    ASSERT_GE(key.size(), 16u);
    EXPECT_TRUE(std::all_of(key.begin(), key.begin() + 16, [](std::byte b) { return b == std::byte{0}; }));
}

TEST_F(KernelDatabaseTest, EachTextHoldsItsKernelFunction)
{
    FillKernelDatabase(nullptr, Context{});
    // Kernel 8 has no entry here; its text is searched in the two tests above that compare names
    // and rows.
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
    // These lookups rely on the fill above: at() fails for a missing id and does not insert an
    // empty record.
    for (const auto& [id, function] : functions) {
        EXPECT_NE(std::strstr(kernelDatabase.at(id).source, function), nullptr) << id;
    }
}

} // namespace
} // namespace KSEL
