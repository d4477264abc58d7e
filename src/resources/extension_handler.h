#pragma once

#include "base/pinned.h"

#include <velna/result.h>

#include <atomic>
#include <cstddef>
#include <span>

namespace NUVRA {

class ExtensionRequest;
class MemoryContext;
struct ExtensionGpuRange;

/// A device's end of the vendor-extension channel.
class ExtensionHandler : Pinned {
public:
    explicit ExtensionHandler(const MemoryContext& memory) : memory_(memory) {}

    /// Answers a capability query, or parks a request for the call that it is meant for. The only way back to the
    /// application is the request's result; a block that holds no request is left as it is.
    void HandleExtensionRequest(std::span<std::byte> block) noexcept;

private:
    template <class Caps>
    void ReplyCaps(const ExtensionRequest& request);
    HRESULT Accept(const ExtensionRequest& request) const;
    bool Reserve(const ExtensionGpuRange& range) const;

    const MemoryContext& memory_;
    std::atomic<bool> capsQueried_ = false;
};

} // namespace NUVRA
