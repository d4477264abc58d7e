#pragma once

#include <cstdint>

// The program part of a shader container in its newer form: a token-stream head, then a code header and the code.
// The built-in compute shaders travel in this form with their source text as the code, and the older form's
// program chunk holds the same parts under its own code tag.

namespace NUVRA {

struct ShaderProgramHeader {
    /// Program type in bits 16 to 31, then the major and minor model in bits 4 to 7 and 0 to 3.
    uint32_t version;
    uint32_t sizeInWords; ///< Of the whole part, this header included.
    uint32_t codeTag;
    uint32_t codeVersion;
    uint32_t codeOffset; ///< In bytes, from `codeTag`.
    uint32_t codeSize;   ///< In bytes.
};
static_assert(sizeof(ShaderProgramHeader) == 24);

namespace ShaderProgram {
inline constexpr uint32_t ComputeType = 5;
inline constexpr uint32_t DxilTag = 0x4C495844;   ///< "DXIL": the newer form.
inline constexpr uint32_t SourceTag = 0x4C534C48; ///< "HLSL": source text in the older form's program chunk.
inline constexpr uint32_t CodeOffset = 16;

constexpr uint32_t Version(uint32_t type, uint32_t major, uint32_t minor)
{
    return type << 16 | major << 4 | minor;
}
} // namespace ShaderProgram

} // namespace NUVRA
