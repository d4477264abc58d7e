#pragma once

#include "ksel/convolution_shaders.h"

// The fused Winograd convolution of 3 x 3 filters, and the small kernel that writes the record it reads: depths,
// width, offsets and the activation.

namespace KSEL {

class ConvolutionWinogradShader final : public ConvolutionShader<24> {
public:
    /// Kernel 4 computes tiles of 4 rows, kernel 5 of 6. Null for another kernel, and for a convolution without
    /// groups, rows or features to divide by.
    static HolderPtr Create(const ConvolutionDesc& desc, uint32_t kernelId, const Context* context);

    ConvolutionWinogradShader(const ConvolutionDesc& desc, uint32_t kernelId, const Context* context);

    void GetBuildOptions(std::string& options) const override;
};

class WinogradParamShader final : public ShaderImpl {
public:
    /// The size of the record.
    static constexpr uint32_t OutputBytes = 52;

    /// Null for a convolution without groups.
    static HolderPtr Create(const ConvolutionDesc& desc);

    explicit WinogradParamShader(const ConvolutionDesc& desc);

    void GetBuildOptions(std::string& options) const override;
    void SetInputOffset(uint32_t, uint32_t) override {}
    void SetOutputOffset(uint32_t offset) override { key_[1] = offset; }
    uint32_t GetInputOffset(uint32_t) const override { return 0; }
    uint32_t GetOutputOffset() const override { return key_[1]; }
    uint32_t GetInputSize(uint32_t) const override { return 0; }
    uint32_t GetOutputSize() const override { return OutputBytes; }
    std::span<const std::byte> GetKey() const override { return std::as_bytes(std::span(key_)); }
    virtual uint32_t GetTraitA() const { return 0; }
    virtual uint32_t GetTraitB() const { return 1; }

    /// The output type, the output offset, the kernel's activation code, its two parameters, and 0.
    const std::array<uint32_t, 6>& Key() const { return key_; }
    const std::array<uint32_t, 9>& ScalarWords() const { return words_; }

private:
    std::array<uint32_t, 6> key_{};
    std::array<uint32_t, 9> words_{};
};

} // namespace KSEL
