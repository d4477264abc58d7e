#include "commands/dispatch.h"

#include "commands/binding_translation.h"
#include "commands/command_list.h"
#include "commands/tool_calls.h"
#include "pipelines/compute_pipeline_state.h"
#include "pipelines/kernel_reports.h"
#include "pipelines/root_signature.h"

namespace NUVRA {
namespace {

using Launch = ComputeLaunchCommand;

constexpr uint32_t IndirectDataAlignment = 64;

struct LaunchGroups {
    uint32_t x;
    uint32_t y;
    uint32_t z;
};

/// Cuts up to `size` bytes off the front of `rest`.
std::span<std::byte> TakeFront(std::span<std::byte>& rest, size_t size)
{
    const std::span<std::byte> front = rest.first(std::min(size, rest.size()));
    rest = rest.subspan(front.size());
    return front;
}

// Out of line: most dispatches share the data of the one before, and a dispatch that has this inline keeps more
// registers to save.
[[gnu::noinline]] void BuildIndirectData(CommandList& list, const ComputeProgram& program)
{
    RootArguments& bound = list.bindings.Active().computeArguments;
    const ComputeKernelHead& kernel = program.Kernel();
    const KernelArguments arguments = program.Binding().flags.Has(ComputeBindingFlag::Built)
                                          ? TranslateComputeBindings(list, program, program.Binding())
                                          : KernelArguments{bound.Bytes(), kernel.indirectDataSize};

    const uint32_t reserved = AlignUp(arguments.indirectDataSize, IndirectDataAlignment);
    const BlockLocation location = list.arenas.indirectObjects.Allocate(reserved, IndirectDataAlignment);

    // A root signature may be larger than the one that the kernel was built for. What does not fit is left out.
    std::span rest(location.cpuPointer, reserved);
    const std::span root = TakeFront(rest, arguments.rootArguments.size());
    CopyInUnits<RootArguments::Unit>(root.data(), arguments.rootArguments.first(root.size()));

    const DriverConstantLayout& layout = program.DriverConstants();
    const std::span constants = TakeFront(rest, layout.Size());
    if (!constants.empty()) {
        std::ranges::fill(constants, std::byte{});
        layout.Fill(constants, bound.Signature() ? bound.Signature()->StaticSamplerValue() : 0);
        layout.HeapAddress().Write(constants, list.heaps.viewHeapAddress);
    }

    const std::span payload = TakeFront(rest, kernel.payload.count);
    std::copy_n(kernel.payload.data, payload.size(), payload.begin());

    list.compute.data = {location.heapAddress, arguments.indirectDataSize, constants, {location.cpuPointer, reserved}};
    bound.MarkCopied();
}

/// A tool may have this dispatch run a kernel of its own. The kernel is named in a descriptor of its own, and the
/// pipeline's own comes back right behind the launch, so that no other launch runs the tool's kernel.
void EmitToolLaunch(CommandList& list, const ComputePipelineState& pipeline, uint32_t number, Launch launch)
{
    using Descriptor = KernelDescriptorRecord;
    const uint32_t start =
        ToolKernelStart(list, KernelIdOf(pipeline.Id(), KernelIndex::Compute), pipeline.Id(), number);
    if (start == NoToolKernel) {
        return EmitLaunch(list, launch);
    }
    ComputeState& state = list.compute;
    ComputeCommands commands = pipeline.Program().Commands();
    // The descriptor in force carries what the binding translation wrote into it.
    const auto own = Load<Descriptor>(state.CurrentDescriptor());
    commands.kernelDescriptor = Descriptor(own).Set(Descriptor::KernelStart, start);
    if (state.descriptorInUse) {
        EmitComputeState(list, commands);
    } else {
        Store(state.CurrentDescriptor(), commands.kernelDescriptor);
    }
    EmitLaunch(list, launch);
    commands.kernelDescriptor = own;
    EmitComputeState(list, commands);
}

/// A dispatch while a tool listens, which may give it a kernel of its own.
[[gnu::noinline]] void EmitToolDispatch(CommandList& list, const ComputePipelineState& pipeline, uint32_t number,
                                        uint32_t dataLength, LaunchGroups groups)
{
    Launch launch = pipeline.Program().Commands().launch;
    launch.Set(Launch::Indirect, false).SetGroups(groups.x, groups.y, groups.z);
    EmitToolLaunch(list, pipeline, number, launch.Set(Launch::DataLength, dataLength));
}

bool NeedsNewData(const CommandList& list, const ComputeProgram& program)
{
    return list.bindings.Active().computeArguments.IsDirty() ||
           program.DriverConstants().HeapAddress().Differs(list.compute.data.driverConstants,
                                                           list.heaps.viewHeapAddress);
}

/// The launch goes straight from the pipeline's copy into the stream, with what each dispatch sets put in there.
[[gnu::always_inline]] inline void WriteDirectLaunch(CommandList& list, const ComputeProgram& program,
                                                     std::byte* written, uint32_t groupsX, uint32_t groupsY,
                                                     uint32_t groupsZ)
{
    if (program.Kernel().swapsAxes) {
        std::swap(groupsX, groupsY);
    }
    ComputeState& state = list.compute;
    program.DirectLaunch().StoreWith(written, state.descriptorIndex, AlignUp(state.data.size, IndirectDataAlignment),
                                     state.data.offset, groupsX, groupsY, groupsZ);
    state.lastLaunch = written;
    state.descriptorInUse = true;
}

void PrepareData(CommandList& list, const ComputeProgram& program)
{
    if (NeedsNewData(list, program)) {
        BuildIndirectData(list, program);
    }
}

[[gnu::noinline]] void DispatchWithSteps(CommandList& list, const ComputePipelineState& pipeline, uint32_t groupsX,
                                         uint32_t groupsY, uint32_t groupsZ)
{
    const ComputeProgram& program = pipeline.Program();
    const uint32_t number = CountWork(list, pipeline.Id());
    list.SetPipelineMode(PipelineMode::Gpgpu);
    ++list.counters.dispatches;
    PrepareData(list, program);

    if (list.Hooks().enabled) [[unlikely]] {
        if (program.Kernel().swapsAxes) {
            std::swap(groupsX, groupsY);
        }
        const uint32_t dataLength = AlignUp(list.compute.data.size, IndirectDataAlignment);
        return EmitToolDispatch(list, pipeline, number, dataLength, {groupsX, groupsY, groupsZ});
    }
    CommandStream& stream = list.StreamGpgpu();
    stream.EnsureRoom(sizeof(Launch));
    WriteDirectLaunch(list, program, stream.TakeEnsured(sizeof(Launch)), groupsX, groupsY, groupsZ);
}

} // namespace

const ComputePipelineState* DispatchablePipeline(const CommandList& list)
{
    const auto* const pipeline = PipelineAs<ComputePipelineState>(list.currentPipeline);
    return pipeline && !pipeline->NoShader() ? pipeline : nullptr;
}

void PrepareComputeState(CommandList& list, const ComputeProgram& program)
{
    PrepareData(list, program);
}

void EmitLaunch(CommandList& list, Launch launch)
{
    ComputeState& state = list.compute;
    launch.Set(Launch::Predicated, true).Set(Launch::DescriptorIndex, state.descriptorIndex);
    launch.SetWholeDataOffset(state.data.offset);
    state.lastLaunch = list.StreamGpgpu().EmitLocated(launch).cpuPointer;
    state.descriptorInUse = true;
}

void Dispatch(CommandList& list, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    const ComputePipelineState* const pipeline = DispatchablePipeline(list);
    if (!pipeline || groupsX == 0 || groupsY == 0 || groupsZ == 0) {
        return;
    }
    const ComputeProgram& program = pipeline->Program();
    // Nearly every dispatch follows one in the same mode, with the same data, while no tool listens, and then it
    // makes no call at all. Any other takes every step.
    CommandStream& stream = list.StreamGpgpu();
    if (list.Hooks().enabled || list.Mode() != PipelineMode::Gpgpu || list.bindings.Active().needsReapply ||
        NeedsNewData(list, program) || !stream.HasRoom(sizeof(Launch))) [[unlikely]] {
        return DispatchWithSteps(list, *pipeline, groupsX, groupsY, groupsZ);
    }
    ++list.counters.work;
    ++list.counters.dispatches;
    WriteDirectLaunch(list, program, stream.TakeEnsured(sizeof(Launch)), groupsX, groupsY, groupsZ);
}

} // namespace NUVRA
