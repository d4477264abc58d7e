/*
 * Builds LSTM descriptions, runs them through the driver and compares the downloaded outputs with
 * a scalar recomputation in double precision. Lstm makes a full description, which a test trims or
 * alters before ExpectRightResult feeds the same random tensors to the driver and to Reference.
 * The other tests look at recorded launches, kernel options, resource sizes and refusals without
 * comparing tensor values. Batch and Width are shared by the builder, the reference and the
 * expected figures, so a change to either also touches literals such as group counts and pitches.
 */
#include "harness.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace NUVRA {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using enum ActivationFunction;
using enum LstmDirection;

// Reference::Step loops over Batch and Width and not over the sizes of its tensors, so a
// description with another batch or input width cannot go through ExpectRightResult.
constexpr uint64_t Batch = 2;
constexpr uint64_t Width = 5;

/// With every tensor that the driver supports.
LstmDesc Lstm(LstmDirection direction, uint64_t elements = 3, uint64_t units = 11)
{
    // Each direction has its own share of the weights, bias and states. With 11 units, that is 44
    // rows of weights, 11 for each gate, and 88 bias values, two sets of 44 that are added
    // together. The six activations are three for each direction; a single direction, Reverse
    // included, uses the first three.
    const uint64_t directions = direction == Bidirectional ? 2 : 1;
    const MetaCommandTensorDesc state = Packed(Float32, {1, directions, Batch, units});
    return {
        .inputDesc = Packed(Float32, {1, elements, Batch, Width}),
        .weightDesc = Packed(Float32, {1, directions, 4 * units, Width}),
        .recurrenceDesc = Packed(Float32, {1, directions, 4 * units, units}),
        .biasDesc = {Packed(Float32, {1, 1, directions, 8 * units})},
        .hiddenInitDesc = {state},
        .cellMemInitDesc = {state},
        .sequenceLengthsDesc = Absent<>,
        .peepholeDesc = Absent<>,
        .singleOutputDesc = {state},
        .sequenceOutputDesc = {Packed(Float32, {elements, directions, Batch, units})},
        .cellSingleOutputDesc = {state},
        .attributes =
            {.activation =
                 {{{Sigmoid}, {Tanh}, {Tanh}, {HardSigmoid, {0.25f, 0.5f}}, {Softsign}, {ScaledTanh, {2, 0.5f}}}},
             .direction = direction},
    };
}

/// A textbook LSTM whose gates come in the order input, output, forget, cell.
struct Reference {
    // Takes one direction through the whole sequence before the next. The driver interleaves them,
    // which gives the same numbers because no direction reads the state of the other.
    void Run()
    {
        const uint64_t elements = input.Size()[1];
        for (uint64_t d = 0; d < hidden.Size()[1]; ++d) {
            for (uint64_t step = 0; step < elements; ++step) {
                // A lone Reverse has d == 0, hence the second test. With 3 elements, its steps 0,
                // 1, 2 visit elements 2, 1, 0, and the results land in sequence at those indices.
                Step(d == 1 || attributes.direction == Reverse ? elements - 1 - step : step, d);
            }
        }
    }

