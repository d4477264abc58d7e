#pragma once

#include <cstdint>

namespace NUVRA {

/// The command streamer's 32-bit registers. A 64-bit quantity is named by its low half.
enum class Register : uint32_t {
    None = 0, ///< Reads as zero.

    // Configuration
    L3Options = 0x2084,
    StreamerOptions = 0x20D8,
    L3Partition = 0x7034,
    L3Control = 0xB0A4,
    SamplerOptions = 0xE18C,
    ThreadOptions = 0xE660,

    // Counters, 64 bits each
    ComputeInvocations = 0x2290,
    HullInvocations = 0x2300,
    DomainInvocations = 0x2308,
    InputVertices = 0x2310,
    InputPrimitives = 0x2318,
    VertexInvocations = 0x2320,
    GeometryInvocations = 0x2328,
    GeometryPrimitives = 0x2330,
    ClipperInvocations = 0x2338,
    ClipperPrimitives = 0x2340,
    PixelInvocations = 0x2348,
    Timestamp = 0x2358,
    AlternatePixelInvocations = 0x2478,

    // Predication. The sources have 64 bits.
    PredicateSource0 = 0x2400,
    PredicateSource1 = 0x2408,
    PredicateResult = 0x2418, ///< Predicated commands run while this is not zero.
    SecondPredicateResult = 0x241C,

    // The parameters of an indirect draw or launch
    DrawStartVertex = 0x2430,
    DrawVertexCount = 0x2434,
    DrawInstanceCount = 0x2438,
    DrawStartInstance = 0x243C,
    DrawBaseVertex = 0x2440,
    LaunchGroupsX = 0x2500,
    LaunchGroupsY = 0x2504,
    LaunchGroupsZ = 0x2508,

    // General purpose, 64 bits each
    General0 = 0x2600,
    General1 = 0x2608,
    General2 = 0x2610,
    General3 = 0x2618,
    General4 = 0x2620,
    General6 = 0x2630,

    AtomicResult = General0,
    AtomicOperand = General4,
    StoreReadBack = 0x2650, ///< Some adapters need every register store loaded back into this one.
};

constexpr Register HighHalf(Register low)
{
    return Register{static_cast<uint32_t>(low) + 4};
}

constexpr Register GeneralRegister(uint32_t index)
{
    return Register{static_cast<uint32_t>(Register::General0) + 8 * index};
}

constexpr Register StreamOutputPrimitivesWritten(uint32_t stream)
{
    return Register{0x5200 + 8 * stream};
}

constexpr Register StreamOutputStorageNeeded(uint32_t stream)
{
    return Register{0x5240 + 8 * stream};
}

// Values of the option registers. Their upper half selects the bits of the lower half that a write changes.
inline constexpr uint32_t DefaultStreamerOptions = 0x00100010;
inline constexpr uint32_t DefaultSamplerOptions = 0x00113011;
inline constexpr uint32_t InternalOperationSamplerOptions = 0x00103010;

/// How the L3 cache is divided: the values of `Register::L3Partition` and `Register::L3Control`.
struct L3Configuration {
    uint32_t partition;
    uint32_t control;

    /// The share of the cache that holds stage outputs and launch data, in units of 4 KB for each bank.
    constexpr uint32_t StageOutputWays() const { return (partition >> 1) & 0x7F; }

    /// The same division with room for the shared memory of thread groups.
    constexpr L3Configuration ForGpgpu() const { return {partition | 0x100, control}; }

    friend constexpr bool operator==(L3Configuration, L3Configuration) = default;
};

/// The one product with half the usual cache.
inline constexpr uint32_t SmallCachePlatform = 29;

/// The division for the 3D pipeline.
constexpr L3Configuration L3ConfigurationOf(uint32_t platformId)
{
    return {platformId == SmallCachePlatform ? 0xA0000620 : 0x40000640, 0xD};
}

} // namespace NUVRA
