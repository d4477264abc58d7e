/*
 * Runs an LSTM layer as pairs of kernel launches. The constructor fills in and checks its copy of
 * the descriptor, then plans kernels for the first step and for later ones. Execute walks the
 * sequence and the directions; for each, LaunchStep computes gate values into the temporary
 * resource and then turns them into the new hidden and cell state. Each step reads the state that
 * the step before wrote, so the launches have to stay in this order.
 */
#include "metacommands/lstm.h"

#include "metacommands/common_checks.h"
#include "metacommands/lstm_checks.h"
#include "metacommands/lstm_kernels.h"

namespace NUVRA {
namespace {

using namespace Axis;

void FillDefaultStrides(LstmDesc& desc)
{
    for (auto* tensor : {&desc.inputDesc, &desc.weightDesc, &desc.recurrenceDesc}) {
        FillTensorDefaultStrides(*tensor);
    }
    for (auto* optional :
         {&desc.biasDesc, &desc.hiddenInitDesc, &desc.cellMemInitDesc, &desc.sequenceLengthsDesc, &desc.peepholeDesc,
          &desc.singleOutputDesc, &desc.sequenceOutputDesc, &desc.cellSingleOutputDesc}) {
        FillTensorDefaultStrides(*optional);
    }
}

/// An absent tensor reports whatever its record holds.
uint64_t RequiredBytes(const MetaCommandTensorDesc& tensor)
{
    return ElementCount(tensor) * ElementSizeInBytes(tensor.dataType);
}

} // namespace

LstmMetaCommand::LstmMetaCommand(const LstmDesc& desc, const AdapterRecord& adapter) : desc_(desc)
{
    // Dimension counts and stride alignment are judged as the caller gave them, before the default
    // strides go in. CheckLstmSupport needs the strides complete.
    CheckDimensionCounts(desc_);
    CheckStrideAlignment(desc_.inputDesc);
    if (desc_.sequenceOutputDesc.IsPresent()) {
        CheckStrideAlignment(desc_.sequenceOutputDesc.tensor);
    }
    FillDefaultStrides(desc_);
    CheckLstmSupport(desc_, adapter);
    // The kernels find the gate values, and the cell state kept behind them, by 32-bit offsets and indices.
    RefuseIf(!ReachesIn32Bits(0, TemporaryBytes() / ElementSizeInBytes(desc_.attributes.precision)),
             "The gate values and the cell state lie beyond what 32-bit offsets reach in the temporary resource");

    gateKernels_ = {AddKernel(PlanLstmGateKernel(desc_, LstmStep::First)),
                    AddKernel(PlanLstmGateKernel(desc_, LstmStep::Later))};
    forwardKernels_ = AddElementKernels(false);
    reverseKernels_ = AddElementKernels(true);
}

LstmMetaCommand::KernelPair LstmMetaCommand::AddElementKernels(bool reverse)
{
    // An LSTM of one direction gets two empty kernels for the other. LaunchStep does not pick
    // them, as CheckDirection refuses a forward LSTM with the weights of several directions.
    if (desc_.attributes.direction == (reverse ? LstmDirection::Forward : LstmDirection::Reverse)) {
        return {AddKernel({}), AddKernel({})};
    }
    return {AddKernel(PlanLstmElementKernel(desc_, LstmStep::First, reverse)),
            AddKernel(PlanLstmElementKernel(desc_, LstmStep::Later, reverse))};
}

void LstmMetaCommand::QueryTensorRequirements(TensorRequirements<LstmQueryDesc>& requirements)
{
    CheckLstmQuerySupport(requirements.Descriptor(), requirements.Adapter());
    requirements.AcceptRequestsWithoutFlags(/*includingAbsent=*/true);
}

uint64_t LstmMetaCommand::TemporaryBytes() const
{
    uint64_t elements = GateBufferElements(desc_);
    if (!desc_.cellSingleOutputDesc.IsPresent()) {
        // Either output gives the same sizes. N is left out because the cell state of just the
        // latest step is kept. With batch 2, one direction and 16 units, 128 gate values and 32
        // cell values make 160 elements.
        const auto& state = desc_.singleOutputDesc.IsPresent() ? desc_.singleOutputDesc : desc_.sequenceOutputDesc;
        elements += state.tensor.size[C] * state.tensor.size[H] * state.tensor.size[W];
    }
    return elements * ElementSizeInBytes(desc_.attributes.precision);
}

std::optional<uint64_t> LstmMetaCommand::GetRequiredParameterInfo(MetaCommandStage stage, uint32_t index) const
{
    const uint64_t execution[] = {
        RequiredBytes(desc_.inputDesc),
        RequiredBytes(desc_.weightDesc),
        RequiredBytes(desc_.recurrenceDesc),
        RequiredBytes(desc_.biasDesc.tensor),
        RequiredBytes(desc_.hiddenInitDesc.tensor),
        RequiredBytes(desc_.cellMemInitDesc.tensor),
        RequiredBytes(desc_.sequenceLengthsDesc.tensor),
        RequiredBytes(desc_.peepholeDesc.tensor),
        RequiredBytes(desc_.singleOutputDesc.tensor),
        RequiredBytes(desc_.sequenceOutputDesc.tensor),
        RequiredBytes(desc_.cellSingleOutputDesc.tensor),
        RequiredBytes(desc_.inputDesc), // The persistent resource, which no kernel uses.
        TemporaryBytes(),
    };
    // Initialisation has the same inputs, and needs no persistent or temporary bytes.
    constexpr size_t InputCount = 8;
    uint64_t initialization[InputCount + 2] = {};
    std::copy_n(execution, InputCount, initialization);
    return PickSize(stage, index, initialization, execution);
}

void LstmMetaCommand::RequireInputs(const LstmExecuteArgs& args) const
{
    Require(args.input != 0 && args.weight != 0 && args.recurrence != 0);
    // An address of 0 is accepted just for an optional tensor that the descriptor leaves out.
    Require(args.bias != 0 || !desc_.biasDesc.IsPresent());
    Require(args.hiddenInit != 0 || !desc_.hiddenInitDesc.IsPresent());
    Require(args.cellMemInit != 0 || !desc_.cellMemInitDesc.IsPresent());
}

void LstmMetaCommand::Execute(ByteSpan parameters, LaunchSink& sink) const
{
    const auto args = ReadParameters<LstmExecuteArgs>(parameters);
    sink.BeginLaunches();
    if (!parameters.empty()) {
        RequireInputs(args);
    }
    for (uint32_t step = 0; step < Low32(desc_.inputDesc.size[C]); ++step) {
        for (uint32_t direction = 0; direction < Low32(desc_.weightDesc.size[C]); ++direction) {
            LaunchStep(sink, args, step, direction);
        }
    }
}

void LstmMetaCommand::LaunchStep(LaunchSink& sink, const LstmExecuteArgs& args, uint32_t step, uint32_t direction) const
{
    const bool first = step == 0;
    const bool reverse = direction != 0 || desc_.attributes.direction == LstmDirection::Reverse;
    const bool keepsSequence = desc_.sequenceOutputDesc.IsPresent();
    // In a sequence of 5, reverse step 0 works on element 4, and step 1 on element 3 with element
    // 4 as the previous one. At step 0 the previous element lies outside the sequence, so the gate
    // scalars below pass 0 instead.
    const uint32_t element = reverse ? Low32(desc_.inputDesc.size[C]) - 1 - step : step;
    const uint32_t previous = reverse ? element + 1 : element - 1;
    // Without a sequence output the single output is overwritten at each step, and so holds the
    // latest hidden state for the next one.
    const uint64_t hidden = keepsSequence ? args.sequenceOutput : args.singleOutput;
    // Without a cell output the cell state lives behind the gate values in the temporary resource,
    // where CellView places it.
    const uint64_t cell = desc_.cellSingleOutputDesc.IsPresent() ? args.cellSingleOutput : args.temporary;

    KernelBindings gateBindings{args.input, args.weight};
    gateBindings.AddIf(desc_.biasDesc.IsPresent(), args.bias);
    // The recurrence is bound just when there is a hidden state to multiply it with, matching
    // HIDDEN_TERM in the gate kernel's options.
    if (!first || desc_.hiddenInitDesc.IsPresent()) {
        gateBindings.Add(args.recurrence).Add(first ? args.hiddenInit : hidden);
    }
    gateBindings.Add(args.temporary);
    const LstmGateScalars gateScalars{element, first || !keepsSequence ? 0 : previous, direction};
    // The last value is false just for the very first launch, which has no earlier launch of this
    // execution to read from.
    sink.Launch({first ? gateKernels_.first : gateKernels_.later, gateBindings, BytesOf(gateScalars),
                 LstmGateGroups(desc_), !first || direction != 0});

    // The optional bindings follow the same conditions as OUTPUT_SEQUENCE_ENABLED,
    // OUTPUT_SINGLE_ENABLED and CELL_TERM in ElementOptions; a change on one side alone would
    // shift the arguments.
    KernelBindings bindings{args.temporary};
    bindings.AddIf(keepsSequence, args.sequenceOutput).AddIf(desc_.singleOutputDesc.IsPresent(), args.singleOutput);
    // From the second step on the cell buffer is bound twice, as the new state and as the previous
    // one.
    bindings.Add(cell).AddIf(!first || desc_.cellMemInitDesc.IsPresent(), first ? args.cellMemInit : cell);
    const KernelPair& kernels = reverse ? reverseKernels_ : forwardKernels_;
    const LstmElementScalars scalars{element, direction};
    sink.Launch({first ? kernels.first : kernels.later, bindings, BytesOf(scalars), LstmElementGroups(desc_), true});
}

} // namespace NUVRA
