#pragma once

#include <velna/rla.h>

namespace NUVRA::sim {

/// Gets its GPU ranges from the kernel driver, through the callbacks that its device registered.
struct PageTableManager : RlaPageTableManager {
    PageTableManager(const RlaDeviceRecord& registered, const RlaTranslationTableCallbacks& commandWriters,
                     const AdapterRecord& record);

    static PageTableManager& Of(RlaPageTableManager* manager) { return *static_cast<PageTableManager*>(manager); }

    RlaDeviceRecord device;
    RlaTranslationTableCallbacks callbacks;
    /// Otherwise it passes tile updates to the kernel driver.
    bool writesCommands;
};

/// Adds the context's operations on reserved resources, which work by asking the driver back.
void AddReservedResourceOperations(RlaContext::Table& table);

} // namespace NUVRA::sim
