#pragma once

#include <cstdint>

namespace NUVRA {

class CommandList;

// What a recording tells a tool about its draws and dispatches; nothing unless a tool listens. A tool knows a piece
// of work by the number of draws and dispatches that the list has recorded before it.

/// The tool leaves the kernel as it is.
inline constexpr uint32_t NoToolKernel = ~0u;

/// Takes the list's next number for a draw or dispatch, and tells a tool that follows them.
uint32_t CountWork(CommandList& list, uint64_t pipelineId);

/// Tells a tool that follows draws and dispatches of work that is known by `number`.
void ReportWork(CommandList& list, uint64_t pipelineId, uint32_t number);

/// Where the tool would have the kernel `kernelId` start instead, or `NoToolKernel`.
uint32_t ToolKernelStart(CommandList& list, uint64_t kernelId, uint64_t pipelineId, uint32_t number);

} // namespace NUVRA
