#pragma once

#include <cstddef>
#include <cstring>

namespace NUVRA {

/// An older version of an argument structure that has since only grown at its end: the first `Size` bytes of `Newest`.
template <class Newest, size_t Size>
struct Prefix {
    static_assert(Size < sizeof(Newest));

    explicit Prefix(const Newest& newest) { std::memcpy(bytes, &newest, Size); }

    std::byte bytes[Size];
};

/// The newest version of a structure. The members that an older one lacks are zero.
template <class Newest, size_t Size>
Newest Widened(const Prefix<Newest, Size>& prefix)
{
    Newest newest{};
    std::memcpy(static_cast<void*>(&newest), prefix.bytes, Size);
    return newest;
}

template <class Newest>
const Newest& Widened(const Newest& newest)
{
    return newest;
}

} // namespace NUVRA
