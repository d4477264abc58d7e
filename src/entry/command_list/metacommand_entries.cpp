/*
 * Records the initialize and execute stages of a metacommand through one template, whose argument
 * picks the member function to call.
 */
#include "commands/command_list.h"
#include "entry/ddi_tables.h"
#include "metacommands/metacommand.h"

#include <velna/ddi_metacommands.h>

namespace NUVRA::DdiCommandList {
namespace {

template <void (MetaCommand::*Stage)(CommandList&, ByteSpan) const>
void RecordStage(CommandList& list, MetaCommandHandle handle, const void* parameters, size_t size)
{
    const MetaCommand& metaCommand = ObjectOf(handle);
    // Null parameters pass only with size 0, and the stage then gets an empty span.
    Require(parameters != nullptr || size == 0);
    (metaCommand.*Stage)(list, {static_cast<const std::byte*>(parameters), size});
    // Reached only when the stage returns, so one that throws is not counted.
    ++list.counters.dispatches;
}

} // namespace

TableRows MetaCommandEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::InitializeMetaCommand, RecordStage<&MetaCommand::Initialize>>(),
        Entry<ListSlot::ExecuteMetaCommand, RecordStage<&MetaCommand::Execute>>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
