#include "commands/command_list.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"

#include <velna/ddi_optional_tables.h>

#include <algorithm>

namespace NUVRA {

/// The runtime brackets work with it. The driver needs to remember nothing.
struct OptionalRecorder {};

namespace DdiOptional {
namespace {

void Create(Device&, const void*, NewHandle<OptionalRecorder> recorder)
{
    recorder.Create();
}

void DestroyRecorder(Device&, OptionalRecorderHandle recorder)
{
    Destroy(recorder);
}

void Enumerate(Device&, const void*, uint32_t* count, uint32_t* values)
{
    constexpr uint32_t ValueCount = 3;
    constexpr uint32_t Value = 3;
    if (values) {
        std::fill_n(values, Required(count), Value);
    } else {
        Required(count) = ValueCount;
    }
}

uint32_t Count(Device&)
{
    return 2;
}

// Work that the runtime brackets starts on the 3D pipeline, unless the list is already on one.
void BracketCommandList(CommandList& list, OptionalRecorderHandle recorder)
{
    Require(recorder.record != nullptr);
    if (list.Mode() == PipelineMode::None) {
        list.SetPipelineMode(PipelineMode::Graphics);
    }
}

} // namespace

TableRows RecorderEntries()
{
    static const TableRow rows[] = {
        SizeEntry<RecorderSlot::CalcSize>(),
        Entry<RecorderSlot::Create, Create>(),
        Entry<RecorderSlot::Destroy, DestroyRecorder>(),
        Entry<RecorderSlot::Enumerate, Enumerate>(),
        Entry<RecorderSlot::CommandListBegin, BracketCommandList>(),
        Entry<RecorderSlot::CommandListEnd, BracketCommandList>(),
        Entry<RecorderSlot::Count, Count>(),
    };
    return rows;
}

TableRows NoOpEntries()
{
    static const TableRow rows[] = {
        BareEntry<NoOpSlot::NoOp>([](DeviceHandle) {}),
        BareEntry<NoOpSlot::NoOpV2>([](DeviceHandle) {}),
    };
    return rows;
}

} // namespace DdiOptional
} // namespace NUVRA
