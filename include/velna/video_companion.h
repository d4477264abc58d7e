#pragma once

#include <velna/ddi_adapter.h>

namespace NUVRA {

/// Serves the video tables, and may add a function of its own to every device-core slot.
inline constexpr char VideoCompanionLibraryName[] = "libzxd12dxva64.so";

/// The driver presets the capability query; the companion fills in what it offers.
using CompanionEntryTable = FunctionTable<9>;
namespace CompanionSlot {
/// Any result but 0 leaves the query to the driver.
using GetCaps = AdapterSlot::GetCaps;
using FillDdiTable = AdapterSlot::FillDdiTable;
/// The tag that marks the allocations of a protected session.
using GetProtectionTag = Slot<8, uint32_t(ProtectedSessionHandle)>;
} // namespace CompanionSlot

using OpenDxva12Function = void(CompanionEntryTable* entries, InterfaceVersion version);

} // namespace NUVRA
