/*
 * Builds extension requests and sends them through a mapped resource, where the driver writes its
 * answer over the header.
 */
#include "sim/runtime/extension.h"

#include <algorithm>
#include <cstring>

namespace NUVRA::sim {

ExtensionHeader MakeExtensionHeader(ExtensionFunction function, uint32_t size, std::string_view tag)
{
    const bool isQuery = function == ExtensionFunction::Capabilities;
    ExtensionHeader header{.function = function, .size = size, .result = Unanswered};
    (isQuery ? ExtensionHeader::CapsMagic : ExtensionHeader::ResourceMagic)
        .copy(header.magic.data(), header.magic.size());
    // Copies no more than the field holds; a longer tag is cut.
    tag.copy(header.tag.data(), header.tag.size());
    return header;
}

HRESULT SendExtension(const Resource& channel, const ExtensionHeader& header, std::span<const std::byte> payload)
{
    const size_t blockSize = channel.Desc().width;
    const size_t headerBytes = std::min(sizeof header, blockSize);
    std::byte* const block = channel.Map();
    std::memcpy(block, &header, headerBytes);
    // With room for 16 bytes after the header, a payload of 24 loses its last 8.
    std::copy_n(payload.begin(), std::min(payload.size(), blockSize - headerBytes), block + headerBytes);
    channel.Unmap();

    // Starting from the request keeps its own result when the channel is too short to hold that
    // field.
    ExtensionHeader answered = header;
    std::memcpy(&answered, block, headerBytes);
    return answered.result;
}

} // namespace NUVRA::sim
