#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace NUVRA::sim {

/// A device's GPU address space, as the GPU sees it.
class GpuMemory {
public:
    /// The host bytes from a 48-bit GPU address to the end of the mapping that holds it; empty when it is unmapped.
    virtual std::span<std::byte> Translate(uint64_t address) const = 0;
    /// How many bytes from an unmapped address on read as zero and drop what is written; 0 when touching it faults.
    virtual uint64_t ZeroBytesAt(uint64_t) const { return 0; }

protected:
    ~GpuMemory() = default;
};

} // namespace NUVRA::sim
