#pragma once

#include <velna/handles.h>

#include <cstddef>
#include <cstdint>

namespace NUVRA {

struct RlaResourceInfo;

/// Describes one allocation; it owns nothing. A block of host memory has neither handle nor Rla information.
struct GpuAllocation {
    KernelHandle handle = 0;
    /// The GPU address less the base of the pool's heap. Most pools have none, and a host block has its CPU address.
    uint64_t heapOffset = 0;
    std::byte* cpuAddress = nullptr;
    RlaResourceInfo* rlaInfo = nullptr;
    /// The paging fence value at which the last mapping or residency work is done.
    uint64_t pagingFence = 0;
    uint64_t size = 0;

    bool Empty() const { return size == 0; }
    friend bool operator==(const GpuAllocation&, const GpuAllocation&) = default;
};

} // namespace NUVRA
