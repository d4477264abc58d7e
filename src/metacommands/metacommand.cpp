/*
 * Compiles and uploads a plan's kernels once, and then records that plan's launches into command
 * lists. The constructor also works out, through the same query that applications use, how many
 * bytes each resource view must cover. Initialize and Execute check the views against the bound
 * heap before they write a command. From there the plan drives a Recorder, which finds the kernels
 * by the plan's indices, unless a launch was prepared in advance and can be recorded without
 * asking the plan.
 */
#include "metacommands/metacommand.h"

#include "commands/command_list.h"
#include "metacommands/metacommand_kernel.h"
#include "metacommands/parameters.h"
#include "pipelines/pipeline_context.h"
#include "platform/handles.h"
#include "resources/descriptor_heap.h"

namespace NUVRA {
namespace {

void BeginLaunches(CommandList& list)
{
    list.SetPipelineMode(PipelineMode::MetaCommand);
    list.SelectPipeline(GpuPipeline::Gpgpu, list.StreamMeta());
    list.metaCommandRecorded = true;
}

/// The CBV/SRV/UAV heap of the application's last SetDescriptorHeaps.
const DescriptorHeap* BoundViewHeap(const HeapBindings& heaps)
{
    for (const DescriptorHeapHandle handle : std::span(heaps.handles).first(std::min(heaps.handleCount, size_t{2}))) {
        const DescriptorHeap* heap = ObjectOrNull(handle);
        if (heap && heap->Type() == DescriptorHeapType::CbvSrvUav) {
            return heap;
        }
    }
    return nullptr;
}

/// Whether `handle` is that of a descriptor in `heap`, the bound one, and its view reaches over `bytes`.
bool ViewCovers(const HeapBindings& heaps, const DescriptorHeap& heap, uint64_t handle, uint64_t bytes)
{
    // For a handle below the heap's start this wraps around, and the first comparison of the
    // condition throws the result away.
    const uint64_t offset = handle - heap.GpuStart();
    if (handle < heap.GpuStart() || offset % sizeof(SurfaceState) != 0 ||
        offset / sizeof(SurfaceState) >= heap.Count()) {
        return false;
    }
    // A kernel finds the descriptor where the low half of the handle points into the bound heap, so that is the one
    // to look at.
    const uint64_t at = Low32(handle);
    if (at + sizeof(SurfaceState) > heaps.viewHeapMemory.size()) {
        return false;
    }
    // A need of 0 bytes passes without a look at the descriptor.
    return bytes == 0 || Load<SurfaceState>(&heaps.viewHeapMemory[at]).BufferBytes() >= bytes;
}

} // namespace

/// Writes a plan's launches into a command list.
class MetaCommand::Recorder final : public LaunchSink {
public:
    Recorder(const MetaCommand& metaCommand, CommandList& list) : metaCommand_(metaCommand), list_(list) {}

    void BeginLaunches() override { NUVRA::BeginLaunches(list_); }

    void Launch(const KernelLaunch& launch) override { metaCommand_.kernels_[launch.kernel]->Launch(list_, launch); }

    void SetComputeRootSignature(void* record) override
    {
        const RootSignatureHandle signature{static_cast<DriverHandleRecord*>(record)};
        list_.bindings.Active().computeArguments.Bind(ObjectOf(signature));
    }

private:
    const MetaCommand& metaCommand_;
    CommandList& list_;
};

MetaCommand::MetaCommand(const PipelineContext& context, std::unique_ptr<MetaCommandPlan> plan, MetaCommandKind kind)
    : device_(*context.device), plan_(std::move(plan)), releaseOrder_(plan_->ReleaseOrder()),
      initializationNeeds_(NeedsOf(kind, MetaCommandStage::Initialization)),
      executionNeeds_(NeedsOf(kind, MetaCommandStage::Execution))
{
    for (const PlannedKernel& planned : plan_->Kernels()) {
        // A kernel without source still takes its place, so that the plan's indices go on matching
        // this vector.
        MetaCommandKernel& kernel = *kernels_.emplace_back(std::make_unique<MetaCommandKernel>());
        if (planned.source != nullptr) {
            kernel.Compile(context.shaders, planned);
        }
    }
    for (const uint32_t index : plan_->UploadOrder()) {
        kernels_[index]->Upload(context);
    }
    // This has to follow the uploads, because the prepared data starts as a copy of what Upload
    // lays out. When the kernel refuses the launch, the pointer stays null and Execute asks the
    // plan.
    const FixedLaunch* const fixed = plan_->FixedExecution();
    if (fixed && kernels_.at(fixed->kernel)->PrepareFixedLaunch(*fixed)) {
        fixedKernel_ = kernels_[fixed->kernel].get();
    }
}

MetaCommand::~MetaCommand()
{
    // Kernels go in the plan's order, and one that the plan does not name goes with the vector
    // afterwards.
    for (const uint32_t index : releaseOrder_) {
        kernels_[index].reset();
    }
}

void MetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index, uint64_t& size) const
{
    const std::optional<uint64_t> required = plan_->GetRequiredParameterInfo(stage, index);
    size = AlignUp(required ? *required : size, sizeof(uint32_t));
}

std::vector<MetaCommand::ResourceNeed> MetaCommand::NeedsOf(MetaCommandKind kind, MetaCommandStage stage) const
{
    std::vector<ResourceNeed> needs;
    const std::span<const MetaCommandParameterDescription> parameters = ParametersOf(kind, stage);
    // The query counts resources only.
    uint32_t resource = 0;
    for (uint32_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].type == MetaCommandParameterType::Resource) {
            uint64_t bytes = 0;
            GetRequiredParameterInfo(stage, resource++, bytes);
            // The offset counts every parameter, the query only the resources: with a resource, a
            // number and a resource, the second resource has offset 16 but query index 1.
            needs.push_back({.offset = i * Low32(sizeof(uint64_t)), .bytes = bytes});
        }
    }
    return needs;
}

void MetaCommand::RequireViews(const CommandList& list, std::span<const ResourceNeed> needs, ByteSpan parameters) const
{
    // Looked up at the first handle that is not null, so an array of null handles needs no bound
    // heap.
    const DescriptorHeap* heap = nullptr;
    // As the plans read the array: whole handles only, and a null handle names no resource.
    for (const ResourceNeed& need : needs) {
        // The offsets ascend, so nothing after the first that does not fit can fit either. An
        // array of 20 bytes holds the handles at 0 and 8, and the one at 16 ends the loop.
        if (need.offset + sizeof(uint64_t) > parameters.size()) {
            break;
        }
        const auto handle = Load<uint64_t>(parameters.data() + need.offset);
        if (handle != 0) {
            heap = heap ? heap : BoundViewHeap(list.heaps);
            Require(heap && ViewCovers(list.heaps, *heap, handle, need.bytes));
        }
    }
}

void MetaCommand::Initialize(CommandList& list, ByteSpan parameters) const
{
    RequireViews(list, initializationNeeds_, parameters);
    Recorder recorder(*this, list);
    plan_->Initialize(parameters, recorder);
}

void MetaCommand::Execute(CommandList& list, ByteSpan parameters) const
{
    RequireViews(list, executionNeeds_, parameters);
    // The plan's Execute does not run on this path, so a fixed launch has to stand for all that it
    // would record.
    if (fixedKernel_) {
        // What the plan's execution would launch, without working it out again.
        BeginLaunches(list);
        fixedKernel_->LaunchFixed(list, parameters);
        return;
    }
    Recorder recorder(*this, list);
    plan_->Execute(parameters, recorder);
}

} // namespace NUVRA
