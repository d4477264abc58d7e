#pragma once

#include "memory/gpu_memory_pool.h"
#include "pipelines/compute_program.h"
#include "shaders/compiler_output.h"

#include <mutex>
#include <optional>

namespace NUVRA {

class CommandList;
class ShaderCompiler;
struct DevicePools;

/// The two compute kernels that resolve long ranges of occlusion and timestamp queries. Each is compiled on first use
/// and lives with the device.
class QueryResolveKernels : Pinned {
public:
    enum Kind { Occlusion, Timestamps, KindCount };

    QueryResolveKernels(const ShaderCompiler& compiler, DevicePools& pools, const AdapterRecord& record)
        : compiler_(compiler), pools_(pools), record_(record)
    {}

    /// Writes the results of `count` queries whose slots start at `source` to `destination`. Fails with E_FAIL when
    /// the kernel does not compile.
    void Dispatch(CommandList& list, Kind kind, uint64_t source, uint64_t destination, uint32_t count) const;

private:
    struct Kernel {
        CompiledKernel<ComputeKernelOutput> output;
        PoolAllocation code;
        ComputeCommands commands;
    };

    const Kernel& Prepare(Kind kind) const;
    /// The layout of the three arguments: the source, the destination and the count.
    const RootSignatureLayout& Layout() const;

    const ShaderCompiler& compiler_;
    DevicePools& pools_;
    const AdapterRecord& record_;

    mutable std::mutex mutex_;
    mutable std::optional<CompilerOutput<RootSignatureLayout>> layout_;
    mutable std::array<std::optional<Kernel>, KindCount> kernels_;
};

} // namespace NUVRA
