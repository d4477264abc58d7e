/*
 * Walks an object's allocations once, and either counts them or writes their records.
 */
#include "memory/allocation_ranges.h"

namespace NUVRA {

void ListAllocationRanges(const AllocationRangeQuery& query, std::span<const ListedAllocation> allocations)
{
    // The same pointers carry capacities in and counts out, so the capacities are read before
    // anything is written back.
    const uint32_t rangeCapacity = *query.rangeCount;
    const uint32_t allocationCapacity = *query.allocationCount;
    const bool countOnly = !query.ranges && !query.allocations && rangeCapacity == 0 && allocationCapacity == 0;
    uint32_t ranges = 0;
    uint32_t kernelAllocations = 0;
    for (const ListedAllocation& listed : allocations) {
        const GpuAllocation& a = listed.allocation;
        if (a.handle == 0 && a.rlaInfo == nullptr) {
            continue;
        }
        if (countOnly) {
            ++ranges;
            kernelAllocations += listed.kernelAllocation != 0;
            continue;
        }
        // The two arrays fill independently: one that is full or null does not stop the other, and
        // a null one reports 0.
        if (ranges < rangeCapacity && query.ranges) {
            // The end is exclusive: offset 0x1000 with size 0x200 ends at 0x1200.
            query.ranges[ranges++] = {.zero = 0, .start = a.heapOffset, .end = a.heapOffset + a.size};
        }
        if (kernelAllocations < allocationCapacity && query.allocations) {
            query.allocations[kernelAllocations++] = {
                .zero = 0, .allocation = listed.kernelAllocation, .offset = listed.offset, .size = a.size};
        }
    }
    *query.rangeCount = ranges;
    *query.allocationCount = kernelAllocations;
}

} // namespace NUVRA
