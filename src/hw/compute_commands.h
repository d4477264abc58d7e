#pragma once

#include "hw/record.h"

namespace NUVRA {

/// The lengths of the data that compute threads start with are counted in registers of this many bytes.
inline constexpr uint32_t ComputeDataUnit = 32;

/// Sets up the unit that turns launches into threads.
struct ComputeFrontEndCommand : Command<ComputeFrontEndCommand, 0x70000007> {
    static constexpr Field ScratchSizeClass{.dword = 1, .low = 0, .high = 3}; ///< 1 KB << class for each thread.
    static constexpr Field ScratchBase = Aligned(1, 10);                      ///< From the general-state base.
    static constexpr Field EntryCount{
        .dword = 3, .low = 8, .high = 15}; ///< How many thread groups can have their data on chip at once.
    static constexpr Field MaxThreadsMinusOne{.dword = 3, .low = 16, .high = 31};
    static constexpr Field EntrySize{.dword = 5, .low = 16, .high = 31}; ///< In units of `ComputeDataUnit`.
    static constexpr Field ConstantSpaceSize{.dword = 5, .low = 0, .high = 15};
};

/// Must stand between a change of the front end and the next kernel-descriptor pointer.
struct ComputeStateFenceCommand : Command<ComputeStateFenceCommand, 0x70040000> {};

/// A compute kernel and what it needs. Arrays of these live in dynamic state.
struct KernelDescriptorRecord : Record<KernelDescriptorRecord, 8> {
    static constexpr size_t Alignment = 64;

    static constexpr Field KernelStart = Aligned(0, 6); ///< From the instruction base.
    static constexpr Field UniformFlow = Bit(2, 18);
    static constexpr Field SurfaceTableEntryCount{.dword = 4, .low = 0, .high = 4};
    static constexpr Field SurfaceTableOffset{.dword = 4, .low = 5, .high = 15, .dropped = 6};
    static constexpr Field PerThreadDataLength{.dword = 5, .low = 16, .high = 31}; ///< In units of `ComputeDataUnit`.
    static constexpr Field ThreadsPerGroup{.dword = 6, .low = 0, .high = 9};
    static constexpr Field SharedMemorySize{
        .dword = 6, .low = 16, .high = 18}; ///< 0 for none, else 1 KB << (code - 1).
    static constexpr Field BarrierCount{.dword = 6, .low = 21, .high = 28};
    static constexpr Field CrossThreadDataLength{.dword = 7, .low = 0, .high = 7}; ///< In units of `ComputeDataUnit`.

    /// The most that a kernel's threads can share, the root arguments among it.
    static constexpr uint32_t MostCrossThreadBytes =
        (CrossThreadDataLength.Mask() >> CrossThreadDataLength.low) * ComputeDataUnit;
};
static_assert(sizeof(KernelDescriptorRecord) == 32);

struct KernelDescriptorPointerCommand : Command<KernelDescriptorPointerCommand, 0x70020002> {
    static constexpr Field ByteLength{.dword = 2, .low = 0, .high = 16};
    static constexpr Field Offset{.dword = 3}; ///< From the dynamic-state base.

    constexpr KernelDescriptorPointerCommand() = default;
    constexpr KernelDescriptorPointerCommand(uint64_t offset, uint32_t descriptorCount)
    {
        Set(Offset, offset).SetDescriptorCount(descriptorCount);
    }

