#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace NUVRA {

/// The constants of one execution of a patch program, in the order in which the patch shaders declare them.
using PatchParameters = std::array<uint32_t, 84>;

namespace PatchParameter {
inline constexpr size_t UseCountBuffer = 0, MaxCommandCount = 1, RootTableAddressLow = 2, RootTableAddressHigh = 3,
                        RootTableStride = 4, OmitBatchEnd = 5, WalkerDataLength = 58, WalkerSimd = 59, WalkerRight = 60,
                        WalkerBottom = 61;
} // namespace PatchParameter

/// What every kind of record starts with. `rootTables` is where the per-record data goes, 0 for none.
PatchParameters CommonPatchParameters(uint32_t maxCount, bool countBuffer, uint64_t rootTables);

} // namespace NUVRA
