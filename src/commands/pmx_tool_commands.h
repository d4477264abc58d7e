#pragma once

#include "diagnostics/pmx_interface.h"

namespace NUVRA {

class CommandList;

/// The engines a tool's commands run on.
enum class PmxEngine : uint32_t { Graphics = 0, Gpgpu = 3 };

/// Has the tool size its commands for `record` and write them into the list's stream of the engine. Throws E_FAIL
/// when the tool fails, and E_OUTOFMEMORY when there is no room.
void WriteToolCommands(const PmxInterface& pmx, CommandList& list, PmxEngine engine, PmxCommandRecord& record);

} // namespace NUVRA
