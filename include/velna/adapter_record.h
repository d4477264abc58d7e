#pragma once

#include <velna/flags.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NUVRA {

/// Identifies the product. The run-time libraries receive it by value.
struct PlatformBlock {
    uint32_t product;
    uint32_t chipset;
    uint32_t displayGeneration;
    int32_t coreGeneration;
    uint32_t opaque[3];
    int32_t revision;
    uint32_t opaqueTail[4];
};
static_assert(sizeof(PlatformBlock) == 48);
static_assert(offsetof(PlatformBlock, coreGeneration) == 12 && offsetof(PlatformBlock, revision) == 28);

/// Each bit grants one interface version and the features that came with it. No bit implies another.
enum class Capability : uint16_t {
    InterfaceC0014 = 0x0020,
    InterfaceC001E = 0x0040,
    InterfaceC0028 = 0x0080,
    InterfaceC0032 = 0x0100,
    InterfaceC003C = 0x0200,
    InterfaceC0046 = 0x0400,
    InterfaceC0050 = 0x0800,
    InterfaceC0050Build4 = 0x3000, ///< Takes both bits.
    InterfaceC0050Build92 = 0x4000,
};
void IsFlagEnum(Capability);

/// GPU virtual addresses from `start` up to `end`.
struct GpuAddressRange {
    uint64_t start;
    uint64_t end;
};
using GpuAddressRanges = std::array<GpuAddressRange, 11>;

using FeatureTable = std::array<std::byte, 224>;
using HardwareTable = std::array<std::byte, 3072>;

/// A bit of the adapter record, counted from the little-endian word that starts at `offset`.
struct RecordFlag {
    uint32_t offset;
    uint32_t bit;
};

/// A value in the adapter record. Many are not aligned.
template <class T>
struct RecordValue {
    uint32_t offset;
};

namespace AdapterFlag {
inline constexpr RecordFlag SystemRoutine{617, 6};
inline constexpr RecordFlag RlaDeviceOpen{616, 31};
inline constexpr RecordFlag DriverPageTables{616, 32};
inline constexpr RecordFlag PageTablesInDriverBatch{616, 33};
inline constexpr RecordFlag MappedGpuAddresses{616, 52};
inline constexpr RecordFlag SharedGpuAddresses{616, 53};
inline constexpr RecordFlag HardwareQueues{624, 53};
inline constexpr RecordFlag SuppressesRlaFeature{579, 2};
inline constexpr RecordFlag NoVideo{696, 0};
inline constexpr RecordFlag NoDoublePrecision{576, 8};
inline constexpr RecordFlag RowMajorTextures{631, 0};
inline constexpr RecordFlag WideAtomics{644, 42};
inline constexpr RecordFlag WaveMatrices{652, 1};
inline constexpr RecordFlag ProtectedSessions{705, 6};
inline constexpr RecordFlag SuppressibleRlaFeature{723, 7};
inline constexpr RecordFlag NoSystemRoutine{896, 12};
inline constexpr RecordFlag NoPageTableCommands{952, 25};
inline constexpr RecordFlag ConstantSpaceStartUnusable{952, 31};
inline constexpr RecordFlag WriteAllRenderModes{968, 6};
inline constexpr RecordFlag RegisterStoreNeedsReadBack{968, 53};
/// Concerns normalised render targets of up to 16 bits.
inline constexpr RecordFlag NarrowTargetWorkaround{968, 3};
inline constexpr RecordFlag PreDrawSync{1072, 2};
/// A barrier's flush of targets also flushes the outer cache.
inline constexpr RecordFlag BarrierFlushesOuterCache{976, 29};
/// Some compressed resources stay compressed in the common state.
inline constexpr RecordFlag CompressionSurvivesCommon{684, 9};
/// The writes of a fast clear's state are followed by a flush of every cache.
inline constexpr RecordFlag FastClearStateFlushesOuterCache{982, 0};
inline constexpr RecordFlag HullStateLostAtPreemption{984, 61};
inline constexpr RecordFlag HullStateLostAtDraw{1024, 50};
inline constexpr RecordFlag ToolSupport{1481, 10};
/// A timestamp query waits for the command streamer.
inline constexpr RecordFlag TimestampNeedsStall{1481, 9};
/// The performance tool wants to hear of a device's end. The record gives this meaning to the same bit as well.
inline constexpr RecordFlag ToolHearsDeviceEnd{1481, 9};
/// A source of a present with colour auxiliary data is resolved first.
inline constexpr RecordFlag PresentResolvesColor{756, 1};
} // namespace AdapterFlag

