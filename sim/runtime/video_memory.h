#pragma once

#include "sim/common/gpu_memory.h"

#include <velna/adapter_record.h>
#include <velna/rla_request.h>
#include <velna/runtime_callbacks.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <vector>

namespace NUVRA::sim {

/// What the kernel driver knows about an allocation.
struct Allocation {
    KernelHandle handle;
    std::span<std::byte> bytes;
    RlaSurfaceRequest request;
    std::vector<std::byte> privateData;
    RuntimeResourceHandle resource;
    Flags<AllocationFlag> flags;
    uint32_t priority;
    uint64_t gpuAddress = 0; ///< Of its latest mapping.
    uint32_t residency = 0;  ///< How often it was made resident, less how often it was evicted.
    uint32_t locks = 0;
    bool offered = false;
};

/// What becomes of addresses that are unmapped: touching them is a fault, or they read as zero and drop writes.
enum class UnmappedPages { Fault, ReadAsZero };

/// A device's allocations, backed by host memory, and the GPU addresses at which they are mapped.
class VideoMemory final : public GpuMemory {
public:
    /// With `sharedAddresses`, every allocation is mapped at its CPU address from the start.
    explicit VideoMemory(bool sharedAddresses) : sharedAddresses_(sharedAddresses) {}

    /// Null when the host cannot back the allocation.
    Allocation* Allocate(KernelHandle handle, const ExtendedAllocationElement& element, RuntimeResourceHandle resource);
    /// Gives an allocation of any device a second handle here. The bytes last until both are deallocated.
    void Share(KernelHandle handle, RuntimeResourceHandle resource, const VideoMemory& owner, KernelHandle shared);
    void Deallocate(KernelHandle handle);
    /// False when the resource has no allocation.
    bool DeallocateAllOf(RuntimeResourceHandle resource);

    /// Null, with a violation, for a handle that names no allocation.
    Allocation* Find(KernelHandle handle);

    /// In the order of creation.
    std::vector<Allocation> Live() const;

    /// Finds room for `size` bytes in the window, and keeps it until `Release`.
    std::optional<uint64_t> Reserve(GpuAddressRange window, uint64_t size);
    /// Keeps the addresses from `address` on; false when any of them is taken.
    bool ReserveAt(uint64_t address, uint64_t size);
    /// Gives up a reservation and unmaps what lies in it; false when none starts at the address.
    bool Release(uint64_t address);

    /// Points GPU addresses at part of an allocation, replacing what they pointed at.
    void Map(uint64_t address, const Allocation& allocation, uint64_t offset, uint64_t size);
    void Unmap(uint64_t address, uint64_t size, UnmappedPages pages = UnmappedPages::Fault);
    /// Points `size` bytes at what those at `source` point at: one piece of an allocation, zeros or nothing.
    void CopyMapping(uint64_t destination, uint64_t source, uint64_t size);

    /// Reserves room in the window and maps the allocation there, until it is deallocated.
    std::optional<uint64_t> MapAnywhere(GpuAddressRange window, Allocation& allocation, uint64_t offset, uint64_t size);

    std::span<std::byte> Translate(uint64_t address) const override;
    uint64_t ZeroBytesAt(uint64_t address) const override;

private:
    struct Backed {
        Allocation allocation;
        std::shared_ptr<void> pages;
        std::vector<uint64_t> reservations;
        /// Every address that was ever mapped to it lies in one of these.
        std::vector<GpuAddressRange> mappedRanges;
    };
    /// Without bytes, the addresses read as zero and drop writes.
    struct Mapping {
        KernelHandle allocation;
        std::byte* bytes;
        uint64_t size;
    };

    /// The mapping that holds the address, if any.
    const Mapping* MappingAt(uint64_t address, uint64_t& offset) const;

    Allocation& Add(Allocation allocation, std::shared_ptr<void> pages);
    bool IsFree(uint64_t address, uint64_t size) const;
    void SplitAt(uint64_t address);
    void UnmapLocked(uint64_t address, uint64_t size);

    const bool sharedAddresses_;
    mutable std::shared_mutex mutex_;
    std::map<KernelHandle, Backed> allocations_;
    std::set<std::pair<RuntimeResourceHandle, KernelHandle>> byResource_;
    std::map<uint64_t, Mapping> mappings_;
    std::map<uint64_t, uint64_t> reservationEnds_;
    /// By the start of each window: addresses are not reused soon, so that a stale one stays unmapped.
    std::map<uint64_t, uint64_t> searchStarts_;
};

} // namespace NUVRA::sim
