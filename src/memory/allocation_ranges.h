#pragma once

#include "memory/gpu_allocation.h"

#include <velna/ddi_device_misc.h>

#include <span>

namespace NUVRA {

/// One allocation of an object, as the runtime is told of it. An object inside another's allocation names that one.
struct ListedAllocation {
    GpuAllocation allocation;
    KernelHandle kernelAllocation = allocation.handle;
    uint64_t offset = 0; ///< Of the object in the kernel allocation.
};

/// The arrays and counts of one query of an object's memory. The counts hold the capacities on entry.
struct AllocationRangeQuery {
    uint32_t* rangeCount;
    AddressRangeRecord* ranges;
    uint32_t* allocationCount;
    KernelAllocationRecord* allocations;
};

/// Writes a range record and an allocation record for each allocation that has a kernel handle or a layout, as far as
/// the arrays reach, and sets the counts to what was written. With neither array and no capacities it only counts.
void ListAllocationRanges(const AllocationRangeQuery& query, std::span<const ListedAllocation> allocations);

} // namespace NUVRA
