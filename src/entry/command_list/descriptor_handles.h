#pragma once

#include "commands/command_list.h"
#include "entry/device.h"

namespace NUVRA {

/// Fails with E_INVALIDARG unless `count` descriptors from `handle` on lie in a live heap of the type on the list's
/// device, the first at one of its descriptors. A handle is only an address, and a descriptor read from anywhere else
/// would be taken for a view that no one wrote.
inline void RequireDescriptors(const CommandList& list, DescriptorHeapType type, CpuDescriptorHandle handle,
                               uint32_t count = 1)
{
    Require(handle && list.Services().device.DescriptorHeaps().HoldsDescriptors(type, handle, count));
}

} // namespace NUVRA
