#pragma once

#include "commands/command_list.h"

#include <optional>

namespace NUVRA {

/// What stands behind a command-list handle: room for the list and for its successor. A reset builds the successor
/// before it gives up the old list, so it can fail without harm, and it needs no heap memory.
class CommandListStorage : Pinned {
public:
    /// Puts a new list into the handle's record.
    static void Create(const CommandServices& services, CommandListHandle handle,
                       RuntimeCommandListHandle runtimeHandle, const CommandListDesc& desc,
                       CommandAllocator* allocator);

    /// Replaces `list`, which no longer exists when this returns, with one that begins to record.
    static void Reset(CommandList& list, CommandAllocator* allocator, uint64_t listId,
                      Flags<Instrumentation> instrumentationFlags);

    /// Empties the handle's record.
    static void Destroy(CommandList& list) noexcept;

private:
    void Build(const ListIdentity& identity, CommandAllocator* allocator);

    std::array<std::optional<CommandList>, 2> lists_;
};

} // namespace NUVRA
