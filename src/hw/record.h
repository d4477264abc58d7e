#pragma once

#include <velna/flags.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace NUVRA {

/// The GPU decodes 48 bits of an address.
constexpr uint64_t TruncatedAddress(uint64_t address)
{
    return address & 0xFFFF'FFFF'FFFF;
}

/// An address with bit 47 repeated in the bits above it.
constexpr uint64_t CanonicalAddress(uint64_t address)
{
    return static_cast<uint64_t>(static_cast<int64_t>(address << 16) >> 16);
}

/// Bits `low` to `high` of one dword. A field for an aligned offset or size does not store the value's lowest
/// `dropped` bits; it is still set and read with the whole value.
struct Field {
    uint32_t dword;
    uint32_t low = 0;
    uint32_t high = 31;
    uint32_t dropped = 0;

    constexpr uint32_t Mask() const { return (~0u >> (31 - high + low)) << low; }
    constexpr uint32_t ByteOffset() const { return dword * sizeof(uint32_t); }
    /// The largest value that the field holds, as it is set and read.
    constexpr uint32_t Largest() const { return Mask() >> low << dropped; }
};

constexpr Field Bit(uint32_t dword, uint32_t bit)
{
    return {dword, bit, bit};
}

/// The upper bits of a dword, holding the same bits of a value that is a multiple of 2 to the `low`.
constexpr Field Aligned(uint32_t dword, uint32_t low)
{
    return {dword, low, 31, low};
}

/// Item `index` of an array of `width`-bit items that starts at the bottom of `firstDword`.
constexpr Field Packed(uint32_t firstDword, uint32_t width, uint32_t index)
{
    const uint32_t low = index * width % 32;
    return {firstDword + index * width / 32, low, low + width - 1};
}

/// What a field that stores one less than a count holds, where a count of 0 must not wrap.
constexpr uint32_t MinusOneOrZero(uint32_t count)
{
    return count != 0 ? count - 1 : 0;
}

/// A GPU address in `dword` and the dword after it. The bits below `low` belong to other fields.
struct AddressField {
    enum Form { Canonical, Truncated };

    uint32_t dword;
    uint32_t low = 0;
    Form form = Canonical;

    constexpr uint32_t ByteOffset() const { return dword * sizeof(uint32_t); }
};

/// Dwords that the GPU reads, written and read by field. A value that is too wide for its field is cut to fit.
template <class Derived, size_t DwordCount>
struct Record {
    std::array<uint32_t, DwordCount> dwords{};

    template <class Value>
        requires std::is_integral_v<Value> || std::is_enum_v<Value>
    constexpr Derived& Set(Field field, Value value)
    {
        return Merge(field.dword, field.Mask(), static_cast<uint32_t>(value) >> field.dropped << field.low);
    }

    template <class Enum>
    constexpr Derived& Set(Field field, Flags<Enum> flags)
    {
        return Set(field, flags.Value());
    }

    constexpr Derived& Set(Field field, float value) { return Set(field, std::bit_cast<uint32_t>(value)); }

    constexpr Derived& Set(AddressField field, uint64_t address)
    {
        address = field.form == AddressField::Canonical ? CanonicalAddress(address) : TruncatedAddress(address);
        dwords[field.dword + 1] = static_cast<uint32_t>(address >> 32);
        return Merge(field.dword, ~0u << field.low, static_cast<uint32_t>(address));
    }

    template <class Value = uint32_t>
    constexpr Value Get(Field field) const
    {
        const uint32_t bits = (dwords[field.dword] & field.Mask()) >> field.low << field.dropped;
        if constexpr (std::is_same_v<Value, float>) {
            return std::bit_cast<float>(bits);
        } else {
            return static_cast<Value>(bits);
        }
    }

    constexpr bool Has(Field field) const { return Get(field) != 0; }

    /// The 48 bits that the GPU decodes.
    constexpr uint64_t Get(AddressField field) const
    {
        return TruncatedAddress(uint64_t{dwords[field.dword + 1]} << 32 | (dwords[field.dword] & ~0u << field.low));
    }

    friend constexpr bool operator==(const Record&, const Record&) = default;

    /// For a copy of this record that was stored whole at `to`: stores there the dword of `field`, as this record
    /// holds it with `value` set.
    template <class Value>
    void StoreField(std::byte* to, Field field, Value value) const
    {
        const uint32_t bits = (dwords[field.dword] & ~field.Mask()) |
                              (static_cast<uint32_t>(value) >> field.dropped << field.low & field.Mask());
        std::memcpy(to + field.ByteOffset(), &bits, sizeof bits);
    }

private:
    constexpr Derived& Merge(uint32_t dword, uint32_t mask, uint32_t bits)
    {
        dwords[dword] = (dwords[dword] & ~mask) | (bits & mask);
        return static_cast<Derived&>(*this);
    }
};

/// A record that starts with a header dword. Most headers give the length in their low byte.
template <class Derived, uint32_t HeaderDword, size_t DwordCount = (HeaderDword & 0xFF) + 2>
struct Command : Record<Derived, DwordCount> {
    static constexpr uint32_t Header = HeaderDword;

    constexpr Command() { this->dwords[0] = Header; }

    /// The header as it stands, with whatever fields of it were set.
    constexpr uint32_t HeaderValue() const { return this->dwords[0]; }

    /// Overwrites the command, in a block that was copied whole, with dwords that the GPU passes over.
    constexpr void TurnIntoNoOperations() { this->dwords = {}; }
};

/// Stores a record that was just put together field by field. Copied whole, it would be read back in wide loads that
/// wait until each narrow store before them is done; stored dword by dword, its values go straight to `to`, all of them
/// at once, as a write-combined heap needs.
template <class Derived, size_t DwordCount>
void StoreByDwords(std::byte* to, const Record<Derived, DwordCount>& record)
{
#pragma GCC unroll 16
    for (size_t dword = 0; dword < DwordCount; ++dword) {
        std::memcpy(to + dword * sizeof(uint32_t), &record.dwords[dword], sizeof(uint32_t));
    }
}

/// What the length field of a header holds for a command of `dwordCount` dwords.
constexpr uint32_t EncodedLength(size_t dwordCount)
{
    return static_cast<uint32_t>(dwordCount - 2);
}

} // namespace NUVRA
