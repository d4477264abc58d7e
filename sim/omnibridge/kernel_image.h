#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace NUVRA::sim {

/// Opens what the stand-in returns as machine code. The program and the option text follow, so the code says all that
/// there is to know about the kernel, wherever the driver has carried it.
struct KernelImageHeader {
    static constexpr uint64_t Tag = 0x4547'414D'494C'434F; ///< "OCLIMAGE"

    /// The stand-in reads no signatures. Every kernel gets as many arguments as the longest built-in one has.
    static constexpr size_t ArgumentCount = 28;

    /// Every kernel expects this behind its arguments.
    static constexpr std::array<uint32_t, 8> Payload{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

    uint64_t tag = Tag;
    uint32_t programSize;
    uint32_t optionsSize;
    uint32_t payloadOffset;
    uint32_t reserved = 0;
    std::array<uint64_t, ArgumentCount> argumentOffsets;
};

} // namespace NUVRA::sim
