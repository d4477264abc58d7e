#pragma once

#include "base/pinned.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace NUVRA {

/// A stretch of the process's address space, cut into regions, from which page-aligned ranges are handed out.
/// Memory is backed only where it is touched.
class AddressArena : Pinned {
public:
    /// Fails with E_OUTOFMEMORY when the address space cannot be reserved.
    explicit AddressArena(std::initializer_list<uint64_t> regionSizes);
    ~AddressArena();

    uint64_t Base() const { return base_; }
    uint64_t Size() const { return size_; }

    /// Returns 0 when the size is 0 or no free range of the region fits.
    uint64_t Allocate(uint64_t size, size_t region = 0);

    /// An address at which no range starts is ignored.
    void Free(uint64_t address) noexcept;

private:
    struct Range {
        uint64_t offset;
        uint64_t size;
        bool free;
    };
    /// Covers its part of the arena without gaps, in address order.
    using Region = std::vector<Range>;

    static void Release(Region& region, Region::iterator range) noexcept;

    std::mutex mutex_;
    std::vector<Region> regions_;
    uint64_t base_ = 0;
    uint64_t size_ = 0;
};

} // namespace NUVRA
