/*
 * Keeps a device's allocations in host memory and translates GPU addresses to it. Three
 * address-ordered structures work together: allocations by handle, reservations that keep ranges
 * apart, and mappings that say what an address points at. Mappings never overlap, because each
 * change first cuts the old ones at its edges and removes what lies between. One shared mutex
 * guards them all. It is not recursive, so public methods that call each other do so unlocked,
 * while IsFree, SplitAt, UnmapLocked and MappingAt expect the caller to hold it.
 */
#include "sim/runtime/video_memory.h"

#include "sim/common/violation.h"
#include "sim/rla/rla.h"

#include <sys/mman.h>

#include <mutex>

namespace NUVRA::sim {
namespace {

constexpr uint64_t PageSize = 4096;
constexpr uint64_t LargePageSize = 0x10000;

/// Zeroed pages, followed by one that cannot be touched.
std::shared_ptr<void> GuardedPages(uint64_t size)
{
    // One page more than asked for: a size of 0x2000 maps 0x3000 bytes, and the page at 0x2000
    // becomes the guard. mprotect takes only page-aligned addresses, so the size has to be a
    // multiple of PageSize.
    void* pages =
        mmap(nullptr, size + PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) {
        return nullptr;
    }
    mprotect(static_cast<std::byte*>(pages) + size, PageSize, PROT_NONE);
    // The deleter must unmap the guard page too, hence the same sum as above.
    return {pages, [size](void* start) { munmap(start, size + PageSize); }};
}

} // namespace

Allocation* VideoMemory::Allocate(KernelHandle handle, const ExtendedAllocationElement& element,
                                  RuntimeResourceHandle resource)
{
    const auto* privateData = static_cast<const std::byte*>(element.privateData);
    const std::optional<RlaAllocationFacts> facts = DescribeAllocation(privateData);
    if (!facts) {
        Violation("an allocation's private data is not Rla's");
        return nullptr;
    }
    // Memory that the caller supplies gets no owner here: `pages` stays null, and the caller has
    // to keep the memory alive as long as the allocation.
    const std::shared_ptr<void> pages = element.systemMemory ? nullptr : GuardedPages(facts->size);
    auto* const start = static_cast<std::byte*>(element.systemMemory ? element.systemMemory : pages.get());
    if (!start) {
        return nullptr;
    }

    return &Add({.handle = handle,
                 .bytes = {start, facts->size},
                 .request = facts->request,
                 .privateData = {privateData, privateData + element.privateDataSize},
                 .resource = resource,
                 .flags = element.flags,
                 .priority = element.priority},
                pages);
}

void VideoMemory::Share(KernelHandle handle, RuntimeResourceHandle resource, const VideoMemory& owner,
                        KernelHandle shared)
{
    std::shared_lock lock(owner.mutex_);
    const Backed original = owner.allocations_.at(shared);
    // The copy holds a reference to the pages, so they survive even if the owner deallocates now.
    // Unlocking before Add means that no thread holds two devices' locks at once, and that the
    // owner may be this very object.
    lock.unlock();
    Add({.handle = handle,
         .bytes = original.allocation.bytes,
         .request = original.allocation.request,
         .privateData = original.allocation.privateData,
         .resource = resource},
        original.pages);
}

Allocation& VideoMemory::Add(Allocation allocation, std::shared_ptr<void> pages)
{
    std::unique_lock lock(mutex_);
    byResource_.emplace(allocation.resource, allocation.handle);
    Backed& backed = allocations_[allocation.handle];
    backed = {std::move(allocation), std::move(pages)};
    // Map takes the lock itself. `backed` stays valid without it, since other insertions do not
    // move a std::map's elements.
    lock.unlock();

    Allocation& added = backed.allocation;
    if (sharedAddresses_) {
        added.gpuAddress = reinterpret_cast<uint64_t>(added.bytes.data());
        Map(added.gpuAddress, added, 0, added.bytes.size());
    }
    return added;
}

bool VideoMemory::DeallocateAllOf(RuntimeResourceHandle resource)
{
    std::vector<KernelHandle> handles;
    std::shared_lock lock(mutex_);
    // Pairs are sorted by resource, then handle, so this starts at the resource's first entry. The
    // handles are collected before anything is deallocated, because Deallocate takes the lock and
    // erases from this set.
    for (auto it = byResource_.lower_bound({resource, 0}); it != byResource_.end() && it->first == resource; ++it) {
        handles.push_back(it->second);
    }
    lock.unlock();
    for (const KernelHandle handle : handles) {
        Deallocate(handle);
    }
    return !handles.empty();
}

void VideoMemory::Deallocate(KernelHandle handle)
{
    if (!Find(handle)) {
        return;
    }
    const std::lock_guard lock(mutex_);
    const auto node = allocations_.extract(handle);
    byResource_.erase({node.mapped().allocation.resource, handle});
    for (const GpuAddressRange range : node.mapped().mappedRanges) {
        auto mapping = mappings_.lower_bound(range.start);
        while (mapping != mappings_.end() && mapping->first < range.end) {
            // A range only says where the allocation was once mapped. Another allocation or a zero
            // mapping may have taken the addresses since, and those entries must stay.
            const bool ours = mapping->second.bytes && mapping->second.allocation == handle;
            mapping = ours ? mappings_.erase(mapping) : std::next(mapping);
        }
    }
    for (const uint64_t address : node.mapped().reservations) {
        reservationEnds_.erase(address);
    }
}

Allocation* VideoMemory::Find(KernelHandle handle)
{
    const std::shared_lock lock(mutex_);
    const auto found = allocations_.find(handle);
    if (found == allocations_.end()) {
        Violation("no allocation has the handle " + Hex(handle));
        return nullptr;
    }
    return &found->second.allocation;
}

std::vector<Allocation> VideoMemory::Live() const
{
    const std::shared_lock lock(mutex_);
    std::vector<Allocation> live;
    for (const auto& [handle, backed] : allocations_) {
        live.push_back(backed.allocation);
    }
    return live;
}

bool VideoMemory::IsFree(uint64_t address, uint64_t size) const
{
    // Reservations do not overlap, so only the last one that starts before the end of the range
    // can reach into it. With 0x10000 to 0x14000 taken, 0x1000 bytes at 0x14000 are free, but at
    // 0x13000 they are not, as 0x14000 lies above 0x13000.
    const auto after = reservationEnds_.lower_bound(address + size);
    return after == reservationEnds_.begin() || std::prev(after)->second <= address;
}

std::optional<uint64_t> VideoMemory::Reserve(GpuAddressRange window, uint64_t size)
{
    // The gap behind each reservation makes an overrun land on unmapped addresses.
    const auto behind = [](uint64_t end) { return (end + LargePageSize) & ~(LargePageSize - 1); };

    const std::lock_guard lock(mutex_);
    uint64_t& searchStart = searchStarts_.try_emplace(window.start, window.start).first->second;
    // The first pass goes on from where the last reservation in this window left off. Only when
    // the rest of the window has no room does the second pass return to its start and reuse
    // released addresses.
    for (uint64_t address : {searchStart, window.start}) {
        // Comparing the address first keeps the subtraction from wrapping once a jump has gone
        // past the window.
        while (address <= window.end && size <= window.end - address) {
            if (IsFree(address, size)) {
                reservationEnds_[address] = address + size;
                // The next search begins at a 64 KiB boundary strictly beyond the end: both
                // 0x20000 and 0x24000 lead to 0x30000.
                searchStart = behind(address + size);
                return address;
            }
            // IsFree has just failed, so a reservation before this bound exists and ends above
            // `address`. Jumping behind it therefore always moves forward.
            address = behind(std::prev(reservationEnds_.lower_bound(address + size))->second);
        }
    }
    return std::nullopt;
}

bool VideoMemory::ReserveAt(uint64_t address, uint64_t size)
{
    const std::lock_guard lock(mutex_);
    // The result of emplace matters for an empty range: IsFree accepts size 0 at the start of an
    // existing reservation, but the insertion fails there.
    return IsFree(address, size) && reservationEnds_.emplace(address, address + size).second;
}

bool VideoMemory::Release(uint64_t address)
{
    const std::lock_guard lock(mutex_);
    const auto reservation = reservationEnds_.extract(address);
    if (reservation) {
        // The stored value is the end address, not a size. Everything mapped in the range goes,
        // whichever allocation it belongs to.
        UnmapLocked(address, reservation.mapped() - address);
    }
    return !reservation.empty();
}

void VideoMemory::Map(uint64_t address, const Allocation& allocation, uint64_t offset, uint64_t size)
{
    // Written as a subtraction so that a huge size cannot overflow a sum. For 0x3000 bytes and an
    // offset of 0x1000, sizes up to 0x2000 pass.
    if (offset > allocation.bytes.size() || size > allocation.bytes.size() - offset) {
        Violation("a mapping reaches past the end of allocation " + Hex(allocation.handle));
        return;
    }
    const std::lock_guard lock(mutex_);
    UnmapLocked(address, size);
    mappings_[address] = {allocation.handle, allocation.bytes.data() + offset, size};
    // The entry remains after an unmap; Deallocate relies on finding every place where the
    // allocation may still be mapped.
    allocations_.at(allocation.handle).mappedRanges.push_back({address, address + size});
}

void VideoMemory::CopyMapping(uint64_t destination, uint64_t source, uint64_t size)
{
    const std::lock_guard lock(mutex_);
    // After both cuts, a mapping that covers the source is an entry starting exactly there and
    // reaching no further than `size` bytes.
    SplitAt(source);
    SplitAt(source + size);
    const auto found = mappings_.find(source);
    const bool mapped = found != mappings_.end();
    // Copied by value before the destination is cleared, since the two ranges may overlap and the
    // entry could be erased. An unmapped source leaves the destination unmapped.
    const Mapping mapping = mapped ? found->second : Mapping{};
    UnmapLocked(destination, size);
    if (mapped) {
        mappings_[destination] = mapping;
        if (mapping.bytes) {
            allocations_.at(mapping.allocation).mappedRanges.push_back({destination, destination + size});
        }
    }
}

void VideoMemory::Unmap(uint64_t address, uint64_t size, UnmappedPages pages)
{
    const std::lock_guard lock(mutex_);
    UnmapLocked(address, size);
    // Null bytes mark the range as zeros. An empty range gets no entry, as it would cover no
    // address.
    if (pages == UnmappedPages::ReadAsZero && size != 0) {
        mappings_[address] = {0, nullptr, size};
    }
}

void VideoMemory::UnmapLocked(uint64_t address, uint64_t size)
{
    // With both edges cut, whole entries can be erased. Unmapping 0x1000 bytes at 0x2000 from a
    // mapping of 0x1000 to 0x5000 leaves 0x1000 to 0x2000 and 0x3000 to 0x5000.
    SplitAt(address);
    SplitAt(address + size);
    mappings_.erase(mappings_.lower_bound(address), mappings_.lower_bound(address + size));
}

void VideoMemory::SplitAt(uint64_t address)
{
    const auto after = mappings_.lower_bound(address);
    if (after == mappings_.begin()) {
        return;
    }
    auto& [start, mapping] = *std::prev(after);
    if (const uint64_t offset = address - start; offset < mapping.size) {
        // The tail is made first, because its size comes from the old size, which the next
        // statement cuts down to the head. An entry that starts at the address itself is not
        // touched, as lower_bound puts it in `after`.
        mappings_[address] = {mapping.allocation, mapping.bytes ? mapping.bytes + offset : nullptr,
                              mapping.size - offset};
        mapping.size = offset;
    }
}

std::optional<uint64_t> VideoMemory::MapAnywhere(GpuAddressRange window, Allocation& allocation, uint64_t offset,
                                                 uint64_t size)
{
    const std::optional<uint64_t> address = Reserve(window, size);
    if (address) {
        Map(*address, allocation, offset, size);
        const std::lock_guard lock(mutex_);
        allocation.gpuAddress = *address;
        // Recorded so that Deallocate gives the reservation back.
        allocations_.at(allocation.handle).reservations.push_back(*address);
    }
    return address;
}

const VideoMemory::Mapping* VideoMemory::MappingAt(uint64_t address, uint64_t& offset) const
{
    // upper_bound, so that a mapping starting exactly at the address is the one before `after`.
    // The pointer returned is valid only while the caller holds the lock.
    const auto after = mappings_.upper_bound(address);
    if (after == mappings_.begin()) {
        return nullptr;
    }
    const auto& [start, mapping] = *std::prev(after);
    offset = address - start;
    return offset < mapping.size ? &mapping : nullptr;
}

std::span<std::byte> VideoMemory::Translate(uint64_t address) const
{
    const std::shared_lock lock(mutex_);
    uint64_t offset = 0;
    const Mapping* mapping = MappingAt(address, offset);
    // Reaches to the end of this one mapping: 0x3000 bytes mapped at 0x1000 give 0x2800 bytes for
    // 0x1800. Neighbouring mappings are not joined, and zeros give an empty span just as unmapped
    // addresses do.
    return mapping && mapping->bytes ? std::span(mapping->bytes + offset, mapping->size - offset)
                                     : std::span<std::byte>{};
}

uint64_t VideoMemory::ZeroBytesAt(uint64_t address) const
{
    const std::shared_lock lock(mutex_);
    uint64_t offset = 0;
    const Mapping* mapping = MappingAt(address, offset);
    // Tells the two empty results of Translate apart: above 0 for addresses that read as zero, 0
    // for unmapped ones.
    return mapping && !mapping->bytes ? mapping->size - offset : 0;
}

} // namespace NUVRA::sim
