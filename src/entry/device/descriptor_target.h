#pragma once

#include "entry/device.h"
#include "resources/descriptor_heap.h"

namespace NUVRA {

/// Fails with E_INVALIDARG unless `descriptor` is a descriptor of the type in a live heap of the device. A handle is
/// only an address, so a view or sampler written anywhere else would land in memory that no heap holds. The driver's
/// own passes write views into memory of their own, and so do not come through the entries that ask this.
template <DescriptorHeapType Type>
[[gnu::always_inline]] inline void RequireDescriptorTarget(const Device& device, CpuDescriptorHandle descriptor)
{
    constexpr uint32_t Size = DescriptorSizes[static_cast<size_t>(Type)];
    Require(descriptor && device.DescriptorHeaps().HoldsDescriptor(Type, Size, descriptor));
}

} // namespace NUVRA
