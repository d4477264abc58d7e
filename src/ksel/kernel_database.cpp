/*
 * Holds the table of built-in kernels and enters those that suit the device and the context into
 * the global map kernelDatabase, keyed by id. Each row joins an embedded source with its names,
 * tag, lowest core generation, filter group and capability masks. FillKernelDatabase tests the
 * generation first and the context's filter second. It adds or overwrites entries but removes
 * none, so a later call with stricter conditions leaves earlier entries in place.
 */
#include "ksel/kernel_database.h"

#include "data/convolution_direct.cl.h"
#include "data/convolution_gemm_like_float.cl.h"
#include "data/convolution_gemm_like_half.cl.h"
#include "data/convolution_winograd.cl.h"
#include "data/convolution_winograd_2x3.cl.h"
#include "data/copy.cl.h"
#include "data/expand2col.cl.h"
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
#include "data/gemv_transposed.cl.h"
#include "data/padding.cl.h"
#include "data/reorder_weights.cl.h"
#include "data/reorder_weights_qx.cl.h"
#include "data/reorder_weights_winograd.cl.h"
#include "data/vector_mask.cl.h"
#include "data/winograd_params.cl.h"
#include "ksel/context.h"

#include <velna/adapter_record.h>

namespace KSEL {

// Empty until FillKernelDatabase runs. Nothing here locks it, so a fill must not overlap with
// reads on another thread.
std::map<uint32_t, KernelRecord> kernelDatabase;

namespace {

namespace Embedded = NUVRA::Embedded;

// Names the context word that can exclude a row: convolutionKernelFilter, gemmKernelFilter, or
// neither.
enum class Filter { Convolution, Gemm, None };

struct Row {
    uint32_t id;
    const char* displayName;
    // Cannot be derived from displayName: row 7 pairs GemmGenericNN with
    // zorvexblas_gemm_buffer_NN, and rows 16 to 18 drop a suffix.
    const char* kernelName;
    // Borrowed from the embedded data, which owns the text.
    const char* source;
    // Given as a literal in each row instead of being taken from the embedded array, so an edit to
    // a kernel source must bring its new length here.
    uint64_t sourceLength;
    uint64_t kernelTag;
    // Inclusive: a limit of 12 admits generation 12, and a limit of 15 refuses 14.
    uint32_t minGeneration;
    Filter filter;
    CapabilityMasks capabilities;
};

constexpr CapabilityMasks DirectConvolution{0x001F1F00, 0x03FFFF01, 0x03030303, 0x00196DB6};
constexpr CapabilityMasks GemmLikeFloat{0x00001F00, 0x0301FF01, 0x01010101, 0x00096C26};
constexpr CapabilityMasks GemmLikeHalf{0x00001B00, 0x0301FF01, 0x02020202, 0x00116C26};
// Shared by kernels 4 and 5.
constexpr CapabilityMasks Winograd{0x00001B00, 0x03FFFF02, 0x01010101, 0x00086C06};
// Shared by kernels 7, 8, 13, 14 and 15, so a change here alters what all five accept. What tells
// these kernels apart during selection is the shape rules and the filter test of their selectors,
// not the masks.
constexpr CapabilityMasks GemmNn{0x00100000, 0x01010101, 0x01010101, 0x000001F4};
// This and the next two sets differ from one another in the last word alone.
constexpr CapabilityMasks GemmNt{0x00000000, 0x01010101, 0x01010101, 0x000001F6};
constexpr CapabilityMasks GemmTn{0x00000000, 0x01010101, 0x01010101, 0x000001F5};
constexpr CapabilityMasks GemmTt{0x00000000, 0x01010101, 0x01010101, 0x000001F3};
// Differs from GemmNn in the third and fourth words.
constexpr CapabilityMasks GemmHalfNn{0x00100000, 0x01010101, 0x02020202, 0x000002F4};
// Differs from GemvFloat in the last word alone.
constexpr CapabilityMasks GemvTransposed{0x001F0000, 0x01010101, 0x01010101, 0x000001C6};
constexpr CapabilityMasks GemvFloat{0x001F0000, 0x01010101, 0x01010101, 0x000001E6};
constexpr CapabilityMasks GemvHalf{0x001F0000, 0x01010101, 0x02020202, 0x000002C6};
// All bits set, for the helper kernels 20 to 27, whose masks are thus no restriction.
constexpr CapabilityMasks Unrestricted{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// In ascending id order; the generation limits never fall within the rows without a filter.
const Row Rows[] = {
    {1, "Convolution_gpu_bfyx_os_iyx_osv16", "convolution_gpu_bfyx_os_iyx_osv16", Embedded::ConvolutionDirectCl.data(),
     39820, 0xDF5FBDD33C378FEA, 12, Filter::Convolution, DirectConvolution},
    {2, "Convolution_gpu_bfyx_gemm_like", "convolution_f32", Embedded::ConvolutionGemmLikeFloatCl.data(), 70202,
     0xDFDDDBDEE8D032A2, 15, Filter::Convolution, GemmLikeFloat},
    {3, "Convolution_gpu_bfyx_gemm_like_fp16", "convolution_f16", Embedded::ConvolutionGemmLikeHalfCl.data(), 48992,
     0xFC63F7FF3C164658, 15, Filter::Convolution, GemmLikeHalf},
    {4, "Convolution_gpu_fused_winograd_2x3", "fused_winograd_conv_2x3", Embedded::ConvolutionWinograd2x3Cl.data(),
     26450, 0xCA3FED7CB9708BCA, 15, Filter::Convolution, Winograd},
    {5, "Convolution_gpu_fused_winograd_6x3_simd8", "fused_winograd_conv_6x3", Embedded::ConvolutionWinogradCl.data(),
     41738, 0xCE4FFDD72605ADBA, 15, Filter::Convolution, Winograd},
    {7, "GemmGenericNN", "zorvexblas_gemm_buffer_NN", Embedded::GemmNnCl.data(), 21337, 0xFFFC39A210243136, 12,
     Filter::Gemm, GemmNn},
    {8, "GemmGenericNNsp", "zorvexblas_gemm_buffer_NNsp", Embedded::GemmNnWholeTilesCl.data(), 13933,
     0xFF3D1D6FDDF40A1D, 12, Filter::Gemm, GemmNn},
    {9, "GemmGenericNT", "zorvexblas_gemm_buffer_NT", Embedded::GemmNtCl.data(), 19141, 0xDDFD3F3A0D3CC042, 15,
     Filter::Gemm, GemmNt},
    {10, "GemmGenericTN", "zorvexblas_gemm_buffer_TN", Embedded::GemmTnCl.data(), 18720, 0xF67FCDCFA9421C0B, 12,
     Filter::Gemm, GemmTn},
    {11, "GemmGenericTT", "zorvexblas_gemm_buffer_TT", Embedded::GemmTtCl.data(), 20695, 0xFC3AF7CFD8786FEC, 12,
     Filter::Gemm, GemmTt},
    {12, "GemmGenericNN_4x4x8_hhx", "GemmGenericNN_4x4x8_hhx", Embedded::GemmHalfNnCl.data(), 24210, 0xEFCBDFDEA5730C87,
     12, Filter::Gemm, GemmHalfNn},
    {13, "Gemm_NN_1x16_ffx", "gemm_NN_1x16_ffx", Embedded::GemmTuned1x16Cl.data(), 20352, 0xFC127AE95847AD72, 12,
     Filter::Gemm, GemmNn},
    {14, "Gemm_NN_2x16_ff", "gemm_NN_2x16_ff", Embedded::GemmTuned2x16Cl.data(), 17249, 0xFF2FFE3F7AB685C3, 12,
     Filter::Gemm, GemmNn},
    {15, "Gemm_NN_2x16x4_ff", "gemm_NN_2x16x4_ff", Embedded::GemmTuned2x16x4Cl.data(), 17331, 0xF2FF2FFF8E545F27, 12,
     Filter::Gemm, GemmNn},
    {16, "gemv_T_subgroup16x2_ff_SIMD16_Cterm", "gemv_T_subgroup16x2_ff_SIMD16", Embedded::GemvTransposedCl.data(),
     10097, 0x2EDC6F1B6E66C41B, 12, Filter::Gemm, GemvTransposed},
    {17, "gemv_N_subgroup1x64_ff_SIMD16_CTerm", "gemv_N_subgroup1x64_ff_SIMD16", Embedded::GemvFloatCl.data(), 13589,
     0x5DFC96891D12BC65, 12, Filter::Gemm, GemvFloat},
    {18, "gemv_N_subgroup1x64Odd_hh_SIMD16_Cterm", "gemv_N_subgroup1x64Odd_hh_SIMD16", Embedded::GemvHalfCl.data(),
     12509, 0x4F5EEFBF1364DBE5, 12, Filter::Gemm, GemvHalf},
    {20, "Copy", "copy", Embedded::CopyCl.data(), 1528, 0xAFCFE9900D7508A1, 12, Filter::None, Unrestricted},
    {21, "MaskVector", "vector_mask", Embedded::VectorMaskCl.data(), 1721, 0x7CBFB4FD4EBDF41B, 12, Filter::None,
     Unrestricted},
    {22, "Expand2Col", "expand2col", Embedded::Expand2colCl.data(), 2999, 0xEFE37EFE29C78D7A, 12, Filter::None,
     Unrestricted},
    {23, "Padding", "padding", Embedded::PaddingCl.data(), 3475, 0x7573F7DC2F21F6E1, 12, Filter::None, Unrestricted},
    {24, "Reorder_weights", "reorder_weights", Embedded::ReorderWeightsCl.data(), 29889, 0x3F2F9F3F1ED557CA, 12,
     Filter::None, Unrestricted},
    {25, "WinogradParams", "winograd_params", Embedded::WinogradParamsCl.data(), 3545, 0x73F5D50710BA2F1E, 15,
     Filter::None, Unrestricted},
    {26, "Reorder_weights_winograd_fused", "reorder_weights_winograd", Embedded::ReorderWeightsWinogradCl.data(), 4854,
     0x7F7FEEDE23F10968, 15, Filter::None, Unrestricted},
    {27, "Reorder_weights_qx", "Reorder_weights_qx", Embedded::ReorderWeightsQxCl.data(), 3385, 0x3BDE6F76FC406F8F, 15,
     Filter::None, Unrestricted},
};

// Cannot clash with a real id, the highest of which is 27, so one context word can mean either no
// filter or a single kernel.
constexpr uint32_t AnyKernel = 0xFFFFFFFF;

// With gemmKernelFilter at 8, row 8 is the one matrix kernel left, while convolution and helper
// rows are unaffected. An id from another group matches nothing: convolutionKernelFilter at 7
// drops rows 1 to 5.
bool PassesFilter(const Row& row, const Context& context)
{
    const auto admits = [&row](uint32_t filter) { return filter == AnyKernel || filter == row.id; };
    switch (row.filter) {
    case Filter::Convolution: return admits(context.convolutionKernelFilter);
    case Filter::Gemm: return admits(context.gemmKernelFilter);
    // Helper kernels ignore both filters, so singling out one kernel does not take away the
    // copies, paddings and reorders.
    case Filter::None: break;
    }
    return true;
}

} // namespace

void FillKernelDatabase(const NUVRA::AdapterRecord* platformInfo, const Context& context)
{
    for (const Row& row : Rows) {
        // Without an adapter the generation test is skipped, and the filters alone decide. On
        // generation 12, the rows with a limit of 15 are left out: 2 to 5, 9, and 25 to 27.
        if (platformInfo != nullptr &&
            platformInfo->Platform().coreGeneration < static_cast<int32_t>(row.minGeneration)) {
            continue;
        }
        if (!PassesFilter(row, context)) {
            continue;
        }
        // The values follow the member order of KernelRecord, which is not that of Row: the source
        // comes first, and the id and names come after the generation. The two names have the same
        // type, so swapping them would still compile. Assigning through the index replaces an
        // existing entry, so a repeated fill with the same arguments leaves the map unchanged.
        kernelDatabase[row.id] = {row.source, row.sourceLength, row.kernelTag,  row.minGeneration,
                                  row.id,     row.displayName,  row.kernelName, row.capabilities};
    }
}

} // namespace KSEL
