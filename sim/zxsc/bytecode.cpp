#include "sim/zxsc/bytecode.h"

#include "base/align.h"
#include "base/bytes.h"
#include "sim/zxsc/outputs.h"

#include <velna/ddi_shaders.h>

#include <algorithm>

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
    if (bytes.size() < sizeof(Header)) {
        return;
    }
    if (const auto header = Load<Header>(bytecode); header.magic == Header::Magic) {
        const auto* entries = reinterpret_cast<const ResourceUsage*>(bytes.data() + sizeof header);
        features = header.features;
        usage.assign(entries, entries + header.usageCount);
    }
}

} // namespace NUVRA::sim
