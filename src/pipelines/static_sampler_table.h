#pragma once

#include "hw/sampler_state.h"
#include "memory/record_store.h"

namespace NUVRA {

class BorderColorTable;
struct StaticSampler;

/// The sampler states of a device's root signatures. A state outlives the root signatures that use it.
class StaticSamplerTable {
public:
    StaticSamplerTable(MemoryContext& memory, BorderColorTable& borderColors)
        : borderColors_(borderColors), states_(memory, StaticBorderColorPool, DoublingArena)
    {}

    /// Where the sampler's state lies, as an offset into the dynamic state. Any thread may ask.
    uint64_t FindOrAdd(const StaticSampler& sampler);

private:
    static constexpr uint64_t SlotSize = 32;

    BorderColorTable& borderColors_;
    RecordStore<SamplerState, SlotSize> states_;
};

} // namespace NUVRA
