#include "convolutions.h"

#include <gmock/gmock.h>

#include <random>

// What each plan computes. Every row costs the compilation of a few kernels, so each one combines several features.

namespace NUVRA {
namespace {

using enum ActivationFunction;
using testing::EndsWith;

constexpr TensorFlags Static = TensorFlags::Static;
constexpr TensorFlags Kept = TensorFlags::Managed;

void ExpectRightResults(const std::string& lastKernels, std::initializer_list<Layer> layers,
                        const Guid& id = MetaCommandId::Convolution)
{
    for (const Layer& layer : layers) {
        SCOPED_TRACE(&layer - layers.begin());
        EXPECT_THAT(Sequence(TestConvolution(layer.Desc(), id).RunAndCheck()), EndsWith(lastKernels));
    }
}

TEST(ConvolutionResultTest, DirectWithAPaddedCopy)
{
    ExpectRightResults("padding |convolution_gpu_bfyx_os_iyx_osv16",
                       {{.input = {2, 3, 9, 21},
                         .filters = 20,
                         .window = {2, 3},
                         .dilation = {2, 1},
                         .padding = {1, 2},
                         .endPadding = {{3, 0}},
                         .inputLayout = Padded,
                         .filterLayout = ChannelLast,
                         .outputLayout = Padded,
                         .biasStride = 3,
                         .activation = {LeakyRelu, {0.25f}}},
                        // An odd number of padded halves, behind which the filter must stay aligned.
                        {.type = Float16,
                         .input = {1, 3, 7, 5},
                         .filters = 5,
                         .stride = {2, 2},
                         .padding = {1, 1},
                         .inputLayout = ChannelLast,
                         .outputLayout = ChannelLast,
                         .bias = std::nullopt}});
}

TEST(ConvolutionResultTest, DirectWithAMask)
{
    ExpectRightResults("convolution_gpu_bfyx_os_iyx_osv16",
                       {{.input = {2, 2, 33, 37},
                         .filters = 3,
                         .window = {3, 5},
                         .padding = {2, 1},
                         .endPadding = {{0, 3}},
                         .inputLayout = Padded,
                         .filterFlags = Kept,
                         .bias = Kept,
                         .biasStride = 2},
                        {.type = Float16, .input = {1, 2, 34, 33}, .filters = 17, .padding = {1, 1}, .bias = Kept}});
}

TEST(ConvolutionResultTest, GemmLike)
{
    ExpectRightResults("padding |convolution_f32", {{.input = {1, 3, 224, 224},
                                                     .filters = 64,
                                                     .window = {7, 7},
                                                     .stride = {2, 2},
                                                     .padding = {3, 3},
                                                     .biasStride = 2}});
    ExpectRightResults("padding |convolution_f16", {{.type = Float16,
                                                     .input = {1, 16, 56, 56},
                                                     .filters = 64,
                                                     .padding = {1, 1},
                                                     .inputLayout = ChannelLast,
                                                     .outputLayout = Padded,
                                                     .filterFlags = Static,
                                                     .bias = Kept,
                                                     .activation = {Relu}}});
}

TEST(ConvolutionResultTest, GemmBasedKeepsEitherKindOfFilterBehindAManagedBias)
{
    for (const TensorFlags flags : {Static, Kept}) {
        // The gap behind the last value of this bias makes its region larger than its span needs.
        ExpectRightResults("gemm_NN_2x16_ff", {{.input = {1, 8, 16, 16},
                                                .filters = 5,
                                                .window = {1, 1},
                                                .filterFlags = flags,
                                                .bias = Kept,
                                                .biasStride = 7,
                                                .activation = {Tanh}}});
    }
}

TEST(ConvolutionResultTest, GemmBasedUnfoldsAnInputThatTheOutputCrops)
{
    ConvolutionDesc desc = Layer{.input = {1, 8, 17, 18}, .filters = 5, .window = {1, 1}, .filterFlags = Kept}.Desc();
    desc.outputDesc = Packed(Float32, {1, 5, 16, 16});
    EXPECT_EQ(Sequence(TestConvolution(desc).RunAndCheck()), "expand2col |gemm_NN_2x16_ff");
}

TEST(ConvolutionResultTest, Winograd)
{
    const std::string kernels = "padding |fused_winograd_conv_6x3";
    ExpectRightResults(kernels, {{.input = {2, 80, 7, 16},
                                  .filters = 96,
                                  .padding = {2, 0},
                                  .endPadding = {{1, 1}},
                                  .inputLayout = ChannelLast,
                                  .filterLayout = ChannelLast,
                                  .outputLayout = ChannelLast,
                                  .filterFlags = Static,
                                  .bias = Kept}});

    // The activation reaches this kernel through memory, so all of them share one compilation.
    for (const auto function : {Elu, HardSigmoid, Linear, ParameterizedRelu, Relu, ScaledTanh, Sigmoid, Softsign}) {
        SCOPED_TRACE(static_cast<int>(function));
        ConvolutionDesc desc = Layer{.input = {1, 16, 15, 15},
                                     .filters = 32,
                                     .padding = {1, 1},
                                     .inputLayout = ChannelLast,
                                     .activation = {function, {0.125f, 0.25f}}}
                                   .Desc();
        EXPECT_THAT(Sequence(TestConvolution(desc).RunAndCheck()), EndsWith(kernels));
    }
}

TEST(ConvolutionResultTest, TheOlderGuidKeepsAManagedFilter)
{
    ExpectRightResults("reorder_weights |convolution_gpu_bfyx_os_iyx_osv16",
                       {{.input = {1, 2, 6, 6}, .filters = 3, .filterFlags = Kept}}, MetaCommandId::ConvolutionLegacy);
}

TEST(ConvolutionResultTest, TheFilterSizeComesFromItsTensorWhateverTheAttributesCount)
{
    ConvolutionDesc desc = Layer{.input = {1, 2, 6, 6}, .filters = 3, .filterFlags = Kept}.Desc();
    desc.attributes.dimensionCount = 3;
    TestConvolution(desc).RunAndCheck();
}

TEST(ConvolutionResultTest, WindowsBeyondTheLastColumnReadZerosAndNotTheGapThere)
{
    ConvolutionDesc desc = Layer{.input = {1, 2, 6, 6}, .filters = 3, .inputLayout = Padded}.Desc();
    desc.outputDesc = Packed(Float32, {1, 3, 4, 5});
    TestConvolution(desc).RunAndCheck();
}

class LayerGenerator {
public:
    explicit LayerGenerator(uint32_t seed) : random_(seed) {}

