#pragma once

#include <array>
#include <cstdint>

namespace NUVRA {

/// The first instruction of a built-in pixel kernel. It names the kernel to the GPU and to whoever reads a dump.
struct KernelTag {
    static constexpr std::array<uint32_t, 3> Signature{0x4E4C4556, 0x58495041, 0x4E524B45};

    std::array<uint32_t, 3> signature = Signature;
    uint32_t id = 0;
};
static_assert(sizeof(KernelTag) == 16);

} // namespace NUVRA
