#include "commands/compute_state.h"

#include "commands/command_list.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/compute_program.h"

namespace NUVRA {
namespace {

using FrontEnd = ComputeFrontEndCommand;
using DescriptorPointer = KernelDescriptorPointerCommand;

bool HasFrontEndInForce(const ComputeState& state)
{
    return state.lastFrontEnd && !state.fullStateDue;
}

bool CanMerge(const ComputeState& state, const FrontEnd& wanted)
{
    if (!HasFrontEndInForce(state) || state.descriptorIndex + 1 == state.descriptorsPerArray) {
        return false;
    }
    const auto last = Load<FrontEnd>(state.lastFrontEnd);
    return last.Get(FrontEnd::ScratchSizeClass) == wanted.Get(FrontEnd::ScratchSizeClass) &&
           last.Get(FrontEnd::MaxThreadsMinusOne) == wanted.Get(FrontEnd::MaxThreadsMinusOne);
}

void EmitFrontEnd(ComputeState& state, const FrontEnd& frontEnd, const DescriptorPointer& pointer,
                  CommandStream& stream)
{
    stream.Emit(PipelineSyncCommand(Sync::Stall));
    std::byte* const written = stream.EmitLocated(frontEnd).cpuPointer;
    stream.Emit(ComputeStateFenceCommand{});
    state.lastDescriptorPointer = stream.EmitLocated(pointer).cpuPointer;
    state.lastFrontEnd = written;
}

void StartArray(ComputeState& state, const FrontEnd& frontEnd, CommandStream& stream, LinearArena& dynamicState)
{
    const BlockLocation array = dynamicState.Allocate(state.descriptorsPerArray * sizeof(KernelDescriptorRecord),
                                                      KernelDescriptorRecord::Alignment);
    EmitFrontEnd(state, frontEnd, DescriptorPointer(array.heapAddress, 1), stream);
    state.descriptors = array.cpuPointer;
    state.descriptorIndex = 0;
}

void ContinueArray(ComputeState& state, const FrontEnd& wanted, CommandStream& stream)
{
    auto last = Load<FrontEnd>(state.lastFrontEnd);
    auto pointer = Load<DescriptorPointer>(state.lastDescriptorPointer);
    if (last.Get(FrontEnd::ScratchBase) != wanted.Get(FrontEnd::ScratchBase)) {
        EmitFrontEnd(state, wanted, pointer, stream);
    } else if (last != wanted) {
        // Fewer and larger entries serve both kernels.
        last.Set(FrontEnd::EntrySize, std::max(last.Get(FrontEnd::EntrySize), wanted.Get(FrontEnd::EntrySize)));
        last.Set(FrontEnd::EntryCount, std::min(last.Get(FrontEnd::EntryCount), wanted.Get(FrontEnd::EntryCount)));
        Store(state.lastFrontEnd, last);
    }
    ++state.descriptorIndex;
    Store(state.lastDescriptorPointer, pointer.SetDescriptorCount(state.descriptorIndex + 1));
}

} // namespace

void ComputeState::Add(const ComputeCommands& commands, CommandStream& stream, LinearArena& dynamicState,
                       uint64_t kernelId)
{
    if (AddRepeat(commands.kernelDescriptor, kernelId)) {
        return;
    }
    if (CanMerge(*this, commands.frontEnd)) {
        ContinueArray(*this, commands.frontEnd, stream);
    } else {
        StartArray(*this, commands.frontEnd, stream, dynamicState);
    }
    Store(CurrentDescriptor(), commands.kernelDescriptor);
    descriptorInUse = false;
    fullStateDue = false;
    lastKernelId = kernelId;
}

void EmitComputeState(CommandList& list, const ComputeCommands& commands)
{
    list.compute.Add(commands, list.StreamGpgpu(), list.arenas.dynamicState);
    list.gpgpuWorkRecorded = true;
}

void ReemitComputeState(CommandList& list, const ComputeCommands& commands, CommandStream& stream)
{
    ComputeState& state = list.compute;
    if (HasFrontEndInForce(state)) {
        EmitFrontEnd(state, Load<FrontEnd>(state.lastFrontEnd), Load<DescriptorPointer>(state.lastDescriptorPointer),
                     stream);
    } else {
        EmitComputeState(list, commands);
    }
}

void EndOwnLaunch(CommandList& list, CommandStream& stream)
{
    // A metacommand launch would otherwise add its descriptor to an array that the own launch's pointer hides.
    list.metaCompute.fullStateDue = true;
    // A dispatch in the GPGPU mode takes the state in force as it finds it, so the bound pipeline's comes back now.
    const ComputePipelineState* const pipeline = list.bindings.Active().computePipeline;
    if (list.Mode() == PipelineMode::Gpgpu && pipeline) {
        ReemitComputeState(list, pipeline->Program().Commands(), stream);
    } else {
        list.compute.fullStateDue = true;
    }
}

} // namespace NUVRA
