/*
 * Carries out page table updates on the video memory and lets GPU commands trigger them through a
 * window of addresses. The window holds one update at a time, which must be complete before the
 * doorbell is touched.
 */
#include "sim/runtime/page_tables.h"

#include "sim/runtime/video_memory.h"

namespace NUVRA::sim {

void Apply(const PageTableUpdate& update, VideoMemory& memory)
{
    switch (update.kind) {
    case PageTableUpdate::Kind::Map:
        // The meaning of the operand depends on the kind: a handle here, flags for an unmap, an
        // address for a copy. An unknown handle maps nothing.
        if (const Allocation* allocation = memory.Find(static_cast<KernelHandle>(update.operand))) {
            memory.Map(update.address, *allocation, update.allocationOffset, update.size);
        }
        return;
    case PageTableUpdate::Kind::Unmap:
        return memory.Unmap(update.address, update.size,
                            update.operand & PageTableUpdate::ReadsAsZero ? UnmappedPages::ReadAsZero
                                                                          : UnmappedPages::Fault);
    case PageTableUpdate::Kind::Copy: return memory.CopyMapping(update.operand, update.address, update.size);
    }
}

std::span<std::byte> GpuAddressSpace::Translate(uint64_t address) const
{
    // Unsigned, so an address below the window wraps to a huge offset and fails the same test as
    // one above it.
    const uint64_t offset = address - PageTableWindow::Address;
    if (offset >= sizeof window_) {
        return memory_.Translate(address);
    }
    // Translating the doorbell's address is itself the trigger, whether the caller then reads or
    // writes there.
    if (offset == offsetof(PageTableWindow, doorbell)) {
        Apply(window_.update, memory_);
    }
    return std::as_writable_bytes(std::span(&window_, 1)).subspan(offset);
}

uint64_t GpuAddressSpace::ZeroBytesAt(uint64_t address) const
{
    return address - PageTableWindow::Address < sizeof window_ ? 0 : memory_.ZeroBytesAt(address);
}

} // namespace NUVRA::sim
