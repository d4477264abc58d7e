#pragma once

#include "ksel/context.h"
#include "ksel/shader_impl.h"

// The descriptions of the kernels that run a convolution directly: the blocked kernel and the GEMM-like one. Both
// keep a copy of the convolution, and the sub-shaders that pad its input (or the mask that stands in for that) and
// reorder its filter.

namespace KSEL {

/// What every convolution description shares. Its offsets are words of its key, at the places that it names.
template <size_t ParameterWords>
class ConvolutionShader : public ShaderImpl {
public:
    /// The key words of the input, filter and bias offsets, then of the output offset.
    using OffsetWords = std::array<uint32_t, 4>;

    uint32_t GetInputTransform(uint32_t input) const override;
    void SetInputOffset(uint32_t input, uint32_t offset) override;
    void SetOutputOffset(uint32_t offset) override { key_[offsetWords_[3]] = offset; }
    uint32_t GetInputOffset(uint32_t input) const override { return input < 3 ? key_[offsetWords_[input]] : 0; }
    uint32_t GetOutputOffset() const override { return key_[offsetWords_[3]]; }
    uint32_t GetInputSize(uint32_t input) const override;
    uint32_t GetOutputSize() const override;
    ShaderHolder* GetAuxiliaryShader() const override { return auxiliary_.get(); }
    ShaderHolder* GetInputShader(uint32_t input) const override;
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }

    const KeyBlock<ParameterWords>& Key() const { return key_; }
    const ConvolutionDesc& Desc() const { return desc_; }

protected:
    ConvolutionShader(const ConvolutionDesc& desc, uint32_t kernelId, const OffsetWords& offsetWords);

    /// Pads the input when the convolution reaches beyond it, unless a mask may stand in and one serves. False when
    /// neither can be built.
    bool PrepareInput(bool maskAllowed);
    void ReorderFilter(uint32_t kind, const Context* context);

    bool HasMask() const { return auxiliary_ != nullptr; }

    /// Hands the description out once its sub-shaders are all there.
    template <class Shader>
    static HolderPtr Completed(std::unique_ptr<Shader> shader)
    {
        return shader->complete_ ? std::make_unique<ShaderHolder>(std::move(shader)) : nullptr;
    }

    ConvolutionDesc desc_;
    KeyBlock<ParameterWords> key_;
    OffsetWords offsetWords_;
    uint32_t splitIndex_ = 0;
    uint32_t inputTransform_ = InputTransform::Direct;
    uint32_t filterTransform_ = InputTransform::Direct;
    HolderPtr auxiliary_; ///< The mask, or the record that the Winograd kernel reads.
    HolderPtr padding_;
    HolderPtr reorder_;
    bool complete_ = true;
};

/// The blocked direct kernel: each sub-group writes a block of output pixels for 16 output features.
class ConvolutionShaderBFYX_OS_IYX_OSV16 final : public ConvolutionShader<64> {
public:
    /// Null for a convolution without groups, rows or output columns, whose division would be by 0.
    static HolderPtr Create(const ConvolutionDesc& desc, const Context* context);

    ConvolutionShaderBFYX_OS_IYX_OSV16(const ConvolutionDesc& desc, const Context* context);

    void GetBuildOptions(std::string& options) const override;
};

/// Kernel 2 for Float32 input, kernel 3 otherwise: 32 output features per work item, one or two pixels.
class ConvolutionGemmLikeShader final : public ConvolutionShader<57> {
public:
    /// Null for a convolution without groups.
    static HolderPtr Create(const ConvolutionDesc& desc, const Context* context);

    ConvolutionGemmLikeShader(const ConvolutionDesc& desc, const Context* context);

    void GetBuildOptions(std::string& options) const override;
};

/// The parameters of a group of the convolution.
uint32_t PerGroup(uint32_t count, uint32_t groupCount);

/// Whether the bias has another element count than the output; an absent bias has none.
bool HasBiasPerOutputFeature(const ConvolutionDesc& desc);

} // namespace KSEL
