/*
 * Reserves one stretch of address space and hands out page-aligned ranges of it. Allocate splits a
 * free range, and Free finds a range by its start and joins it with free neighbours, so that free
 * ranges do not pile up side by side. One mutex guards the range lists of all regions.
 */
#include "memory/address_arena.h"

#include "base/align.h"
#include "base/exception.h"

#include <sys/mman.h>

#include <algorithm>

namespace NUVRA {

AddressArena::AddressArena(std::initializer_list<uint64_t> regionSizes)
{
    for (const uint64_t regionSize : regionSizes) {
        const Range whole{.offset = size_, .size = AlignUp(regionSize, PageSize), .free = true};
        // The running total is the region's start: after a first region of one and a half pages,
        // the second starts at page 2.
        regions_.push_back({whole});
        size_ += whole.size;
    }
    void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    Require(base != MAP_FAILED, E_OUTOFMEMORY);
    base_ = reinterpret_cast<uint64_t>(base);
}

AddressArena::~AddressArena()
{
    munmap(reinterpret_cast<void*>(base_), size_);
}

uint64_t AddressArena::Allocate(uint64_t size, size_t region)
{
    const uint64_t need = AlignUp(size, PageSize);
    if (need == 0) {
        return 0;
    }

    // From the top: the untouched remainder is found at once, and holes wait until it has run out.
    const std::lock_guard lock(mutex_);
    Region& ranges = regions_[region];
    const auto fit = std::find_if(ranges.rbegin(), ranges.rend(),
                                  [&](const Range& range) { return range.free && range.size >= need; });
    if (fit == ranges.rend()) {
        return 0;
    }

    // A reverse iterator's base lies one element further on, hence the step back.
    auto taken = std::prev(fit.base());
    if (taken->size > need) {
        const Range rest{.offset = taken->offset + need, .size = taken->size - need, .free = true};
        // The insertion may move the vector's storage, so the iterator is taken anew from its
        // result. Taking 3 pages of a free 10 leaves a free range of 7 behind them.
        taken = std::prev(ranges.insert(std::next(taken), rest));
    }
    taken->size = need;
    taken->free = false;
    return base_ + taken->offset;
}

void AddressArena::Free(uint64_t address) noexcept
{
    // An address below the base wraps to a huge offset, which matches no range.
    const uint64_t offset = address - base_;
    const std::lock_guard lock(mutex_);
    for (Region& region : regions_) {
        const auto range = std::ranges::lower_bound(region, offset, {}, &Range::offset);
        if (range != region.end() && range->offset == offset) {
            Release(region, range);
        }
    }
}

void AddressArena::Release(Region& region, Region::iterator range) noexcept
{
    range->free = true;
    // The following range is merged first, because erasing it leaves this iterator valid. Freeing
    // 3 pages between free ranges of 2 and 4 leaves one of 9.
    if (const auto next = std::next(range); next != region.end() && next->free) {
        range->size += next->size;
        region.erase(next);
    }
    if (range != region.begin() && std::prev(range)->free) {
        std::prev(range)->size += range->size;
        region.erase(range);
    }
}

} // namespace NUVRA
