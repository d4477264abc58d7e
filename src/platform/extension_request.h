#pragma once

#include "base/byte_reader.h"

#include <velna/extension.h>

#include <algorithm>
#include <optional>

namespace NUVRA {

/// A request in the application's extension block. The application chooses the size of the block and may rewrite it
/// at any time, so every access is checked against the block and nothing is trusted for having been validated before.
class ExtensionRequest {
public:
    /// E_INVALIDARG if the block cannot hold a header.
    explicit ExtensionRequest(std::span<std::byte> block) : block_(block)
    {
        Require(block.size() >= sizeof(ExtensionHeader));
    }

    std::span<std::byte> Block() const { return block_; }
    ExtensionHeader Header() const { return Load<ExtensionHeader>(block_.data()); }
    ExtensionFunction Function() const { return Header().function; }

    template <PlainData T>
    bool Holds() const
    {
        return sizeof(T) <= Body().size();
    }

    /// A copy of the payload. What lies beyond the end of the block reads as 0.
    template <PlainData T>
    T Payload() const
    {
        std::array<std::byte, sizeof(T)> bytes{};
        std::copy_n(Body().begin(), std::min(sizeof(T), Body().size()), bytes.begin());
        return Load<T>(bytes.data());
    }

    /// The bytes from an offset in the payload to the end of the block. E_INVALIDARG if it points outside.
    ByteReader At(uint64_t offset) const { return ByteReader(Body()).At(offset); }

    /// E_INVALIDARG, and nothing is written, if the block cannot hold the reply.
    template <PlainData T>
    void Reply(const T& payload) const
    {
        Require(Holds<T>());
        Store(Body().data(), payload);
        SetResult(S_OK);
    }

    void SetResult(HRESULT result) const { Store(block_.data() + offsetof(ExtensionHeader, result), result); }

private:
    std::span<std::byte> Body() const { return block_.subspan(sizeof(ExtensionHeader)); }

    std::span<std::byte> block_;
};

/// Holds the request that the calling thread sent last, until a call that knows its function consumes it.
class ExtensionRequestSlot {
public:
    static void Park(ExtensionRequest request) { parked_ = Parked{request, request.Function()}; }
    static void Clear() noexcept { parked_.reset(); }

    /// The parked request, if it is for one of these functions and has not been overwritten. It stays parked.
    static std::optional<ExtensionRequest> Peek(std::same_as<ExtensionFunction> auto... functions)
    {
        // Some requests are never consumed, and another thread may have destroyed their block since. So the block is
        // not touched for a function that the caller does not know.
        if (parked_ && ((parked_->function == functions) || ...) && parked_->request.Function() == parked_->function)
            [[unlikely]] {
            return parked_->request;
        }
        return std::nullopt;
    }

    /// As `Peek`, but a request that is returned leaves the slot.
    static std::optional<ExtensionRequest> Take(std::same_as<ExtensionFunction> auto... functions)
    {
        const std::optional<ExtensionRequest> request = Peek(functions...);
        if (request) {
            Clear();
        }
        return request;
    }

private:
    struct Parked {
        ExtensionRequest request;
        ExtensionFunction function;
    };

    /// In the thread's static block, so that the view entries, which end a request on every call, reach it without a
    /// call.
    [[gnu::tls_model("initial-exec")]] static inline constinit thread_local std::optional<Parked> parked_;
};

} // namespace NUVRA
