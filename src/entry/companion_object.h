#pragma once

#include <velna/runtime_callbacks.h>

namespace NUVRA {

/// The per-device state of the optional features, which exists from interface 0xC001E on. The second word of the
/// device's handle record points at it.
struct CompanionObject {
    CompanionObject(const KernelThunkTable& runtimeThunks, InterfaceVersion version);

    /// The slots that the runtime of the device's version does not have are null.
    KernelThunkTable kernelThunks;
    uint64_t featureValue = 0;
};

} // namespace NUVRA
