#pragma once

#include "base/exception.h"

#include <velna/ddi_tables.h>
#include <velna/interface_version.h>
#include <velna/runtime_callbacks.h>

#include <utility>

// The image filters create, record and destroy everything through the driver's own entries, as the runtime would.

namespace NUVRA {

class PagingQueue;

/// The filters' tables keep the layout of interface 0xC0032, whatever the runtime speaks.
inline constexpr uint32_t FilterInterface = 0xC0032;
using FilterDeviceTable = FunctionTable<114>;
using FilterListTable = FunctionTable<65>;

/// Fills both tables in the layout of `version`. It leaves alone what the runtime's own tables depend on, which other
/// threads read meanwhile.
using FilterTableFill = void (*)(InterfaceVersion version, FilterDeviceTable& device, FilterListTable& list);

/// What the device hands each filter that it creates.
struct FilterCreateArgs {
    AdapterHandle adapter;
    DeviceHandle device;
    RuntimeDeviceHandle runtimeDevice;
    RuntimeTableHandle commandListTableCallbacks;
    FilterTableFill fillTables;
    /// The version word of the device's creation arguments, with its build number.
    uint32_t versionWord;
    const KernelThunkTable* kernelCallbacks;
    const PagingQueue* pagingQueue;
    KernelHandle pagingFenceObject;
};

struct FilterDdiClient {
    explicit FilterDdiClient(const FilterCreateArgs& args);

    /// Calls a device-core entry of the filter's device.
    template <class S, class... Args>
    decltype(auto) Device(Args&&... args) const
    {
        return Required(EntryOf<S>(deviceTable, version))(device, std::forward<Args>(args)...);
    }

    /// Calls a command-list entry of `list`.
    template <class S, class... Args>
    decltype(auto) List(CommandListHandle list, Args&&... args) const
    {
        return Required(EntryOf<S>(commandListTable, version))(list, std::forward<Args>(args)...);
    }

    DeviceHandle device;
    RuntimeDeviceHandle runtimeDevice;
    const KernelThunkTable* kernelCallbacks;
    InterfaceVersion version;
    FilterDeviceTable deviceTable;
    FilterListTable commandListTable;
    const PagingQueue* pagingQueue;
    KernelHandle pagingFenceObject;
    bool waitOnPendingResidency = true;
    bool ownsPagingFenceObject = false;
};

} // namespace NUVRA
