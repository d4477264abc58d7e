/*
 * Splits each access into pieces that lie in one mapping and asks the memory again where a piece
 * ends. `ReadMapped` holds the read loop and stops at a byte that would fault; `ReadBytes` turns
 * its short count into a `GpuFault`. `WriteBytes` has a loop of its own, and `Map` refuses a range
 * that needs a second piece.
 */
#include "sim/gpu/gpu_bus.h"

#include "hw/record.h"
#include "sim/common/violation.h"
#include "sim/gpu/gpu_fault.h"

namespace NUVRA::sim {

namespace {

[[noreturn]] void Unmapped(uint64_t address)
{
    throw GpuFault("unmapped address " + Hex(TruncatedAddress(address)));
}

} // namespace

void GpuBus::ReadBytes(uint64_t address, std::span<std::byte> bytes) const
{
    if (const size_t read = ReadMapped(address, bytes); read < bytes.size()) {
        Unmapped(address + read);
    }
}

// Copies piece by piece without checking the whole range first, so a fault leaves the earlier
// bytes written. If 12 of 16 bytes are mapped, those 12 are stored and the fault names the address
// plus 12.
void GpuBus::WriteBytes(uint64_t address, std::span<const std::byte> bytes) const
{
    for (size_t done = 0; done < bytes.size();) {
        const auto piece = Piece(address + done, bytes.size() - done);
        if (!piece.empty()) {
            std::ranges::copy(bytes.subspan(done, piece.size()), piece.begin());
            done += piece.size();
        } else if (const size_t dropped = ZeroPiece(address + done, bytes.size() - done)) {
            done += dropped;
        } else {
            Unmapped(address + done);
        }
    }
}

size_t GpuBus::ReadMapped(uint64_t address, std::span<std::byte> bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A piece is empty when nothing is mapped at that byte. Both branches that go on add at
        // least one byte to `done`, so the loop ends.
        const auto piece = Piece(address + done, bytes.size() - done);
        if (!piece.empty()) {
            std::ranges::copy(piece, bytes.subspan(done).begin());
            done += piece.size();
        } else if (const size_t zeros = ZeroPiece(address + done, bytes.size() - done)) {
            std::ranges::fill(bytes.subspan(done, zeros), std::byte{});
            done += zeros;
        } else {
            break;
        }
    }
    return done;
}

std::span<std::byte> GpuBus::Map(uint64_t address, size_t size) const
{
    const auto piece = Piece(address, size);
    if (piece.size() < size) {
        throw GpuFault("no mapping holds the " + Hex(size) + " bytes at " + Hex(TruncatedAddress(address)));
    }
    return piece;
}

std::span<std::byte> GpuBus::Piece(uint64_t address, size_t size) const
{
    const auto mapped = memory_.Translate(TruncatedAddress(address));
    return mapped.first(std::min(mapped.size(), size));
}

size_t GpuBus::ZeroPiece(uint64_t address, size_t size) const
{
    return static_cast<size_t>(std::min<uint64_t>(memory_.ZeroBytesAt(TruncatedAddress(address)), size));
}

} // namespace NUVRA::sim
