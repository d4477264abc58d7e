/*
 * Builds the adapter's long-lived parts, fills the two tables through which the driver calls its
 * own entries, and passes runtime table names on to the newest device.
 */
#include "entry/adapter.h"

#include "entry/adapter/caps.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"

namespace NUVRA {

Adapter::Adapter(const AdapterRecord& record, RuntimeAdapterHandle runtimeAdapter)
    : context_(record, runtimeAdapter),
      compiler_(context_.record, context_.settings.compilerOptions, context_.toolHooks.enabled),
      companion_(CompanionQuery)
{
    constexpr size_t InternalTableSlots = 92;
    DdiTables::FillDeviceCore(std::span(internalTable_.slots).first(InternalTableSlots), Interface::C0014);
    constexpr size_t InternalListTableSlots = 68;
    DdiTables::FillCommandList(std::span(internalListTable_.slots).first(InternalListTableSlots), Interface::C0046,
                               TableVariant::Normal);
}

void Adapter::SetRuntimeTable(TableVariant variant, RuntimeTableHandle table)
{
    // Stored even when no device lives, so that the name can still be read later through
    // RuntimeTable.
    runtimeTables_[static_cast<size_t>(variant)] = table;
    if (newestDevice_) {
        newestDevice_->SetRuntimeTable(variant, table);
    }
}

} // namespace NUVRA