    // Reads hidden and cell as the step before left them and overwrites both, so the calls have to
    // follow the order of the sequence.
    void Step(uint64_t t, uint64_t d)
    {
        const uint64_t units = hidden.Size()[3];
        // A copy, since the loop below overwrites hidden unit by unit while the gates of later
        // units still need the old values.
        const Values previous = hidden;
        const auto f = [&](size_t index, double x) {
            // Index 0 serves the input, output and forget gates, 1 the cell gate and 2 the hidden
            // output. Direction 1 finds its own at 3, 4 and 5.
            const LstmActivation activation = attributes.activation[3 * d + index];
            return Activate(activation.function, activation.params, x);
        };
        ForEachElement({1, 1, Batch, units}, [&](auto, auto, auto b, auto unit) {
            const auto gate = [&](uint64_t which) {
                // With 11 units, the forget gate (2) of unit 3 is row 25, and its bias values are
                // at 25 and 44 + 25 = 69.
                const uint64_t row = which * units + unit;
                double sum = bias(0, 0, d, row) + bias(0, 0, d, 4 * units + row);
                for (uint64_t x = 0; x < Width; ++x) {
                    sum += input(0, t, b, x) * weight(0, d, row, x);
                }
                for (uint64_t x = 0; x < units; ++x) {
                    sum += previous(0, d, b, x) * recurrence(0, d, row, x);
                }
                // Clipping acts on the weighted sum, before the activation: a threshold of 0.5
                // turns -1.7 into -0.5.
                const double limit = attributes.clipThreshold;
                return attributes.useClipThreshold ? std::clamp(sum, -limit, limit) : sum;
            };
            const double in = f(0, gate(0));
            // Coupled gates leave the forget rows of the weights unread: an input gate of 0.3
            // gives a forget gate of 0.7.
            const double forget = attributes.coupleInputForget ? 1 - in : f(0, gate(2));
            // Updated in place, which works because the gates read the previous hidden state and
            // not the cell.
            double& c = cell(0, d, b, unit);
            c = forget * c + in * f(1, gate(3));
            // The hidden state is made from the new cell value, so this has to come after the
            // update above.
            sequence(t, d, b, unit) = hidden(0, d, b, unit) = f(0, gate(1)) * f(2, c);
        });
    }

    LstmAttributes attributes;
    // Filled by position in ExpectRightResult. hidden and cell go in as the initial state and come
    // out of Run as the final one. They need their full size even if they start as zeros, since
    // Step writes to each element.
    Values input, weight, recurrence, bias, hidden, cell, sequence;
};

void ExpectRightResult(const LstmDesc& desc)
{
    TestMetaCommand lstm(MetaCommandId::Lstm, desc);
    // Read from the recurrence weights, which are not optional, whereas the state tensors may be
    // absent.
    const TensorExtents state{1, desc.recurrenceDesc.size[1], Batch, desc.recurrenceDesc.size[3]};
    const auto uploadOrZeros = [&](const char* name, const auto& optional, TensorExtents size) {
        return optional.isNull ? Values(size) : lstm.UploadRandom(name, optional.tensor);
    };
    // A braced list is evaluated from left to right, so the uploads follow the order of the
    // fields. A missing bias is one zero that gets read at each row, which relies on Values
    // repeating a dimension of size 1.
    Reference expected{desc.attributes,
                       lstm.UploadRandom("Input", desc.inputDesc),
                       lstm.UploadRandom("Weight", desc.weightDesc),
                       lstm.UploadRandom("Recurrence", desc.recurrenceDesc),
                       uploadOrZeros("Bias", desc.biasDesc, {1, 1, 1, 1}),
                       uploadOrZeros("HiddenInit", desc.hiddenInitDesc, state),
                       uploadOrZeros("CellMemInit", desc.cellMemInitDesc, state),
                       Values({desc.inputDesc.size[1], state[1], state[2], state[3]})};
    expected.Run();

    lstm.Execute();

    const auto expectOutput = [&](const char* name, const auto& optional, const Values& values) {
        SCOPED_TRACE(name);
        if (!optional.isNull) {
            ExpectNear(lstm.Download(name, optional.tensor), values, ToleranceOf(Float32));
        }
    };
    // For a backward direction, the final state is the one after element 0.
    expectOutput("SingleOutput", desc.singleOutputDesc, expected.hidden);
    expectOutput("SequenceOutput", desc.sequenceOutputDesc, expected.sequence);
    expectOutput("CellSingleOutput", desc.cellSingleOutputDesc, expected.cell);
}

TEST(LstmTest, BothDirectionsWithEveryTensorMatchTheReference)
{
    ExpectRightResult(Lstm(Bidirectional));
}

