#pragma once

#include "sim/runtime/resource.h"

#include <velna/extension.h>

namespace NUVRA::sim {

/// The result that a request has until the driver answers it.
inline constexpr HRESULT Unanswered = 0x7FFFFFFF;

/// With the magic that goes with the function.
ExtensionHeader MakeExtensionHeader(ExtensionFunction function, uint32_t size,
                                    std::string_view tag = ExtensionHeader::FuncTag);

/// Sends a request through an `ExtensionChannel`, cut to the channel's size, and returns the result that it got.
HRESULT SendExtension(const Resource& channel, const ExtensionHeader& header, std::span<const std::byte> payload = {});

template <class Payload>
HRESULT SendExtension(const Resource& channel, ExtensionFunction function, uint32_t size, const Payload& payload)
{
    return SendExtension(channel, MakeExtensionHeader(function, size), std::as_bytes(std::span(&payload, 1)));
}

} // namespace NUVRA::sim
