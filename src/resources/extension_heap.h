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
    /// A channel whose buffer cannot be had clears the thread's parked request, as the disposal of one does.
    explicit ExtensionHeap(size_t size)
    try : buffer_(size) {
    } catch (...) {
        ExtensionRequestSlot::Clear();
    }

    /// The request that this thread has parked may lie in the buffer.
    ~ExtensionHeap() { ExtensionRequestSlot::Clear(); }

    std::span<std::byte> Buffer() { return buffer_; }

private:
    std::vector<std::byte> buffer_;
};

} // namespace NUVRA
