/*
 * Holds the table of matrix kernels, picks a tuned one by the shape of the product and writes the
 * build options. InfoOf gives the tile and local size of a kernel, from which GemmGroups derives
 * the launch. TunedGemmKernel tries the tuned ranges in a fixed order and may return nothing, so
 * its caller needs another kernel to fall back on.
 */
#include "ml/gemm_kernels.h"

#include "data/gemm_half_nn.cl.h"
#include "data/gemm_nn.cl.h"
#include "data/gemm_nn_whole_tiles.cl.h"
#include "data/gemm_nt.cl.h"
#include "data/gemm_tn.cl.h"
#include "data/gemm_tt.cl.h"
#include "data/gemm_tuned_1x16.cl.h"
#include "data/gemm_tuned_2x16.cl.h"
#include "data/gemm_tuned_2x16x4.cl.h"
#include "data/gemv_float.cl.h"
#include "data/gemv_half.cl.h"
#include "ml/define_list.h"

namespace NUVRA {
namespace {

/// In the order of `GemmKernel`. Each text states the same tile and the same local height.
constexpr GemmKernelInfo GemmKernels[] = {
    {BuiltInKernel<Embedded::GemmHalfNnCl>("DLGemmGenericNN_4x4x8_hhx"), 4, 8, {16, 4}},
    {BuiltInKernel<Embedded::GemmTnCl>("zorvexblas_gemm_buffer_TN"), 4, 8, {8, 4}},
    {BuiltInKernel<Embedded::GemmNtCl>("zorvexblas_gemm_buffer_NT"), 1, 8, {8, 16}},
    {BuiltInKernel<Embedded::GemmTtCl>("zorvexblas_gemm_buffer_TT"), 4, 8, {8, 4}},
    {BuiltInKernel<Embedded::GemmNnCl>("zorvexblas_gemm_buffer_NN"), 4, 8, {8, 4}},
    {BuiltInKernel<Embedded::GemmNnWholeTilesCl>("zorvexblas_gemm_buffer_NN_sp"), 4, 8, {8, 4}},
    {BuiltInKernel<Embedded::GemmTuned1x16Cl>("gemm_NN_1x16_ffx"), 1, 16, {16, 1}},
    {BuiltInKernel<Embedded::GemmTuned2x16Cl>("gemm_NN_2x16_ff"), 2, 16, {8, 1}},
    {BuiltInKernel<Embedded::GemmTuned2x16x4Cl>("gemm_NN_2x16x4_ff"), 2, 16, {8, 4}},
};

constexpr KernelSource GemvFloat = BuiltInKernel<Embedded::GemvFloatCl>("gemv_N_subgroup1x64_ff_SIMD16");
constexpr KernelSource GemvHalf = BuiltInKernel<Embedded::GemvHalfCl>("gemv_N_subgroup1x64Odd_hh_SIMD16");

// ALPHA and BETA are flags, not values: an alpha of 0.5 gives ALPHA=0, and a beta of 0.5 gives
// BETA=1. The numbers themselves have their place in the scalars.
DefineList& DefineEpilogue(DefineList& options, const GemmEpilogue& epilogue)
{
    return options.DefineActivation(epilogue.activation)
        .DefineAll({{"C_TERM", epilogue.hasC}, {"ALPHA", epilogue.alpha == 1.0f}, {"BETA", epilogue.beta != 0.0f}});
}

} // namespace

const GemmKernelInfo& InfoOf(GemmKernel kernel)
{
    // The enumerator is the index and is not checked, so a new kernel needs its row at the same
    // position in the table.
    return GemmKernels[static_cast<size_t>(kernel)];
}

LaunchSize GemmGroups(const GemmKernelInfo& kernel, GemmShape shape)
{
    // X runs over the columns n, and Y over the rows m. For NN, with m = 100 and n = 50, there are
    // 13 by 13 tiles and so 2 by 4 groups.
    const LaunchSize tiles = GroupsCovering({shape.n, shape.m}, {kernel.columnsPerItem, kernel.rowsPerItem});
    return GroupsCovering(tiles, kernel.local);
}

bool IsAlignedForTuning(GemmShape shape)
{
    return shape.k % 4 == 0 && shape.n % 16 == 0;
}

bool SuitsTuned1x16(GemmShape shape)
{
    // The names bind in the order of the members, m, n, k, and not in the order of the dimensions
    // of the product.
    const auto [m, n, k] = shape;
    if (IsAlignedForTuning(shape)) {
        return false;
    }
    if (m > k) {
        return k > n ? m >= 720 && n >= 32 && k >= 256 : m >= 64 && n >= 196 && k >= 48;
    }
    if (k > n) {
        return (m >= 128 && n >= 289 && k >= 1024) || (n >= 196 && m >= 512 && m == k);
    }
    return m >= 64 && n >= 720 && k >= 64;
}

bool SuitsTuned2x16(GemmShape shape)
{
    const auto [m, n, k] = shape;
    if (!IsAlignedForTuning(shape)) {
        return false;
    }
    if (m > k) {
        return k <= n && n <= 511 && k >= 64 && m >= 256 && m <= 1023 && (m == n || k == n);
    }
    if (k > n) {
        return m >= 384 && n >= 64 && k >= 1536;
    }
    // For n from 256 to 511 this sets no lower limit on m or k beyond the alignment.
    return (m <= 63 && n >= 784 && k >= 64) || (m >= 64 && n >= 768 && n <= 1023 && k >= 64) ||
           (n >= 256 && n <= 511) || (n >= 512 && n <= 767 && m == k);
}

bool SuitsTuned2x16x4(GemmShape shape)
{
    const auto [m, n, k] = shape;
    if (!IsAlignedForTuning(shape)) {
        return false;
    }
    if (m > k) {
        // For m above k the two wide kernels do not overlap: the other one stops at m = 1023.
        return k <= n && n <= 511 && k >= 64 && m >= 1024 && (m == n || k == n);
    }
    if (k <= n) {
        return m >= 64 && n >= 784 && k >= 64 && shape != SlowerTunedShape;
    }
    return m >= 512 && n >= 512 && k >= 1025;
}

std::optional<GemmKernel> TunedGemmKernel(GemmShape shape)
{
    // Has to come first. SuitsTuned2x16x4 leaves this shape out, but SuitsTuned2x16 accepts it,
    // with n between 768 and 1023.
    if (shape == SlowerTunedShape) {
        return std::nullopt;
    }
    // The larger tile wins where the measured ranges overlap.
    if (SuitsTuned2x16x4(shape)) {
        // For m = 64, n = 800 and k = 64 both wide kernels fit, and this one is taken.
        return GemmKernel::Tuned2x16x4;
    }
    if (SuitsTuned2x16(shape)) {
        return GemmKernel::Tuned2x16;
    }
    // The order does not matter for this test, as it accepts only shapes whose alignment rules out
    // the two above.
    if (SuitsTuned1x16(shape)) {
        return GemmKernel::Tuned1x16;
    }
    return std::nullopt;
}

const KernelSource& GemvSource(TensorDataType precision)
{
    return precision == TensorDataType::Float16 ? GemvHalf : GemvFloat;
}

std::string GemmBuildOptions(const GemmOptions& options)
{
    DefineList writer;
    writer.DefineAll({{"SUB_GROUP_SIZE", options.localWidth},
                      {"FP16_UNIT_USED", options.half},
                      {"LWG_WIDTH", options.localWidth},
                      {"LWG_DEPTH", 1}});
    DefineEpilogue(writer, options.epilogue).Define("C_TERM_X_VALUE_BROADCASTED", options.cHasOneValuePerRow);
    return writer.Take();
}

// Precision is not an option here, since GemvSource picks a separate text for it.
std::string GemvBuildOptions(const GemmEpilogue& epilogue)
{
    DefineList writer;
    return DefineEpilogue(writer, epilogue).Take();
}

} // namespace NUVRA
