#pragma once

#include "memory/address_arena.h"

namespace NUVRA {

/// Where the GPU's state heaps lie when GPU and CPU share their addresses. The GPU reaches a heap through a base and
/// 32-bit offsets, so each arena spans 4 GB less a page.
struct HeapAddressSpace {
    static constexpr uint64_t ArenaSize = 0xFFFFF000;

    /// Samplers name their border colour in few bits, so the colours get the first region of the dynamic state.
    static constexpr uint64_t BorderColorRegionSize = 0x800000;

    AddressArena instructions{ArenaSize};
    AddressArena dynamicState{BorderColorRegionSize, ArenaSize - BorderColorRegionSize};
};

} // namespace NUVRA