    Layer Next()
    {
        Layer layer{
            .type = OneOf({Float32, Float16}),
            .input = {Between(1, 3), Between(1, 5), Between(1, 12), Between(1, 22)},
            .filters = Between(1, 35),
            .window = Pair(1, 5),
            .stride = OneOf({SpatialExtents{1, 1}, Pair(1, 3)}),
            .dilation = OneOf({SpatialExtents{1, 1}, Pair(1, 3)}),
            .padding = OneOf({SpatialExtents{}, Pair(0, 3)}),
            .endPadding = OneOf({SpatialExtents{}, Pair(0, 3)}),
            .inputLayout = AnyLayout(),
            .filterLayout = AnyLayout(),
            .outputLayout = AnyLayout(),
            .filterFlags = OneOf({TensorFlags::None, Static, Kept}),
            .bias = OneOf<std::optional<TensorFlags>>({std::nullopt, TensorFlags::None, Static, Kept}),
            .biasStride = Between(0, 2),
            .activation = {ActivationFunction{Between(0, 18)}, {OneOf({0.5f, 1.5f}), 0.25f}, Between(0, 3) == 0},
        };
        for (const size_t axis : {0, 1}) {
            layer.input[2 + axis] += (layer.window[axis] - 1) * layer.dilation[axis];
        }
        return layer;
    }

private:
    uint64_t Between(uint64_t low, uint64_t high) { return low + random_() % (high - low + 1); }
    SpatialExtents Pair(uint64_t low, uint64_t high) { return {Between(low, high), Between(low, high)}; }
    TensorMaker AnyLayout() { return OneOf<TensorMaker>({Packed, Padded, ChannelLast}); }

    template <class T>
    T OneOf(std::initializer_list<T> choices)
    {
        return choices.begin()[random_() % choices.size()];
    }

    std::mt19937 random_;
};

TEST(ConvolutionResultTest, RandomLayersAreRefusedOrRight)
{
    constexpr int Draws = 40;
    LayerGenerator layers(2024);
    int accepted = 0;
    for (int draw = 0; draw < Draws; ++draw) {
        SCOPED_TRACE(draw);
        const ConvolutionDesc desc = layers.Next().Desc();
        const HRESULT code = TryCreate(MetaCommandId::Convolution, BytesOf(desc)).code;
        if (code == S_OK) {
            TestConvolution(desc).RunAndCheck();
            ++accepted;
        } else {
            EXPECT_EQ(code, DXGI_ERROR_UNSUPPORTED);
        }
    }
    EXPECT_GE(accepted, Draws / 2);
    EXPECT_LT(accepted, Draws);
}

} // namespace
} // namespace NUVRA
