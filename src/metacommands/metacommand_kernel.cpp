#include "metacommands/metacommand_kernel.h"

#include "commands/command_list.h"
#include "commands/tool_calls.h"
#include "pipelines/kernel_reports.h"
#include "pipelines/pipeline_context.h"
#include "pipelines/record_commands.h"
#include "shaders/kernel_build_steps.h"
#include "shaders/shader_context.h"

namespace NUVRA {
namespace {

/// Tools see kernel ids and pipeline ids in one place, so these start well above those.
constexpr uint64_t FirstKernelId = 10000;
std::atomic<uint64_t> nextKernelId = FirstKernelId;

/// A kernel finds a buffer by its descriptor's offset in the bound heap, in the upper bits of a word.
constexpr uint32_t ArgumentShift = 6;

constexpr uint64_t DataAlignment = 64;

ByteSpan ProgramOf(const PlannedKernel& planned)
{
    return std::as_bytes(std::span(planned.source->text));
}

std::vector<std::byte> BlankData(const ComputeKernelHead& head, const KernelDescriptorRecord& descriptor)
{
    std::vector<std::byte> data(head.indirectDataSize);
    const size_t payloadOffset =
        size_t{descriptor.Get(KernelDescriptorRecord::CrossThreadDataLength)} * ComputeDataUnit;
    if (payloadOffset < data.size()) {
        const size_t payloadSize = std::min<size_t>(head.payload.count, data.size() - payloadOffset);
        std::copy_n(head.payload.data, payloadSize, &data[payloadOffset]);
    }
    return data;
}

/// The tool may answer with a kernel of its own, which then runs in place of this one.
void AnnounceLaunch(CommandList& list, uint64_t kernelId, std::byte* descriptor)
{
    const uint32_t launchNumber = CountWork(list, kernelId);
    const uint32_t start = ToolKernelStart(list, KernelIdOf(kernelId, KernelIndex::Compute), kernelId, launchNumber);
    if (start != NoToolKernel) {
        Store(descriptor, Load<KernelDescriptorRecord>(descriptor).Set(KernelDescriptorRecord::KernelStart, start));
    }
}

} // namespace

void MetaCommandKernel::Compile(ShaderContext& shaders, const PlannedKernel& planned, KernelBuildKind kind)
{
    switch (kind) {
    case KernelBuildKind::OpenCl: return BuildOpenCl(shaders, planned);
    case KernelBuildKind::Qx:
    case KernelBuildKind::QxBinary: return BuildQx(shaders, ProgramOf(planned), planned.options);
    }
    Throw(DXGI_ERROR_UNSUPPORTED);
}

void MetaCommandKernel::BuildOpenCl(ShaderContext& shaders, const PlannedKernel& planned)
{
    const KernelBuildKey key{.sourceHash = planned.source->hash,
                             .sourceSize = planned.source->text.size(),
                             .platformId = shaders.adapter.record.Platform().product,
                             .options = planned.key};
    Adopt(KernelBuilder::LoadOrCompile(shaders, key, ProgramOf(planned), planned.options));
    kernelId_ = nextKernelId++;
}

void MetaCommandKernel::BuildQx(ShaderContext& shaders, ByteSpan program, std::string options)
{
    using namespace KernelBuilder;
    const AdapterRecord& record = shaders.adapter.record;
    if (ParseIntOption("-DCL_BIN=", options) != 0) {
        options += BinaryOption;
        binding_.mode = KernelProgramMode::BufferAddresses;
    } else {
        AppendQxOptions(record, options, binding_);
    }
    Adopt(BuildQxKernel(shaders, program, options));
    FillWorkSizeArguments(build_.output, options, binding_);
    ResizeArgumentBlock(build_.output.head, PlaceArgumentSlots(argumentOffsets_, binding_.flags));
    MarkBuilt(record, binding_);
}

void MetaCommandKernel::Adopt(KernelBuild build)
{
    Require(build.HasKernel(), DXGI_ERROR_UNSUPPORTED);
    build_ = std::move(build);
    const std::span<const uint64_t> offsets = build_.ArgumentOffsets();
    argumentOffsets_.assign(offsets.begin(), offsets.end());
}

void MetaCommandKernel::Upload(const PipelineContext& context)
{
    const ComputeKernelHead& head = Head();
    // The head may have come out of the shader cache. Its images go into the stream as they are, so another header
    // would make the GPU read what follows as other commands, and every launch copies the whole argument data. A
    // kernel that the plan leaves out has no images at all.
    if (build_.HasKernel()) {
        RequireOwnHeader<ComputeFrontEndCommand>(head.frontEndCommand);
        RequireOwnHeader<ComputeLaunchCommand>(head.launchCommand);
        Require(head.indirectDataSize <= ComputeLaunchCommand::DataLength.Largest());
    }
    code_ = context.pools.internalKernels.Allocate(head.code.count + KernelPadding);
    std::copy_n(head.code.data, head.code.count, code_->cpuAddress);
    AllocateScratch(context);

    commands_ = ComputeCommands::Of(head);
    commands_.kernelDescriptor.Set(KernelDescriptorRecord::KernelStart, code_->heapOffset);
    commands_.launch.Set(ComputeLaunchCommand::DataLength, head.indirectDataSize);
    commands_.frontEnd.Set(ComputeFrontEndCommand::ScratchBase, scratch_->heapOffset)
        .Set(ComputeFrontEndCommand::ConstantSpaceSize, 0);
    SetThreadGroupLimit(commands_.frontEnd, context.shaders.adapter.record, head.indirectDataSize);

    // The offsets may have come out of the shader cache, and every launch writes through them.
    blankData_ = BlankData(head, commands_.kernelDescriptor);
    for (const uint64_t offset : argumentOffsets_) {
        Require(offset < blankData_.size() && blankData_.size() - offset >= sizeof(uint32_t), E_FAIL);
    }
    ReportKernelsToToolHooks(context, kernelId_, head);
}

void MetaCommandKernel::AllocateScratch(const PipelineContext& context)
{
    uint32_t size = 0;
    const uint64_t threads = ComputeScratchThreads(context.shaders.adapter.record);
    Require(!__builtin_mul_overflow(uint32_t{Head().info.scratchSize}, threads, &size), E_OUTOFMEMORY);
    scratch_ = context.pools.internalKernels.Allocate(size);
}

inline void MetaCommandKernel::Emit(CommandList& list, uint64_t dataOffset, LaunchSize groups,
                                    bool syncBeforeLaunch) const
{
    CommandStream& stream = list.StreamMeta();
    ComputeState& state = list.metaCompute;
    if (!state.AddRepeat(commands_.kernelDescriptor, kernelId_)) {
        state.Add(commands_, stream, list.arenas.dynamicState, kernelId_);
    }
    if (list.Services().adapter.toolHooks.enabled) [[unlikely]] {
        AnnounceLaunch(list, kernelId_, state.CurrentDescriptor());
    }
    if (syncBeforeLaunch) {
        stream.Emit(PipelineSyncCommand(Sync::UnorderedAccessBarrier));
    }
    // Copied straight from the kernel's prepared launch, with what each launch sets put in there.
    stream.EnsureRoom(sizeof(ComputeLaunchCommand));
    commands_.launch.StoreWith(stream.TakeEnsured(sizeof(ComputeLaunchCommand)), state.descriptorIndex, dataOffset,
                               groups.x, groups.y, groups.z);
    // Its media state is cleared when the list closes, as after any other launch.
    list.gpgpuWorkRecorded = true;
}

void MetaCommandKernel::Launch(CommandList& list, const KernelLaunch& launch) const
{
    Emit(list, WriteArguments(list, launch), launch.groups, launch.syncBeforeLaunch);
}

bool MetaCommandKernel::PrepareFixedLaunch(const FixedLaunch& launch)
{
    const size_t buffers = launch.bindingCount;
    if (buffers + !launch.scalars.empty() > argumentOffsets_.size() || buffers > fixed_.bindings.size()) {
        return false;
    }
    FixedState fixed{.data = blankData_, .bindingCount = launch.bindingCount, .groups = launch.groups};
    for (size_t i = 0; i < buffers; ++i) {
        const uint32_t handle = launch.handles[i] * sizeof(uint64_t);
        fixed.bindings[i] = {.argument = Low32(argumentOffsets_[i]), .handle = handle};
        fixed.handleBytes = std::max<size_t>(fixed.handleBytes, handle + sizeof(uint64_t));
    }
    if (fixed.handleBytes > MaxFixedHandleBytes) {
        return false;
    }
    if (!launch.scalars.empty()) {
        const uint64_t offset = argumentOffsets_[buffers];
        const uint64_t end = offset + launch.scalars.size();
        if (launch.scalars.size() > blankData_.size() - offset) {
            return false;
        }
        // Each launch stores the buffers after the scalars are in place, so none may fall among them.
        for (const uint64_t buffer : std::span(argumentOffsets_).first(buffers)) {
            if (buffer + sizeof(uint32_t) > offset && buffer < end) {
                return false;
            }
        }
        std::copy_n(launch.scalars.data(), launch.scalars.size(), &fixed.data[offset]);
    }
    fixed_ = std::move(fixed);
    return true;
}

void MetaCommandKernel::LaunchFixed(CommandList& list, ByteSpan handles) const
{
    if (handles.size() < fixed_.handleBytes) [[unlikely]] {
        return LaunchFixedFromShortArray(list, handles);
    }
    const BlockLocation data = list.arenas.indirectObjects.Allocate(fixed_.data.size(), DataAlignment);
    std::memcpy(data.cpuPointer, fixed_.data.data(), fixed_.data.size());
    for (const FixedBinding& binding : std::span(fixed_.bindings).first(fixed_.bindingCount)) {
        const auto handle = Load<uint64_t>(handles.data() + binding.handle);
        Store(data.cpuPointer + binding.argument, Low32(handle) << ArgumentShift);
    }
    Emit(list, data.heapAddress, fixed_.groups, false);
}

void MetaCommandKernel::LaunchFixedFromShortArray(CommandList& list, ByteSpan handles) const
{
    // As the plan reads the array: whole handles only, and 0 for one beyond what the application gave.
    std::array<std::byte, MaxFixedHandleBytes> padded{};
    std::copy_n(handles.data(), AlignDown(handles.size(), sizeof(uint64_t)), padded.data());
    LaunchFixed(list, padded);
}

uint64_t MetaCommandKernel::WriteArguments(CommandList& list, const KernelLaunch& launch) const
{
    const std::span<const uint32_t> bindings = launch.bindings.Values();
    Require(bindings.size() + !launch.scalars.empty() <= argumentOffsets_.size(), E_FAIL);

    const BlockLocation data = list.arenas.indirectObjects.Allocate(blankData_.size(), DataAlignment);
    std::memcpy(data.cpuPointer, blankData_.data(), blankData_.size());
    for (size_t i = 0; i < bindings.size(); ++i) {
        Store(data.cpuPointer + argumentOffsets_[i], bindings[i] << ArgumentShift);
    }
    if (!launch.scalars.empty()) {
        const uint64_t offset = argumentOffsets_[bindings.size()];
        Require(launch.scalars.size() <= blankData_.size() - offset, E_FAIL);
        std::memcpy(data.cpuPointer + offset, launch.scalars.data(), launch.scalars.size());
    }
    return data.heapAddress;
}

} // namespace NUVRA
