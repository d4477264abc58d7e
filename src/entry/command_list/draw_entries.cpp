/*
 * Ties the two draw slots and the dispatch slot directly to the functions of the command code,
 * adding no checks of its own.
 */
#include "commands/command_list.h"
#include "commands/dispatch.h"
#include "commands/draw.h"
#include "entry/ddi_tables.h"

#include <velna/ddi_draws.h>

namespace NUVRA::DdiCommandList {

TableRows DrawEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::DrawInstanced, DrawInstanced>(),
        Entry<ListSlot::DrawIndexedInstanced, DrawIndexedInstanced>(),
        Entry<ListSlot::Dispatch, Dispatch>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
