#pragma once

#include <velna/shader_program.h>

#include <array>
#include <string_view>

namespace NUVRA {

/// A built-in compute shader as the compiler takes it: the program part of a container, whose code is the shader's
/// source text. It is made while the driver is compiled, so the library holds the finished part.
template <size_t TextSize>
class BuiltInProgram {
public:
    static constexpr size_t HeadWords = sizeof(ShaderProgramHeader) / sizeof(uint32_t);
    static constexpr size_t Words = HeadWords + (TextSize + 3) / 4;

    /// `codeTag` tells the newer form from the older one.
    consteval BuiltInProgram(std::string_view text, uint32_t version, uint32_t codeTag)
    {
        tokens_[0] = version;
        tokens_[1] = static_cast<uint32_t>(Words);
        tokens_[2] = codeTag;
        tokens_[3] = 0x100;
        tokens_[4] = ShaderProgram::CodeOffset;
        tokens_[5] = static_cast<uint32_t>(TextSize);
        for (size_t i = 0; i < TextSize; ++i) {
            tokens_[HeadWords + i / 4] |= uint32_t{static_cast<unsigned char>(text[i])} << (8 * (i % 4));
        }
    }

    const uint32_t* Tokens() const { return tokens_.data(); }

private:
    std::array<uint32_t, Words> tokens_{};
};

/// Shader model 6.0.
template <const std::string_view& Text>
inline constexpr BuiltInProgram<Text.size()> DxilProgram{Text, ShaderProgram::Version(ShaderProgram::ComputeType, 6, 0),
                                                         ShaderProgram::DxilTag};

/// The program chunk of a shader-model 5.1 container.
template <const std::string_view& Text>
inline constexpr BuiltInProgram<Text.size()> ShaderModel5Program{
    Text, ShaderProgram::Version(ShaderProgram::ComputeType, 5, 1), ShaderProgram::SourceTag};

} // namespace NUVRA
