/*
 * Serves function tables to the driver in place of a video companion, as the registered VideoProbe
 * directs. OpenDxva12 puts FillDdiTable into the driver's entry table, and FillDdiTable then hands
 * out either the probe's device-core table or a video table of filler bytes. A probe registers
 * itself when it is built and withdraws when it is destroyed.
 */
#include "sim/common/faults.h"
#include "sim/video/video_probe.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace NUVRA::sim {
namespace {

VideoProbe* probe;

/// Stands in for every signature: all that it reads and returns travels in integer registers.
template <uint32_t SlotIndex>
uint64_t LogCall(DeviceHandle, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
    const StandInScope scope;
    if (!probe) {
        return 0;
    }
    probe->calls.push_back({SlotIndex, {a, b, c, d, e}});
    return probe->answer;
}

template <uint32_t... Slots>
DeviceCoreTable LoggingTable(std::integer_sequence<uint32_t, Slots...>)
{
    // One instantiation for each slot, in slot order: entry 3 is LogCall<3>, which is how a logged
    // call knows its slot.
    return {{reinterpret_cast<AnyFunction>(LogCall<Slots>)...}};
}

HRESULT FillDdiTable(AdapterHandle, TableType type, void* table, size_t size, TableVariant, RuntimeTableHandle)
{
    const StandInScope scope;
    if (probe) {
        probe->tableRequests.push_back({type, size});
    }
    if (type == TableType::DeviceCore) {
        const DeviceCoreTable offered = probe ? probe->deviceCore : DeviceCoreTable{};
        std::memcpy(table, &offered, size);
        return S_OK;
    }
    const HRESULT result = probe ? probe->videoTableResult : S_OK;
    // On any other result the caller's table stays untouched.
    if (result == S_OK) {
        std::fill_n(static_cast<std::byte*>(table), size, VideoTableFiller);
    }
    return result;
}

} // namespace

VideoProbe::VideoProbe() : deviceCore(LoggingTable(std::make_integer_sequence<uint32_t, DeviceCoreTable::Size>{}))
{
    probe = this;
}

VideoProbe::~VideoProbe()
{
    probe = nullptr;
}

std::vector<uint32_t> VideoProbe::SlotsCalled() const
{
    std::vector<uint32_t> slots;
    std::ranges::transform(calls, std::back_inserter(slots), &Call::slot);
    return slots;
}

extern "C" void OpenDxva12(CompanionEntryTable* entries, InterfaceVersion version)
{
    const StandInScope scope;
    entries->Set<CompanionSlot::FillDdiTable>(FillDdiTable);
    if (!probe) {
        return;
    }
    probe->opens.push_back(version);
    // A null entry of the probe leaves the present one, so FillDdiTable stays unless the probe
    // offers a replacement for it.
    std::ranges::transform(probe->entries.slots, entries->slots, entries->slots.begin(),
                           [](AnyFunction offered, AnyFunction present) { return offered ? offered : present; });
    // Comes last, so the version is logged and the entries are written even when opening fails.
    if (probe->throwWhenOpened) {
        throw std::runtime_error("the companion cannot open");
    }
}

} // namespace NUVRA::sim
