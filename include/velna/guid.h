#pragma once

#include <array>
#include <cstdint>

namespace NUVRA {

/// A 16-byte identifier. The first three groups of its text form are stored little-endian.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    std::array<uint8_t, 8> data4;

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

} // namespace NUVRA
