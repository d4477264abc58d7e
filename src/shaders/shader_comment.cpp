/*
 * Wraps the disassembly of a pipeline's kernels in a small XML document, and converts text to
 * UTF-16 code units held in 32-bit elements. A kernel without code gets no block, so a list with
 * no code at all yields just the outer element. The conversion goes through a lenient UTF-8
 * decoder that has no failure result and moves on by at least one byte per step, so the loop over
 * it ends for any input.
 */
#include "shaders/shader_comment.h"

namespace NUVRA {
namespace {

constexpr std::string_view HeaderLine =
    "// This is a driver generated header comment and consequently has no source opcode information\n";
static_assert(HeaderLine.size() == 95);

/// Decodes one character, advancing `at`. A malformed sequence stands for itself, one byte at a time.
char32_t NextCharacter(std::string_view text, size_t& at)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    // ASCII, a stray continuation byte and a sequence cut off by the end of the text all end here.
    // The bounds test also keeps the reads below inside the view.
    if (length <= 1 || at + length > text.size()) {
        ++at;
        return lead;
    }
    // Drops the length bits of the lead byte. For C3 A9 the mask is 0x1F, which leaves 3, and the
    // loop then makes (3 << 6) | 0x29 = 0xE9.
    char32_t character = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        character = (character << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return character;
}

} // namespace

std::string ShaderComment(const IsaDisassembler::Disassembly& disassembly, std::span<const CommentedKernel> kernels)
{
    std::string document = "<comments>\n";
    for (const CommentedKernel& kernel : kernels) {
        if (kernel.code.data == nullptr) {
            continue;
        }
        const std::string_view text = disassembly.Disassemble({kernel.code.data, kernel.code.count});
        document.append("<shader ilsource=\"DXBC\" stage=\"").append(kernel.stage).append("\">\n");
        document.append("<comment>\n<![CDATA[").append(HeaderLine).append(text).append("]]>\n");
        document.append("</comment>\n</shader>\n");
    }
    return document.append("</comments>\n");
}

std::vector<uint32_t> WidenComment(std::string_view text)
{
    std::vector<uint32_t> wide;
    // No byte yields more than one element, since even a four-byte sequence becomes two, so this
    // leaves room for the zero as well.
    wide.reserve(text.size() + 1);
    for (size_t at = 0; at < text.size();) {
        const char32_t character = NextCharacter(text, at);
        // Splits the character into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (character >= 0x10000) {
            wide.push_back(0xD800 + ((character - 0x10000) >> 10));
            wide.push_back(0xDC00 + ((character - 0x10000) & 0x3FF));
        } else {
            wide.push_back(character);
        }
    }
    wide.push_back(0);
    return wide;
}

} // namespace NUVRA