TEST(LstmTest, KeepsTheCellStateInTheTemporaryResourceWhenNobodyWantsIt)
{
    for (const LstmDirection direction : {Reverse, Bidirectional}) {
        SCOPED_TRACE(static_cast<int>(direction));
        alignas(8) LstmDesc desc = Lstm(direction, 4);
        desc.biasDesc = desc.hiddenInitDesc = desc.cellMemInitDesc = desc.sequenceOutputDesc = Absent<>;
        // The tensor record stays filled in and isNull is neither 0 nor 1: any value but 0 has to
        // count as absent, and the cell state then moves to the temporary resource.
        desc.cellSingleOutputDesc.isNull = 2;
        desc.attributes.useClipThreshold = desc.attributes.coupleInputForget = 1;
        desc.attributes.clipThreshold = 0.5f;
        ExpectRightResult(desc);
        // The gates of every image and direction, and after them the cell state of each, 11 units.
        const uint64_t directions = direction == Bidirectional ? 2 : 1;
        TestMetaCommand lstm(MetaCommandId::Lstm, desc);
        // At 4 bytes a value, Reverse needs (88 + 22) * 4 = 440 and Bidirectional (176 + 44) * 4 =
        // 880.
        EXPECT_EQ(lstm.RequiredSize(MetaCommandStage::Execution, "Temporary"),
                  (Batch * directions * 44 + directions * Batch * 11) * 4);
    }
}

TEST(LstmTest, AnLstmMayKeepItsSequenceAndNothingElse)
{
    alignas(8) LstmDesc desc = Lstm(Forward, 4, 6);
    desc.hiddenInitDesc = desc.cellMemInitDesc = desc.singleOutputDesc = desc.cellSingleOutputDesc = Absent<>;
    ExpectRightResult(desc);
}

TEST(LstmTest, EveryLaunchButTheFirstWaitsForTheOneBefore)
{
    const auto launches = TestMetaCommand(MetaCommandId::Lstm, Lstm(Bidirectional)).Record();

    std::vector<std::vector<uint32_t>> scalars;
    for (const SeenLaunch& launch : launches) {
        // scalars grows at the end of each pass, so it is empty for the first launch alone.
        EXPECT_EQ(launch.synced, !scalars.empty());
        // The counts fit work groups of 8 items, the width in the options test below: 44 gate
        // values need 6 groups and 11 units need 2. The second count is the batch.
        EXPECT_EQ(launch.groups, (LaunchSize{launch.entry == "lstm_gemm" ? 6u : 2u, 2, 1}));
        scalars.push_back(launch.scalars);
    }
    // The directions take turns, with two launches for each step. The first kernel gets the
    // element, the previous element and the direction, the second the element and the direction.
    // {1, 2, 1} is thus element 1 going backward, with the state that element 2 left. The first
    // step of a direction has no previous element and passes 0.
    const std::vector<std::vector<uint32_t>> expected{
        {0, 0, 0}, {0, 0}, {2, 0, 1}, {2, 1}, {1, 0, 0}, {1, 0},
        {1, 2, 1}, {1, 1}, {2, 1, 0}, {2, 0}, {0, 1, 1}, {0, 1},
    };
    EXPECT_EQ(scalars, expected);
}

