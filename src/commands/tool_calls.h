#pragma once

#include "commands/command_list.h"

#include <cstdint>

namespace NUVRA {

// What a recording tells a tool about its draws and dispatches; nothing unless a tool listens. A tool knows a piece
// of work by the number of draws and dispatches that the list has recorded before it.

/// The tool leaves the kernel as it is.
inline constexpr uint32_t NoToolKernel = ~0u;

/// Tells a tool that follows draws and dispatches of work that is known by `number`.
void ReportWork(CommandList& list, uint64_t pipelineId, uint32_t number);

/// Takes the list's next number for a draw or dispatch, and tells a tool that follows them. Every draw and dispatch
/// counts, and mostly no tool listens, so this makes no call then.
inline uint32_t CountWork(CommandList& list, uint64_t pipelineId)
{
    const uint32_t number = Low32(list.counters.work++);
    if (list.Hooks().ReportsDraws()) [[unlikely]] {
        ReportWork(list, pipelineId, number);
    }
    return number;
}

/// Where the tool would have the kernel `kernelId` start instead, or `NoToolKernel`.
uint32_t ToolKernelStart(CommandList& list, uint64_t kernelId, uint64_t pipelineId, uint32_t number);

} // namespace NUVRA
