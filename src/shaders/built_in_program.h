#pragma once

#include <velna/shader_program.h>

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace NUVRA {

inline constexpr size_t BuiltInProgramHeadWords = sizeof(ShaderProgramHeader) / sizeof(uint32_t);

constexpr size_t BuiltInProgramWords(size_t textSize)
{
    return BuiltInProgramHeadWords + (textSize + 3) / 4;
}

/// Writes the program part of a shader whose source is `parts`, one after the other, into zeroed `tokens` of
/// `BuiltInProgramWords` of the whole text's size. `codeTag` tells the newer form from the older one.
constexpr void WriteBuiltInProgram(std::span<uint32_t> tokens, std::initializer_list<std::string_view> parts,
                                   uint32_t version, uint32_t codeTag)
{
    size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    tokens[0] = version;
    tokens[1] = static_cast<uint32_t>(BuiltInProgramWords(size));
    tokens[2] = codeTag;
    tokens[3] = 0x100;
    tokens[4] = ShaderProgram::CodeOffset;
    tokens[5] = static_cast<uint32_t>(size);
    size_t i = 0;
    for (const std::string_view part : parts) {
        for (const char c : part) {
            tokens[BuiltInProgramHeadWords + i / 4] |= uint32_t{static_cast<unsigned char>(c)} << (8 * (i % 4));
            ++i;
        }
    }
}

/// A program of a source in parts, made at run time: for the variants of a shader, whose source is its defines and
/// then its text.
inline std::vector<uint32_t> BuiltInProgramOf(std::initializer_list<std::string_view> parts, uint32_t version,
                                              uint32_t codeTag)
{
    size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::vector<uint32_t> tokens(BuiltInProgramWords(size));
    WriteBuiltInProgram(tokens, parts, version, codeTag);
    return tokens;
}

/// Shader model 6.0.
inline std::vector<uint32_t> DxilProgramOf(std::initializer_list<std::string_view> parts)
{
    return BuiltInProgramOf(parts, ShaderProgram::Version(ShaderProgram::ComputeType, 6, 0), ShaderProgram::DxilTag);
}

/// A bare shader-model 5.0 token stream, without a container.
inline std::vector<uint32_t> ShaderModel50ProgramOf(std::initializer_list<std::string_view> parts)
{
    return BuiltInProgramOf(parts, ShaderProgram::Version(ShaderProgram::ComputeType, 5, 0), ShaderProgram::SourceTag);
}

/// The program chunk of a shader-model 5.1 container.
inline std::vector<uint32_t> ShaderModel51ProgramOf(std::initializer_list<std::string_view> parts)
{
    return BuiltInProgramOf(parts, ShaderProgram::Version(ShaderProgram::ComputeType, 5, 1), ShaderProgram::SourceTag);
}

/// A built-in compute shader as the compiler takes it: the program part of a container, whose code is the shader's
/// source text. It is made while the driver is compiled, so the library holds the finished part.
template <size_t TextSize>
class BuiltInProgram {
public:
    static constexpr size_t Words = BuiltInProgramWords(TextSize);

    consteval BuiltInProgram(std::string_view text, uint32_t version, uint32_t codeTag)
    {
        WriteBuiltInProgram(tokens_, {text}, version, codeTag);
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
