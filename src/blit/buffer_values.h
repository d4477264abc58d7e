#pragma once

#include <velna/ddi_commands.h>

#include <span>

// Single values that the command streamer moves itself, under either pipeline and without a draw.

namespace NUVRA {

/// Copies 4 or 8 bytes, which are read in one piece, and nothing for another size. It obeys the predicate.
void AtomicCopyBuffer(CommandList& list, uint64_t destination, uint64_t source, uint32_t size);

/// Addresses below this stand for "none", with or without a small offset, and are skipped.
inline constexpr uint64_t LowestImmediateAddress = 256;

/// `modes` has one element for each parameter, or is null.
void WriteBufferImmediate(CommandList& list, std::span<const WriteImmediateParameter> parameters,
                          const WriteImmediateMode* modes);

} // namespace NUVRA
