/*
 * Refuses LSTM descriptors that the two kernels cannot run, by throwing at the first broken rule.
 * Creation and the query share the rules on adapter, attributes, types and dimension counts;
 * creation adds those on layout, presence, direction, strides and sizes. These guard LaunchStep
 * and the kernel options, which take sizes and strides from one tensor and apply them to others.
 */
#include "metacommands/lstm_checks.h"

#include "metacommands/common_checks.h"
#include "metacommands/lstm_kernels.h"

namespace NUVRA {
namespace {

void CheckAdapter(const AdapterRecord& adapter)
{
    RefuseIf(!HasAdvancedKernels(adapter), "The adapter has no LSTM kernels");
}

void CheckAttributes(const LstmAttributes& attributes)
{
    // The kernel options name FLOAT32 for each of their types, so FLOAT16 tensors would be
    // misread.
    RefuseIf(attributes.precision == TensorDataType::Float16, "There is no FLOAT16 LSTM");
    RefuseIf(attributes.bindFlags != MetaCommandBindFlags::None, "An LSTM takes no bind flags");
}

template <class Tensor>
void CheckTypesAndStrides(const BasicLstmDesc<Tensor>& desc, bool (*isBroadcast)(const Tensor&))
{
    const TensorDataType precision = desc.attributes.precision;
    // The sequence lengths are recognised by their address, which is why the tensor comes in by
    // reference; a copy would be held to the precision instead of UINT32.
    const auto hasItsType = [&](const Tensor& tensor) {
        return tensor.dataType == (&tensor == &desc.sequenceLengthsDesc.tensor ? TensorDataType::UInt32 : precision);
    };
    RefuseIf(!AllTensors(desc, hasItsType),
             "Mixed precision is not supported. (Float32=0, Float16=1, UINT32=2). Attr.Precision=%d, InputDataType=%d, "
             "WeightDataType=%d, RecurrenceDataType=%d, BiasDataType=%d, HiddenInitDataType=%d, "
             "CellMemInitDataType=%d, SequenceLengthsDataType=%d, PeepholeDataType=%d, SequenceOutputDataType=%d, "
             "SingleOutputDataType=%d, CellSingleOutputDataType=%d");
    RefuseIf(AnyTensor(desc, isBroadcast),
             "Descriptor passed is/are broadcast type.(Not Broadcast=0, Broadcast=1) InputBroadcast=%d, "
             "WeightBroadcast=%d, RecurrenceBroadcast=%d, BiasBroadcast=%d, HiddenInitBroadcast=%d, "
             "CellMemInitBroadcast=%d, SequenceLengthsBroadcast=%d, PeepholeBroadcast=%d, SequenceOutputBroadcast=%d, "
             "SingleOutputBroadcast=%d, CellSingleOutputBroadcast=%d");
}

template <class Tensor>
void CheckDimensions(const BasicLstmDesc<Tensor>& desc)
{
    RefuseIf(!AllFourDimensional(desc),
             "Unsupported LSTM dimension. Supported only if Dim = 4 InputDim=%d, WeightDim=%d, RecurrenceDim=%d, "
             "BiasDim=%d, HiddenInitDim=%d, CellMemInitDim=%d, SequenceLengthsDim=%d, PeepholeDim=%d, "
             "SequenceOutputDim=%d, SingleOutputDim=%d, CellSingleOutputDim=%d");
}

void CheckDirection(const LstmDesc& desc)
{
    const LstmDirection direction = desc.attributes.direction;
    RefuseIf(direction > LstmDirection::Bidirectional, "The direction is not known");
    // LaunchStep takes direction 1 as reverse, and a forward LSTM has just empty kernels for that.
    RefuseIf(direction == LstmDirection::Forward && desc.weightDesc.size[Axis::C] > 1,
             "A forward LSTM has the weights of several directions");
}

/// The kernels address all outputs through the strides of one.
void CheckOutputs(const LstmDesc& desc)
{
    // This must come before HiddenOutputOf, which falls back on the single output's record without
    // asking whether it is present.
    RefuseIf(!desc.sequenceOutputDesc.IsPresent() && !desc.singleOutputDesc.IsPresent(), "There is no hidden output");
    const MetaCommandTensorDesc& hidden = HiddenOutputOf(desc);
    for (const auto* other : {desc.singleOutputDesc.IfPresent(), desc.cellSingleOutputDesc.IfPresent()}) {
        for (const size_t axis : {Axis::C, Axis::H, Axis::W}) {
            // A stride along a dimension of size 1 is not walked, so it may differ. N is not
            // compared, as it is the sequence axis of the sequence output alone.
            RefuseIf(other && hidden.size[axis] > 1 && other->stride[axis] != hidden.stride[axis],
                     "The outputs differ in their strides");
        }
    }
}

/// Each kernel takes its sizes from one tensor and walks the others by them, so the tensors must agree: a state
/// smaller than the output, for one, would be written past its end.
void CheckShapes(const LstmDesc& desc)
{
    using namespace Axis;
    const TensorExtents& input = desc.inputDesc.size;
    const TensorExtents& recurrence = desc.recurrenceDesc.size;
    const uint64_t directions = desc.weightDesc.size[C];
    const uint64_t units = recurrence[W];
    const uint64_t gateValues = recurrence[H];
    // Weights and recurrence share directions along C and gate values along H; they differ just in
    // width, which is the input size for one and the units for the other.
    const auto hasRows = [&](const MetaCommandTensorDesc& weights, uint64_t width) {
        return weights.size[C] == directions && weights.size[H] == gateValues && weights.size[W] == width;
    };
    const auto isState = [&](const MetaCommandTensorDesc& state) {
        return state.size[C] == directions && state.size[H] == input[H] && state.size[W] == units;
    };
    const MetaCommandTensorDesc* bias = desc.biasDesc.IfPresent();
    const MetaCommandTensorDesc* sequence = desc.sequenceOutputDesc.IfPresent();
    // There are four gate values for each unit, so 16 units need 64 rows in the weights and the
    // recurrence. Dividing by 4 instead of multiplying the units keeps a huge count from wrapping
    // around into a match.
    bool agree = gateValues % 4 == 0 && gateValues / 4 == units && hasRows(desc.weightDesc, input[W]) &&
                 hasRows(desc.recurrenceDesc, units);
    // The bias has its directions along H and two values for each gate value along W, so 64 gate
    // values need a width of 128.
    agree =
        agree && (!bias || (bias->size[H] == directions && bias->size[W] % 2 == 0 && bias->size[W] / 2 == gateValues));
    // The input has the sequence along C, the sequence output along N.
    agree = agree && (!sequence || sequence->size[N] == input[C]);
    // An absent tensor is null here and passes. The batch lies along H in the input and the states
    // alike.
    for (const auto* state : {desc.hiddenInitDesc.IfPresent(), desc.cellMemInitDesc.IfPresent(),
                              desc.singleOutputDesc.IfPresent(), sequence, desc.cellSingleOutputDesc.IfPresent()}) {
        agree = agree && (!state || isState(*state));
    }
    RefuseIf(!agree, "The tensors do not agree in their sizes");
}

} // namespace

void CheckLstmSupport(const LstmDesc& desc, const AdapterRecord& adapter)
{
    // Creation asks for the kernels first, the query for the attributes.
    CheckAdapter(adapter);
    CheckAttributes(desc.attributes);
    CheckTypesAndStrides(desc, HasBroadcastDimension);
    RefuseIf(!AllTensors(desc, IsChannelFirst),
             "Unsupported Layout (NCHW=0, NHCW=1, NHWC=2) Input Layout=%d, Weight Layout=%d, Recurrence Layout=%d, "
             "Bias Layout=%d, HiddenInit Layout=%d, CellMemInit Layout=%d, SequenceLengths Layout=%d, "
             "Peephole Layout=%d, SequenceOutput Layout=%d, SingleOutput Layout=%d, CellSingleOutput Layout=%d");
    CheckDimensions(desc);
    // LaunchStep binds neither sequence lengths nor peephole weights, so a descriptor that has
    // either is refused.
    RefuseIf(desc.sequenceLengthsDesc.IsPresent(), "Unsupported LSTM SequenceLength");
    RefuseIf(desc.peepholeDesc.IsPresent(), "Unsupported LSTM Peephole is Null");
    RefuseIf(AnyTensor(desc, [](const MetaCommandTensorDesc& tensor) { return IsManaged(tensor); }),
             "Unsupported flag. Managed Tensor(s). (None=0, Static=1, Managed=2) Input Flag = % d, Weight Flag = % d, "
             "Recurrence Flag = % d, Bias Flag = % d, HiddenInit Flag = % d, CellMemInit Flag = % d, "
             "SequenceLengths Flag = % d, Peephole Flag = % d, SequenceOutput Flag = % d, SingleOutput Flag = % d, "
             "CellSingleOutput Flag = % d ");
    CheckFloatPrecision(desc.attributes.precision);
    CheckDirection(desc);
    CheckOutputs(desc);
    CheckShapes(desc);
    CheckIndexRange(desc);
}

void CheckLstmQuerySupport(const LstmQueryDesc& desc, const AdapterRecord& adapter)
{
    CheckAttributes(desc.attributes);
    CheckAdapter(adapter);
    // The query refuses explicit strides through the same test that creation uses for broadcast
    // dimensions.
    CheckTypesAndStrides(desc, HasExplicitStrides);
    CheckDimensions(desc);
}

} // namespace NUVRA
