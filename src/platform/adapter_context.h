#pragma once

#include "base/pinned.h"
#include "platform/adapter_settings.h"
#include "platform/rla_client.h"
#include "platform/tool_hooks.h"

#include <velna/adapter_record.h>

#include <algorithm>
#include <atomic>

namespace NUVRA {

/// A record that leaves the count out describes a GPU of one slice.
inline uint32_t SliceCountOf(const AdapterRecord& record)
{
    return std::max(record.Get(AdapterValue::SliceCount), 1u);
}

/// What all devices of an adapter share, in the form that the lower folders see.
struct AdapterContext : Pinned {
    AdapterContext(const AdapterRecord& adapterRecord, RuntimeAdapterHandle runtimeAdapter)
        : record(adapterRecord), rla(record)
    {
        record.Set(AdapterValue::RuntimeAdapter, runtimeAdapter);
    }

    RuntimeAdapterHandle RuntimeAdapter() const { return record.Get(AdapterValue::RuntimeAdapter); }

    /// That of the device created last; 0 before the first.
    InterfaceVersion Version() const { return interfaceVersion.load(std::memory_order_relaxed); }

    /// Whether shader threads can be stopped in the compiler's system routine.
    bool HasSystemRoutine() const
    {
        return record.Has(AdapterFlag::SystemRoutine) && !record.Has(AdapterFlag::NoSystemRoutine);
    }

    uint32_t SliceCount() const { return SliceCountOf(record); }

    AdapterRecord record;
    AdapterSettings settings;
    ToolHooks toolHooks;
    RlaClient rla;

    /// They open every pipeline's cache key, so they must be the same in all processes that share the cache.
    const std::array<uint64_t, 2> cacheKeyWords{};

    std::atomic<InterfaceVersion> interfaceVersion{};

    /// Set once the runtime has asked whether submissions can carry marker lists.
    std::atomic<bool> markerListsRequested = false;
};

} // namespace NUVRA
