#pragma once

// How a compiler library is opened: both compilers that the driver loads follow the same convention.

#include <velna/adapter_record.h>
#include <velna/function_table.h>

namespace NUVRA {

/// A compiler's instance: its handle and the entries that the library filled in.
template <class Instance, size_t SlotCount>
struct CompilerObject {
    Instance instance;
    FunctionTable<SlotCount> table;
};

/// Given to the library's open function, which fills in `table` for the interface version it is asked for.
template <size_t SlotCount>
struct [[gnu::packed]] CompilerOpenBlock {
    uint32_t version;
    PlatformBlock platform;
    FunctionTable<SlotCount>* table;
};

} // namespace NUVRA
