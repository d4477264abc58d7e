/*
 * Connects an adapter to the optional video library. Load opens it once, lets it fill the entry
 * table, and through that table requests its device-core functions.
 */
#include "entry/companion_tables.h"

#include "base/exception.h"

#include <algorithm>
#include <mutex>

namespace NUVRA {
namespace {

constexpr uint32_t VideoTableTypes[] = {4, 11, 12, 13, 14, 15, 16, 17, 21, 22};

/// The library is opened by one adapter at a time.
std::mutex loadMutex;

size_t DeviceCoreTableSize(InterfaceVersion version)
{
    // A version without a layout of its own gets the size of the C001E layout.
    const TableLayout* layout = FindTableLayout(version);
    return (layout ? layout : FindTableLayout(Interface::C001E))->deviceCoreSlots * sizeof(AnyFunction);
}

} // namespace

CompanionTables::CompanionTables(CompanionSlot::GetCaps::Function* ownQuery)
{
    entries_.Set<CompanionSlot::GetCaps>(ownQuery);
}

bool CompanionTables::Serves(TableType type)
{
    return std::ranges::count(VideoTableTypes, static_cast<uint32_t>(type)) != 0;
}

void CompanionTables::Load(AdapterHandle adapter, InterfaceVersion version)
{
    const std::lock_guard lock(loadMutex);
    if (library_) {
        return;
    }
    try {
        LoadedLibrary library(VideoCompanionLibraryName);
        auto* const open = library.Entry<OpenDxva12Function>("OpenDxva12");
        // Stored before open runs, since the handler below uses library_ to tell whether the
        // tables may have been written. If the library or its entry point is not found, library_
        // is still empty and the tables are left alone.
        library_ = std::move(library);
        open(&entries_, version);
        if (auto* const fill = Entry<CompanionSlot::FillDdiTable>()) {
            fill(adapter, TableType::DeviceCore, &deviceCore_, DeviceCoreTableSize(version), TableVariant::Normal,
                 nullptr);
        }
    } catch (...) {
        // Video is optional. Whatever a library wrote before it failed would point into closed code.
        if (library_) {
            entries_ = {};
            deviceCore_ = {};
            library_.reset();
        }
    }
}

} // namespace NUVRA
