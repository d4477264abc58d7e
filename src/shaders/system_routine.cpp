/*
 * Places the compiler's exception routine in pool memory and prepares the commands that install
 * it, all within the constructor.
 */
#include "shaders/system_routine.h"

#include "platform/adapter_context.h"
#include "shaders/shader_compiler.h"

#include <algorithm>

namespace NUVRA {
namespace {

constexpr uint64_t CodeSpace = 12288;

} // namespace

SystemRoutine::SystemRoutine(const AdapterContext& adapter, const ShaderCompiler& compiler,
                             GpuMemoryPool& internalKernels)
    : code_(internalKernels.Allocate(CodeSpace))
{
    if (!adapter.HasSystemRoutine()) {
        return;
    }
    binary_ = compiler.GetSystemRoutine();
    const SystemRoutineBinary& binary = Required(*binary_, E_FAIL);
    // Checked before the copy, because the allocation was requested at exactly `CodeSpace` bytes
    // and a larger routine would run past its end.
    Require(binary.size <= CodeSpace, E_FAIL);
    std::copy_n(binary.data, binary.size, code_->cpuAddress);
    commands_ = {PipelineSyncCommand(Sync::FlushRenderTargets | Sync::Stall), SystemRoutineCommand(code_->heapOffset)};
}

} // namespace NUVRA
