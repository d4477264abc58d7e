/*
 * Assembles extension requests as byte vectors and delivers them through a mapped channel. A
 * payload is laid out first, with offsets counted from its own start, and Block then puts the
 * header in front. KernelRequest does both steps, while ShaderContainer returns bytes for a caller
 * to embed in a payload. Send is the last step and accepts arbitrary bytes, not just the blocks
 * built here.
 */
#include "fuzz/extension_blocks.h"

#include "base/bytes.h"
#include "sim/runtime/extension.h"
#include "sim/zxsc/bytecode.h"

#include <algorithm>
#include <cstring>

namespace NUVRA::fuzz {
namespace {

// Grows the vector as far as the word needs and never shrinks it. Skipped bytes become zero:
// writing at 28 right after 0 leaves 4 to 27 zero.
void Put(Bytes& bytes, size_t offset, uint32_t word)
{
    bytes.resize(std::max(bytes.size(), offset + sizeof word));
    Store(&bytes[offset], word);
}

} // namespace

Bytes Block(ExtensionFunction function, const Bytes& payload)
{
    // The declared size includes the header itself.
    const auto size = static_cast<uint32_t>(sizeof(ExtensionHeader) + payload.size());
    const ExtensionHeader header = sim::MakeExtensionHeader(function, size);
    Bytes block(sizeof header);
    std::memcpy(block.data(), &header, sizeof header);
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

Bytes KernelRequest(KernelProgramKind kind, std::string_view program, std::string_view options)
{
    Bytes payload(sizeof(ExtensionKernel));
    // A program of 6 bytes puts the options at sizeof(ExtensionKernel) + 6.
    ExtensionKernel kernel{.programOffset = sizeof(ExtensionKernel),
                           .programSize = static_cast<uint32_t>(program.size()),
                           .programKind = kind,
                           .buildOptionsOffset = sizeof(ExtensionKernel) + program.size()};
    std::memcpy(payload.data(), &kernel, sizeof kernel);
    for (const std::string_view text : {program, options}) {
        const auto bytes = std::as_bytes(std::span(text));
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    // Only the options end in a zero; the program's length travels in programSize.
    payload.push_back(std::byte{0});
    return Block(ExtensionFunction::ComputeKernel, payload);
}

Bytes ShaderContainer(uint32_t salt)
{
    return ShaderContainer(sim::Bytecode({.salt = salt}));
}

Bytes ShaderContainer(const std::vector<uint32_t>& program)
{
    // The container's code, its chunk count at 28, the chunk offsets, and one chunk of program words.
    constexpr uint32_t Container = 0x43425844;
    constexpr uint32_t ProgramChunk = 0x58454853;
    Bytes container;
    Put(container, 0, Container);
    Put(container, 28, 1);
    Put(container, 32, 36);
    Put(container, 36, ProgramChunk);
    // The chunk's size counts its program words in bytes, without its tag and size fields: 3 words
    // give 12, and the container ends at 56.
    Put(container, 40, static_cast<uint32_t>(program.size() * sizeof(uint32_t)));
    for (size_t word = 0; word < program.size(); ++word) {
        Put(container, 44 + 4 * word, program[word]);
    }
    return container;
}

void Send(const sim::Resource& channel, Input block)
{
    std::byte* const mapped = channel.Map();
    // A block longer than the channel loses its tail, but its header still declares the full size.
    std::copy_n(block.begin(), std::min<size_t>(block.size(), channel.Desc().width), mapped);
    channel.Unmap();
}

} // namespace NUVRA::fuzz
