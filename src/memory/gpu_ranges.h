#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>

namespace NUVRA {

/// The GPU ranges of a device's live heaps and reserved buffers, so that a raw GPU address from a caller can be placed
/// before the GPU is sent there. A vendor-extension channel has host memory in place of a range, and is not kept.
class GpuRanges {
public:
    /// Does nothing for an empty range.
    void Insert(uint64_t address, uint64_t size);
    /// Does nothing for a range that is not kept.
    void Erase(uint64_t address) noexcept;

    /// Whether `bytes` from `address` on lie in one kept range.
    bool Hold(uint64_t address, uint64_t bytes) const;

    /// Host memory that a channel holds where its GPU address would be. Does nothing for an empty range.
    void InsertHost(uint64_t address, uint64_t size);
    /// Does nothing for a range that is not kept.
    void EraseHost(uint64_t address) noexcept;

    /// Whether any of `bytes` (at least one) from `address` on lie in a channel's host memory. While no channel
    /// lives this is one load, which lets the binding entries ask it on every call.
    bool TouchHostMemory(uint64_t address, uint64_t bytes) const
    {
        return hostRangeCount_.load(std::memory_order_acquire) != 0 && FindHost(address, bytes);
    }

private:
    bool FindHost(uint64_t address, uint64_t bytes) const;

    mutable std::shared_mutex mutex_;
    /// The size of each range, by its first address.
    std::map<uint64_t, uint64_t> ranges_;
    /// The size of each channel's host memory, by its first address.
    std::map<uint64_t, uint64_t> hostRanges_;
    std::atomic<size_t> hostRangeCount_{0};
};

} // namespace NUVRA
