/*
 * Runs or inspects the kernels that prepare data for convolutions: weight reorders, copies,
 * padding, masks and Winograd parameters. Reorder executes a kernel setup in the OpenCL simulator
 * on numbered weights, so a test can tell from a value which weight landed where. The other tests
 * compare options, scalars, group counts or the chosen source without running a kernel.
 */
#include "base/exception.h"
#include "ml/copy_kernel.h"
#include "ml/input_kernels.h"
#include "ml/weight_reorder.h"
#include "ml/winograd_params.h"
#include "sim/opencl/opencl_kernel.h"

#include <gmock/gmock.h>

#include <numeric>

// The layouts and forms of the auxiliary kernels that no convolution plan asks for.

namespace NUVRA {
namespace {

using enum WeightsReorderKind;
using testing::ElementsAre;
using testing::EndsWith;

// Reorder numbers its weights from 1, so this value cannot be mistaken for one of them.
constexpr float Unwritten = -1;

// Packed strides: 40 filters of 2 x 2 x 3 get {12, 6, 3, 1}.
MetaCommandTensorDesc Filter(uint64_t outputs, uint64_t inputs, uint64_t height, uint64_t width)
{
    return {.dimensionCount = 4,
            .size = {outputs, inputs, height, width},
            .stride = {inputs * height * width, height * width, width, 1}};
}

/// The weights count up from 1 in the order in which they are stored.
std::vector<float> Reorder(const KernelSetup& setup, size_t inputSize, size_t outputSize)
{
    std::vector<float> buffers[] = {std::vector<float>(inputSize), std::vector<float>(outputSize, Unwritten)};
    std::iota(buffers[0].begin(), buffers[0].end(), 1);
    // The first two arguments are indices into the buffers, input and then output, and the
    // callback resolves them. The scalars must follow in the order of the setup.
    std::vector<uint32_t> arguments{0, 1};
    std::ranges::copy(setup.scalars, std::back_inserter(arguments));
    sim::OpenClKernel::Get(setup.kernel.source->text, setup.kernel.options)
        .Run(arguments, [&](uint32_t i) { return std::as_writable_bytes(std::span(buffers[i])); },
             {setup.groups.x, setup.groups.y, setup.groups.z});
    return buffers[1];
}

TEST(WeightReorderTest, EachLayoutPutsEveryWeightInItsPlaceAndWritesNothingElse)
{
    // 40 filters of 2 x 2 x 3.
    struct Row {
        WeightsReorderKind kind;
        uint32_t (*index)(uint32_t o, uint32_t i, uint32_t y, uint32_t x);
    };
    // The formulas restate the layouts independently of the kernels. In OsIOsv8Ai8, weight (o 9, i
    // 1, y 1, x 2) goes to 1 + 8 * (2 + 3 + 6 + 12) = 185. In the rotated layout, the first weight
    // goes to 16 * 5 = 80.
    const Row rows[] = {
        {None, [](auto o, auto i, auto y, auto x) { return o * 12 + i * 6 + y * 3 + x; }},
        {OsIOsv8Ai8, [](auto o, auto i, auto y, auto x) { return o % 8 + 8 * (x + y * 3 + i * 6 + o / 8 * 12); }},
        {OsIyxOsv16Rotate180,
         [](auto o, auto i, auto y, auto x) { return o % 16 + 16 * (2 - x + (1 - y) * 3 + i * 6 + o / 16 * 12); }},
        {IyXsOsXsv2Osv8Ao32,
         [](auto o, auto i, auto y, auto x) {
             // The first two columns form a pair in blocks of 8 filters, and the left-over third
             // column uses blocks of 32. Filter 33 at x = 2 goes to 2 * 64 + 64 + 1 = 193.
             return (i * 8 + y * 4 + x / 2 * 2) * 64 + (x == 2 ? o / 32 * 64 + o % 32 : o / 8 * 16 + x * 8 + o % 8);
         }},
        {IYxsOsYxsv2Osv16,
         [](auto o, auto i, auto y, auto x) {
             // Positions are taken in pairs, with 40 filters rounded up to 48. Filter 17 at y = 1,
             // x = 0 has position 3 and goes to 2 * 48 + 32 + 16 + 1 = 145.
             return (i * 6 + y * 3 + x) / 2 * 2 * 48 + o / 16 * 32 + (y * 3 + x) % 2 * 16 + o % 16;
         }},
    };
    for (const Row& row : rows) {
        // The 5 is the offset at which the output starts, and it returns in the expected index
        // below.
        WeightReorderParams params = FillWeightReorderParams(Filter(40, 2, 2, 3), row.kind, 5);
        // This kind needs its pitches set by hand: 48 filters per position and 2 * 3 = 6 positions
        // per input channel.
        if (row.kind == IYxsOsYxsv2Osv16) {
            params.output.xPitch = 48;
            params.output.inputChannelPitch = 48 * 6;
        }
        // The farthest weight lands at 5 + 967 = 972, so the rest of the 1100 elements shows
        // whether a kernel writes beyond its layout.
        std::vector<float> expected(1100, Unwritten);
        for (uint32_t n = 0; n < 480; ++n) {
            // The counter splits into its position: 19 is filter 1, input 1, row 0, column 1, and
            // holds the weight 20.
            expected.at(5 + row.index(n / 12, n / 6 % 2, n / 3 % 2, n % 3)) = static_cast<float>(n + 1);
        }
        EXPECT_EQ(Reorder(SetupWeightReorderKernel(params), 480, 1100), expected) << "row " << &row - rows;
    }
}

TEST(WeightReorderTest, TheSmallWinogradTransformMakesFourValuesOfThreeTaps)
{
    // Stored column by column, so that the first column holds 1, 2, 3.
    MetaCommandTensorDesc filter = Filter(8, 1, 3, 3);
    // Rows are 1 apart and columns 3 apart.
    filter.stride = {9, 9, 1, 3};
    const WeightReorderParams params = FillWeightReorderParams(filter, Winograd2x3, 0, true);

    const auto out = Reorder(SetupWeightReorderKernel(params), 72, ReorderedFilterSize(params) / sizeof(float));

    // Taps a, b, c become a, (a + b + c) / 2, (a - b + c) / 2 and c, so 1, 2, 3 give 1, 3, 1, 3.
    // The four values lie 24 apart, which is 3 columns of 8 filters.
    EXPECT_THAT((std::array{out[0], out[24], out[48], out[72]}), ElementsAre(1, 3, 1, 3));
    // The third column of the second filter holds 16, 17, 18.
    EXPECT_THAT((std::array{out[17], out[41], out[65], out[89]}), ElementsAre(16, 25.5f, 8.5f, 18));
}

TEST(WeightReorderTest, AKindWithoutALayoutHasNoKernel)
{
    const auto optionsOf = [](WeightsReorderKind kind) {
        return WeightReorderOptions(FillWeightReorderParams(Filter(1, 1, 1, 1), kind));
    };
    // These kinds fail while the options are made. Qx does get options, and fails later, when the
    // kernel source is built with them.
    EXPECT_THROW(optionsOf(WithoutKernel), Exception);
    EXPECT_THROW(optionsOf(WeightsReorderKind{14}), Exception);
    EXPECT_THAT([&] { sim::OpenClKernel::Get(WeightReorderSource.text, optionsOf(Qx)); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("- not supported")));

    // Without a re-lay, the output is as simple as the input.
    EXPECT_THAT(optionsOf(None), EndsWith("USED=0 -DOUTPUT_SIMPLE=1 -DINPUT0_TYPE=float -DOUTPUT_TYPE=float"));
    EXPECT_THAT(optionsOf(Image),
                EndsWith("USED=0 -DOUTPUT_LAYOUT_IMAGE_2D_WEIGHTS_C1_B_FYX=1 -DINPUT0_TYPE=float -DOUTPUT_TYPE=float"));
    // The image form takes its two buffers and no scalars.
    EXPECT_EQ(sim::OpenClKernel::Get(WeightReorderSource.text, optionsOf(Image)).ArgumentCount(), 2u);
}

TEST(WeightReorderTest, TheQxKernelIsSetUpForItsOwnKindOnly)
{
    const QxReorderParams params{TensorDataType::Float16, TensorDataType{8}, 11, 12, 13, 14, 15, 16, 17};
    // Another kind yields an empty optional and not an exception, so a caller has to check before
    // using the setup.
    EXPECT_FALSE(SetupQxWeightReorderKernel(params, OsIyxOsv16));
    const KernelSetup setup = SetupQxWeightReorderKernel(params, Qx).value();
    EXPECT_EQ(setup.kernel.options, " -DINPUT_TYPE=half  -DOUTPUT_TYPE=unknown ");
    // A 2 that is not among the record's seven numbers comes before the last scalar, so the order
    // of the record is not quite that of the arguments.
    EXPECT_THAT(setup.scalars, ElementsAre(11, 12, 13, 14, 15, 16, 2, 17));
}

TEST(AuxiliaryKernelTest, ABinaryReplacesTheTextAndItsOptionsForFloatTypes)
{
    constexpr KernelForm Form = KernelForm::Precompiled;
    const auto kernelsFor = [](TensorDataType type, bool fp32Weights) {
        MetaCommandTensorDesc tensor = Filter(1, 1, 3, 3);
        tensor.dataType = type;
        const ConvolutionDesc desc{.inputDesc = tensor, .attributes = {.precision = type, .groupCount = 1}};
        // The order here must match the lists of lengths below, which identify the chosen binaries
        // by size.
        return std::array{
            SetupCopyKernel(type, Form),
            SetupVectorMaskKernel(desc, &tensor, Form).kernel,
            SetupWinogradParamsKernel(desc, 0, Form).kernel,
            SetupQxWeightReorderKernel({type}, Qx, Form)->kernel,
            SetupPaddingKernel(desc, tensor, false, Form).kernel,
            SetupWeightReorderKernel(FillWeightReorderParams(tensor, Winograd6x3, 0, fp32Weights), Form).kernel,
        };
    };
    const auto lengthsFor = [&](TensorDataType type, bool fp32Weights = false) {
        std::vector<size_t> lengths;
        for (const PlannedKernel& kernel : kernelsFor(type, fp32Weights)) {
            EXPECT_TRUE(kernel.source->text.starts_with("XVRZ"));
            EXPECT_EQ(kernel.options, " -clbin");
            lengths.push_back(kernel.source->text.size());
        }
        return lengths;
    };
    EXPECT_THAT(lengthsFor(TensorDataType::Float32), ElementsAre(1984, 2296, 3160, 3344, 5112, 8456));
    EXPECT_THAT(lengthsFor(TensorDataType::Float16), ElementsAre(1976, 2300, 3156, 3336, 5104, 8388));
    // The flag for 32-bit weights selects another binary for the reorder, 7436 bytes instead of
    // 8456.
    EXPECT_EQ(lengthsFor(TensorDataType::Float32, true).back(), 7436u);
    // A type without a binary falls back to the source text, even though the precompiled form was
    // asked for.
    EXPECT_EQ(SetupCopyKernel(TensorDataType::UInt32, Form).source, &CopyKernelSource);
}

TEST(AuxiliaryKernelTest, AMaskWithoutAPaddedCopySpansWholeGroupsOfColumns)
{
    const ConvolutionDesc desc{.inputDesc = Filter(1, 1, 10, 20), .attributes = {.startPadding = {1, 4}}};
    // The null pointer stands for the missing padded copy.
    const KernelSetup setup = SetupVectorMaskKernel(desc, nullptr);
    EXPECT_THAT(setup.scalars, ElementsAre(46, 0, 20, 35, 45, 0));
    EXPECT_EQ(setup.groups.x, 3u);
}

TEST(AuxiliaryKernelTest, TheWinogradRecordNumbersTheActivationsThatItsKernelHas)
{
    using enum ActivationFunction;
    // The parameters differ and neither is 0, so a swapped or wrongly kept one shows up.
    constexpr ActivationParams Params{0.25f, 3};
    struct Row {
        ActivationFunction function;
        uint32_t code;
        float a, b;
    };
    // Elu and ParameterizedRelu keep just the first parameter. Functions with code 0 drop both, so
    // the kernel sees no activation. LeakyRelu is among them, although ParameterizedRelu has a
    // code.
    const Row rows[] = {
        {Elu, 11, Params.first, 0},
        {HardSigmoid, 6, Params.first, Params.second},
        {Linear, 4, Params.first, Params.second},
        {ParameterizedRelu, 2, Params.first, 0},
        {Relu, 1, 0, 0},
        {ScaledTanh, 7, Params.first, Params.second},
        {Sigmoid, 5, 0, 0},
        {Softsign, 10, 0, 0},
        {LeakyRelu, 0, 0, 0},
        {Softplus, 0, 0, 0},
        {Tanh, 0, 0, 0},
        {ThresholdedRelu, 0, 0, 0},
    };
    ConvolutionDesc desc{.attributes = {.groupCount = 1}};
    for (const auto& [function, code, a, b] : rows) {
        SCOPED_TRACE(static_cast<int>(function));
        desc.attributes.activation = {function, Params, 0};
        const WinogradParamsScalars scalars = FillWinogradParamsArguments(desc, 0);
        EXPECT_EQ(static_cast<uint32_t>(scalars.activation), code);
        EXPECT_EQ(scalars.activationA, a);
        EXPECT_EQ(scalars.activationB, b);
    }
    // Elu has a code in the table above, but the set isNull wins and clears both the code and the
    // parameter.
    desc.attributes.activation = {Elu, Params, 1};
    const WinogradParamsScalars absent = FillWinogradParamsArguments(desc, 0);
    EXPECT_EQ(absent.activation, WinogradActivation::None);
    EXPECT_EQ(absent.activationA, 0);
}

} // namespace
} // namespace NUVRA
