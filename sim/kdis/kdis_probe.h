#pragma once

#include <velna/kdis.h>

#include <cstddef>

namespace NUVRA::sim {

/// While it lives, it logs what the disassembler stand-in receives and bends its behaviour. One at a time.
struct KdisProbe {
    enum class Outcome { Succeed, Fail, Throw };

    KdisProbe();
    ~KdisProbe();
    KdisProbe(const KdisProbe&) = delete;
    KdisProbe& operator=(const KdisProbe&) = delete;

    Outcome createOutcome = Outcome::Succeed;
    Outcome disassembleOutcome = Outcome::Succeed;
    Outcome releaseOutcome = Outcome::Succeed;

    size_t creates = 0;
    size_t releases = 0; ///< Of contexts that were created.

    // The arguments of the latest calls.
    Kdis::ContextOptions contextOptions{};
    Kdis::DisassemblyOptions disassemblyOptions{};
};

} // namespace NUVRA::sim
