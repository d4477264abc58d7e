#pragma once

#include <cstdint>
#include <limits>

namespace NUVRA {

/// A DDI version as one comparable word: the interface in the high half, the runtime's version word in the low half.
/// The build number is the upper 16 bits of the version word.
enum class InterfaceVersion : uint64_t {};

/// The interface's upper 16 bits name the family that all of its versions belong to.
constexpr uint32_t InterfaceFamilyOf(uint32_t interface)
{
    return interface >> 16;
}

constexpr InterfaceVersion MakeInterfaceVersion(uint32_t interface, uint32_t versionWord)
{
    return InterfaceVersion{uint64_t{interface} << 32 | versionWord};
}

constexpr uint32_t InterfaceOf(InterfaceVersion version)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(version) >> 32);
}

constexpr uint32_t VersionWordOf(InterfaceVersion version)
{
    return static_cast<uint32_t>(version);
}

constexpr InterfaceVersion WithBuild(InterfaceVersion version, uint16_t build)
{
    return MakeInterfaceVersion(InterfaceOf(version), uint32_t{build} << 16);
}

/// Build 0 of each interface, so that `version >= Interface::C0014` reads "0xC0014 or later".
namespace Interface {
inline constexpr InterfaceVersion C0002 = MakeInterfaceVersion(0xC0002, 0);
inline constexpr InterfaceVersion C000A = MakeInterfaceVersion(0xC000A, 0);
inline constexpr InterfaceVersion C0014 = MakeInterfaceVersion(0xC0014, 0);
inline constexpr InterfaceVersion C001E = MakeInterfaceVersion(0xC001E, 0);
inline constexpr InterfaceVersion C0028 = MakeInterfaceVersion(0xC0028, 0);
inline constexpr InterfaceVersion C0032 = MakeInterfaceVersion(0xC0032, 0);
inline constexpr InterfaceVersion C003C = MakeInterfaceVersion(0xC003C, 0);
inline constexpr InterfaceVersion C0046 = MakeInterfaceVersion(0xC0046, 0);
inline constexpr InterfaceVersion C0050 = MakeInterfaceVersion(0xC0050, 0);
inline constexpr InterfaceVersion C0050Build8 = WithBuild(C0050, 8);
inline constexpr InterfaceVersion C0050Build92 = WithBuild(C0050, 92);
} // namespace Interface

/// The versions from `first` up to, but not including, `end`.
struct VersionRange {
    InterfaceVersion first{};
    InterfaceVersion end{std::numeric_limits<uint64_t>::max()};

    constexpr bool Contains(InterfaceVersion version) const { return first <= version && version < end; }
};

constexpr VersionRange Since(InterfaceVersion first)
{
    return {.first = first};
}

constexpr VersionRange Before(InterfaceVersion end)
{
    return {.end = end};
}

constexpr VersionRange Between(InterfaceVersion first, InterfaceVersion end)
{
    return {first, end};
}

} // namespace NUVRA
