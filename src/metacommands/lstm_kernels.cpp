/*
 * Plans the two kernels of an LSTM step, each as a source, a list of defines and a key. Tensors
 * are described through views, which map their axes to batch, feature, y and x. Both kernels take
 * the gate buffer from GateView, and the running cell state is read and written through CellView,
 * so the layouts agree between launches. GateBufferElements also sizes the temporary resource,
 * which keeps the cell state's offset in step with the space reserved for it.
 */
#include "metacommands/lstm_kernels.h"

#include "data/lstm_elt.cl.h"
#include "data/lstm_gemm.cl.h"
#include "ml/define_list.h"

#include <optional>

namespace NUVRA {
namespace {

using namespace Axis;
using Tensor = MetaCommandTensorDesc;

constexpr KernelSource GateSource = BuiltInKernel<Embedded::LstmGemmCl>("lstm_gemm");
constexpr KernelSource ElementSource = BuiltInKernel<Embedded::LstmEltCl>("lstm_elt");
// The options and the group counts both use this value; if they differed, a launch would cover too
// few or too many items.
constexpr LaunchSize LocalSize{8};
constexpr TensorDataType Type = TensorDataType::Float32;

/// A tensor as a kernel addresses it: by batch, feature, y and x.
struct View {
    TensorExtents size;
    // The pitches and the offset count elements, not bytes.
    TensorExtents pitch;
    uint64_t offset = 0;
};

void DefineView(DefineList& options, std::string_view prefix, const View& view)
{
    options.DefineSizes(prefix, view.size)
        .DefinePitches(prefix, view.pitch)
        .DefineAll(prefix, {{"OFFSET", view.offset}});
}

View PlainView(const Tensor& tensor)
{
    return {tensor.size, tensor.stride};
}

/// The feature is the sequence element.
View InputView(const Tensor& input)
{
    return {{input.size[H], 1, 1, input.size[W]}, {input.stride[H], input.stride[C], input.stride[N], input.stride[W]}};
}

/// The feature is the sequence element, and y is the direction.
View StateView(const Tensor& state, uint64_t elements = 1)
{
    // The count is 1 for the state of a single step. N still gives the feature pitch, so an
    // element index passed at launch can reach any place in a sequence output.
    return {{state.size[H], elements, state.size[C], state.size[W]},
            {state.stride[H], state.stride[N], state.stride[C], state.stride[W]}};
}

/// The feature is the direction.
View GateView(const LstmDesc& desc)
{
    const uint64_t directions = desc.recurrenceDesc.size[C];
    const uint64_t gates = desc.recurrenceDesc.size[H];
    // With two directions and 64 gate values, batch entry 1 of direction 1 starts at 128 + 64 =
    // 192.
    return {{desc.inputDesc.size[H], directions, 1, gates}, {directions * gates, gates, gates, 1}};
}

View CellView(const LstmDesc& desc)
{
    const Tensor& hidden = HiddenOutputOf(desc);
    // These strides hold for a cell output too, because CheckOutputs refuses outputs whose strides
    // differ.
    View view = StateView(hidden);
    if (!desc.cellSingleOutputDesc.IsPresent()) {
        // Without a cell output the cell state is packed directly behind the gate values. For
        // batch 2, one direction and 16 units the offset is 128, and batch entry 1 starts at 144.
        const uint64_t perBatchEntry = hidden.size[C] * hidden.size[W];
        view.pitch = {perBatchEntry, perBatchEntry, hidden.size[W], 1};
        view.offset = GateBufferElements(desc);
    }
    return view;
}

/// The state that a step starts from, if there is one.
std::optional<View> PreviousState(LstmStep step, const OptionalTensor<Tensor>& initial, const View& running)
{
    if (step == LstmStep::Later) {
        return running;
    }
    // A first step without an initial state gives none, and the options then leave its term out.
    return initial.IsPresent() ? std::optional(StateView(initial.tensor)) : std::nullopt;
}

std::string GateOptions(const LstmDesc& desc, LstmStep step)
{
    const std::optional<View> hidden = PreviousState(step, desc.hiddenInitDesc, StateView(HiddenOutputOf(desc)));

    DefineList options;
    options.DefineLocalSize(LocalSize).DefineUnitType(Type);
    DefineView(options, "INPUT0_", InputView(desc.inputDesc));
    DefineView(options, "WEIGHTS_", PlainView(desc.weightDesc));
    DefineView(options, "RECURRENT_", PlainView(desc.recurrenceDesc));
    DefineView(options, "OUTPUT_", GateView(desc));
    options.DefineAll({{"BIAS_TERM", desc.biasDesc.IsPresent()}, {"HIDDEN_TERM", hidden.has_value()}});
    // The view is defined just when HIDDEN_TERM is set, the condition under which LaunchStep binds
    // the recurrence and the state.
    if (hidden) {
        DefineView(options, "HIDDEN_", *hidden);
    }
    if (desc.biasDesc.IsPresent()) {
        DefineView(options, "BIAS_", PlainView(desc.biasDesc.tensor));
    }
    options.Define("SIZE", desc.inputDesc.size[W]).DefineOutputLayout(false);
    options.DefineTypes(
        {"UNIT_TYPE", "INPUT0_TYPE", "WEIGHTS_TYPE", "RECURRENT_TYPE", "BIAS_TYPE", "OUTPUT_TYPE", "HIDDEN_TYPE"},
        Type);
    return options.Take();
}

using Activations = std::array<LstmActivation, 3>;

Activations ActivationsOf(const LstmAttributes& attributes, bool reverse)
{
    // A bidirectional LSTM lists three activations for forward and then three for reverse. An LSTM
    // that runs in reverse alone has its own at the front.
    const size_t first = reverse && attributes.direction == LstmDirection::Bidirectional ? 3 : 0;
    return {attributes.activation[first], attributes.activation[first + 1], attributes.activation[first + 2]};
}

void DefineActivations(DefineList& options, const Activations& activations)
{
    for (size_t i = 0; i < activations.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        options.Define("ACTIVATION_" + number + "_").Append(ActivationFunctionName(activations[i].function));
        options.Define("ACTIVATION" + number + "_ALPHA", activations[i].params.first);
        options.Define("ACTIVATION" + number + "_BETA", activations[i].params.second);
    }
}

bool Clips(const LstmAttributes& attributes)
{
    // ElementOptions and ElementKey both ask here, so a threshold enters the key just when it
    // enters the options.
    return Low32(attributes.useClipThreshold) == 1;
}

std::string ElementOptions(const LstmDesc& desc, LstmStep step, const Activations& activations)
{
    const LstmAttributes& attributes = desc.attributes;
    const Tensor& hidden = HiddenOutputOf(desc);
    const uint64_t units = desc.recurrenceDesc.size[W];
    const std::optional<View> cell = PreviousState(step, desc.cellMemInitDesc, CellView(desc));

    DefineList options;
    options.DefineLocalSize(LocalSize).DefineUnitType(Type);
    DefineActivations(options, activations);
    DefineView(options, "INPUT0_", GateView(desc));
    options.DefineAll("GEMM_OFFSET_", {{"I", 0}, {"F", 2 * units}, {"Z", 3 * units}, {"O", units}});
    DefineView(options, "OUTPUT_", StateView(hidden, hidden.size[N]));
    DefineView(options, "OUTPUT_CELL_", CellView(desc));
    options.DefineAll({{"OUTPUT_SEQUENCE_ENABLED", desc.sequenceOutputDesc.IsPresent()},
                       {"OUTPUT_SINGLE_ENABLED", desc.singleOutputDesc.IsPresent()},
                       {"CELL_TERM", cell.has_value()},
                       {"INPUT_FORGET", attributes.coupleInputForget},
                       {"USE_CLIP_THRESHOLD", attributes.useClipThreshold}});
    if (cell) {
        DefineView(options, "CELL_", *cell);
    }
    if (Clips(attributes)) {
        options.Define("POS_CLIP_THRESHOLD", attributes.clipThreshold);
        options.Define("NEG_CLIP_THRESHOLD", -attributes.clipThreshold);
    }
    options.DefineOutputLayout(false).DefineTypes({"UNIT_TYPE", "INPUT0_TYPE", "OUTPUT_TYPE"}, Type);
    return options.Take();
}

/// Leaves out the weights and the activations of the other direction, so that more LSTMs share the kernel. The
/// recurrence stays in: its sizes place the gates.
std::vector<std::byte> ElementKey(const LstmDesc& desc, LstmStep step, bool reverse, const Activations& activations)
{
    alignas(8) LstmAttributes attributes = desc.attributes;
    // Just the three activations in use are kept, so what the caller put in the other places does
    // not lead to a second kernel.
    attributes.activation = {activations[0], activations[1], activations[2]};
    attributes.clipThreshold = Clips(attributes) ? attributes.clipThreshold : 0.0f;
    return MakeKey(desc.inputDesc, desc.recurrenceDesc, desc.hiddenInitDesc, desc.cellMemInitDesc,
                   desc.singleOutputDesc, desc.sequenceOutputDesc, desc.cellSingleOutputDesc, attributes, reverse,
                   step);
}

} // namespace

const Tensor& HiddenOutputOf(const LstmDesc& desc)
{
    // The sequence output wins when both are present. The fallback is not tested for presence, so
    // callers need one of the two to exist.
    return desc.sequenceOutputDesc.IsPresent() ? desc.sequenceOutputDesc.tensor : desc.singleOutputDesc.tensor;
}

uint64_t GateBufferElements(const LstmDesc& desc)
{
    // Batch times directions times gate values, for example 2 * 1 * 64 = 128.
    return desc.inputDesc.size[H] * desc.recurrenceDesc.size[C] * desc.recurrenceDesc.size[H];
}

PlannedKernel PlanLstmGateKernel(const LstmDesc& desc, LstmStep step)
{
    // Both directions run the forward gate kernel.
    constexpr uint64_t Reverse = 0;
    return {&GateSource, GateOptions(desc, step), MakeKey(desc, step, Reverse)};
}

LaunchSize LstmGateGroups(const LstmDesc& desc)
{
    // Gate values lie along x and the batch along y, so 64 gate values take 8 groups of 8. The
    // direction is not covered, as it comes with each launch as a scalar.
    return GroupsCovering({Low32(desc.weightDesc.size[H]), Low32(desc.inputDesc.size[H])}, LocalSize);
}

PlannedKernel PlanLstmElementKernel(const LstmDesc& desc, LstmStep step, bool reverse)
{
    const Activations activations = ActivationsOf(desc.attributes, reverse);
    return {&ElementSource, ElementOptions(desc, step, activations), ElementKey(desc, step, reverse, activations)};
}

LaunchSize LstmElementGroups(const LstmDesc& desc)
{
    const Tensor& hidden = HiddenOutputOf(desc);
    // Units lie along x here, so 16 units take 2 groups.
    return GroupsCovering({Low32(hidden.size[W]), Low32(hidden.size[H])}, LocalSize);
}

} // namespace NUVRA
