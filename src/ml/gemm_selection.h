#pragma once

#include "ml/gemm_kernels.h"
#include "ml/kernel_plan.h"

#include <utility>
#include <variant>

namespace NUVRA {

/// An operand that is not a matrix is a vector: a row on the left of the product, a column on the right.
template <class Tensor>
bool IsMatrixA(const BasicGemmDesc<Tensor>& desc)
{
    const TensorExtents& size = desc.aDesc.size;
    return size[Axis::H] != 1 && (size[Axis::W] != 1 || desc.attributes.aTransform == MatrixTransform::None);
}

template <class Tensor>
bool IsMatrixB(const BasicGemmDesc<Tensor>& desc)
{
    const TensorExtents& size = desc.bDesc.size;
    return size[Axis::W] != 1 && (size[Axis::H] != 1 || desc.attributes.bTransform == MatrixTransform::None);
}

/// Describes the last two dimensions of a row or column as the vector the other way round, when one of them is 1:
/// the caller then drops its transposition. Of the two batch dimensions just outside, one that holds a single matrix
/// gets the packed stride and one that is stepped along keeps the application's. False when nothing folds.
template <class Extents>
bool FoldVector(Extents& size, Extents& stride, size_t dimensionCount)
{
    if (dimensionCount < 2 || dimensionCount > size.size()) {
        return false;
    }
    const size_t r = dimensionCount - 2;
    const size_t c = dimensionCount - 1;
    if (size[r] != 1 && size[c] != 1) {
        return false;
    }
    std::swap(size[r], size[c]);
    if (size[c] == 1) {
        stride[r] = stride[c];
        return true;
    }
    stride[c] = stride[r];
    for (size_t d = r + 1; d != 0 && d + 3 >= dimensionCount; --d) {
        if (size[d - 1] <= 1) {
            stride[d - 1] = stride[d] * size[d];
        }
    }
    return true;
}

/// Describes a transposed row as the column that it is, and the other way round. Only four-dimensional operands fold.
void FoldTransposedVector(MetaCommandTensorDesc& operand, MatrixTransform& transform);
void FoldTransposedVectors(GemmDesc& desc);

/// The descriptor with its default strides filled in and its transposed vectors folded. Everything below takes a
/// prepared descriptor whose tensors are four-dimensional.
GemmDesc PrepareGemmDesc(const GemmDesc& desc);

GemmShape ShapeOf(const GemmDesc& desc);

/// The persistent resource holds the managed operands in the order C, A, B. An unmanaged one has offset 0.
struct GemmPersistentLayout {
    uint64_t aOffset; ///< In elements.
    uint64_t bOffset;
    uint64_t bytes;
};
GemmPersistentLayout PersistentLayoutOf(const GemmDesc& desc);

/// The scalars with all offsets 0.
GemmScalars FillGemmArguments(const GemmDesc& desc);
GemvScalars FillGemvArguments(const GemmDesc& desc, bool matrixIsB);

/// The kernel binds A, B, C if there is one, and the output.
struct GemmKernelPlan {
    const KernelSource* source;
    std::string options;
    LaunchSize groups;
    std::variant<GemmScalars, GemvScalars> scalars;
    bool swapOperands; ///< B is bound before A.

    ByteSpan ScalarBytes() const;
};

/// A convolution never gets a GEMV kernel, and it gets a tuned kernel for constant filters.
enum class GemmUse { MetaCommand, Convolution };

/// Nothing when no kernel computes this product.
std::optional<GemmKernelPlan> SetupGemmKernel(const GemmDesc& desc, GemmUse use);

} // namespace NUVRA
