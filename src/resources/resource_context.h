#pragma once

namespace NUVRA {

class MemoryContext;
class PageTableManager;
struct FilterSwitches;

/// The members of a device that heaps and resources are made with.
struct ResourceContext {
    MemoryContext& memory;
    PageTableManager& pageTables;
    FilterSwitches& filters;
};

} // namespace NUVRA
