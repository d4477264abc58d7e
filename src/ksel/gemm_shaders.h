#pragma once

#include "ksel/shader_impl.h"

#include <algorithm>

// The descriptions of the matrix kernels: the products of two matrices, and of a matrix with vectors.

namespace KSEL {

struct GemmLaunchConfig {
    uint32_t m;
    uint32_t n;
    uint32_t k;
    uint32_t nchwFlag; ///< B is bound before A.
    uint32_t localSizeX;
    uint32_t localSizeY;
    uint32_t columnsPerItem;
    uint32_t rowsPerItem;
    uint32_t reserved;
};

struct GemvLaunchConfig {
    uint32_t m;
    uint32_t n;
    uint32_t k;
    uint32_t matrixIsB; ///< A is the vector, and B is bound first.
    uint32_t localSizeX;
    uint32_t localSizeY;
    uint32_t globalSizeX; ///< In work items; rounded up to whole groups.
    uint32_t globalSizeY;
};

/// The launch sizes and the batch split take rows and columns from the third and fourth sizes and the batch from the
/// first two, and the scalar words from the last two: both agree only for operands of four dimensions.
bool HasFourDimensionalOperands(const GemmDesc& desc);

/// The same of a query's tensors, so that a query is answered only for what selection takes on.
template <class Desc>
bool HasFourDimensionalTensors(const Desc& desc)
{
    return std::ranges::all_of(desc.Tensors(), [](const auto* t) { return t == nullptr || t->dimensionCount == 4; });
}

/// What both matrix descriptions share: the operands, the key, the scalar words and the offsets among them.
template <size_t ScalarWords, size_t KeyWords>
class MatrixShader : public ShaderImpl {
public:
    static constexpr uint32_t FirstOffsetWord = 5;

    void SetInputOffset(uint32_t input, uint32_t offset) override
    {
        if (input < 3) {
            words_[FirstOffsetWord + input] = offset;
        }
    }
    void SetOutputOffset(uint32_t offset) override { words_[FirstOffsetWord + 3] = offset; }
    uint32_t GetInputOffset(uint32_t input) const override { return input < 3 ? words_[FirstOffsetWord + input] : 0; }
    uint32_t GetOutputOffset() const override { return words_[FirstOffsetWord + 3]; }
    uint32_t GetInputSize(uint32_t input) const override;
    uint32_t GetOutputSize() const override;
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }

    const GemmDesc& Desc() const { return desc_; }
    const std::array<uint32_t, ScalarWords>& ScalarWordsOf() const { return words_; }
    const KeyBlock<KeyWords>& Key() const { return key_; }

protected:
    MatrixShader(const GemmDesc& desc, const KernelRecord& record);

    GemmDesc desc_;
    KeyBlock<KeyWords> key_;
    std::array<uint32_t, ScalarWords> words_{};
};

/// The GEMM kernels 7 to 15. One dispatch for each matrix of the batch.
class GemmGenericShader final : public MatrixShader<15, 12> {
public:
    GemmGenericShader(const GemmDesc& desc, const KernelRecord& record, const GemmLaunchConfig& config);
    /// A convolution as a product: unless the filter is a single tap, the input is unfolded first.
    GemmGenericShader(const GemmDesc& desc, const KernelRecord& record, const GemmLaunchConfig& config,
                      const ConvolutionDesc& convolution);

    void GetBuildOptions(std::string& options) const override;
    uint32_t GetInputTransform(uint32_t input) const override;
    ShaderHolder* GetInputShader(uint32_t input) const override;
    void GetDispatch(uint32_t dispatch, uint32_t* scalars, std::array<uint32_t, 3>& groups,
                     uint32_t offsetsOnly) const override;

    /// The kind of an input that the unfolding prepares.
    static constexpr uint32_t Unfolded = 1;

private:
    std::array<uint32_t, 2> inputKinds_{};
    std::array<HolderPtr, 2> inputShaders_;
};

/// The matrix-vector kernels 16 to 18. One dispatch, whose third dimension runs over the batch.
class GemvGenericShader final : public MatrixShader<24, 7> {
public:
    GemvGenericShader(const GemmDesc& desc, const KernelRecord& record, const GemvLaunchConfig& config);

    void GetBuildOptions(std::string& options) const override;
    uint32_t GetInputTransform(uint32_t input) const override;
};

} // namespace KSEL
