#pragma once

#include "sim/common/gpu_memory.h"

#include <algorithm>
#include <type_traits>

namespace NUVRA::sim {

/// Makes a command or record from its bytes. What they do not cover keeps its default.
template <class T>
    requires std::is_trivially_copyable_v<T>
T FromBytes(std::span<const std::byte> bytes)
{
    T value{};
    std::ranges::copy(bytes.first(std::min(bytes.size(), sizeof value)), reinterpret_cast<std::byte*>(&value));
    return value;
}

/// The GPU's accesses to memory. They use 48 bits of an address and may run from one mapping into the next.
/// Touching an unmapped byte is a `GpuFault`, unless it was unmapped to read as zero and to drop what is written.
class GpuBus {
public:
    explicit GpuBus(const GpuMemory& memory) : memory_(memory) {}

    void ReadBytes(uint64_t address, std::span<std::byte> bytes) const;
    void WriteBytes(uint64_t address, std::span<const std::byte> bytes) const;

    /// Reads up to the first byte that would fault, without a fault, and returns how many bytes that was.
    size_t ReadMapped(uint64_t address, std::span<std::byte> bytes) const;

    /// The host bytes behind a range that lies in one mapping, for a kernel to work on in place.
    std::span<std::byte> Map(uint64_t address, size_t size) const;

    template <class T>
    T Read(uint64_t address) const
    {
        T value;
        ReadBytes(address, std::as_writable_bytes(std::span(&value, 1)));
        return value;
    }

    template <class T>
    void Write(uint64_t address, const T& value) const
    {
        WriteBytes(address, std::as_bytes(std::span(&value, 1)));
    }

private:
    /// The leading part of a range that lies in the mapping of its first byte.
    std::span<std::byte> Piece(uint64_t address, size_t size) const;
    /// How many of the bytes from an unmapped address on read as zero.
    size_t ZeroPiece(uint64_t address, size_t size) const;

    const GpuMemory& memory_;
};

} // namespace NUVRA::sim
