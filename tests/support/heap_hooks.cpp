#include "tests/support/heap_hooks.h"

#include "sim/common/faults.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace NUVRA {
namespace {

constexpr std::align_val_t DefaultAlignment{__STDCPP_DEFAULT_NEW_ALIGNMENT__};

std::atomic<int64_t> liveBlocks;
std::atomic<int64_t> liveBytes;
std::atomic<uint64_t> driverAllocations;

void* TryAllocate(size_t size, std::align_val_t alignment = DefaultAlignment) noexcept
{
    if (sim::InsideDriver()) {
        driverAllocations.fetch_add(1, std::memory_order_relaxed);
        if (sim::Faults::Strike()) {
            return nullptr;
        }
    }
    void* block = nullptr;
    if (posix_memalign(&block, static_cast<size_t>(std::max(alignment, DefaultAlignment)), size) != 0) {
        return nullptr;
    }
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

void* Allocate(size_t size, std::align_val_t alignment = DefaultAlignment)
{
    void* block = TryAllocate(size, alignment);
    return block ? block : throw std::bad_alloc();
}

void Release(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    // Asked of the allocator at both ends, the size of a block is the same when it goes as when it came.
    liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

} // namespace

int64_t LiveHeapBlocks()
{
    return liveBlocks;
}

int64_t LiveHeapBytes()
{
    return liveBytes;
}

uint64_t DriverHeapAllocations()
{
    return driverAllocations;
}

} // namespace NUVRA

// Every form is replaced, because the sanitizers would otherwise pair their own with ours.
// clang-format off
using NUVRA::Allocate, NUVRA::TryAllocate, NUVRA::Release, std::align_val_t, std::nothrow_t;

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, align_val_t alignment) { return Allocate(size, alignment); }
void* operator new[](size_t size, align_val_t alignment) { return Allocate(size, alignment); }
void* operator new(size_t size, const nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](size_t size, const nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new(size_t size, align_val_t align, const nothrow_t&) noexcept { return TryAllocate(size, align); }
void* operator new[](size_t size, align_val_t align, const nothrow_t&) noexcept { return TryAllocate(size, align); }

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, align_val_t) noexcept { Release(block); }
void operator delete[](void* block, align_val_t) noexcept { Release(block); }
void operator delete(void* block, size_t, align_val_t) noexcept { Release(block); }
void operator delete[](void* block, size_t, align_val_t) noexcept { Release(block); }
// clang-format on
