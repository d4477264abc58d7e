#include "entry/entry_frame.h"

namespace NUVRA {

void WriteRows(std::span<AnyFunction> table, InterfaceVersion version, TableRows rows)
{
    for (const TableRow& row : rows) {
        const uint32_t position = row.position(version);
        if (row.versions.Contains(version) && position < table.size()) {
            // Two rows for one slot would let the order of the families decide which entry the runtime calls.
            Require(table[position] == nullptr, E_FAIL);
            table[position] = row.function;
        }
    }
}

} // namespace NUVRA
