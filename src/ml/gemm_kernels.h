#pragma once

#include "ml/activation.h"
#include "ml/geometry.h"
#include "ml/kernel_source.h"

#include <optional>
#include <string>

// The matrix-matrix (GEMM) and matrix-vector (GEMV) kernels: their geometry, their options and their scalars.

namespace NUVRA {

/// The two letters say whether A and B are read as they are (N) or transposed (T).
enum class GemmKernel {
    HalfNN,
    TN,
    NT,
    TT,
    NN,
    WholeTilesNN, ///< Checks no bounds.
    Tuned1x16,
    Tuned2x16,
    Tuned2x16x4,
};

struct GemmKernelInfo {
    KernelSource source;
    uint32_t columnsPerItem;
    uint32_t rowsPerItem;
    LaunchSize local;
};

const GemmKernelInfo& InfoOf(GemmKernel kernel);

/// The product of an m by k matrix and a k by n matrix.
struct GemmShape {
    uint32_t m;
    uint32_t n;
    uint32_t k;

    friend bool operator==(const GemmShape&, const GemmShape&) = default;
};

LaunchSize GemmGroups(const GemmKernelInfo& kernel, GemmShape shape);

/// The measured ranges of the tuned kernels, for a convolution with m constant filters, n pixels and k channels. The
/// two with wide tiles need k in fours and n in sixteens; the narrow one takes the shapes that they leave out.
bool SuitsTuned1x16(GemmShape shape);
bool SuitsTuned2x16(GemmShape shape);
bool SuitsTuned2x16x4(GemmShape shape);

/// In the range of the widest tile, which ran it slower than the other kernels did.
inline constexpr GemmShape SlowerTunedShape{.m = 64, .n = 784, .k = 192};

/// The tuned kernel for a shape; nothing for a shape that the direct convolution kernels do better.
std::optional<GemmKernel> TunedGemmKernel(GemmShape shape);

/// One work group of this size computes one element of the result.
inline constexpr LaunchSize GemvLocalSize{16};

const KernelSource& GemvSource(TensorDataType precision);

/// What is done to the product before it is stored.
struct GemmEpilogue {
    ActivationTerm activation;
    bool hasC;
    float alpha;
    float beta;
};

struct GemmOptions {
    bool half;
    uint32_t localWidth;
    GemmEpilogue epilogue;
    bool cHasOneValuePerRow;
};

std::string GemmBuildOptions(const GemmOptions& options);
std::string GemvBuildOptions(const GemmEpilogue& epilogue);

/// One element count for each buffer of a kernel. For GEMV, `first` is the matrix and `second` the vector.
struct PerOperand {
    uint32_t first;
    uint32_t second;
    uint32_t c;
    uint32_t output;
};

struct GemmScalars {
    GemmShape shape;
    float alpha;
    float beta;
    PerOperand offsets;
    PerOperand rowPitches;
    uint32_t firstTerm; ///< The sum runs over `termCount` values of k from here.
    uint32_t termCount;
};
static_assert(sizeof(GemmScalars) == 15 * sizeof(uint32_t));

struct GemvScalars {
    uint32_t rows;
    uint32_t vectorCount;
    uint32_t rowLength;
    float alpha;
    float beta;
    PerOperand offsets;
    PerOperand pitches; ///< Between the rows of the matrix, and between the elements of each vector.
    uint32_t channelCount;
    PerOperand channelPitches;
    PerOperand batchPitches;
    uint32_t firstTerm;
    uint32_t termCount;
};
static_assert(sizeof(GemvScalars) == 24 * sizeof(uint32_t));

} // namespace NUVRA
