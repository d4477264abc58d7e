#include "sim/zxsc/bytecode.h"

#include "base/align.h"
#include "base/bytes.h"
#include "sim/zxsc/outputs.h"

#include <velna/ddi_shaders.h>
#include <velna/shader_program.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace NUVRA::sim {
namespace {

/// The usage entries follow.
struct Header {
    static constexpr uint32_t Magic = 0x4B524E4C;

    uint32_t version = 0x51;
    uint32_t length;
    uint32_t magic = Magic;
    uint32_t usageCount;
    KernelFeatures features;
};
static_assert(std::has_unique_object_representations_v<Header>);

/// A count of NUMTHREADS: a number, or the name of one that the source defines, as a variant's defines do.
std::optional<uint32_t> CountOf(const std::string& source, std::string_view token)
{
    uint32_t value = 0;
    if (std::from_chars(token.data(), token.data() + token.size(), value).ptr == token.data() + token.size()) {
        return value;
    }
    const std::string definition = "#define " + std::string(token) + " ";
    const size_t at = source.find(definition);
    if (token.empty() || at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoul(source.c_str() + at + definition.size(), nullptr, 10);
}

/// The threads of a group, from the source's NUMTHREADS(x, y, z), when it has one that can be read. The definition of
/// the macro comes first.
std::optional<uint32_t> GroupSizeOf(const std::string& source)
{
    constexpr std::string_view Marker = "NUMTHREADS(";
    constexpr uint32_t LargestGroup = 1024;
    const size_t at = source.rfind(Marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const size_t end = source.find(')', at);
    std::string_view arguments(source.c_str() + at + Marker.size(), source.c_str() + std::min(end, source.size()));
    uint32_t size = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const size_t comma = std::min(arguments.find(','), arguments.size());
        std::string_view token = arguments.substr(0, comma);
        token.remove_prefix(std::min(token.find_first_not_of(' '), token.size()));
        token = token.substr(0, token.find(' '));
        const std::optional<uint32_t> count = CountOf(source, token);
        if (!count || *count == 0 || *count > LargestGroup || (axis < 2 && comma == arguments.size())) {
            return std::nullopt;
        }
        size *= *count;
        arguments.remove_prefix(std::min(comma + 1, arguments.size()));
    }
    return size <= LargestGroup ? std::optional(size) : std::nullopt;
}

/// The driver's own shaders are compute programs whose code is their source text, and every one says how many
/// threads a group has. An application may hand over bytes in the same form for any stage; those are compiled as
/// any other program.
std::optional<uint32_t> BuiltInGroupSize(const ShaderProgramHeader& head, const std::string& source)
{
    if (head.version >> 16 != ShaderProgram::ComputeType) {
        return std::nullopt;
    }
    return GroupSizeOf(source);
}

/// Whether a compiler could have been asked for this. The bytes of a shader may come from an application, and a
/// real compiler makes small kernels of a small program, whatever its tokens say.
bool Plausible(const Header& header, size_t programSize)
{
    constexpr uint32_t LargestPart = 1 << 20;
    constexpr uint32_t LargestScratchClass = 10;
    const KernelFeatures& f = header.features;
    const bool usageFits = header.usageCount <= (programSize - sizeof header) / sizeof(ResourceUsage);
    const bool partsFit = std::ranges::all_of(
        std::array{f.codeSize, f.secondCodeSize, f.shaderDataSize, f.payloadSize, f.outputEntrySize},
        [](uint32_t size) { return size <= LargestPart; });
    const bool scratchFits = f.scratchClass == KernelFeatures::None || f.scratchClass <= LargestScratchClass;
    return usageFits && partsFit && scratchFits && f.addressListCount <= UINT8_MAX && f.extraConstantEntries <= 16 &&
           f.registerCount <= 256 && f.groupSize != 0 && f.groupSize <= 1024 && f.simdWidth != 0 && f.simdWidth <= 32;
}

} // namespace

std::vector<uint32_t> Bytecode(const KernelFeatures& features, std::span<const ResourceUsage> usage)
{
    std::vector<uint32_t> tokens(DivideRoundingUp(sizeof(Header) + usage.size_bytes(), sizeof(uint32_t)));
    Store(tokens.data(),
          Header{.length = Low32(tokens.size()), .usageCount = Low32(usage.size()), .features = features});
    std::ranges::copy(std::as_bytes(usage), reinterpret_cast<std::byte*>(tokens.data()) + sizeof(Header));
    return tokens;
}

zxsc::Program::Program(const uint32_t* bytecode)
{
    const ByteSpan bytes = std::as_bytes(std::span(bytecode, bytecode[BytecodeLengthToken]));
    digest = Digest().Add(bytes).Value();
    if (bytes.size() >= sizeof(ShaderProgramHeader)) {
        const auto head = Load<ShaderProgramHeader>(bytecode);
        const size_t start = offsetof(ShaderProgramHeader, codeTag) + head.codeOffset;
        const bool tagged = head.codeTag == ShaderProgram::DxilTag || head.codeTag == ShaderProgram::SourceTag;
        if (tagged && start <= bytes.size() && head.codeSize <= bytes.size() - start) {
            std::string text(reinterpret_cast<const char*>(bytes.data() + start), head.codeSize);
            if (const std::optional<uint32_t> groupSize = BuiltInGroupSize(head, text)) {
                source = std::move(text);
                features.groupSize = *groupSize;
                features.simdWidth = std::min(features.groupSize, 16u);
            }
            return;
        }
    }
    if (bytes.size() < sizeof(Header)) {
        return;
    }
    if (const auto header = Load<Header>(bytecode); header.magic == Header::Magic && Plausible(header, bytes.size())) {
        const auto* entries = reinterpret_cast<const ResourceUsage*>(bytes.data() + sizeof header);
        features = header.features;
        usage.assign(entries, entries + header.usageCount);
    }
}

} // namespace NUVRA::sim
