#include "commands/pmx_tool_commands.h"

#include "base/bytes.h"
#include "base/exception.h"
#include "commands/command_list.h"

namespace NUVRA {

void WriteToolCommands(const PmxInterface& pmx, CommandList& list, PmxEngine engine, PmxCommandRecord& record)
{
    record.engine = static_cast<uint32_t>(engine);
    uint64_t size = 0;
    Require(pmx.sizeCommands != nullptr && pmx.sizeCommands(&record, &size) == 0, E_FAIL);
    record.size = Low32(size);
    CommandStream& stream = engine == PmxEngine::Gpgpu ? list.StreamGpgpu() : list.Stream3d();
    // The stream keeps room behind the tool's commands for whatever the list must write after them.
    record.commands = reinterpret_cast<uint64_t>(stream.Reserve(record.size).cpuPointer);
    Require(record.commands != 0, E_OUTOFMEMORY);
    Require(pmx.writeCommands != nullptr && pmx.writeCommands(&record) == 0, E_FAIL);
}

} // namespace NUVRA