    constexpr KernelDescriptorPointerCommand& SetDescriptorCount(uint32_t count)
    {
        return Set(ByteLength, count * sizeof(KernelDescriptorRecord));
    }
};

/// The lanes of a thread for the SIMD code of a launch; 0 for the code that is not in use.
constexpr uint32_t SimdWidthOf(uint32_t simdCode)
{
    return simdCode < 3 ? 8u << simdCode : 0;
}

/// Runs the thread groups from the start ids up to, but without, the group counts.
struct ComputeLaunchCommand : Command<ComputeLaunchCommand, 0x7105000D> {
    static constexpr Field Predicated = Bit(0, 8);
    static constexpr Field Indirect = Bit(0, 10); ///< The group counts come from the launch registers.
    static constexpr Field DescriptorIndex{.dword = 1, .low = 0, .high = 5};
    static constexpr Field DataLength{.dword = 2, .low = 0, .high = 16};
    /// From the indirect-object base. Bits 0-5 keep what the template holds there.
    static constexpr Field DataOffset = Aligned(3, 6);
    static constexpr Field DataOffsetDword{.dword = 3}; ///< The whole dword that holds it.
    static constexpr Field ThreadsPerGroupMinusOne{.dword = 4, .low = 8, .high = 13};
    static constexpr Field SimdCode{.dword = 4, .low = 30, .high = 31};
    static constexpr Field ThreadLayout{.dword = 4}; ///< The two fields above, as the patch shaders copy them.
    static constexpr Field StartX{.dword = 5};
    static constexpr Field GroupsX{.dword = 7};
    static constexpr Field StartY{.dword = 8};
    static constexpr Field GroupsY{.dword = 10};
    static constexpr Field StartZ{.dword = 11};
    static constexpr Field GroupsZ{.dword = 12};
    static constexpr Field RightMask{.dword = 13};
    static constexpr Field BottomMask{.dword = 14};

    constexpr ComputeLaunchCommand& SetGroups(uint32_t x, uint32_t y, uint32_t z)
    {
        return Set(GroupsX, x).Set(GroupsY, y).Set(GroupsZ, z);
    }

    /// Where a launch owns the whole dword of its offset, nothing that the compiler left below the data's alignment
    /// goes with it.
    constexpr ComputeLaunchCommand& SetWholeDataOffset(uint64_t offset)
    {
        return Set(DataOffsetDword, 0).Set(DataOffset, offset);
    }

    constexpr ComputeLaunchCommand& SetStart(uint32_t x, uint32_t y, uint32_t z)
    {
        return Set(StartX, x).Set(StartY, y).Set(StartZ, z);
    }

    /// Stores the launch at `to` as `SetGroups` and setting `DescriptorIndex` and `DataOffset` would, with the rest,
    /// the low bits of the offset's dword among it, copied whole.
    void StoreWith(std::byte* to, uint32_t descriptorIndex, uint64_t dataOffset, uint32_t x, uint32_t y,
                   uint32_t z) const
    {
        std::memcpy(to, this->dwords.data(), sizeof this->dwords);
        this->StoreField(to, DescriptorIndex, descriptorIndex);
        this->StoreField(to, DataOffset, dataOffset);
        std::memcpy(to + GroupsX.ByteOffset(), &x, sizeof x);
        std::memcpy(to + GroupsY.ByteOffset(), &y, sizeof y);
        std::memcpy(to + GroupsZ.ByteOffset(), &z, sizeof z);
    }

    /// Stores the launch at `to` with the fields that change from one launch to the next: as `SetGroups`,
    /// `SetWholeDataOffset` and setting `DescriptorIndex` and `DataLength` would, but copying the rest whole.
    void StoreWith(std::byte* to, uint32_t descriptorIndex, uint32_t dataLength, uint64_t dataOffset, uint32_t x,
                   uint32_t y, uint32_t z) const
    {
        std::memcpy(to, this->dwords.data(), sizeof this->dwords);
        this->StoreField(to, DescriptorIndex, descriptorIndex);
        this->StoreField(to, DataLength, dataLength);
        const uint32_t offset = static_cast<uint32_t>(dataOffset) & DataOffset.Mask();
        std::memcpy(to + DataOffsetDword.ByteOffset(), &offset, sizeof offset);
        std::memcpy(to + GroupsX.ByteOffset(), &x, sizeof x);
        std::memcpy(to + GroupsY.ByteOffset(), &y, sizeof y);
        std::memcpy(to + GroupsZ.ByteOffset(), &z, sizeof z);
    }
};

} // namespace NUVRA
