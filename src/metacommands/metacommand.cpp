#include "metacommands/metacommand.h"

#include "commands/command_list.h"
#include "metacommands/metacommand_kernel.h"
#include "pipelines/pipeline_context.h"
#include "platform/handles.h"

namespace NUVRA {
namespace {

void BeginLaunches(CommandList& list)
{
    list.SetPipelineMode(PipelineMode::MetaCommand);
    list.SelectPipeline(GpuPipeline::Gpgpu, list.StreamMeta());
    list.metaCommandRecorded = true;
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

MetaCommand::MetaCommand(const PipelineContext& context, std::unique_ptr<MetaCommandPlan> plan)
    : device_(*context.device), plan_(std::move(plan)), releaseOrder_(plan_->ReleaseOrder())
{
    for (const PlannedKernel& planned : plan_->Kernels()) {
        MetaCommandKernel& kernel = *kernels_.emplace_back(std::make_unique<MetaCommandKernel>());
        if (planned.source != nullptr) {
            kernel.Compile(context.shaders, planned);
        }
    }
    for (const uint32_t index : plan_->UploadOrder()) {
        kernels_[index]->Upload(context);
    }
    const FixedLaunch* const fixed = plan_->FixedExecution();
    if (fixed && kernels_.at(fixed->kernel)->PrepareFixedLaunch(*fixed)) {
        fixedKernel_ = kernels_[fixed->kernel].get();
    }
}

MetaCommand::~MetaCommand()
{
    for (const uint32_t index : releaseOrder_) {
        kernels_[index].reset();
    }
}

void MetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index, uint64_t& size) const
{
    const std::optional<uint64_t> required = plan_->GetRequiredParameterInfo(stage, index);
    size = AlignUp(required ? *required : size, sizeof(uint32_t));
}

void MetaCommand::Initialize(CommandList& list, ByteSpan parameters) const
{
    Recorder recorder(*this, list);
    plan_->Initialize(parameters, recorder);
}

void MetaCommand::Execute(CommandList& list, ByteSpan parameters) const
{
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
