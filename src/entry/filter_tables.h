#pragma once

#include "blit/filter_ddi_client.h"

namespace NUVRA {

/// Writes the filters' tables straight from the table rows, so that neither the adapter's interface version nor the
/// command-list table that it handed the runtime changes, not even for a moment.
void FillFilterTables(InterfaceVersion version, FilterDeviceTable& device, FilterListTable& list);

} // namespace NUVRA
