#pragma once

#include "base/pinned.h"
#include "platform/extension_request.h"

#include <cstddef>
#include <span>
#include <vector>

namespace NUVRA {

/// The host memory behind a vendor-extension channel. The application writes a request into it while it is mapped.
class ExtensionHeap : Pinned {
public:
    explicit ExtensionHeap(size_t size) : buffer_(size) {}

    /// The request that this thread has parked may lie in the buffer.
    ~ExtensionHeap() { ExtensionRequestSlot::Clear(); }

    std::span<std::byte> Buffer() { return buffer_; }

private:
    std::vector<std::byte> buffer_;
};

} // namespace NUVRA
