/*
 * Runs a compute kernel that turns a range of query slots into results at a destination address. A
 * dispatch first has its kernel prepared: compiled, linked and copied to GPU memory on first use,
 * and taken from the cache under a mutex afterwards. It then fills a block with the arguments and
 * the kernel's payload, copies the prepared commands, patches in what differs per call and emits
 * them into the list's current stream. Both kernels share one argument layout, built when the
 * first of them is prepared.
 */
#include "commands/query_resolve_kernels.h"

#include "commands/command_list.h"
#include "commands/internal_operation.h"
#include "data/resolve_occlusion.hlsl.h"
#include "data/resolve_timestamps.hlsl.h"
#include "hw/register_commands.h"
#include "memory/device_pools.h"
#include "shaders/built_in_program.h"
#include "shaders/kernel_sizes.h"
#include "shaders/shader_compiler.h"

#include <velna/root_signature_desc.h>

namespace NUVRA {
namespace {

/// A thread for each query.
constexpr uint32_t QueriesPerGroup = 32;
constexpr uint64_t DataAlignment = 64;

// Indices into the layout's offsets, so their order must match that of the parameters in `Layout`.
enum Argument { Source, Destination, Count };

const uint32_t* ProgramOf(QueryResolveKernels::Kind kind)
{
    return kind == QueryResolveKernels::Occlusion ? DxilProgram<Embedded::ResolveOcclusionHlsl>.Tokens()
                                                  : DxilProgram<Embedded::ResolveTimestampsHlsl>.Tokens();
}

} // namespace

// Takes no lock itself. `Prepare` makes the first call with the mutex held, and `Dispatch` calls
// it only after `Prepare` has returned, when the layout exists and is just read.
const RootSignatureLayout& QueryResolveKernels::Layout() const
{
    if (!layout_) {
        const RootParameter parameters[] = {
            {.type = RootParameterType::ShaderResource, .descriptor = {.shaderRegister = 0}},
            {.type = RootParameterType::UnorderedAccess, .descriptor = {.shaderRegister = 0}},
            {.type = RootParameterType::Constants, .constants = {.shaderRegister = 0, .valueCount = 1}},
        };
        const RootSignatureDesc desc{.parameterCount = std::size(parameters), .parameters = parameters};
        layout_.emplace(compiler_.CreateRootSignatureLayout({.desc = &desc, .noStaticSamplers = 1}));
    }
    return **layout_;
}

// The reference outlives the lock because a filled slot is never replaced.
const QueryResolveKernels::Kernel& QueryResolveKernels::Prepare(Kind kind) const
{
    const std::scoped_lock lock(mutex_);
    if (kernels_[kind]) {
        return *kernels_[kind];
    }
    const RootSignatureLayout& layout = Layout();
    const auto unlinked = compiler_.CompileComputeShader(ProgramOf(kind), {}, nullptr, 0, nullptr);
    Require(unlinked->handle.value != 0, E_FAIL);
    Kernel kernel{.output = compiler_.LinkComputeKernel(*unlinked, &layout)};
    const ComputeKernelHead& head = kernel.output->head;
    // `Dispatch` reads three offsets and writes the arguments into a block sized from the indirect
    // data, so both must be large enough.
    Require(layout.offsetsSize >= 3 * sizeof(uint64_t) && head.indirectDataSize >= layout.rootArgumentSize, E_FAIL);

    kernel.code = pools_.internalKernels.Allocate(head.code.count + KernelPadding);
    std::copy_n(head.code.data, head.code.count, kernel.code->cpuAddress);
    kernel.commands = ComputeCommands::Of(head);
    kernel.commands.kernelDescriptor.Set(KernelDescriptorRecord::KernelStart, kernel.code->heapOffset);
    // Rounded up just as `Dispatch` rounds the size of the block it allocates, so the two agree.
    kernel.commands.launch.Set(ComputeLaunchCommand::DataLength, AlignUp(head.indirectDataSize, DataAlignment));
    SetThreadGroupLimit(kernel.commands.frontEnd, record_, head.indirectDataSize);
    // The slot is filled last: a failure above throws and leaves it empty, and the next call tries
    // again.
    return kernels_[kind].emplace(std::move(kernel));
}

void QueryResolveKernels::Dispatch(CommandList& list, Kind kind, uint64_t source, uint64_t destination,
                                   uint32_t count) const
{
    const Kernel& kernel = Prepare(kind);
    const ComputeKernelHead& head = kernel.output->head;
    // Read before `CurrentStream`, which gives a mode to a list that has none; such a list still
    // gets its pipeline selected.
    const bool inGpgpuMode = list.Mode() == PipelineMode::Gpgpu;
    CommandStream& stream = list.CurrentStream();
    if (!inGpgpuMode) {
        list.SelectPipeline(GpuPipeline::Gpgpu, stream);
    }
    SaveComputeInvocationCount(list);

    // The arguments, zero elsewhere, then the payload behind the 32-byte unit in which they end.
    const uint64_t* offsets = Layout().offsets;
    const uint32_t size = AlignUp(head.indirectDataSize, DataAlignment);
    const ArenaAllocation data = list.arenas.indirectObjects.Allocate(size, DataAlignment);
    std::fill_n(data.cpuPointer, size, std::byte{0});
    Store(data.cpuPointer + offsets[Source], CanonicalAddress(source));
    Store(data.cpuPointer + offsets[Destination], destination);
    Store(data.cpuPointer + offsets[Count], count);
    // Arguments that end at byte 20 put the payload at byte 32.
    const uint64_t payloadOffset = AlignUp(Layout().rootArgumentSize, ComputeDataUnit);
    if (head.payload.count != 0 && payloadOffset + head.payload.count <= size) {
        std::copy_n(head.payload.data, head.payload.count, data.cpuPointer + payloadOffset);
    }

    const ArenaAllocation descriptor =
        list.arenas.dynamicState.Allocate(sizeof(KernelDescriptorRecord), KernelDescriptorRecord::Alignment);
    Store(descriptor.cpuPointer, kernel.commands.kernelDescriptor);
    // 32 queries take one group and 33 take two, so the kernel is also given the exact count.
    const uint32_t groups = DivideRoundingUp(count, QueriesPerGroup);
    // A copy, since the prepared kernel is shared by all dispatches of its kind.
    ComputeLaunchCommand launch(kernel.commands.launch);
    launch.Set(ComputeLaunchCommand::DataOffset, data.heapAddress).SetGroups(groups, 1, 1);
    if (head.swapsAxes) {
        launch.SetGroups(1, groups, 1);
    }
    stream.Emit(PipelineSyncCommand(Sync::Stall), kernel.commands.frontEnd, ComputeStateFenceCommand{},
                KernelDescriptorPointerCommand(descriptor.heapAddress, 1), launch);
    RestoreComputeInvocationCount(list);

    EndOwnLaunch(list, stream);
    list.gpgpuWorkRecorded = true;
    // The work that follows in a 3D stream runs on the 3D pipeline, whatever pipeline state is bound; the
    // metacommand stream stays on the GPGPU one.
    if (list.Mode() == PipelineMode::Graphics || list.Mode() == PipelineMode::Internal) {
        list.SelectPipeline(GpuPipeline::Graphics, stream);
    }
}

} // namespace NUVRA
