/*
 * Indexes the chunks of a DXBC container by their code through its offset table, then returns the
 * program chunk as a vector of 32-bit words.
 */
#include "shaders/dxbc_container.h"

#include "base/byte_reader.h"

#include <map>

namespace NUVRA {
namespace {

constexpr uint32_t ChunkCountOffset = 28;
constexpr uint32_t ChunkTableOffset = 32;
constexpr uint32_t LengthToken = 1;

} // namespace

std::vector<uint32_t> DxbcProgram(ByteSpan container)
{
    const ByteReader whole(container);
    Require(ByteReader(whole).Read<uint32_t>() == FourCc("DXBC"));
    const auto chunkCount = whole.At(ChunkCountOffset).Read<uint32_t>();
    ByteReader table = whole.At(ChunkTableOffset);

    std::map<uint32_t, ByteSpan> chunks;
    for (uint32_t i = 0; i < chunkCount; ++i) {
        ByteReader chunk = whole.At(table.Read<uint32_t>());
        const auto code = chunk.Read<uint32_t>();
        const auto size = chunk.Read<uint32_t>();
        // Of several chunks with the same code, the first in the table is kept.
        chunks.try_emplace(code, chunk.Take(size));
    }
    // The order of this list decides, not that of the container: with both SHEX and DXIL present,
    // SHEX is returned.
    for (const uint32_t code : {FourCc("SHDR"), FourCc("SHEX"), FourCc("DXIL")}) {
        if (const auto found = chunks.find(code); found != chunks.end()) {
            // The newer program part has its length in the same word as the older token stream, and the compiler
            // reads that far.
            const ByteSpan bytes = found->second;
            // Rounds down: a chunk of 10 bytes gives two tokens, and its last two bytes are
            // dropped.
            std::vector<uint32_t> tokens(bytes.size() / sizeof(uint32_t));
            Require(tokens.size() > LengthToken);
            std::memcpy(tokens.data(), bytes.data(), tokens.size() * sizeof(uint32_t));
            Require(tokens[LengthToken] <= tokens.size());
            return tokens;
        }
    }
    Throw(E_INVALIDARG);
}

} // namespace NUVRA
