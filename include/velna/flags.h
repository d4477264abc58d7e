#pragma once

#include <type_traits>

namespace NUVRA {

/// An enumeration of single bits opts into `Flags` by declaring `void IsFlagEnum(TheEnum);` beside itself.
template <class Enum>
concept FlagEnum = std::is_enum_v<Enum> && requires(Enum flag) { IsFlagEnum(flag); };

/// A set of named bits, with the size and layout of the enumeration's underlying integer.
template <FlagEnum Enum>
class Flags {
public:
    using Bits = std::underlying_type_t<Enum>;

    constexpr Flags() = default;
    constexpr Flags(Enum flag) : bits_(static_cast<Bits>(flag)) {}
    constexpr explicit Flags(Bits bits) : bits_(bits) {}

    constexpr Bits Value() const { return bits_; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool Has(Flags all) const { return (bits_ & all.bits_) == all.bits_; }
    constexpr bool HasAny(Flags any) const { return (bits_ & any.bits_) != 0; }

    constexpr Flags& Set(Flags flags, bool on = true)
    {
        bits_ = static_cast<Bits>(on ? bits_ | flags.bits_ : bits_ & ~flags.bits_);
        return *this;
    }
    constexpr Flags& Clear(Flags flags) { return Set(flags, false); }
    constexpr Flags& operator|=(Flags flags) { return Set(flags); }

    friend constexpr Flags operator|(Flags a, Flags b) { return a.Set(b); }
    friend constexpr Flags operator&(Flags a, Flags b) { return Flags(static_cast<Bits>(a.bits_ & b.bits_)); }
    friend constexpr bool operator==(Flags, Flags) = default;

private:
    Bits bits_ = 0;
};

template <FlagEnum Enum>
constexpr Flags<Enum> operator|(Enum a, Enum b)
{
    return Flags<Enum>(a) | b;
}

} // namespace NUVRA
