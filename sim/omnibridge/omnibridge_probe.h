#pragma once

#include <velna/omnibridge.h>

#include <optional>
#include <string>
#include <vector>

namespace NUVRA::sim {

/// The instances and kernels that the OmniBridge stand-in has handed out and not got back.
size_t LiveOmniBridgeOutputs();

struct OmniBridgeKernelTraits {
    uint32_t scratchSize = 0;
    uint32_t maxThreads = 448;
    uint32_t simdCode = 1;
    uint32_t extraRegisters = 0;                 ///< Of argument space, beyond what the arguments need.
    std::optional<std::vector<uint32_t>> tokens; ///< In place of the three local-size tokens.
};

/// While it lives, it logs what the OmniBridge stand-in receives and bends its behaviour. One at a time.
/// The stand-in uses it under its own lock; a test looks at it while no build runs.
struct OmniBridgeProbe {
    struct Compile {
        std::string program;
        std::string options;
        std::string frontEndLine;
        uint8_t toolSupport;
    };

    enum class Outcome { Succeed, Refuse, Throw };

    OmniBridgeProbe();
    ~OmniBridgeProbe();
    OmniBridgeProbe(const OmniBridgeProbe&) = delete;
    OmniBridgeProbe& operator=(const OmniBridgeProbe&) = delete;

    bool leaveTableEmpty = false;
    Outcome instanceOutcome = Outcome::Succeed;
    Outcome compileOutcome = Outcome::Succeed;
    bool throwAfterRelease = false;

    OmniBridgeKernelTraits kernel; ///< Of the kernels to come.

    size_t opens = 0;
    size_t releases = 0;
    size_t closes = 0;
    std::vector<Compile> compiles;

    // The arguments of the latest load.
    OmniBridge::OpenBlock openBlock{};
    PlatformBlock instancePlatform{};
    OmniBridge::InstanceBlock instanceBlock{};
    OmniBridge::InstanceOptions instanceOptions{};
};

} // namespace NUVRA::sim