TEST(LstmTest, OptionsDescribeEachTensorAsItsKernelSeesIt)
{
    // Launches 0 and 1 belong to the first element, 2 and 3 to the second.
    alignas(8) LstmDesc desc = Lstm(Forward, 3, 32);
    desc.biasDesc = desc.cellMemInitDesc = desc.cellSingleOutputDesc = Absent<>;
    const auto launches = TestMetaCommand(MetaCommandId::Lstm, desc).Record();

    // Spells out one tensor, pairing the values with the names by position.
    const auto view = [](const std::string& tensor, std::array<int, 9> values) {
        std::string text;
        auto value = values.begin();
        for (const char* name : {"SIZE_X", "SIZE_Y", "FEATURE_NUM", "BATCH_NUM", "X_PITCH", "Y_PITCH", "FEATURE_PITCH",
                                 "BATCH_PITCH", "OFFSET"}) {
            text += " -D" + tensor + "_" + name + "=" + std::to_string(*value++);
        }
        return text;
    };
    // UNIT_TYPE is defined here and again in tail. Whole strings are compared below, so repeats,
    // order and blanks count.
    const std::string head = " -DLWG_WIDTH=8 -DLWG_HEIGHT=1 -DLWG_DEPTH=1 -DUNIT_TYPE=float";
    const std::string tail = " -DOUTPUT_LAYOUT_BFYX=1 -DOUTPUT_LAYOUT_BYXF=0 -DOUTPUT_LAYOUT_YXFB=0 -DUNIT_TYPE=float"
                             " -DINPUT0_TYPE=float";
    const std::array gates{128, 1, 1, 2, 1, 128, 128, 128, 0};
    // The gates take up 2 * 128 = 256 elements, so the cell state starts at element 256 of the
    // same resource.
    const std::array cell{32, 1, 1, 2, 1, 32, 32, 32, 256};
    // The packed input {1, 3, 2, 5} has strides 30, 10, 5 and 1, which become the Y, feature,
    // batch and X pitches. Its feature count is 1 and not 3, because a launch handles a single
    // element of the sequence.
    EXPECT_EQ(
        launches.at(0).options,
        head + view("INPUT0", {5, 1, 1, 2, 1, 30, 10, 5, 0}) + view("WEIGHTS", {5, 128, 1, 1, 1, 5, 640, 640, 0}) +
            view("RECURRENT", {32, 128, 1, 1, 1, 32, 4096, 4096, 0}) + view("OUTPUT", gates) +
            " -DBIAS_TERM=0 -DHIDDEN_TERM=1" + view("HIDDEN", {32, 1, 1, 2, 1, 64, 64, 32, 0}) + " -DSIZE=5" + tail +
            " -DWEIGHTS_TYPE=float -DRECURRENT_TYPE=float -DBIAS_TYPE=float -DOUTPUT_TYPE=float -DHIDDEN_TYPE=float");
    // The gate offsets advance by 32 units in the order input, output, forget, cell. CELL and
    // OUTPUT_CELL are the same view, so the kernel overwrites the cell state it has read.
    EXPECT_EQ(launches.at(3).options,
              head +
                  " -DACTIVATION_1_ACTIVATION_FUNCTION_LOGISTIC -DACTIVATION1_ALPHA=0 -DACTIVATION1_BETA=0"
                  " -DACTIVATION_2_ACTIVATION_FUNCTION_HYPERBOLIC_TAN -DACTIVATION2_ALPHA=0 -DACTIVATION2_BETA=0"
                  " -DACTIVATION_3_ACTIVATION_FUNCTION_HYPERBOLIC_TAN -DACTIVATION3_ALPHA=0 -DACTIVATION3_BETA=0" +
                  view("INPUT0", gates) +
                  " -DGEMM_OFFSET_I=0 -DGEMM_OFFSET_F=64 -DGEMM_OFFSET_Z=96 -DGEMM_OFFSET_O=32" +
                  view("OUTPUT", {32, 1, 3, 2, 1, 64, 64, 32, 0}) + view("OUTPUT_CELL", cell) +
                  " -DOUTPUT_SEQUENCE_ENABLED=1 -DOUTPUT_SINGLE_ENABLED=1 -DCELL_TERM=1 -DINPUT_FORGET=0"
                  " -DUSE_CLIP_THRESHOLD=0" +
                  view("CELL", cell) + tail + " -DOUTPUT_TYPE=float");
    // Without CellMemInit, the first element has no earlier cell state; the second finds one in
    // the temporary resource.
    EXPECT_THAT(launches.at(1).options, HasSubstr(" -DCELL_TERM=0"));
    EXPECT_THAT(launches.at(3).buffers,
                ElementsAre("Temporary", "SequenceOutput", "SingleOutput", "Temporary", "Temporary"));

    // The bias follows the previous hidden state, and the clip values follow the previous cell state.
    alignas(8) LstmDesc full = Lstm(Forward, 3, 32);
    full.attributes.useClipThreshold = 1;
    full.attributes.clipThreshold = 0.5f;
    const auto fullLaunches = TestMetaCommand(MetaCommandId::Lstm, full).Record();
    EXPECT_THAT(fullLaunches.at(0).options,
                HasSubstr(" -DBIAS_TERM=1 -DHIDDEN_TERM=1" + view("HIDDEN", {32, 1, 1, 2, 1, 64, 64, 32, 0}) +
                          view("BIAS", {256, 1, 1, 1, 1, 256, 256, 256, 0}) + " -DSIZE=5 "));
    // The first element now reads the cell state from CellMemInit, hence the offset 0 and the
    // pitches of that tensor.
    EXPECT_THAT(fullLaunches.at(1).options,
                HasSubstr(" -DUSE_CLIP_THRESHOLD=1" + view("CELL", {32, 1, 1, 2, 1, 64, 64, 32, 0}) +
                          " -DPOS_CLIP_THRESHOLD=0.5 -DNEG_CLIP_THRESHOLD=-0.5 -DOUTPUT_LAYOUT_BFYX=1 "));
}

