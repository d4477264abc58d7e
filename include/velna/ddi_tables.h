#pragma once

#include <velna/function_table.h>
#include <velna/handles.h>
#include <velna/result.h>

// The shapes of the three large DDI tables. Their slots are declared beside their arguments, in the other ddi_*.h
// headers, in the namespaces `DeviceSlot`, `ListSlot` and `QueueSlot`.

namespace NUVRA {

using DeviceCoreTable = FunctionTable<122>;
using CommandListTable = FunctionTable<70>;
using CommandQueueTable = FunctionTable<7>;

/// A slot of the device-core table, by its index in the newest layout. The first interface has four more entries
/// at 57, so everything from there on lies further back in its table.
template <uint32_t Index, class Signature, VersionRange Versions = VersionRange{}>
struct DeviceCoreSlot : Slot<Index, Signature, Versions> {
    static constexpr uint32_t Position(InterfaceVersion version)
    {
        return Index >= 57 && version < Interface::C000A ? Index + 4 : Index;
    }
};

/// How many slots the tables have at one version.
struct TableLayout {
    VersionRange versions;
    uint32_t deviceCoreSlots;
    uint32_t commandListSlots;
};

namespace Detail {

constexpr VersionRange AllBuildsOf(InterfaceVersion interface)
{
    return {interface, MakeInterfaceVersion(InterfaceOf(interface) + 1, 0)};
}

inline constexpr TableLayout TableLayouts[] = {
    {AllBuildsOf(Interface::C0002), 89, 51},
    {AllBuildsOf(Interface::C000A), 92, 51},
    {AllBuildsOf(Interface::C0014), 92, 55},
    {AllBuildsOf(Interface::C001E), 92, 58},
    {AllBuildsOf(Interface::C0028), 96, 58},
    {AllBuildsOf(Interface::C0032), 114, 65},
    {AllBuildsOf(Interface::C003C), 115, 67},
    {AllBuildsOf(Interface::C0046), 121, 68},
    {Between(Interface::C0050, Interface::C0050Build8), 122, 68},
    {Between(Interface::C0050Build8, Interface::C0050Build92), 122, 69},
    {Since(Interface::C0050Build92), 122, 70},
};

} // namespace Detail

/// Null for an interface that lies between those the driver knows.
constexpr const TableLayout* FindTableLayout(InterfaceVersion version)
{
    for (const TableLayout& layout : Detail::TableLayouts) {
        if (layout.versions.Contains(version)) {
            return &layout;
        }
    }
    return nullptr;
}

/// The function of a slot in a table that was filled for `version`; null when that version has none.
template <class S, size_t SlotCount>
typename S::Function* EntryOf(const FunctionTable<SlotCount>& table, InterfaceVersion version)
{
    const uint32_t position = S::Position(version);
    const bool exists = S::Versions.Contains(version) && position < SlotCount;
    return exists ? reinterpret_cast<typename S::Function*>(table.slots[position]) : nullptr;
}

} // namespace NUVRA
