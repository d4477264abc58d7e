/*
 * Creates and resets command lists and their allocators in two list models, chosen by which
 * creation entries the driver has. In the older model a list is created directly on its allocator.
 * In the newer one a recorder targets the allocator, and a reset hands that recorder to the list.
 * The recorder handle is empty in the older model, which is how the list code tells the two apart.
 */
#include "sim/runtime/command_list.h"

namespace NUVRA::sim {

using namespace DeviceSlot;

CommandAllocator::CommandAllocator(const Device& device) : device_(&device)
{
    if (device.Has<CreateCommandAllocator>()) {
        allocator_ =
            device.CreateInBlock<CalcPrivateCommandAllocatorSize, CreateCommandAllocator, DestroyCommandAllocator>(
                CreateCommandAllocatorArgs{.engineKind = EngineKind::Graphics}, &CreateCommandAllocatorArgs::allocator);
        // The older model ends here with `recorder_` still empty, and the list's constructor and
        // `Reset` rely on that.
        return;
    }
    allocator_ = device.Create<NUVRA::CommandAllocator, CalcPrivateCommandAllocatorSizeV2, CreateCommandAllocatorV2,
                               DestroyCommandAllocator>(CreateCommandAllocatorArgsV2{});
    recorder_ =
        device.Create<CommandRecorder, CalcPrivateCommandRecorderSize, CreateCommandRecorder, DestroyCommandRecorder>(
            CreateCommandRecorderArgs{.engineKind = EngineKind::Graphics});
    // Both objects must exist by now, since this call ties the recorder to the allocator it
    // records into.
    device.Call<CommandRecorderSetCommandPoolAsTarget>(Recorder(), Get());
}

void CommandAllocator::Reset() const
{
    if (device_->Has<ResetCommandAllocator>()) {
        CallDriver(device_->Entry<ResetCommandAllocator>(), Get());
    } else {
        device_->Call<ResetCommandAllocatorV2>(Get());
    }
}

CommandList::CommandList(const CommandAllocator& allocator, const CommandListDesc& desc)
    : CommandList(allocator.Owner(), allocator.Get(), desc)
{
    // The newer creation call takes no allocator, so the list gets its recorder through this
    // reset. An older list already received the allocator when it was created and needs none.
    if (allocator.Recorder()) {
        Reset(allocator);
    }
}

CommandList::CommandList(const Device& device, const CommandListDesc& desc) : CommandList(device, {}, desc) {}

CommandList::CommandList(const Device& device, CommandAllocatorHandle olderModelAllocator, const CommandListDesc& desc)
    : device_(&device), desc_(desc), runtimeObject_(new RuntimeObject{device.runtime})
{
    if (device.Has<CreateCommandList>()) {
        const CreateCommandListArgs args{
            .runtimeList = RuntimeHandle(), .allocator = olderModelAllocator, .desc = desc};
        list_ = device.CreateInBlock<CalcPrivateCommandListSize, CreateCommandList, DestroyCommandList>(
            args, &CreateCommandListArgs::list, nullptr);
    } else {
        list_ =
            device.Create<NUVRA::CommandList, CalcPrivateCommandListSizeV2, CreateCommandListV2, DestroyCommandList>(
                desc, RuntimeHandle());
    }
}

void CommandList::Reset(const CommandAllocator& allocator) const
{
    // A newer list is given the recorder and never sees the allocator itself. Either way the id
    // and flags from the list's description are sent again.
    if (allocator.Recorder()) {
        const ResetCommandListArgsV2 args{allocator.Recorder(), desc_.listId, desc_.instrumentationFlags};
        Call<ListSlot::ResetCommandListV2>(&args);
    } else {
        const ResetCommandListArgs args{allocator.Get(), 0, desc_.listId, desc_.instrumentationFlags};
        Call<ListSlot::ResetCommandList>(&args);
    }
}

void CommandList::WriteImmediate(uint64_t address, uint32_t value, WriteImmediateMode mode) const
{
    const WriteImmediateParameter parameter{address, value};
    // The count of 1 matches the single parameter and mode, whose addresses hold only until the
    // call returns.
    Call<ListSlot::WriteBufferImmediate>(1u, &parameter, &mode);
}

} // namespace NUVRA::sim