TEST(LstmTest, NeedsAHandleForEveryInputThatIsPresent)
{
    TestMetaCommand lstm(MetaCommandId::Lstm, Lstm(Forward));
    std::vector<SeenLaunch> launches;
    // Six inputs are present, with 8 bytes for each handle. 40 bytes cut off the last one, and
    // nothing may be launched.
    EXPECT_EQ(lstm.RecordTruncated(MetaCommandStage::Execution, size_t{5} * 8, launches), E_INVALIDARG);
    EXPECT_TRUE(launches.empty());
    // 48 bytes hold the inputs but no output handle, and that is enough.
    EXPECT_EQ(lstm.RecordTruncated(MetaCommandStage::Execution, size_t{6} * 8, launches), S_OK);

    EXPECT_EQ(lstm.RequiredSize(MetaCommandStage::Initialization, "Persistent"), 0u);
    EXPECT_EQ(lstm.RequiredSize(MetaCommandStage::Execution, "Persistent"), 3 * Batch * Width * 4);
    // Only the gates, 352 bytes, because the cell state has an output of its own here.
    EXPECT_EQ(lstm.RequiredSize(MetaCommandStage::Execution, "Temporary"), Batch * 44 * 4);
}

TEST(LstmTest, RefusesWhatItCannotRun)
{
    alignas(8) const LstmDesc supported = Lstm(Bidirectional);
    // Each row pairs a part of the expected message with an edit of the supported description, so
    // it also pins down which check answers.
    ExpectRefusals<LstmDesc>(
        MetaCommandId::Lstm, supported,
        {
            {"more than five", [](auto& d) { d.peepholeDesc.isNull = 0; }},
            {"alignment", [](auto& d) { d.sequenceOutputDesc.tensor.strideAlignment[0] = 0; }},
            {"FLOAT16", [](auto& d) { d.attributes.precision = Float16; }},
            {"bind flags", [](auto& d) { d.attributes.bindFlags = MetaCommandBindFlags::Volatile; }},
            {"Mixed precision", [](auto& d) { d.sequenceLengthsDesc = {Packed(Float32, {1, 1, 1, 2})}; }},
            {"broadcast", [](auto& d) { d.hiddenInitDesc.tensor.stride[2] = 0; }},
            {"Unsupported Layout", [](auto& d) { d.weightDesc = ChannelLast(Float32, d.weightDesc.size); }},
            {"LSTM dimension", [](auto& d) { d.biasDesc.tensor = {.dimensionCount = 5, .size = {1, 1, 1, 1, 1}}; }},
            {"SequenceLength", [](auto& d) { d.sequenceLengthsDesc = {Packed(TensorDataType::UInt32, {1, 1, 1, 2})}; }},
            {"Peephole", [](auto& d) { d.peepholeDesc = {Packed(Float32, {1, 1, 2, 33})}; }},
            {"Managed Tensor", [](auto& d) { d.weightDesc.flags = TensorFlags::Managed; }},
            {"32-bit", [](auto& d) { d.weightDesc.stride = {1ull << 33, 1ull << 32, Width, 1}; }},
            {"neither FLOAT32",
             [](auto& d) {
                 d.attributes.precision = TensorDataType::UInt32;
                 // The types change together with the precision, so that the refusal concerns the
                 // type itself and not tensors that disagree.
                 for (auto* tensor : {&d.inputDesc, &d.weightDesc, &d.recurrenceDesc, &d.biasDesc.tensor,
                                      &d.hiddenInitDesc.tensor, &d.cellMemInitDesc.tensor, &d.singleOutputDesc.tensor,
                                      &d.sequenceOutputDesc.tensor, &d.cellSingleOutputDesc.tensor}) {
                     tensor->dataType = TensorDataType::UInt32;
                 }
             }},
            {"direction is not known", [](auto& d) { d.attributes.direction = LstmDirection{3}; }},
            {"several directions", [](auto& d) { d.attributes.direction = Forward; }},
            {"no hidden output", [](auto& d) { d.singleOutputDesc.isNull = d.sequenceOutputDesc.isNull = 1; }},
            {"differ in their strides", [](auto& d) { d.cellSingleOutputDesc = {Padded(Float32, {1, 2, Batch, 11})}; }},
            // Each of these would read a tensor or write an output past its end.
            {"do not agree", [](auto& d) { d.sequenceOutputDesc = {Packed(Float32, {2, 2, Batch, 11})}; }},
            {"do not agree", [](auto& d) { d.singleOutputDesc = {Strided(Float32, {1, 2, 1, 11}, {44, 22, 11, 1})}; }},
            {"do not agree", [](auto& d) { d.weightDesc = Packed(Float32, {1, 2, 44, Width - 1}); }},
            {"do not agree", [](auto& d) { d.biasDesc = {Packed(Float32, {1, 1, 2, 44})}; }},
            // 2^32 gate values for 65536 entries of the batch: the cell state kept behind them in the temporary
            // resource would start where no 32-bit offset reaches.
            {"32-bit offsets reach",
             [](auto& d) {
                 d = Lstm(Forward, 1, 16384);
                 d.inputDesc = Packed(Float32, {1, 1, 65536, Width});
                 // The states and outputs still have the builder's batch of 2 and would not agree
                 // with the new input. Dropping CellSingleOutput is also what sends the cell state
                 // to the temporary resource.
                 d.biasDesc = d.hiddenInitDesc = d.cellMemInitDesc = d.sequenceOutputDesc = d.cellSingleOutputDesc =
                     Absent<>;
                 // One hidden output has to stay, or the description would be refused for lacking
                 // it.
                 d.singleOutputDesc = {Packed(Float32, {1, 1, 65536, 16384})};
             }},
        });
    // With an output of its own for the cell state, the temporary resource holds the 2^32 gate values alone, the
    // last of them at the largest 32-bit offset.
    alignas(8) LstmDesc gatesAlone = Lstm(Forward, 1, 16384);
    gatesAlone.inputDesc = Packed(Float32, {1, 1, 65536, Width});
    gatesAlone.biasDesc = gatesAlone.hiddenInitDesc = gatesAlone.cellMemInitDesc = gatesAlone.sequenceOutputDesc =
        Absent<>;
    gatesAlone.singleOutputDesc = gatesAlone.cellSingleOutputDesc = {Packed(Float32, {1, 1, 65536, 16384})};
    ExpectVerdict(TryCreate(MetaCommandId::Lstm, BytesOf(gatesAlone)), S_OK, "");
    ExpectVerdict(TryCreate(MetaCommandId::Lstm, BytesOf(supported), MlAdapter(1270, 14)), DXGI_ERROR_UNSUPPORTED,
                  "adapter");
}

} // namespace
} // namespace NUVRA
