#pragma once

#include "base/loaded_library.h"
#include "base/pinned.h"

#include <velna/ddi_tables.h>
#include <velna/video_companion.h>

#include <optional>

namespace NUVRA {

/// An adapter's connection to the video library, which is loaded when the runtime first asks for a video table.
class CompanionTables : Pinned {
public:
    explicit CompanionTables(CompanionSlot::GetCaps::Function* ownQuery);

    static bool Serves(TableType type);

    /// Does nothing when the library is loaded already. A library that cannot be opened leaves every slot empty.
    void Load(AdapterHandle adapter, InterfaceVersion version);

    /// The companion's function in a slot of its entry table, or null.
    template <class S>
    typename S::Function* Entry() const
    {
        return entries_.Get<S>();
    }

    /// The companion's function in a device-core slot, or null.
    template <class S>
    typename S::Function* DeviceEntry() const
    {
        return deviceCore_.Get<S>();
    }

private:
    std::optional<LoadedLibrary> library_;
    CompanionEntryTable entries_;
    DeviceCoreTable deviceCore_;
};

} // namespace NUVRA
