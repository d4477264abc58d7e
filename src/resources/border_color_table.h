#pragma once

#include "hw/sampler_state.h"
#include "memory/record_store.h"

#include <array>

namespace NUVRA {

/// The border colours that a device's samplers point at, by their offsets into the dynamic state.
class BorderColorTable : public RecordStore<std::array<float, 4>, BorderColorRecord::Alignment> {
public:
    using Color = std::array<float, 4>;

    explicit BorderColorTable(MemoryContext& memory);
};

} // namespace NUVRA