namespace AdapterValue {
inline constexpr RecordValue<std::byte> RlaBlock{8};
inline constexpr RecordValue<PlatformBlock> Platform{520};
inline constexpr RecordValue<FeatureTable> Features{568};
inline constexpr RecordValue<Flags<Capability>> Capabilities{732};
inline constexpr RecordValue<std::byte> Workarounds{792};
inline constexpr RecordValue<uint32_t> MinFrequency{1120};
inline constexpr RecordValue<uint32_t> MaxFrequency{1124};
inline constexpr RecordValue<uint32_t> PackagePower{1128};
inline constexpr RecordValue<uint32_t> MaxFillRate{1132};
inline constexpr RecordValue<uint32_t> ExecutionUnitCount{1136};
inline constexpr RecordValue<uint64_t> TensorPlacement{1164}; ///< Passed on in every tensor constraint.
inline constexpr RecordValue<uint64_t> LocalMemorySize{1199};
inline constexpr RecordValue<HardwareTable> Hardware{1509};
inline constexpr RecordValue<uint32_t> HardwareUnitCount{1509};
inline constexpr RecordValue<uint32_t> HardwareThreadCount{1513};
inline constexpr RecordValue<uint32_t> SubsliceCount{1521};
inline constexpr RecordValue<uint32_t> SliceCount{1517};
inline constexpr RecordValue<uint32_t> L3BankCount{1561};
inline constexpr RecordValue<uint32_t> MaxExecutionUnitsPerSubslice{1605};
inline constexpr RecordValue<uint32_t> MaxSubsliceCount{1613};
inline constexpr RecordValue<uint32_t> SystemRoutineSurfaceMegabytes{1601};
/// The two halves of the first group of units, then those of the second.
inline constexpr RecordValue<uint8_t> UnitCounts[]{{1623}, {1641}, {1659}, {1677}};
inline constexpr RecordValue<void*> RuntimeAdapter{4673};
inline constexpr RecordValue<GpuAddressRanges> AddressRanges{4681};
/// Both are 0 where the kernel driver can reach the process's memory.
inline constexpr RecordValue<uint8_t> VirtualMachineKind{4857};
inline constexpr RecordValue<uint8_t> ContainerKind{4858};
inline constexpr RecordValue<uint16_t> RlaRegistrationWord{4885};
inline constexpr RecordValue<uint8_t> RlaRegistrationByte{4887};
inline constexpr RecordValue<uint32_t> RlaInitialisationWord{4888};
} // namespace AdapterValue

/// The kernel driver's description of the hardware. It is carried whole, because the run-time libraries read parts
/// of it that the driver does not; the driver reads it through the names above.
class AdapterRecord {
public:
    constexpr bool Has(RecordFlag flag) const { return (bytes_[ByteOf(flag)] & MaskOf(flag)) != std::byte{}; }
    bool Has(Capability capability) const { return Get(AdapterValue::Capabilities).Has(capability); }

    template <class T>
    T Get(RecordValue<T> field) const
    {
        T value;
        std::memcpy(static_cast<void*>(&value), AddressOf(field), sizeof value);
        return value;
    }

    template <class T>
    const std::byte* AddressOf(RecordValue<T> field) const
    {
        return &bytes_[field.offset];
    }

    PlatformBlock Platform() const { return Get(AdapterValue::Platform); }

    constexpr AdapterRecord& Set(RecordFlag flag, bool on = true)
    {
        std::byte& byte = bytes_[ByteOf(flag)];
        byte = on ? byte | MaskOf(flag) : byte & ~MaskOf(flag);
        return *this;
    }

    template <class T>
    AdapterRecord& Set(RecordValue<T> field, const std::type_identity_t<T>& value)
    {
        std::memcpy(&bytes_[field.offset], &value, sizeof value);
        return *this;
    }

private:
    static constexpr size_t ByteOf(RecordFlag flag) { return flag.offset + flag.bit / 8; }
    static constexpr std::byte MaskOf(RecordFlag flag) { return std::byte{1} << flag.bit % 8; }

    alignas(8) std::array<std::byte, 5032> bytes_{};
};
static_assert(sizeof(AdapterRecord) == 5032);

} // namespace NUVRA
