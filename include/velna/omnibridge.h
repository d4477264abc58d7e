#pragma once

// The interface of the library that builds compute kernels from OpenCL C, from QX and from precompiled binaries.
// Any entry may throw, and entries are called from many threads at once.

#include <velna/zxsc.h>

namespace NUVRA {

/// Where a kernel takes its arguments. It has the form of a root-signature layout, with an offset for each argument.
using KernelArgumentLayout = RootSignatureLayout;

enum class KernelTokenKind : uint32_t { DataParameter = 17, ThreadPayload = 22, BufferArgument = 30 };

/// Opens each record of a kernel's token list.
struct KernelToken {
    KernelTokenKind kind;
    uint32_t size; ///< Of the whole record.
};

enum class DataParameterKind : uint32_t {
    LocalSize = 2,
    GlobalSize = 3,
    GroupCount = 4,
    EnqueuedLocalSize = 28,
    StatefulBuffer = 43,
};

/// A value that the kernel expects in its cross-thread data. Tokens of one kind come in the order X, Y, Z.
struct DataParameterToken {
    KernelToken token;
    DataParameterKind parameter;
    uint32_t argument;
    uint32_t offset;
};
static_assert(offsetof(DataParameterToken, offset) == 16);

struct ThreadPayloadToken {
    KernelToken token;
    uint32_t opaque[14];
    uint32_t trailingWorkSizes;
};
static_assert(offsetof(ThreadPayloadToken, trailingWorkSizes) == 64);

namespace OmniBridge {

inline constexpr const char* LibraryName = "libOmniBridge64.so";
inline constexpr const char* OpenName = "OpenCompilerDX_OCL";
inline constexpr uint32_t Version = 0xC0002;

enum class Instance : uint64_t {};
using Table = FunctionTable<5>;
using Object = CompilerObject<Instance, Table::Size>;

using OpenBlock = CompilerOpenBlock<Table::Size>;
static_assert(sizeof(OpenBlock) == 60);

using Open = void(OpenBlock*);

struct InstanceBlock {
    HardwareTable hardware;
    uint32_t reserved[2];
    FeatureTable features;
};
static_assert(sizeof(InstanceBlock) == 3304);

struct InstanceOptions {
    uint32_t reserved;
    uint32_t toolHooksEnabled;
};

/// None of the texts need end in a zero.
struct [[gnu::packed]] CompileBlock {
    KernelPart<std::byte, uint64_t> program;
    KernelPart<char, uint64_t> options;
    KernelPart<char, uint64_t> frontEndLine;
    uint8_t toolSupport;
    uint8_t reserved;
};
static_assert(sizeof(CompileBlock) == 50);

/// The library's own account of a call. The driver does not read it.
using Status = std::array<uint64_t, 3>;

/// Returns 0 on success.
using CreateInstance = Slot<0, uint32_t(const PlatformBlock*, const InstanceBlock*, const InstanceOptions*, Object*)>;
/// A program that does not compile leaves the output's data size at 0.
using Compile = Slot<1, void(Instance, const CompileBlock*, KernelArgumentLayout*, ComputeKernelOutput*, Status*)>;
using ReleaseOutput = Slot<2, void(ComputeKernelOutput*, const Instance*, KernelArgumentLayout*, Status*)>;
using Close = Slot<4, void(Object*)>;

} // namespace OmniBridge
} // namespace NUVRA
