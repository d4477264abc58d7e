/*
 * Settles a plan for one convolution at construction and afterwards records kernel launches for it
 * into a sink. The constructor checks the descriptor, ChoosePlan decides how to run it, and
 * BuildKernels turns the plan into a main pass and the optional passes it calls for. Initialize
 * fills the persistent resource with a managed bias, a managed filter and the mask or Winograd
 * record. Execute prepares the filter and the input where that is still needed and launches the
 * main kernel last. Both are const, and filterPrepared_ is the member that carries state from one
 * recording to the next.
 */
#include "metacommands/convolution.h"

#include "metacommands/convolution_checks.h"
#include "metacommands/convolution_main_kernel.h"
#include "metacommands/legacy_descs.h"
#include "ml/copy_kernel.h"
#include "ml/input_kernels.h"
#include "ml/winograd_params.h"

namespace NUVRA {
namespace {

// Runs the checks inside the argument of ChoosePlan, so a refusal is thrown before planning
// subtracts 1 from sizes. The strides are still the caller's here, since ChoosePlan fills in the
// defaults on a copy of its own.
const ConvolutionDesc& Checked(const ConvolutionDesc& desc, const AdapterRecord& adapter)
{
    CheckDimensionCounts(desc);
    CheckStrideAlignments(desc);
    CheckConvolutionSupport(desc, adapter);
    return desc;
}

} // namespace

ConvolutionMetaCommand::ConvolutionMetaCommand(const ConvolutionDesc& desc, const AdapterRecord& adapter,
                                               const ConvolutionShapeLists& shapes)
    : plan_(ChoosePlan(Checked(desc, adapter), adapter, shapes))
{
    BuildKernels();
}

ConvolutionMetaCommand::ConvolutionMetaCommand(const LegacyConvolutionDesc& desc, const AdapterRecord& adapter)
    : ConvolutionMetaCommand(ReadLegacyCreateDesc(desc), adapter)
{
    // Its initialisation is not given the bias, so it could not keep it.
    RefuseIf(IsManaged(plan_.desc.biasDesc), "The first-generation convolution cannot manage a bias");
    // Set once the delegated constructor has finished, so BuildKernels must not depend on it. It
    // changes the initialisation sizes, the arguments that Initialize reads and the stage that
    // prepares the filter.
    legacy_ = true;
}

void ConvolutionMetaCommand::Pass::Launch(LaunchSink& sink, const KernelBindings& bindings, bool sync) const
{
    sink.Launch({kernel, bindings, std::as_bytes(std::span(scalars)), groups, sync});
}

ConvolutionMetaCommand::Pass ConvolutionMetaCommand::AddPass(KernelSetup setup)
{
    return {AddKernel(std::move(setup.kernel)), std::move(setup.scalars), setup.groups};
}

// MainBindings, Initialize and WriteRecords test the optional passes, while ResourceLayoutOf tests
// the plan. The conditions here must stay in step with it, or a region would be reserved that no
// pass writes.
void ConvolutionMetaCommand::BuildKernels()
{
    const ConvolutionDesc& desc = plan_.desc;
    main_ = AddPass(SetupMainKernel(plan_));
    if (plan_.maskNeeded) {
        mask_ = AddPass(SetupVectorMaskKernel(desc, &plan_.Source()));
    }
    if (plan_.WinogradParamsNeeded()) {
        winogradParams_ = AddPass(SetupWinogradParamsKernel(desc, plan_.layout.winogradParamsOffset));
    }
    if (plan_.temporaryMode == TemporaryMode::ExpandToColumns) {
        inputPreparation_ = AddPass(SetupExpandToColumnsKernel(desc));
    } else if (plan_.temporaryMode == TemporaryMode::PaddedInput) {
        inputPreparation_ = AddPass(SetupPaddingKernel(desc, plan_.Source(), plan_.PaddedInputByxf()));
    }
    if (plan_.ReordersFilter()) {
        weightsReorder_ = AddPass(SetupWeightReorderKernel(
            FillWeightReorderParams(desc.filterDesc, plan_.weightsReorderKind, plan_.layout.filterOffset)));
    }
    // Serves the managed bias and a constant filter that keeps its layout. A reordered filter
    // needs no copy, because the reorder itself writes to the persistent resource.
    if (IsManaged(desc.biasDesc) || (plan_.HasConstantFilter() && !plan_.ReordersFilter())) {
        copyKernel_ = AddKernel(SetupCopyKernel(desc.filterDesc.dataType));
    }
}

std::vector<uint32_t>
ConvolutionMetaCommand::MainKernelThen(std::initializer_list<std::optional<uint32_t>> kernels) const
{
    std::vector<uint32_t> order{main_.kernel};
    for (const std::optional<uint32_t> kernel : kernels) {
        if (kernel) {
            order.push_back(*kernel);
        }
    }
    return order;
}

std::vector<uint32_t> ConvolutionMetaCommand::UploadOrder() const
{
    return MainKernelThen({KernelOf(inputPreparation_), KernelOf(weightsReorder_), copyKernel_, KernelOf(mask_),
                           KernelOf(winogradParams_)});
}

std::vector<uint32_t> ConvolutionMetaCommand::ReleaseOrder() const
{
    // The runtime sees the memory come back in this order: the reorder, the padding, the copy, the unfolding.
    const bool pads = plan_.temporaryMode == TemporaryMode::PaddedInput;
    const std::optional<uint32_t> inputPreparation = KernelOf(inputPreparation_);
    // The input preparation has two slots, before the copy when it pads and after it when it
    // unfolds. The slot that does not apply holds nullopt and is skipped, so the kernel is listed
    // once.
    return MainKernelThen({KernelOf(weightsReorder_), pads ? inputPreparation : std::nullopt, copyKernel_,
                           pads ? std::nullopt : inputPreparation, KernelOf(mask_), KernelOf(winogradParams_)});
}

std::optional<uint64_t> ConvolutionMetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const
{
    // The other kinds refuse this stage.
    if (stage == MetaCommandStage::Creation) {
        return std::nullopt;
    }
    const ConvolutionDesc& desc = plan_.desc;
    const uint64_t input = SpanInBytes(desc.inputDesc);
    const uint64_t filter = SpanInBytes(desc.filterDesc);
    const uint64_t bias = desc.biasDesc.IsPresent() ? SpanInBytes(desc.biasDesc.tensor) : 0;
    const uint64_t persistent = plan_.layout.persistentBytes;
    // The index picks from these lists, so their order is that of the stage's parameters. An
    // absent bias counts as 0 bytes.
    const uint64_t initialization[] = {input, filter, bias, persistent, 0};
    const uint64_t execution[] = {
        input, filter, bias, SpanInBytes(desc.outputDesc), persistent, plan_.layout.temporaryBytes};
    return legacy_ ? PickSize(stage, index, {&persistent, 1}, execution)
                   : PickSize(stage, index, initialization, execution);
}

void ConvolutionMetaCommand::Initialize(ByteSpan parameters, LaunchSink& sink) const
{
    if (parameters.empty()) {
        return;
    }
    if (legacy_) {
        return InitializeLegacy(ReadParameters<LegacyInitializeArgs>(parameters), sink);
    }
    const ConvolutionDesc& desc = plan_.desc;
    // With nothing to write, the parameters are not read and no launches begin. A constant filter
    // that is not managed does not prevent this return, because Execute prepares it.
    if (!IsManaged(desc.biasDesc) && !IsManaged(desc.filterDesc) && !mask_ && !winogradParams_) {
        return;
    }
    const auto args = ReadParameters<ConvolutionInitializeArgs>(parameters);
    sink.BeginLaunches();
    if (IsManaged(desc.biasDesc)) {
        LaunchCopy(sink, *copyKernel_, desc.biasDesc.tensor, args.bias, args.persistent, plan_.layout.biasCopyOffset);
    }
    if (IsManaged(desc.filterDesc)) {
        PrepareFilter(args.filter, args.persistent, sink);
    }
    WriteRecords(args.persistent, sink);
}

/// It is not given the filter, so it leaves that to the next execution.
void ConvolutionMetaCommand::InitializeLegacy(const LegacyInitializeArgs& args, LaunchSink& sink) const
{
    // True at once if the main kernel reads the filter in place. Otherwise the flag goes back to
    // false, so a repeated initialisation makes the next execution prepare the filter again.
    filterPrepared_ = !plan_.ReordersFilter() && !plan_.HasConstantFilter();
    if (mask_ || winogradParams_) {
        sink.BeginLaunches();
        WriteRecords(args.persistent, sink);
    }
}

void ConvolutionMetaCommand::WriteRecords(uint64_t persistent, LaunchSink& sink) const
{
    if (mask_) {
        mask_->Launch(sink, {persistent});
    }
    if (winogradParams_) {
        winogradParams_->Launch(sink, {persistent});
    }
}

void ConvolutionMetaCommand::PrepareFilter(uint64_t filter, uint64_t destination, LaunchSink& sink) const
{
    // The reorder had its destination offset fixed in BuildKernels, whereas the copy is given it
    // at launch. A filter that is read in place takes neither branch.
    if (weightsReorder_) {
        weightsReorder_->Launch(sink, {filter, destination});
    } else if (plan_.HasConstantFilter()) {
        LaunchCopy(sink, *copyKernel_, plan_.desc.filterDesc, filter, destination, plan_.layout.filterOffset);
    }
}

/// A managed filter is the business of the initialisation, even if that is recorded later, on another list.
bool ConvolutionMetaCommand::ExecutionPreparesFilter() const
{
    if (filterPrepared_) {
        return false;
    }
    // For a constant filter that is not managed, this holds until the first execution has been
    // recorded. A filter that is not constant but reordered is prepared at each execution.
    return legacy_ || (plan_.HasConstantFilter() ? !IsManaged(plan_.desc.filterDesc) : plan_.ReordersFilter());
}

uint64_t ConvolutionMetaCommand::FilterHome(const ConvolutionExecuteArgs& args) const
{
    // Has to name the resource in which ResourceLayoutOf placed the filter, because filterOffset
    // counts from the start of that one.
    if (plan_.HasConstantFilter()) {
        return args.persistent;
    }
    return plan_.ReordersFilter() ? args.temporary : args.filter;
}

KernelBindings ConvolutionMetaCommand::MainBindings(const ConvolutionExecuteArgs& args) const
{
    const uint64_t input = inputPreparation_ ? args.temporary : args.input;
    const bool hasBias = plan_.desc.biasDesc.IsPresent();
    const uint64_t bias = IsManaged(plan_.desc.biasDesc) ? args.persistent : args.bias;
    // The bindings follow the parameter order of the kernel. The matrix product takes the filter
    // first and the output last; the others take input, output and filter, then the bias and the
    // persistent resource if they use them.
    if (plan_.planType == ConvolutionPlanType::GemmBased) {
        return KernelBindings{FilterHome(args), input}.AddIf(hasBias, bias).Add(args.output);
    }
    return KernelBindings{input, args.output, FilterHome(args)}
        .AddIf(hasBias, bias)
        .AddIf(mask_ || winogradParams_, args.persistent);
}

void ConvolutionMetaCommand::Execute(ByteSpan parameters, LaunchSink& sink) const
{
    const auto args = ReadParameters<ConvolutionExecuteArgs>(parameters);
    // Asked once, so that the launch, the synchronisation and the flag below agree even if another
    // recording sets the flag in between.
    const bool preparesFilter = ExecutionPreparesFilter();
    sink.BeginLaunches();
    if (preparesFilter) {
        PrepareFilter(args.filter, FilterHome(args), sink);
    }
    if (inputPreparation_) {
        inputPreparation_->Launch(sink, {args.input, args.temporary});
    }
    // The main kernel reads what the preparations wrote, so it asks for synchronisation if either
    // was recorded. They write to separate regions and do not wait for each other.
    main_.Launch(sink, MainBindings(args), preparesFilter || inputPreparation_);

    // Only now: a list whose recording has failed will never run.
    if (preparesFilter && plan_.HasConstantFilter()) {
        // A filter reordered into the temporary resource leaves the flag alone, so the next
        // execution reorders it again.
        filterPrepared_ = true;
    }
}

} // namespace NUVRA
