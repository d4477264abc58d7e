#include "resources/border_color_table.h"

#include "base/bytes.h"
#include "hw/sampler_state.h"

namespace NUVRA {
namespace {

constexpr uint32_t PresetCount = 16;

} // namespace

BorderColorTable::BorderColorTable(MemoryContext& memory)
    : pool_(memory, BorderColorPool), arena_(BorderColorArena, pool_)
{
    // The store opens with every mix of 0 and 1. No sampler is pointed at these.
    for (uint32_t preset = 0; preset < PresetCount; ++preset) {
        const auto channel = [&](uint32_t bit) { return static_cast<float>(preset >> bit & 1); };
        Append({channel(0), channel(1), channel(2), channel(3)});
    }
}

uint64_t BorderColorTable::FindOrAdd(const Color& color)
{
    const std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (std::memcmp(&entry.color, &color, sizeof color) == 0) {
            return entry.address;
        }
    }
    return entries_.emplace_back(Entry{color, Append(color)}).address;
}

uint64_t BorderColorTable::Append(const Color& color)
{
    const ArenaAllocation slot = arena_.Allocate(sizeof color, BorderColorRecord::Alignment);
    Store(slot.cpuPointer, color);
    return slot.heapAddress;
}

} // namespace NUVRA
