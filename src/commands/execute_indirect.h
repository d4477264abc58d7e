#pragma once

#include <cstdint>

namespace NUVRA {

class CommandList;
class CommandSignature;

/// Where the argument buffer's records, and the count that may lower their number, lie.
struct IndirectSources {
    uint64_t argumentAddress = 0;
    /// 0 without a count buffer.
    uint64_t countAddress = 0;
};

/// Runs up to `maxCount` draws or dispatches of the signature's records, with the list's current state.
void ExecuteIndirect(CommandList& list, const CommandSignature& signature, uint32_t maxCount,
                     const IndirectSources& sources);

} // namespace NUVRA
