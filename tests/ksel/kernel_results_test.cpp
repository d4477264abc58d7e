/*
 * Runs the OpenCL kernels that shader descriptions name in a simulator and compares their output
 * with sums computed directly in the test. A test builds a description, sets its offsets, takes
 * build options, scalar words and group counts from it, and passes them with the record's source
 * to RunKernel. Buffers are vectors addressed by their index, and the argument list holds these
 * indices in binding order, followed by the scalars. The descriptions point into the global kernel
 * database, so it has to be filled before they are made and stay filled while they are used.
 * Outputs start as a marker, mostly NAN, which exposes elements that were not written or should
 * not have been.
 */
#include "ksel/gemm_selectors.h"
#include "ksel/gemm_shaders.h"
#include "ksel/reorder_shaders.h"
#include "ksel/requests.h"
#include "ksel/selection.h"
#include "ksel/winograd_shaders.h"
#include "ml/weight_reorder.h"
#include "registered_selectors.h"
#include "sim/opencl/opencl_kernel.h"
#include "tensors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

// The kernels that the descriptions here describe, run as described, against sums worked out in the test.

namespace KSEL {
namespace {

using NUVRA::ActivationFunction;
using NUVRA::TensorExtents;
using Testing::Convolution;
using Testing::Gemm;
using Testing::Normalized;
using Testing::Packed;
using Testing::WithBias;

using Buffers = std::vector<std::vector<float>>;

// GetBuildOptions writes into a string supplied by the caller, so each call starts from an empty
// one and no options carry over between kernels.
std::string OptionsOf(const ShaderImpl& shader)
{
    std::string options;
    shader.GetBuildOptions(options);
    return options;
}

template <class Element>
void RunKernel(std::string_view source, std::string_view options, std::vector<std::vector<Element>>& buffers,
               std::span<const uint32_t> arguments, std::array<uint32_t, 3> groups)
{
    // The callback turns a buffer argument into the bytes of the vector with that index, so the
    // kernel's writes land directly in `buffers`, where the tests read them. The vectors must
    // therefore not be resized while the kernel runs.
    NUVRA::sim::OpenClKernel::Get(source, options)
        .Run(arguments, [&](uint32_t i) { return std::as_writable_bytes(std::span(buffers[i])); }, groups);
}

/// Runs a description's kernel on `buffers`, with the scalar words and group counts that it hands out.
template <class Element>
void Launch(const ShaderImpl& shader, std::vector<std::vector<Element>>& buffers, std::vector<uint32_t> arguments)
{
    // scalarArgCount fixes the room that GetDispatch may fill, so the vector is sized before its
    // pointer is handed over.
    std::vector<uint32_t> scalars(shader.scalarArgCount);
    std::array<uint32_t, 3> groups{};
    // This covers dispatch 0 alone; a description with a larger dispatchCount needs a loop like
    // the one in the test of selected products.
    shader.GetDispatch(0, scalars.data(), groups, 0);
    // The scalars go behind the buffer indices, because the kernel takes its buffers first.
    arguments.insert(arguments.end(), scalars.begin(), scalars.end());
    RunKernel(shader.kernelRecord->source, OptionsOf(shader), buffers, arguments, groups);
}

/// Small values that are exact in half precision.
std::vector<float> Quarters(size_t count, size_t seed)
{
    // The values run from -1.25 to 1.25 in steps of 0.25. With seed 1, element 1 is (7 + 1) % 11 =
    // 8, less 5 is 3, over 4 is 0.75. As 7 and 11 share no factor, eleven neighbours all differ,
    // which makes shifted reads show. Products are multiples of 1/16, so sums of this size are
    // exact in float and can be compared with ==. The cast to int comes before the subtraction,
    // which would wrap in size_t.
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = static_cast<float>(static_cast<int>((i * 7 + seed) % 11) - 5) / 4;
    }
    return values;
}

// Fills the database without an adapter record, so that no kernel is held back by its generation.
// Descriptions keep the address of their record; the clearing in TearDown comes after the test
// body has destroyed them.
class KernelResultTest : public testing::Test {
protected:
    void SetUp() override
    {
        kernelDatabase.clear();
        FillKernelDatabase(nullptr, Context{});
    }
    void TearDown() override { kernelDatabase.clear(); }
};

/// Packed in the order batch, feature, Y, X, or with the features innermost.
size_t PackedAt(bool channelLast, const TensorExtents& size, size_t b, size_t f, size_t y, size_t x)
{
    // For size {2, 3, 4, 5} and b 0, f 1, y 2, x 3, the features-innermost form gives (2 * 5 + 3)
    // * 3 + 1 = 40, and the other form (1 * 4 + 2) * 5 + 3 = 33.
    return channelLast ? ((b * size[2] + y) * size[3] + x) * size[1] + f
                       : ((b * size[1] + f) * size[2] + y) * size[3] + x;
}

// Changes the strides and leaves the sizes in the order batch, feature, Y, X. Sizes {1, 12, 6, 30}
// get the strides 2160, 1, 360 and 12, which address the same elements as PackedAt with
// `channelLast` set. The tensor is taken by value, so the caller's own stays as it was.
NUVRA::MetaCommandTensorDesc ChannelLast(NUVRA::MetaCommandTensorDesc tensor)
{
    const TensorExtents& s = tensor.size;
    tensor.stride = {s[1] * s[2] * s[3], 1, s[3] * s[1], s[1], 0};
    return tensor;
}

// The copy moves the elements from the first to the last of a strided tensor, bit for bit, of the types whose
// names build.
TEST_F(KernelResultTest, CopyMovesTheSpanOfTheTensor)
{
    for (const uint32_t type : {0u, 1u, 3u, 6u, 7u}) {
        SCOPED_TRACE(type);
        // The last element of this tensor lies at 2 * 6 + 3 * 1 = 15, so the span is 16 elements,
        // although the tensor has only 12; the gaps between its rows are copied as well.
        const HolderPtr holder =
            CreateCopyShader({.dataType = type, .dimensionCount = 2, .size = {3, 4}, .stride = {6, 1}});
        ShaderImpl& copy = *holder->shader;
        copy.SetInputOffset(0, 2);
        copy.SetOutputOffset(1);
        // The source bytes stay below 64, so the marker 0xEE cannot be mistaken for a copied one.
        std::vector<std::vector<uint8_t>> bytes{std::vector<uint8_t>(128), std::vector<uint8_t>(128, 0xEE)};
        for (size_t i = 0; i < bytes[0].size(); ++i) {
            // The highest byte is 0x3F, which gives a half an exponent field of at most 15, where
            // a NaN needs 31.
            bytes[0][i] = static_cast<uint8_t>(i * 5 % 64); // no half is a NaN
        }
        Launch(copy, bytes, {0, 1});
        // Bytes per element: two for type 1, one for types 6 and 7, four for types 0 and 3.
        const size_t size = type == 1 ? 2 : type >= 6 ? 1 : 4;
        for (size_t i = 0; i < bytes[1].size(); ++i) {
            // Output elements 1 to 16 come from input elements 2 to 17, since the offsets are 1
            // and 2. For a two-byte type these are bytes 2 to 33, each taken from two bytes
            // further on; the rest must keep the marker.
            const bool copied = i >= size && i < 17 * size;
            EXPECT_EQ(bytes[1][i], copied ? bytes[0][i + size] : 0xEE) << i;
        }
    }
}

// Each column of the unfolded matrix holds the window of one output pixel: windows that step and spread unevenly
// along Y and X, and reach past the top and bottom of the image.
TEST_F(KernelResultTest, Expand2ColUnfoldsEachWindowIntoAColumn)
{
    // The output extents follow from the window. Along Y, 4 rows with 1 of padding at each end and
    // 3 taps give 4 + 2 - 3 + 1 = 4. Along X, 2 taps spread by 2 cover 3 pixels, and steps of 2
    // over 5 pixels give (5 - 3) / 2 + 1 = 2.
    constexpr size_t Channels = 2, Height = 4, Width = 5, TapsY = 3, TapsX = 2, OutputHeight = 4, OutputWidth = 2;
    ConvolutionDesc desc = Normalized(
        Convolution({1, Channels, Height, Width}, {6, Channels, TapsY, TapsX}, {1, 6, OutputHeight, OutputWidth}));
    desc.startPadding = {1, 0, 0};
    desc.endPadding = {1, 0, 0};
    desc.windowStride = {1, 2, 1};
    desc.dilation = {1, 2, 1};
    Expand2ColShader expand(desc);
    constexpr size_t InputOffset = 3, OutputOffset = 5;
    expand.SetInputOffset(0, InputOffset);
    expand.SetOutputOffset(OutputOffset);
    constexpr size_t Pixels = OutputHeight * OutputWidth;
    constexpr size_t Rows = Channels * TapsY * TapsX;
    // The output has room for 12 rows of 8 pixels behind its offset of 5, and one element more.
    // That last element and the one just before the offset must still be NAN at the end.
    Buffers buffers{Quarters(InputOffset + Channels * Height * Width, 1),
                    std::vector<float>(OutputOffset + Rows * Pixels + 1, NAN)};
    Launch(expand, buffers, {0, 1});

    for (size_t c = 0; c < Channels; ++c) {
        for (size_t ky = 0; ky < TapsY; ++ky) {
            for (size_t kx = 0; kx < TapsX; ++kx) {
                for (size_t oy = 0; oy < OutputHeight; ++oy) {
                    for (size_t ox = 0; ox < OutputWidth; ++ox) {
                        // Signed, because the first window starts in the top padding: oy 0 and ky
                        // 0 give -1, which has to compare as outside. X needs no such care, as its
                        // largest value is 2 + 2 = 4, within the width of 5.
                        const ptrdiff_t y = static_cast<ptrdiff_t>(oy + ky) - 1;
                        const size_t x = ox * 2 + kx * 2;
                        const bool inside = y >= 0 && y < static_cast<ptrdiff_t>(Height) && x < Width;
                        const float expected =
                            inside ? buffers[0][InputOffset + (c * Height + static_cast<size_t>(y)) * Width + x] : 0.0f;
                        // Channels vary slowest and taps along X fastest. Channel 1, ky 2, kx 1 is
                        // row (3 + 2) * 2 + 1 = 11, the last; with oy 3 and ox 1 it ends at
                        // element 11 * 8 + 7 = 95 behind the offset.
                        const size_t row = (c * TapsY + ky) * TapsX + kx;
                        EXPECT_EQ(buffers[1][OutputOffset + row * Pixels + oy * OutputWidth + ox], expected)
                            << c << " " << ky << " " << kx << " " << oy << " " << ox;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(std::isnan(buffers[1][OutputOffset - 1]));
    EXPECT_TRUE(std::isnan(buffers[1].back()));
}

// Tiles of 14 x 4 pixels, 16 output channels to a work group and eight input channels at a time: the cases leave
// each of them ragged somewhere.
TEST_F(KernelResultTest, Winograd2x3ConvolutionMatchesTheDirectSums)
{
    // The outputs are 9 x 17, 5 x 13 and 6 x 30 pixels, and none of these sides is a multiple of 4
    // or of 14. Five and twelve input channels leave a short turn of eight; eight channels fill
    // one exactly.
    const struct {
        const char* name;
        TensorExtents input;
        uint64_t filters;
        uint64_t padding;
        bool bias;
        bool channelLast;
        bool fullWeights;
        uint32_t activation; ///< A code of the record: 0 none, 1 rectifier.
    } cases[] = {
        {"padded, five channels", {1, 5, 9, 17}, 16, 1, true, false, false, 1},
        {"two images, unpadded", {2, 8, 7, 15}, 32, 0, false, false, true, 0},
        {"features innermost", {1, 12, 6, 30}, 16, 1, true, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [images, channels, height, width] = std::array{c.input[0], c.input[1], c.input[2], c.input[3]};
        // A 3 x 3 window takes one pixel off each side and the padding puts c.padding back, so
        // with a padding of 1 the output is as large as the input.
        const TensorExtents outputSize{images, c.filters, height + 2 * c.padding - 2, width + 2 * c.padding - 2};
        NUVRA::ConvolutionDesc metacommand = Convolution(c.input, {c.filters, channels, 3, 3}, outputSize);
        metacommand.attributes.startPadding = {c.padding, c.padding, 0};
        metacommand.attributes.endPadding = {c.padding, c.padding, 0};
        if (c.bias) {
            metacommand = WithBias(metacommand);
        }
        // Input and output change their layout together; the filter keeps its own.
        if (c.channelLast) {
            metacommand.inputDesc = ChannelLast(metacommand.inputDesc);
            metacommand.outputDesc = ChannelLast(metacommand.outputDesc);
        }
        const Context context{.winogradHalfWeights = c.fullWeights ? 0u : 1u};
        const ConvolutionDesc desc = Normalized(metacommand);
        // The 4 is the id of the kernel to use, and the checks below confirm that the description
        // refers to that record.
        const HolderPtr holder = ConvolutionWinogradShader::Create(desc, 4, &context);
        ASSERT_NE(holder, nullptr);
        const ShaderImpl& convolution = *holder->shader;
        ASSERT_EQ(convolution.kernelRecord, &kernelDatabase.at(4));

        // The enumerators are indices into `buffers`, so its initializer has to list the vectors
        // in this order. Sizes given in bytes are divided by sizeof(float), as each vector holds
        // floats whatever the kernel reads from it. For the same reason the activation code is
        // stored with bit_cast: a conversion would turn the integer 1 into the bits of 1.0f.
        enum Buffer : uint32_t { Input, Output, Filter, Bias, Record, Padded, Reordered };
        const size_t outputCount = outputSize[0] * outputSize[1] * outputSize[2] * outputSize[3];
        const NUVRA::WeightReorderParams reorder = NUVRA::FillWeightReorderParams(
            metacommand.filterDesc, NUVRA::WeightsReorderKind::Winograd6x3, 0, c.fullWeights);
        Buffers buffers{Quarters(images * channels * height * width, 1),
                        std::vector<float>(outputCount, NAN),
                        Quarters(c.filters * channels * 9, 2),
                        Quarters(c.filters, 3),
                        std::vector<float>(WinogradParamShader::OutputBytes / sizeof(float)),
                        {},
                        std::vector<float>(NUVRA::ReorderedFilterSize(reorder) / sizeof(float), NAN)};
        // The record as the parameter kernel leaves it; the convolution reads only the activation.
        buffers[Record][10] = std::bit_cast<float>(c.activation);

        // The kernel reads the input with its padding around it, where the padding kernel would have put it.
        const TensorExtents paddedSize{images, channels, height + 2 * c.padding, width + 2 * c.padding};
        std::vector<float>& padded = buffers[Padded];
        padded.assign(paddedSize[0] * paddedSize[1] * paddedSize[2] * paddedSize[3], 0.0f);
        // Splits i into coordinates, X fastest, and copies that pixel one padding further in. In
        // the first case i = 200 gives x 13, y 2, f 1 and b 0; element 200 of the input goes to
        // (11 + 3) * 19 + 14 = 280 of the 11 x 19 padded planes.
        for (size_t i = 0; i < buffers[Input].size(); ++i) {
            const size_t x = i % width;
            const size_t y = i / width % height;
            const size_t f = i / width / height % channels;
            const size_t b = i / width / height / channels;
            padded[PackedAt(c.channelLast, paddedSize, b, f, y + c.padding, x + c.padding)] =
                buffers[Input][PackedAt(c.channelLast, c.input, b, f, y, x)];
        }
        const uint32_t source = c.padding != 0 ? Padded : Input;
        // The description names a shader to prepare input 0 exactly when there is padding. The
        // test does not run it, having laid out the padded image itself.
        EXPECT_EQ(convolution.GetInputShader(0) != nullptr, c.padding != 0);
        // The filter has to be transformed before the convolution runs, since the convolution
        // binds Reordered and never the plain Filter. As in Launch, the scalars follow the two
        // buffers.
        const NUVRA::KernelSetup setup = NUVRA::SetupWeightReorderKernel(reorder);
        std::vector<uint32_t> arguments{Filter, Reordered};
        arguments.insert(arguments.end(), setup.scalars.begin(), setup.scalars.end());
        RunKernel(setup.kernel.source->text, setup.kernel.options, buffers, arguments,
                  {setup.groups.x, setup.groups.y, setup.groups.z});
        // The bias takes a binding between the weights and the record, and without one the record
        // moves up a place.
        if (c.bias) {
            Launch(convolution, buffers, {source, Output, Reordered, Bias, Record});
        } else {
            Launch(convolution, buffers, {source, Output, Reordered, Record});
        }

        // Half weights keep 11 bits of each transformed tap.
        const float tolerance = c.fullWeights ? 1e-5f : 2e-3f;
        // Coordinates count from the corner of the padded image: with a padding of 1, y 0 lies
        // outside and yields 0, and y 1 reads row 0. The extents are unsigned, so `y >= c.padding`
        // has to be tested before the subtraction, which would otherwise wrap.
        const auto inputAt = [&](size_t b, size_t f, size_t y, size_t x) {
            const bool inside = y >= c.padding && y - c.padding < height && x >= c.padding && x - c.padding < width;
            return inside ? buffers[Input][PackedAt(c.channelLast, c.input, b, f, y - c.padding, x - c.padding)] : 0.0f;
        };
        for (size_t i = 0; i < outputCount; ++i) {
            const size_t x = i % outputSize[3];
            const size_t y = i / outputSize[3] % outputSize[2];
            const size_t o = i / outputSize[3] / outputSize[2] % c.filters;
            const size_t b = i / outputSize[3] / outputSize[2] / c.filters;
            float expected = c.bias ? buffers[Bias][o] : 0.0f;
            // Sums the absolute terms to scale the tolerance. Rounding errors grow with the size
            // of the terms, while the result itself may cancel to almost nothing. The 1 added
            // below keeps some tolerance when all terms are zero.
            float magnitude = std::fabs(expected);
            for (size_t f = 0; f < channels; ++f) {
                for (size_t tap = 0; tap < 9; ++tap) {
                    const float term =
                        inputAt(b, f, y + tap / 3, x + tap % 3) * buffers[Filter][(o * channels + f) * 9 + tap];
                    expected += term;
                    magnitude += std::fabs(term);
                }
            }
            // The rectifier comes last, after bias and products, so a negative total gives 0.
            if (c.activation == 1) {
                expected = std::max(expected, 0.0f);
            }
            const float result = buffers[Output][PackedAt(c.channelLast, outputSize, b, o, y, x)];
            // An element that the kernel left as NAN fails as well, since NAN is within no
            // distance of anything. The assertion ends the test at the first mismatch.
            ASSERT_NEAR(result, expected, tolerance * (1 + magnitude)) << b << " " << o << " " << y << " " << x;
        }
    }
}

// Two results to a work group, and the rows shared among sixteen items: odd widths and short last turns.
TEST_F(KernelResultTest, TransposedGemvAddsTheCTermToColumnsTimesTheVector)
{
    constexpr uint32_t Kernel = 16;
    // Columns of 21 and 3 leave a work group with a single result, and rows of 37 and 5 do not
    // divide by 16, while 64 does. The last case has a beta of 0 and yet a C term, which differs
    // from having none: the buffer is still bound.
    const struct {
        uint32_t rows;
        uint32_t columns;
        float alpha;
        std::optional<float> beta; ///< With a C term.
        bool rectified;
        std::array<uint32_t, 4> offsets; ///< A, the vector, C and the result.
    } cases[] = {
        {37, 21, 1.0f, std::nullopt, false, {0, 0, 0, 0}},
        {64, 50, 0.5f, -2.0f, true, {3, 1, 2, 5}},
        {5, 3, 2.0f, 0.0f, false, {0, 4, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        // A is stored as rows x columns and used transposed, so the vector has one element per row
        // of A and the result one per column.
        NUVRA::GemmDesc metacommand = Gemm({1, 1, c.rows, c.columns}, {1, 1, c.rows, 1}, {1, 1, c.columns, 1});
        metacommand.attributes.aTransform = NUVRA::MatrixTransform::Transpose;
        metacommand.attributes.alpha = c.alpha;
        if (c.beta) {
            metacommand.cDesc = {Packed({1, 1, c.columns, 1})};
            metacommand.attributes.beta = *c.beta;
        }
        if (c.rectified) {
            metacommand.attributes.activation = {ActivationFunction::Relu, {}, 0};
        }
        // The translated description is finalized before the selector sees it, and the selector
        // gets the capability words of the kernel's own record.
        GemmDesc desc = TranslateGemmDesc(metacommand);
        FinalizeGemmDesc(desc);
        const auto selector = CreateGemmSelector(Kernel, &kernelDatabase.at(Kernel).capabilities);
        const HolderPtr holder = selector->CreateShader(desc, Context{});
        ShaderImpl& shader = *holder->shader;
        ASSERT_EQ(shader.kernelRecord, &kernelDatabase.at(Kernel));
        // All three offsets are set, even where the product has no C term; that input's offset is
        // then 0.
        for (uint32_t input = 0; input < 3; ++input) {
            shader.SetInputOffset(input, c.offsets[input]);
        }
        shader.SetOutputOffset(c.offsets[3]);

        enum Buffer : uint32_t { A, Vector, C, Output };
        const auto [a, vector, cTerm, output] = c.offsets;
        // Each input ends exactly with its last element, and the result has one extra element
        // behind it for the check for stray writes.
        Buffers buffers{Quarters(a + c.rows * c.columns, 1), Quarters(vector + c.rows, 2),
                        Quarters(cTerm + c.columns, 3), std::vector<float>(output + c.columns + 1, NAN)};
        if (c.beta) {
            Launch(shader, buffers, {A, Vector, C, Output});
        } else {
            Launch(shader, buffers, {A, Vector, Output});
        }

        for (uint32_t j = 0; j < c.columns; ++j) {
            float expected = 0.0f;
            for (uint32_t i = 0; i < c.rows; ++i) {
                // Result j runs down column j of the stored matrix, so the step between terms is
                // c.columns. Alpha scales this sum alone; beta * C is added afterwards, and the
                // rectifier applies to the total.
                expected += buffers[A][a + i * c.columns + j] * buffers[Vector][vector + i];
            }
            expected = c.alpha * expected + (c.beta ? *c.beta * buffers[C][cTerm + j] : 0.0f);
            if (c.rectified) {
                expected = std::max(expected, 0.0f);
            }
            EXPECT_FLOAT_EQ(buffers[Output][output + j], expected) << j;
        }
        EXPECT_TRUE(std::isnan(buffers[Output][output + c.columns]));
        EXPECT_TRUE(output == 0 || std::isnan(buffers[Output][output - 1]));
    }
}

// A row times a transposed matrix, for each of a batch of 2 x 3: the matrix B comes first, and the vector A, C and
// the result lie along their innermost dimension.
TEST_F(KernelResultTest, RowTimesTransposedMatrixReadsTheVectorAlongItsRow)
{
    // A row a times the transpose of B has the elements sum over i of a[i] * B[j][i], which is B
    // times a as a column. That is why a kernel taking the matrix first can compute it: here 50
    // rows of 32, for 2 * 3 = 6 planes.
    constexpr uint32_t Kernel = 17, Rows = 50, Length = 32, Planes = 6;
    NUVRA::GemmDesc metacommand = Gemm({2, 3, 1, Length}, {2, 3, Rows, Length}, {2, 3, 1, Rows});
    metacommand.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    metacommand.cDesc = {Packed({2, 3, 1, Rows}), 0};
    metacommand.attributes.alpha = 1.0f;
    metacommand.attributes.beta = 0.5f;
    const GemmDesc desc = TranslateGemmDesc(metacommand);
    GemvGenericShader shader(desc, kernelDatabase.at(Kernel), {Rows, 1, Length, 1, 16, 1, 16, Rows});
    enum Buffer : uint32_t { Matrix, Vector, C, Output };
    // The four offsets all differ, so two that were exchanged would change the result.
    constexpr std::array<uint32_t, 4> Offsets{3, 2, 1, 4};
    // The inputs are numbered as the kernel binds them: the resource sizing places A as input 1.
    shader.SetInputOffset(0, Offsets[Matrix]);
    shader.SetInputOffset(1, Offsets[Vector]);
    shader.SetInputOffset(2, Offsets[C]);
    shader.SetOutputOffset(Offsets[Output]);
    Buffers buffers{Quarters(Offsets[Matrix] + Planes * Rows * Length, 1),
                    Quarters(Offsets[Vector] + Planes * Length, 2), Quarters(Offsets[C] + Planes * Rows, 3),
                    std::vector<float>(Offsets[Output] + Planes * Rows, NAN)};
    Launch(shader, buffers, {Matrix, Vector, C, Output});

    for (uint32_t plane = 0; plane < Planes; ++plane) {
        for (uint32_t j = 0; j < Rows; ++j) {
            // Alpha is 1 and needs no factor here. Planes follow one another without gaps: plane
            // 1, j 2, i 3 reads matrix element (50 + 2) * 32 + 3 = 1667 behind its offset.
            float expected = 0.5f * buffers[C][Offsets[C] + plane * Rows + j];
            for (uint32_t i = 0; i < Length; ++i) {
                expected += buffers[Matrix][Offsets[Matrix] + (plane * Rows + j) * Length + i] *
                            buffers[Vector][Offsets[Vector] + plane * Length + i];
            }
            EXPECT_FLOAT_EQ(buffers[Output][Offsets[Output] + plane * Rows + j], expected) << plane << " " << j;
        }
    }
}

/// Dense, with the last of `dimensions` innermost; the sizes past them hold `past`, which nothing should read.
NUVRA::MetaCommandTensorDesc PackedIn(uint32_t dimensions, TensorExtents size, uint64_t past)
{
    NUVRA::MetaCommandTensorDesc tensor{.dataType = NUVRA::TensorDataType::Float32, .dimensionCount = dimensions};
    std::fill(tensor.size.begin() + dimensions, tensor.size.end(), past);
    uint64_t step = 1;
    // The test decrements d before the body uses it, so d runs from dimensions - 1 down to 0
    // without an unsigned wrap. Sizes {2, 3, 12, 36} get the strides 1296, 432, 36 and 1, and a
    // physical size of 2592.
    for (size_t d = dimensions; d-- != 0;) {
        tensor.size[d] = size[d];
        tensor.stride[d] = step;
        step *= size[d];
    }
    tensor.physicalSizeInElements = step;
    return tensor;
}

using GemmResultTest = Testing::RegisteredSelectorsTest;

// Whatever the front end takes on, it computes every element of every matrix of the batch, and writes nothing past
// the output. The matrices are the last two dimensions of each operand, the batch the ones before them.
TEST_F(GemmResultTest, ASelectedProductIsComputedWholeAndNothingBeyondIt)
{
    // Sizes are those of the matrices as multiplied, and a transposed operand is swapped when it
    // is stored. `served` demands a shader; without it a null result passes, but a shader that is
    // returned still has to compute the whole product.
    const struct {
        uint32_t dimensions;
        TensorExtents a;
        TensorExtents b;
        bool batched; ///< With the context's switch for batches.
        bool served;  ///< Else it may be refused, but not computed in part.
        uint64_t past = 0;
        bool aTransposed = false; ///< A is stored column by column, as its transpose.
        bool bTransposed = false;
    } cases[] = {
        {4, {1, 1, 64, 32}, {1, 1, 32, 100}, false, true, 0, true},
        {4, {1, 1, 64, 32}, {1, 1, 32, 100}, false, true, 0, true, true},
        {4, {1, 1, 64, 32}, {1, 1, 32, 100}, false, false, 0, false, true},
        {4, {2, 3, 20, 12}, {2, 3, 12, 36}, true, true, 0, true},
        {4, {2, 3, 20, 12}, {2, 3, 12, 36}, true, true, 0, true, true},
        {4, {1, 1, 64, 32}, {1, 1, 32, 1}, false, true, 0, true},
        {4, {2, 3, 64, 32}, {2, 3, 32, 1}, false, true},
        {4, {1, 1, 1, 32}, {1, 1, 32, 100}, false, true},
        {4, {1, 1, 1, 32}, {1, 1, 32, 100}, false, true, 0, false, true},
        {4, {1, 1, 64, 32}, {1, 1, 32, 100}, false, true},
        {4, {2, 3, 20, 12}, {2, 3, 12, 36}, true, true},
        {4, {1, 1, 64, 32}, {1, 1, 32, 1}, false, true},
        {5, {1, 1, 2, 64, 32}, {1, 1, 2, 32, 100}, false, false},
        {5, {1, 2, 3, 20, 12}, {1, 2, 3, 12, 36}, true, false},
        {5, {1, 1, 2, 64, 32}, {1, 1, 2, 32, 1}, false, false},
        {3, {2, 64, 32}, {2, 32, 100}, true, false},
        {3, {2, 64, 32}, {2, 32, 100}, true, false, 1},
        {3, {1, 64, 32}, {1, 32, 100}, false, false},
        {2, {64, 32}, {32, 100}, false, false},
        {2, {64, 32}, {32, 100}, false, false, 1},
        {2, {64, 32}, {32, 1}, false, false, 1},
    };
    for (const auto& c : cases) {
        const uint32_t n = c.dimensions;
        SCOPED_TRACE(testing::Message() << n << " dimensions, " << c.a[n - 2] << " x " << c.a[n - 1] << " x "
                                        << c.b[n - 1] << ", " << c.past << " past them, transposed " << c.aTransposed
                                        << c.bTransposed);
        // The result takes its batch and rows from A and its columns from B.
        TensorExtents out = c.a;
        out[n - 1] = c.b[n - 1];
        const uint32_t rows = c.a[n - 2];
        const uint32_t inner = c.a[n - 1];
        const uint32_t columns = c.b[n - 1];
        uint32_t batch = 1;
        // Written as d + 2 < n, so that with two dimensions the loop has no turns and the batch
        // stays 1.
        for (size_t d = 0; d + 2 < n; ++d) {
            batch *= c.a[d];
        }
        NUVRA::GemmDesc metacommand = Gemm({}, {}, {});
        // A of 64 x 32 with the transposed flag is described as 32 x 64, and the transform set
        // below turns it back for the product.
        const auto stored = [n](TensorExtents size, bool transposed) {
            if (transposed) {
                std::swap(size[n - 2], size[n - 1]);
            }
            return size;
        };
        metacommand.aDesc = PackedIn(n, stored(c.a, c.aTransposed), c.past);
        metacommand.bDesc = PackedIn(n, stored(c.b, c.bTransposed), c.past);
        metacommand.attributes.aTransform =
            c.aTransposed ? NUVRA::MatrixTransform::Transpose : NUVRA::MatrixTransform::None;
        metacommand.attributes.bTransform =
            c.bTransposed ? NUVRA::MatrixTransform::Transpose : NUVRA::MatrixTransform::None;
        metacommand.outputDesc = PackedIn(n, out, c.past);
        // The context belongs to the fixture and outlives the turn, so the switch is set for each
        // case, whether on or off.
        context_.enableBatchedGemm = c.batched;

        const HolderPtr holder = SelectGemmShader(context_, metacommand);
        ASSERT_TRUE(holder != nullptr || !c.served);
        if (holder == nullptr) {
            continue;
        }
        const ShaderImpl& shader = *holder->shader;
        enum Buffer : uint32_t { A, B, Output };
        const size_t outputs = size_t{batch} * rows * columns;
        // Room for a whole further output behind this one, which must stay untouched.
        Buffers buffers{Quarters(size_t{batch} * rows * inner, 1), Quarters(size_t{batch} * inner * columns, 2),
                        std::vector<float>(2 * outputs, NAN)};
        // A description may exchange its operands; the buffers are then bound with B first, while
        // the expected sums go on using A and B as given.
        const std::vector<uint32_t> bound =
            shader.inputsSwapped != 0 ? std::vector<uint32_t>{B, A, Output} : std::vector<uint32_t>{A, B, Output};
        // The dispatches share the same buffers and together make up the product, so nothing is
        // compared before the last has run. The argument list is rebuilt each time, and
        // GetDispatch writes its scalars straight behind the three buffer indices.
        for (uint32_t dispatch = 0; dispatch < shader.dispatchCount; ++dispatch) {
            std::vector<uint32_t> arguments = bound;
            arguments.resize(bound.size() + shader.scalarArgCount);
            std::array<uint32_t, 3> groups{};
            shader.GetDispatch(dispatch, arguments.data() + bound.size(), groups, 0);
            RunKernel(shader.kernelRecord->source, OptionsOf(shader), buffers, arguments, groups);
        }

        size_t wrong = 0;
        for (uint32_t m = 0; m < batch; ++m) {
            for (uint32_t i = 0; i < rows; ++i) {
                for (uint32_t j = 0; j < columns; ++j) {
                    float expected = 0.0f;
                    for (uint32_t k = 0; k < inner; ++k) {
                        // With A of 64 x 32 stored transposed, row 5 and k 2 of the first matrix
                        // are at 2 * 64 + 5 = 133; stored plainly they are at 5 * 32 + 2 = 162.
                        const size_t a =
                            c.aTransposed ? (size_t{m} * inner + k) * rows + i : (size_t{m} * rows + i) * inner + k;
                        const size_t b = c.bTransposed ? (size_t{m} * columns + j) * inner + k
                                                       : (size_t{m} * inner + k) * columns + j;
                        expected += buffers[A][a] * buffers[B][b];
                    }
                    // Exact comparison works because the sums are exact, and an element left as
                    // NAN equals nothing and counts as wrong. Counting gives one message per case
                    // where 64 x 100 results could give 6400.
                    wrong += !(buffers[Output][(size_t{m} * rows + i) * columns + j] == expected);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << outputs;
        // The second half of the output still has to be NAN throughout, which shows a kernel that
        // writes another matrix too many.
        EXPECT_EQ(std::count_if(buffers[Output].begin() + outputs, buffers[Output].end(),
                                [](float value) { return !std::isnan(value); }),
                  0);
    }
}

// A single-tap convolution of one image that the front end hands to the product kernels is the filter's channels
// times the input's, for every output channel and pixel. Its filter and output given in five dimensions, with a
// last size of 1, are the same convolution.
TEST_F(GemmResultTest, AConvolutionTakenAsAProductIsComputedWhole)
{
    constexpr uint32_t Channels = 64, Filters = 32, Side = 8, Pixels = Side * Side;
    context_.gemmBasedShapeListEnabled = 0;
    const struct {
        const char* name;
        uint32_t filterDimensions;
        uint32_t outputDimensions;
    } cases[] = {{"four dimensions", 4, 4}, {"five-dimensional output", 4, 5}, {"five-dimensional filter", 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NUVRA::ConvolutionDesc metacommand =
            Convolution({1, Channels, Side, Side}, {Filters, Channels, 1, 1}, {1, Filters, Side, Side});
        // Five sizes are given in both calls; with four dimensions PackedIn replaces the fifth by
        // its last argument, 0.
        metacommand.filterDesc = PackedIn(c.filterDimensions, {Filters, Channels, 1, 1, 1}, 0);
        metacommand.outputDesc = PackedIn(c.outputDimensions, {1, Filters, Side, Side, 1}, 0);
        const HolderPtr holder = SelectConvolutionShader(context_, metacommand);
        ASSERT_NE(holder, nullptr);
        const auto* product = dynamic_cast<const GemmGenericShader*>(holder->shader.get());
        // The plain four-dimensional form has to become a product. With a fifth dimension another
        // kind of shader is accepted and the case ends there.
        ASSERT_TRUE(product != nullptr || c.filterDimensions != 4 || c.outputDimensions != 4);
        if (product == nullptr) {
            continue;
        }
        // Input 1 is the image. No shader may be needed to prepare it, since the test binds it
        // just as it is.
        ASSERT_EQ(product->GetInputShader(1), nullptr);

        // The filter is the left matrix, 32 x 64, and the image the right one, with 64 channels as
        // rows and 8 * 8 = 64 pixels as columns. The output is allocated twice as large as the 32
        // x 64 result.
        enum Buffer : uint32_t { Filter, Input, Output };
        Buffers buffers{Quarters(Filters * Channels, 1), Quarters(Channels * Pixels, 2),
                        std::vector<float>(2 * Filters * Pixels, NAN)};
        std::vector<uint32_t> arguments{Filter, Input, Output};
        // The resize comes before data() is taken, because growing the vector may move its
        // storage.
        arguments.resize(3 + product->scalarArgCount);
        std::array<uint32_t, 3> groups{};
        product->GetDispatch(0, arguments.data() + 3, groups, 0);
        RunKernel(product->kernelRecord->source, OptionsOf(*product), buffers, arguments, groups);

        size_t wrong = 0;
        for (uint32_t o = 0; o < Filters; ++o) {
            for (uint32_t p = 0; p < Pixels; ++p) {
                float expected = 0.0f;
                for (uint32_t i = 0; i < Channels; ++i) {
                    // With a 1 x 1 window a pixel depends on the same pixel of each input channel,
                    // so p is the same on both sides and the sum runs over channels alone.
                    expected += buffers[Filter][o * Channels + i] * buffers[Input][i * Pixels + p];
                }
                wrong += !(buffers[Output][o * Pixels + p] == expected);
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << Filters * Pixels;
        EXPECT_TRUE(std::all_of(buffers[Output].begin() + Filters * Pixels, buffers[Output].end(),
                                [](float value) { return std::isnan(value); }));
    }
}

} // namespace
} // namespace KSEL
