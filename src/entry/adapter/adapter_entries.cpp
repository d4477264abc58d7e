/*
 * Implements the adapter-level entries: reporting versions and private sizes, filling tables, and
 * creating and destroying devices. Creating a device publishes its interface version in the
 * adapter's context, opens the escape channel, builds the device and then its filters, and only at
 * the end makes it the adapter's newest device. Table filling reads that same version to decide
 * whether the companion is asked first. A failure during creation puts the earlier version back.
 */
#include "entry/adapter.h"
#include "entry/adapter/by_capability.h"
#include "entry/adapter/caps.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"
#include "entry/filter_tables.h"

#include <algorithm>

namespace NUVRA::DdiAdapter {
namespace {

constexpr uint32_t InterfaceFamily = 0xC;

/// The private device memory that each optional feature adds.
constexpr size_t AntiAliasContextSize = 1872;
constexpr size_t SharpenContextSize = 1648;
constexpr size_t CompanionObjectSize = 5504;

// Order matters: an adapter is granted a leading run of this list, whose length comes from the
// counts below. A count of 9 ends at build 1 of C0050, 10 adds build 4, and 16 is the whole list.
// An entry inserted in the middle shifts what the counts after it grant.
constexpr InterfaceVersion SupportedVersions[] = {
    WithBuild(Interface::C0002, 8),  WithBuild(Interface::C000A, 5),  WithBuild(Interface::C0014, 8),
    WithBuild(Interface::C001E, 4),  WithBuild(Interface::C0028, 3),  WithBuild(Interface::C0032, 4),
    WithBuild(Interface::C003C, 4),  WithBuild(Interface::C0046, 6),  WithBuild(Interface::C0050, 1),
    WithBuild(Interface::C0050, 4),  WithBuild(Interface::C0050, 6),  WithBuild(Interface::C0050, 8),
    WithBuild(Interface::C0050, 9),  WithBuild(Interface::C0050, 90), WithBuild(Interface::C0050, 91),
    WithBuild(Interface::C0050, 92),
};

/// How many of the supported versions the highest capability of an adapter grants.
constexpr ByCapability<uint32_t> VersionCounts[] = {
    {Capability::InterfaceC0050Build92, 16}, {Capability::InterfaceC0050Build4, 10}, {Capability::InterfaceC0050, 9},
    {Capability::InterfaceC0046, 8},         {Capability::InterfaceC003C, 7},        {Capability::InterfaceC0032, 6},
    {Capability::InterfaceC0028, 5},         {Capability::InterfaceC001E, 4},        {Capability::InterfaceC0014, 3},
};
// An adapter with none of the capabilities above still gets C0002 and C000A.
constexpr uint32_t LeastVersionCount = 2;

// The caller's arguments play no part; only settings and capabilities do. With anti-aliasing on,
// sharpening off and the C001E capability, the result is the handle record plus 1872 + 5504 = 7376
// bytes.
size_t CalcPrivateDeviceSize(Adapter& adapter, const CalcPrivateDeviceSizeArgs*)
{
    return sizeof(DriverHandleRecord) + (adapter.Settings().antiAliasingFilterEnable ? AntiAliasContextSize : 0) +
           (adapter.Settings().sharpeningFilterEnable ? SharpenContextSize : 0) +
           (adapter.Record().Has(Capability::InterfaceC001E) ? CompanionObjectSize : 0);
}

/// Unless the kernel driver does all mapping by itself, Rla talks to it through escapes.
void OpenEscapeChannel(AdapterContext& adapter, const CreateDeviceArgs& args)
{
    constexpr int32_t FirstGenerationWithDeviceOpen = 12;
    const AdapterRecord& record = adapter.record;
    // Mapped addresses alone are enough to skip the channel. With driver page tables as well, the
    // escape is still needed.
    if (record.Has(AdapterFlag::MappedGpuAddresses) && !record.Has(AdapterFlag::DriverPageTables)) {
        return;
    }

    const AnyFunction escape = args.kernelThunks->slots[KernelThunk::pfnEscapeCb::Index];
    // Demanded even when the device open below is skipped for want of the flag or the generation.
    Require(escape != nullptr, E_FAIL);
    if (record.Has(AdapterFlag::RlaDeviceOpen) && record.Platform().coreGeneration >= FirstGenerationWithDeviceOpen) {
        const RlaDeviceOpenArgs open{adapter.RuntimeAdapter(), args.runtimeDevice, escape};
        Require(adapter.rla.Context().OpenDevice(&open), E_OUTOFMEMORY);
    }
}

/// The filters create their objects through the device's own entries, in the layout of the tables of an older
/// interface, which they fill for themselves. A filter without memory for its objects is switched off.
void CreateFilters(Device& device, Adapter& adapter, const CreateDeviceArgs& args)
{
    FilterSwitches& switches = device.Filters();
    if (!switches.antiAliasEnabled && !switches.sharpenEnabled) {
        return;
    }
    const PagingQueue& paging = device.Memory().Paging();
    const FilterCreateArgs filterArgs{.adapter = adapter.DdiHandle(),
                                      .device = args.device,
                                      .runtimeDevice = args.runtimeDevice,
                                      .commandListTableCallbacks = adapter.RuntimeTable(TableVariant::Normal),
                                      .fillTables = FillFilterTables,
                                      .versionWord = args.version,
                                      .kernelCallbacks = args.kernelThunks,
                                      .pagingQueue = &paging,
                                      .pagingFenceObject = paging.Fence()};
    if (switches.antiAliasEnabled) {
        device.antiAliasFilter = AntiAliasFilter::Create(filterArgs);
        // No filter is not an error for the device. Both switches are cleared, so the device goes
        // on without anti-aliasing.
        if (!device.antiAliasFilter) {
            switches.antiAliasEnabled = false;
            switches.antiAliasActive = false;
        }
    }
    if (switches.sharpenEnabled) {
        const AdapterSettings& settings = adapter.Settings();
        // The configured strength counts only when the setting is exactly 1; any other non-zero
        // setting creates the filter with strength 0.
        device.sharpenFilter =
            SharpenFilter::Create(filterArgs, settings.sharpeningFilterEnable == 1 ? settings.sharpeningStrength : 0);
        switches.sharpenEnabled = device.sharpenFilter != nullptr;
    }
}

void CreateDevice(Adapter& adapter, const CreateDeviceArgs* createArgs)
{
    const CreateDeviceArgs& args = Required(createArgs);
    const NewHandle<Device> device(args.device);
    // Checked before the shared version word is touched, so a refused call has nothing to restore.
    Require(InterfaceFamilyOf(args.interface) == InterfaceFamily && args.kernelThunks && args.coreLayer);
    // The new device is built under its own interface word, which the devices that live keep only once it stands.
    std::atomic<InterfaceVersion>& word = adapter.Context().interfaceVersion;
    // The exchange hands back the earlier word, which the outer handler needs if any later step
    // throws.
    const InterfaceVersion previous = word.exchange(MakeInterfaceVersion(args.interface, args.version));
    try {
        OpenEscapeChannel(adapter.Context(), args);
        Device& made = device.Create(adapter, args);
        if (CompanionObject* companion = made.Companion()) {
            args.device.record->companion = companion;
        }
        // From here the device is complete, so a filter failure has to destroy it explicitly. The
        // companion pointer is cleared first so that the record does not keep pointing at an
        // object of the destroyed device. The rethrow then reaches the outer handler, which
        // restores the version.
        try {
            CreateFilters(made, adapter, args);
        } catch (...) {
            args.device.record->companion = nullptr;
            Destroy(args.device);
            throw;
        }
        // Done only after the filters succeed; otherwise the adapter could be left pointing at a
        // device that the handler above has destroyed.
        made.Announce();
        adapter.SetNewestDevice(&made);
    } catch (...) {
        word = previous;
        throw;
    }
}

void CloseAdapter(Adapter& adapter)
{
    // The adapter has to come from new, and the reference is dangling once this returns.
    delete &adapter;
}

void GetSupportedVersions(Adapter& adapter, uint32_t* count, InterfaceVersion* versions)
{
    // The count is written whether or not an array is given, so a call with null versions asks for
    // the length alone. An array has to hold that many entries, as the value passed in through
    // count is not read.
    Required(count) = FirstGranted(adapter.Record(), VersionCounts).value_or(LeastVersionCount);
    if (versions) {
        std::copy_n(SupportedVersions, *count, versions);
    }
}

void GetOptionalTableCount(Adapter&, uint32_t* count)
{
    Required(count) = 0;
}

/// Returns false when the companion declines the table.
bool FillVideoTable(Adapter& adapter, TableType type, void* table, size_t tableSize, TableVariant variant,
                    RuntimeTableHandle runtimeTable)
{
    // True here means handled, so the caller does not fall back and the table is left as it came.
    if (adapter.Record().Has(AdapterFlag::NoVideo)) {
        return true;
    }
    // The companion is loaded for the current interface version before its entry is looked up.
    adapter.Companion().Load(adapter.DdiHandle(), adapter.Context().Version());
    auto* const fill = adapter.Companion().Entry<CompanionSlot::FillDdiTable>();
    // A companion without this entry also counts as handled. Only a result other than S_OK sends
    // the caller to the driver's own tables.
    return !fill || fill(adapter.DdiHandle(), type, table, tableSize, variant, runtimeTable) == S_OK;
}

void FillDdiTable(Adapter& adapter, TableType type, void* table, size_t tableSize, TableVariant variant,
                  RuntimeTableHandle runtimeTable)
{
    Require(table != nullptr);
    // Both conditions are needed: below C001E, even a table type that the companion serves is
    // filled by the driver.
    const bool video = adapter.Context().Version() >= Interface::C001E && CompanionTables::Serves(type);
    if (!video || !FillVideoTable(adapter, type, table, tableSize, variant, runtimeTable)) {
        DdiTables::Fill(adapter, type, table, tableSize, variant, runtimeTable);
    }
}

void DestroyDevice(Device& device)
{
    // Cleared while the device still exists, since the record is reached through it; the same
    // order as in the failure path of CreateDevice.
    device.DdiHandle().record->companion = nullptr;
    Destroy(device.DdiHandle());
}

} // namespace

TableRows AdapterEntries()
{
    // Static, so the rows are built on the first call and shared by later ones.
    static const TableRow rows[] = {
        Entry<AdapterSlot::CalcPrivateDeviceSize, CalcPrivateDeviceSize>(),
        Entry<AdapterSlot::CreateDevice, CreateDevice>(),
        Entry<AdapterSlot::CloseAdapter, CloseAdapter>(),
        Entry<AdapterSlot::GetSupportedVersions, GetSupportedVersions>(),
        Entry<AdapterSlot::GetCaps, GetCaps>(),
        Entry<AdapterSlot::GetOptionalTableCount, GetOptionalTableCount>(),
        Entry<AdapterSlot::FillDdiTable, FillDdiTable>(),
        Entry<AdapterSlot::DestroyDevice, DestroyDevice>(),
    };
    return rows;
}

} // namespace NUVRA::DdiAdapter
