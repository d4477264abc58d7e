#pragma once

// The steps that application kernels and metacommand kernels share on their way from a program to a record.

#include "shaders/compute_binding_info.h"
#include "shaders/ocl_compiler.h"

#include <string>

namespace NUVRA {

struct ShaderContext;

/// Names a build in the shader cache. Equal builds on one platform share an entry.
struct KernelBuildKey {
    uint64_t sourceHash;
    uint64_t sourceSize;
    uint32_t platformId;
    ByteSpan options; ///< The option text, or anything else that determines it.

    uint64_t Compute() const;
};

namespace KernelBuilder {

/// Announces a precompiled binary to the compiler.
inline constexpr std::string_view BinaryOption = " -clbin ";

/// The number after `name`; 0 when the options lack it. Throws like `std::stoi`.
int ParseIntOption(std::string_view name, std::string_view options);

/// Selects the QX front end and its target, and marks the kernel as one that binds like QX.
void AppendQxOptions(const AdapterRecord& record, std::string& options, ComputeBindingInfo& binding);

/// Takes the kernel from the shader cache, or compiles and stores it. A build without a kernel is not stored.
KernelBuild LoadOrCompile(ShaderContext& context, const KernelBuildKey& key, ByteSpan program,
                          std::string_view options);

/// The same, keyed by the program and the option text.
KernelBuild BuildQxKernel(ShaderContext& context, ByteSpan program, std::string_view options, bool skipCache = false);

/// Finds where the kernel wants the work sizes that `options` give, and how it wants its buffers.
void FillWorkSizeArguments(const ComputeKernelOutput& output, std::string_view options, ComputeBindingInfo& binding);

/// Gives each argument 8 bytes, behind the work sizes unless those trail. Returns the size of the argument block.
uint32_t PlaceArgumentSlots(std::span<uint64_t> offsets, Flags<ComputeBindingFlag> flags);

/// Replaces the argument block that the compiler assumed with one of `blockSize` bytes.
void ResizeArgumentBlock(ComputeKernelHead& head, uint32_t blockSize);

void MarkBuilt(const AdapterRecord& record, ComputeBindingInfo& binding);

} // namespace KernelBuilder
} // namespace NUVRA
