#pragma once

#include <velna/runtime_callbacks.h>

namespace NUVRA {

/// One change to the GPU's page tables.
struct PageTableUpdate {
    enum class Kind : uint32_t { Map = 0, Unmap = 1, Copy = 2 };
    /// The protection of unmapped pages that read as zero and drop what is written.
    static constexpr uint64_t ReadsAsZero = 0x4;

    Kind kind;
    uint32_t reserved;
    uint64_t address; ///< Of a copy, its source.
    uint64_t size;
    /// The allocation to map, the protection of unmapped pages, or the address to copy to.
    uint64_t operand;
    uint64_t allocationOffset;
    uint64_t allocationSize;
    uint64_t reservedTail[2];
};
static_assert(sizeof(PageTableUpdate) == 64 && offsetof(PageTableUpdate, operand) == 24);

/// The updates are made once the fence has reached `fenceValue`, and then it is given the next value.
struct UpdateGpuVirtualAddressArgs {
    KernelContextHandle context;
    KernelHandle fence;
    uint32_t count;
    const PageTableUpdate* updates;
    uint64_t reserved[2];
    uint64_t fenceValue;
    uint64_t flags;
    const uint64_t* entryData; ///< One for each update.
};
static_assert(sizeof(UpdateGpuVirtualAddressArgs) == 64 && offsetof(UpdateGpuVirtualAddressArgs, fenceValue) == 40);

} // namespace NUVRA
