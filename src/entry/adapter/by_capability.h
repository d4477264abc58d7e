#pragma once

#include <velna/adapter_record.h>

#include <optional>

namespace NUVRA {

/// An answer that holds for adapters with a capability.
template <class T>
struct ByCapability {
    Capability capability;
    T answer;
};

/// The answer of the first row whose capability the adapter has.
template <class T, size_t RowCount>
std::optional<T> FirstGranted(const AdapterRecord& record, const ByCapability<T> (&rows)[RowCount])
{
    for (const ByCapability<T>& row : rows) {
        if (record.Has(row.capability)) {
            return row.answer;
        }
    }
    return std::nullopt;
}

} // namespace NUVRA
