#pragma once

#include <velna/resource_desc.h>

#include <optional>

// What the calling thread's parked vendor-extension request asks of the next heap or resource.

namespace NUVRA {

struct RlaContext;

struct LayoutOverrides {
    bool extensionSurfaceBit = false;
    bool noColorAux = false;
};

/// Replaces the format or the mip count in `desc`. The request stays parked.
LayoutOverrides ApplyParkedOverrides(const RlaContext& rla, ResourceDesc& desc);

/// Clears a request that holds for one creation only.
void ConsumeParkedMipOverride();

/// The address at which a heap is to be mapped, or 0. A request that can name one is cleared.
uint64_t TakeParkedHeapAddress();

/// The address that a reserved resource is to have. The request stays parked.
std::optional<uint64_t> ParkedReservedAddress();

} // namespace NUVRA
