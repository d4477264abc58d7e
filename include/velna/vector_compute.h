#pragma once

// The interface of the vector-compute compiler. It describes its kernels, and leaves their command images to the
// driver.

#include <velna/zxsc_kernels.h>

namespace NUVRA::VectorCompute {

enum class ArgumentKind : uint8_t { Value = 0, TableValue = 1, BufferAddress = 3, TableIndex = 4 };

struct Argument {
    uint8_t opaque;
    ArgumentKind kind;
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(Argument) == 12);

struct [[gnu::packed]] KernelInfo {
    std::byte opaque[20];
    uint32_t scratchSize;
    uint32_t spillSize;
    std::byte opaqueSizes[28];
    KernelPart<Argument> arguments;
    std::byte opaqueArguments[20];
    KernelCode code;
    std::byte opaqueCode[36];
    KernelPart<std::byte> payload; ///< Follows the root arguments in the kernel's data.
};
static_assert(offsetof(KernelInfo, arguments) == 56 && offsetof(KernelInfo, code) == 88);
static_assert(offsetof(KernelInfo, payload) == 136);

/// How the kernel's thread groups are to be launched.
struct [[gnu::packed]] ThreadInfo {
    std::byte opaque[4];
    uint32_t uniformFlow; ///< In bit 0.
    std::byte opaqueFlow[84];
    uint32_t simdCode;
    std::byte opaqueSimd;
    uint8_t barrierCount;
    std::byte opaqueBarriers[10];
    uint32_t sharedMemorySize;
    uint32_t groupSize;
    std::byte opaqueGroup[140];
    uint32_t localIdCount; ///< The dimensions for which each lane is told its place in the group.
};
static_assert(offsetof(ThreadInfo, simdCode) == 92 && offsetof(ThreadInfo, barrierCount) == 97);
static_assert(offsetof(ThreadInfo, groupSize) == 112 && offsetof(ThreadInfo, localIdCount) == 256);

struct Kernel {
    uint64_t opaque[4];
    const ThreadInfo* threads;
    const KernelInfo* info; ///< Null when the program did not compile.
};

enum class Instance : uint64_t {};

struct Interface {
    Instance instance;
    void (*compile)(Instance, const std::byte* program, uint64_t programSize, const char* options, uint64_t optionsSize,
                    const char* internalOptions, uint64_t internalOptionsSize, Kernel**);
    void (*release)(Kernel*);
    void (*close)(Interface*);
    bool loaded;
};

} // namespace NUVRA::VectorCompute
