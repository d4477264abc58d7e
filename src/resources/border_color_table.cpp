#include "resources/border_color_table.h"

namespace NUVRA {

BorderColorTable::BorderColorTable(MemoryContext& memory) : RecordStore(memory, BorderColorPool, BorderColorArena)
{
    // The store opens with every mix of 0 and 1. No sampler is pointed at these.
    constexpr uint32_t PresetCount = 16;
    for (uint32_t preset = 0; preset < PresetCount; ++preset) {
        const auto channel = [&](uint32_t bit) { return static_cast<float>(preset >> bit & 1); };
        Append({channel(0), channel(1), channel(2), channel(3)});
    }
}

} // namespace NUVRA
