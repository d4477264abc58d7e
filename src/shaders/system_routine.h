#pragma once

#include "hw/context_commands.h"
#include "hw/sync_commands.h"
#include "memory/gpu_memory_pool.h"
#include "shaders/compiler_output.h"

namespace NUVRA {

struct AdapterContext;
struct SystemRoutineBinary;

/// The kernel that shader threads enter on an exception or a breakpoint. Only some adapters have one.
class SystemRoutine {
public:
    /// What a new context runs to install the routine.
    struct Commands {
        PipelineSyncCommand sync;
        SystemRoutineCommand routine;
    };

    /// Fails with E_FAIL when the compiler gives no routine that fits.
    SystemRoutine(const AdapterContext& adapter, const ShaderCompiler& compiler, GpuMemoryPool& internalKernels);

    const Commands& InstallCommands() const { return commands_; }

private:
    PoolAllocation code_;
    CompilerOutput<const SystemRoutineBinary*> binary_;
    Commands commands_;
};

} // namespace NUVRA
