/*
 * Closes and resets command lists and moves them in and out of protected sessions. Closing first
 * leaves the session and then hands the image filters to Close as a callback. Both forms of reset
 * end in CommandListStorage::Reset and differ in where the allocator, list id and flags come from.
 */
#include "commands/command_allocator.h"
#include "commands/command_list_storage.h"
#include "commands/protected_session.h"
#include "entry/adapter.h"
#include "entry/ddi_tables.h"
#include "entry/device.h"
#include "resources/resource.h"

namespace NUVRA::DdiCommandList {
namespace {

// A filter runs only if the resource carries state for it and the device has the filter,
// anti-aliasing before sharpening. The casts rely on each state slot holding the state type of its
// own filter.
void RunImageFilters(CommandList& list, const Resource& resource)
{
    Device& device = list.Services().device;
    if (resource.filterStates.antiAlias && device.antiAliasFilter) {
        device.antiAliasFilter->Apply(static_cast<AntiAliasFilter::ResourceState&>(*resource.filterStates.antiAlias),
                                      list.DdiHandle());
    }
    if (resource.filterStates.sharpen && device.sharpenFilter) {
        device.sharpenFilter->Apply(static_cast<SharpenFilter::ResourceState&>(*resource.filterStates.sharpen),
                                    list.DdiHandle());
    }
}

void CloseCommandList(CommandList& list)
{
    // Has to come before Close, while the list is still open.
    LeaveProtectedSession(list);
    list.Close(RunImageFilters);
}

void ResetCommandList(CommandList& list, const ResetCommandListArgs* pointer)
{
    const ResetCommandListArgs& args = Required(pointer);
    // An allocator handle without an object reaches Reset as null, whereas ResetCommandListV2
    // refuses a recorder without a target.
    CommandListStorage::Reset(list, ObjectOrNull(args.allocator), args.listId, args.instrumentationFlags);
}

void ResetCommandListV2(CommandList& list, const ResetCommandListArgsV2* pointer)
{
    const ResetCommandListArgsV2& args = Required(pointer);
    CommandAllocator& allocator = Required(ObjectOf(args.recorder).target);
    // A list that has no allocator yet takes its id and flags from its own description, and those
    // in the arguments are ignored.
    if (list.Allocator()) {
        CommandListStorage::Reset(list, &allocator, args.listId, args.instrumentationFlags);
    } else {
        // The first recording is the one that the list was created for.
        CommandListStorage::Reset(list, &allocator, list.Desc().listId, list.Desc().instrumentationFlags);
    }
}

// A null session leaves the current one. Another session while one is active changes nothing, so
// switching takes a null call in between.
void SetProtectedResourceSession(CommandList& list, ProtectedSessionHandle session)
{
    if (!session) {
        LeaveProtectedSession(list);
    } else if (!list.protectedSessionActive) {
        const CompanionTables& companion = list.Services().device.Owner().Companion();
        // The companion table may have no such entry, in which case the session is entered with id
        // 0.
        auto* const applicationIdOf = companion.Entry<CompanionSlot::GetProtectionTag>();
        EnterProtectedSession(list, applicationIdOf ? applicationIdOf(session) : 0);
    }
}

} // namespace

TableRows LifecycleEntries()
{
    static const TableRow rows[] = {
        Entry<ListSlot::CloseCommandList, CloseCommandList>(),
        Entry<ListSlot::ResetCommandList, ResetCommandList>(),
        Entry<ListSlot::ResetCommandListV2, ResetCommandListV2>(),
        Entry<ListSlot::SetProtectedResourceSession, SetProtectedResourceSession>(),
    };
    return rows;
}

} // namespace NUVRA::DdiCommandList
