#pragma once

#include <velna/zxsc.h>

// How the stand-in compiler lays out root arguments: in parameter order from offset 0, with no gaps but these.
// Root constants take four bytes for each value. A descriptor table and a root descriptor take eight bytes at a
// multiple of eight. The size of the block is the end of the last argument.

namespace NUVRA::sim {

/// What `MapDescriptorTableValue` makes of an address. Each kind of mapping leaves its own mark in the low bits, which
/// the alignment of descriptors keeps free, so that a mix-up shows. View tables keep their value.
constexpr uint32_t MappedDescriptorValue(uint32_t value, const DescriptorMapping& mapping)
{
    return value | mapping.samplers << 1 | (mapping.table ^ 1);
}

} // namespace NUVRA::sim
