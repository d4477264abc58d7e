/*
 * Passes draws, dispatches and kernel starts to the hooks of a listening tool.
 */
#include "commands/tool_calls.h"

namespace NUVRA {

void ReportWork(CommandList& list, uint64_t pipelineId, uint32_t number)
{
    if (const ToolHooks& hooks = list.Hooks(); hooks.ReportsDraws()) [[unlikely]] {
        hooks.OnDrawOrDispatch(&list.Services().device, pipelineId, list.Desc().listId, number);
    }
}

uint32_t ToolKernelStart(CommandList& list, uint64_t kernelId, uint64_t pipelineId, uint32_t number)
{
    // This stays the answer when no tool listens or the hook writes nothing, so the kernel is left
    // as it is.
    uint32_t start = NoToolKernel;
    if (const ToolHooks& hooks = list.Hooks(); hooks.enabled && hooks.OnKernelStart) [[unlikely]] {
        hooks.OnKernelStart(&list.Services().device, kernelId, pipelineId, 0, list.Desc().listId, number, &start);
    }
    return start;
}

} // namespace NUVRA
