#pragma once

#include "ksel/context.h"
#include "ksel/shader_impl.h"
#include "ml/weight_reorder.h"

// The kernels that rearrange an operand before a main kernel reads it: a filter into a blocked layout, and a
// convolution's input into the column matrix of a product.

namespace KSEL {

/// The layouts a filter can be rewritten into.
namespace ReorderKind {
inline constexpr uint32_t Simple = 0;
inline constexpr uint32_t OsIyxOsv16 = 3;
inline constexpr uint32_t IyXsOsXsv2Osv8Ao32 = 9;
inline constexpr uint32_t IyXsOsXsv2Osv16Ao32 = 10;
inline constexpr uint32_t Image = 11;
inline constexpr uint32_t Winograd2x3 = 12;
inline constexpr uint32_t Winograd6x3 = 13;
} // namespace ReorderKind

/// Its offsets are option words, so its key changes with them; it hands out no scalar words.
class WeightReorder final : public ShaderImpl {
public:
    WeightReorder(const TensorDesc& filter, uint32_t kind, const Context* context);

    void GetBuildOptions(std::string& options) const override;
    void SetInputOffset(uint32_t input, uint32_t offset) override;
    void SetOutputOffset(uint32_t offset) override { key_[11] = offset; }
    uint32_t GetInputOffset(uint32_t input) const override { return input == 0 ? key_[2] : 0; }
    uint32_t GetOutputOffset() const override { return key_[11]; }
    uint32_t GetInputSize(uint32_t) const override { return inputBytes_; }
    uint32_t GetOutputSize() const override { return outputBytes_; }
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }

    const KeyBlock<25>& Key() const { return key_; }

private:
    KeyBlock<25> key_;
    NUVRA::WeightReorderParams params_; ///< As built; the offsets are those of the key.
    uint32_t inputBytes_;
    uint32_t outputBytes_;
};

class Expand2ColShader final : public ShaderImpl {
public:
    explicit Expand2ColShader(const ConvolutionDesc& desc);

    void GetBuildOptions(std::string& options) const override;
    void SetInputOffset(uint32_t input, uint32_t offset) override;
    void SetOutputOffset(uint32_t offset) override { words_[15] = offset; }
    uint32_t GetInputOffset(uint32_t) const override { return words_[14]; }
    uint32_t GetOutputOffset() const override { return words_[15]; }
    uint32_t GetInputSize(uint32_t) const override { return inputBytes_; }
    uint32_t GetOutputSize() const override { return outputBytes_; }
    std::span<const std::byte> GetKey() const override { return key_.Bytes(); }

    const std::array<uint32_t, 16>& ScalarWords() const { return words_; }

private:
    KeyBlock<3> key_;
    std::array<uint32_t, 16> words_{};
    uint32_t inputBytes_;
    uint32_t outputBytes_;
};

} // namespace KSEL
