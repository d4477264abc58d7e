#include "entry/entry_frame.h"

namespace NUVRA {

void WriteRows(std::span<AnyFunction> table, InterfaceVersion version, TableRows rows)
{
    for (const TableRow& row : rows) {
        const uint32_t position = row.position(version);
        if (row.versions.Contains(version) && position < table.size()) {
            table[position] = row.function;
        }
    }
}

} // namespace NUVRA
