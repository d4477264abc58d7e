#include "commands/command_allocator.h"
#include "commands/command_list_storage.h"
#include "entry/ddi_tables.h"
#include "entry/device/device_entry.h"

namespace NUVRA::DdiDevice {
namespace {

/// As `ForwardedSizeEntry`, for a query that insists on its argument block.
template <class S>
TableRow CheckedSizeEntry()
{
    return Entry<S, [](Device& device, const auto* args) {
        return sizeof(DriverHandleRecord) + CallCompanion<S>(device, &Required(args));
    }>();
}

void CreateCommandAllocator(Device& device, const CreateCommandAllocatorArgs* args)
{
    NewHandle(Required(args).allocator).Create(device.Memory());
}

void CreateCommandAllocatorV2(Device& device, const CreateCommandAllocatorArgsV2* args,
                              NewHandle<CommandAllocator> handle)
{
    Require(args != nullptr);
    handle.Create(device.Memory());
}

// This version has no device to report a bad handle to.
void ResetCommandAllocator(CommandAllocatorHandle handle)
{
    if (CommandAllocator* allocator = ObjectOrNull(handle)) {
        allocator->Reset();
    }
}

void ResetCommandAllocatorV2(Device&, CommandAllocatorHandle allocator)
{
    ObjectOf(allocator).Reset();
}

void CreateCommandRecorder(Device&, const CreateCommandRecorderArgs* args, NewHandle<CommandRecorder> handle)
{
    Require(args != nullptr);
    handle.Create();
}

void CommandRecorderSetCommandPoolAsTarget(Device&, CommandRecorderHandle recorder, CommandAllocatorHandle allocator)
{
    ObjectOf(recorder).target = &ObjectOf(allocator);
}

/// Makes the list, unless it is a video list, which is the companion's alone. The record of such a list stays empty.
bool CreateOwnList(Device& device, const CreateCommandListArgs& args)
{
    if (args.list) {
        *args.list.record = {};
    }
    if (args.desc.engineKind.HasAny(EngineKind::AnyVideo)) {
        return false;
    }

    const ListType type = args.desc.listType;
    Require(args.list && (type == ListType::Direct || type == ListType::Bundle));
    CommandListStorage::Create(device.Commands(), args.list, args.runtimeList, args.desc, ObjectOrNull(args.allocator));

    const TableVariant table = type == ListType::Bundle ? TableVariant::Bundle : TableVariant::Normal;
    device.Callbacks().CoreLayerCallbacks().Call<CoreLayer::pfnSetCommandListDDITableCb>(args.runtimeList,
                                                                                         device.RuntimeTable(table));
    device.Pmx().Notify(device.Pmx().onCommandListCreated, reinterpret_cast<uint64_t>(args.list.record),
                        static_cast<uint32_t>(type));
    return true;
}

void CreateCommandList(Device& device, const CreateCommandListArgs* args, void* companionArgument)
{
    if (!CreateOwnList(device, Required(args))) {
        CallCompanion<DeviceSlot::CreateCommandList>(device, args, companionArgument);
    }
}

void CreateCommandListV2(Device& device, const CommandListDesc* desc, CommandListHandle list,
                         RuntimeCommandListHandle runtimeList)
{
    if (!CreateOwnList(device, {.list = list, .runtimeList = runtimeList, .desc = Required(desc)})) {
        CallCompanion<DeviceSlot::CreateCommandListV2>(device, desc, list, runtimeList);
    }
}

void DestroyCommandList(Device& device, CommandListHandle handle)
{
    Require(static_cast<bool>(handle));
    if (CommandList* list = ObjectOrNull(handle)) {
        CommandListStorage::Destroy(*list);
        // The tool hears of it once the list is gone.
        device.Pmx().Notify(device.Pmx().onObjectDestroyed, reinterpret_cast<uint64_t>(handle.record));
    } else {
        CallCompanion<DeviceSlot::DestroyCommandList>(device, handle);
    }
}

} // namespace

TableRows CommandListEntries()
{
    static const TableRow rows[] = {
        CheckedSizeEntry<DeviceSlot::CalcPrivateCommandAllocatorSize>(),
        ForwardedSizeEntry<DeviceSlot::CalcPrivateCommandAllocatorSizeV2>(),
        ForwardedEntry<DeviceSlot::CreateCommandAllocator, CreateCommandAllocator>(),
        ForwardedEntry<DeviceSlot::CreateCommandAllocatorV2, CreateCommandAllocatorV2>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyCommandAllocator>(),
        BareEntry<DeviceSlot::ResetCommandAllocator>(ResetCommandAllocator),
        ForwardedEntry<DeviceSlot::ResetCommandAllocatorV2, ResetCommandAllocatorV2>(),

        ForwardedSizeEntry<DeviceSlot::CalcPrivateCommandRecorderSize>(),
        ForwardedEntry<DeviceSlot::CreateCommandRecorder, CreateCommandRecorder>(),
        ForwardedDestroyEntry<DeviceSlot::DestroyCommandRecorder>(),
        ForwardedEntry<DeviceSlot::CommandRecorderSetCommandPoolAsTarget, CommandRecorderSetCommandPoolAsTarget>(),

        CheckedSizeEntry<DeviceSlot::CalcPrivateCommandListSize>(),
        CheckedSizeEntry<DeviceSlot::CalcPrivateCommandListSizeV2>(),
        Entry<DeviceSlot::CreateCommandList, CreateCommandList>(),
        Entry<DeviceSlot::CreateCommandListV2, CreateCommandListV2>(),
        Entry<DeviceSlot::DestroyCommandList, DestroyCommandList>(),
    };
    return rows;
}

} // namespace NUVRA::DdiDevice
