#pragma once

#include <velna/page_table_update.h>

namespace NUVRA::sim {

/// How commands change the simulated GPU's page tables: they write an update into this window of its address space
/// and then store to the doorbell, at which moment the update is made.
struct PageTableWindow {
    static constexpr uint64_t Address = 0x7FFF'FFF0'0000;

    uint64_t doorbell;
    uint64_t directory;
    /// Becomes the directory's low half at the end of each group of updates.
    uint64_t directoryInUse;
    PageTableUpdate update;
};

} // namespace NUVRA::sim
