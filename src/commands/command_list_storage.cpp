/*
 * Keeps the current list in one of two slots, builds each successor in the other, and points the
 * handle's record at whichever list is live.
 */
#include "commands/command_list_storage.h"

namespace NUVRA {

void CommandListStorage::Create(const CommandServices& services, CommandListHandle handle,
                                RuntimeCommandListHandle runtimeHandle, const CommandListDesc& desc,
                                CommandAllocator* allocator)
{
    auto storage = std::make_unique<CommandListStorage>();
    // Until the release below, a Build that throws frees the storage again.
    storage->Build({services, *storage, handle, runtimeHandle, desc}, allocator);
    // From here on the handle owns it, through its list.
    std::ignore = storage.release();
}

void CommandListStorage::Reset(CommandList& list, CommandAllocator* allocator, uint64_t listId,
                               Flags<Instrumentation> instrumentationFlags)
{
    // This must be a copy, because Build destroys `list` along with the identity inside it.
    ListIdentity identity = list.Identity();
    identity.desc.listId = listId;
    identity.desc.instrumentationFlags = instrumentationFlags;
    identity.storage.Build(identity, allocator);
}

void CommandListStorage::Destroy(CommandList& list) noexcept
{
    // The handle is read from the list, so the record is emptied before the list goes.
    list.DdiHandle().record->object = nullptr;
    delete &list.Identity().storage;
}

void CommandListStorage::Build(const ListIdentity& identity, CommandAllocator* allocator)
{
    // The first build finds both slots empty and takes 0; resets then alternate between 1 and 0.
    const size_t vacant = lists_[0] ? 1 : 0;
    identity.handle.record->object = &lists_[vacant].emplace(identity, allocator);
    lists_[1 - vacant].reset();
}

} // namespace NUVRA
