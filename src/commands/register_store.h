#pragma once

#include "commands/command_stream.h"
#include "hw/register_commands.h"

#include <velna/adapter_record.h>

namespace NUVRA {

/// Stores a register in memory. On some adapters the store is complete only once it has been read back.
inline void EmitRegisterStore(CommandStream& stream, const AdapterRecord& record, Register source, uint64_t address)
{
    const RegisterToMemoryCommand store(source, address);
    if (record.Has(AdapterFlag::RegisterStoreNeedsReadBack)) {
        stream.Emit(store, MemoryToRegisterCommand(Register::StoreReadBack, address));
    } else {
        stream.Emit(store);
    }
}

} // namespace NUVRA
