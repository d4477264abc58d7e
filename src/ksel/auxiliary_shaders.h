#pragma once

#include "ksel/shader_impl.h"
#include "ml/input_kernels.h"

#include <bit>

// The small kernels that move or prepare data for the main kernels: a strided copy, the mask that stands in for a
// padded input, and the padded copy of an input.

namespace KSEL {

struct CopyParams {
    uint32_t dataType; ///< A metacommand data-type code.
    uint32_t dimensionCount;
    Extents size;
    Extents stride;
};

class CopyShader final : public ShaderImpl {
public:
    explicit CopyShader(const CopyParams& params);

    void GetBuildOptions(std::string& options) const override;
    void SetInputOffset(uint32_t input, uint32_t offset) override;
    void SetOutputOffset(uint32_t offset) override { words_[2] = offset; }
    uint32_t GetInputOffset(uint32_t) const override { return words_[1]; }
    uint32_t GetOutputOffset() const override { return words_[2]; }
    uint32_t GetInputSize(uint32_t) const override { return 0; }
    uint32_t GetOutputSize() const override { return 0; }
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }
    virtual uint32_t GetTraitA() const { return 1; }
    virtual uint32_t GetTraitB() const { return 1; }

    const std::array<uint32_t, 3>& ScalarWords() const { return words_; }

private:
    KeyBlock<2> key_;
    std::array<uint32_t, 3> words_{}; ///< The elements, the input offset and the output offset.
};

class MaskShader final : public ShaderImpl {
public:
    /// Null where the padded input has no rows to measure.
    static HolderPtr Create(const ConvolutionDesc& desc);

    explicit MaskShader(const ConvolutionDesc& desc);

    void GetBuildOptions(std::string& options) const override;
    void SetInputOffset(uint32_t, uint32_t) override {}
    void SetOutputOffset(uint32_t offset) override { words_[5] = offset; }
    uint32_t GetInputOffset(uint32_t) const override { return 0; }
    uint32_t GetOutputOffset() const override { return words_[5]; }
    uint32_t GetInputSize(uint32_t) const override { return 0; }
    uint32_t GetOutputSize() const override { return elementSize_ * words_[0]; }
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }
    virtual uint32_t GetTraitA() const { return 0; }
    virtual uint32_t GetTraitB() const { return 1; }

    NUVRA::VectorMaskScalars Scalars() const { return std::bit_cast<NUVRA::VectorMaskScalars>(words_); }

private:
    KeyBlock<2> key_;
    std::array<uint32_t, 6> words_{};
    uint32_t elementSize_;
};

class Padding final : public ShaderImpl {
public:
    /// Null where the padded layout has no rows or, with the features innermost, no features to measure.
    static HolderPtr Create(const ConvolutionDesc& desc, const TensorDesc& padded);

    Padding(const ConvolutionDesc& desc, const TensorDesc& padded);

    void GetBuildOptions(std::string& options) const override;
    void SetInputOffset(uint32_t input, uint32_t offset) override;
    void SetOutputOffset(uint32_t offset) override { words_[1] = offset; }
    uint32_t GetInputOffset(uint32_t input) const override { return input == 0 ? words_[0] : 0; }
    uint32_t GetOutputOffset() const override { return words_[1]; }
    uint32_t GetInputSize(uint32_t) const override { return inputBytes_; }
    uint32_t GetOutputSize() const override { return outputBytes_; }
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }

    const KeyBlock<21>& Key() const { return key_; }

private:
    KeyBlock<21> key_;
    std::array<uint32_t, 2> words_{}; ///< The input offset and the output offset.
    uint32_t inputBytes_;
    uint32_t outputBytes_;
};

} // namespace KSEL
