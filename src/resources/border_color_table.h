#pragma once

#include "memory/linear_arena.h"

#include <array>
#include <mutex>
#include <vector>

namespace NUVRA {

/// The border colours that a device's samplers point at. A colour stays for the life of the device.
class BorderColorTable {
public:
    using Color = std::array<float, 4>;

    explicit BorderColorTable(MemoryContext& memory);

    /// Where a copy of the colour lies, as an offset into the dynamic state.
    uint64_t FindOrAdd(const Color& color);

private:
    struct Entry {
        Color color;
        uint64_t address;
    };

    uint64_t Append(const Color& color);

    GpuMemoryPool pool_;
    LinearArena arena_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace NUVRA
