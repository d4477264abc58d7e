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
                        WalkerBottom = 61, MeshUsesInlineData = 71, MeshUsesIndirectData = 72, RaysUseInlineData = 75;

/// Where each graphics stage's items start: one item a stage, or two for an address.
inline constexpr size_t DriverLengths = 6, DriverAddresses = 11, ViewPairs = 21, ViewLengths = 26, ViewOffsets = 31,
                        InheritedViews = 36, RootTableLengths = 46, OtherLengths = 51;

/// A stage's root table length, in read units, goes in the upper half of its item.
constexpr uint32_t RootTableLength(uint32_t readUnits)
{
    return readUnits << 16;
}

/// A stage's promoted view length above its driver constants' length, both in read units.
constexpr uint32_t OtherLengthsOf(uint32_t viewLength, uint32_t driverLength)
{
    return viewLength << 16 | (driverLength & 0xFFFF);
}
} // namespace PatchParameter

/// What every kind of record starts with. `rootTables` is where the per-record data goes, 0 for none.
PatchParameters CommonPatchParameters(uint32_t maxCount, bool countBuffer, uint64_t rootTables);

/// Mesh records take their root tables as draws do, and their stages' columns are filled as a draw's; their
/// pipeline says how much data of its own each record has, and whether that data is inline. Mesh and ray
/// signatures have no patch program, so a list records nothing for them; these are the values that such a program
/// reads.
PatchParameters MeshPatchParameters(uint32_t maxCount, bool countBuffer, uint64_t rootTables,
                                    uint32_t perCommandDataSize, uint32_t inlineData);

/// Ray dispatches have no per-record data in any list.
PatchParameters RayPatchParameters(uint32_t maxCount, bool countBuffer);

} // namespace NUVRA
