#pragma once

#include "sim/common/faults.h"
#include "sim/zxsc/compiler_probe.h"

#include <stdexcept>

namespace NUVRA::sim::zxsc {

/// Null when no test is watching.
CompilerProbe* Probe();

template <class Update>
void Note(Update update)
{
    if (CompilerProbe* probe = Probe()) {
        probe->Note(update);
    }
}

/// An entry that makes something. Each call is a fault point, and fails by throwing.
template <class Entry, auto Body>
void SetCreating(Zxsc::Table& table)
{
    table.Set<Entry>([](auto... args) {
        const StandInScope scope;
        if (CompilerProbe* probe = Probe()) {
            probe->Enter(Entry::Index);
        }
        if (Faults::Strike()) {
            throw std::runtime_error("injected compiler failure");
        }
        return Body(args...);
    });
}

/// An entry that takes something back. It is no fault point, because the driver cannot survive its failure.
template <class Entry, auto Body>
void SetReleasing(Zxsc::Table& table)
{
    table.Set<Entry>([](auto* output) {
        const StandInScope scope;
        Body(output, Entry::Index);
        if (CompilerProbe* probe = Probe()) {
            probe->Enter(Entry::Index);
        }
    });
}

void FillRootLayoutEntries(Zxsc::Table& table);
void FillShaderEntries(Zxsc::Table& table);
void FillGraphicsKernelEntries(Zxsc::Table& table);
void FillComputeKernelEntries(Zxsc::Table& table);

} // namespace NUVRA::sim::zxsc
