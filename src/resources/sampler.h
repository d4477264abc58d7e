#pragma once

#include "hw/sampler_state.h"

#include <velna/sampler_desc.h>

namespace NUVRA {

class BorderColorTable;

/// Everything but the border colour. Consumes a sampler request that the calling thread has parked.
SamplerState BuildSamplerState(const SamplerDesc& desc);

/// Writes a sampler descriptor. If there is no room for its border colour, it is left without one.
void WriteSampler(BorderColorTable& borderColors, const SamplerDesc& desc, void* descriptor);

} // namespace NUVRA
