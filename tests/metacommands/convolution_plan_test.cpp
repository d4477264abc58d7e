/*
 * Tests the plan that ConvolutionMetaCommand makes from a descriptor and an adapter: which kernels
 * it picks, the orders in which they are built, uploaded, launched and released, and the cache
 * keys and buffer sizes that go with them. Short lists of shape hashes given to the constructor
 * steer a layer to the kernel under test. Where the numbers matter, PlanRunner receives the
 * launches, runs them on simulated OpenCL kernels over its own buffers and compares the output
 * with a reference convolution. Launches, upload order and release order all name a kernel by its
 * index in Kernels().
 */
#include "convolutions.h"
#include "metacommands/convolution.h"
#include "ml/convolution_shapes.h"
#include "sim/opencl/opencl_kernel.h"
#include "tests/support/test_device.h"

#include <gmock/gmock.h>

#include <cmath>

// What the built-in shape lists keep out of an application's reach, and what no launch shows.

namespace NUVRA {
namespace {

using enum MetaCommandStage;

/// Runs a plan on packed Float32 tensors. A handle is the index of the parameter.
class PlanRunner final : LaunchSink {
public:
    // Keeps a reference to the plan, which therefore has to outlive the runner.
    explicit PlanRunner(const MetaCommandPlan& plan) : plan_(plan)
    {
        for (uint32_t i = 0; i < buffers_.size(); ++i) {
            // The plan states its sizes in bytes, hence the division. NaN marks what nobody has
            // written: if it reaches the output, it compares unequal to any expected number.
            buffers_[i].resize(plan.GetRequiredParameterInfo(Execution, i).value() / sizeof(float), NAN);
        }
    }

    /// Returns the kernels that ran.
    std::string ExecuteAndCheck(const ConvolutionDesc& desc)
    {
        // Replaces the NaN contents of the three input buffers, while the output, persistent and
        // temporary buffers keep theirs. The bias is always filled and used, so the descriptor
        // needs one.
        const Values input = Fill(0, desc.inputDesc), filter = Fill(1, desc.filterDesc),
                     bias = Fill(2, desc.biasDesc.tensor);
        // Only the execution stage is run, so this suits plans that need nothing prepared by
        // initialization.
        plan_.Execute(BytesOf(ConvolutionExecuteArgs{0, 1, 2, 3, 4, 5}), *this);
        EXPECT_THAT(buffers_[3],
                    testing::Pointwise(testing::FloatNear(1e-4f), Convolve(desc, input, filter, &bias).All()));
        // The launches are not cleared between calls, so a second call on the same runner would
        // return both sequences.
        return Sequence(launches_);
    }

private:
    Values Fill(uint32_t index, const MetaCommandTensorDesc& tensor)
    {
        const Values values = Values::Random(tensor, index);
        buffers_[index].assign(values.All().begin(), values.All().end());
        return values;
    }

    void BeginLaunches() override {}
    void SetComputeRootSignature(void*) override {}
    void Launch(const KernelLaunch& launch) override
    {
        // The launch carries an index into the plan's kernels, not the kernel itself.
        const PlannedKernel& kernel = plan_.Kernels()[launch.kernel];
        launches_.push_back({.entry = std::string(kernel.source->entry), .synced = launch.syncBeforeLaunch});
        // The bound handles come first and the scalar words after them, in one list of 32-bit
        // arguments. The callback given to Run turns a handle into the bytes of the buffer with
        // that index.
        std::vector<uint32_t> arguments(launch.bindings.Values().begin(), launch.bindings.Values().end());
        std::ranges::copy(ScalarWords(launch.scalars), std::back_inserter(arguments));
        sim::OpenClKernel::Get(kernel.source->text, kernel.options)
            .Run(arguments, [&](uint32_t i) { return std::as_writable_bytes(std::span(buffers_[i])); },
                 {launch.groups.x, launch.groups.y, launch.groups.z});
    }

    const MetaCommandPlan& plan_;
    // In the order of the execution parameters: input, filter, bias, output, persistent and
    // temporary.
    std::array<std::vector<float>, 6> buffers_;
    std::vector<SeenLaunch> launches_;
};

uint64_t HashOf(std::initializer_list<uint64_t> key)
{
    // Hashes the raw bytes of the 64-bit words, so the order and the width of the words both
    // count. The initializer list lives until the call returns, which is long enough for the view.
    return SourceHash({reinterpret_cast<const char*>(key.begin()), key.size() * sizeof(uint64_t)});
}

/// A layer that the shape list of the product sends to the unfolding and the matrix product.
Layer ListedLayer()
{
    // The uneven numbers keep height and width from being mixed up. With dilation 2 the window of
    // 3 spans 5 rows, so the height is 9 + 0 + 2 - 5 + 1 = 7, and the width is 8 + 1 + 1 - 2 + 1 =
    // 9.
    return {.input = {1, 3, 9, 8},
            .filters = 5,
            .window = {3, 2},
            .dilation = {2, 1},
            .padding = {0, 1},
            .endPadding = {{2, 1}}};
}

/// The adapter whose product that list is for.
AdapterRecord ListingAdapter()
{
    AdapterRecord adapter = MlAdapter();
    adapter.Set(AdapterValue::Platform, {.product = 1210, .displayGeneration = 12, .revision = -2});
    return adapter;
}

ConvolutionMetaCommand WithListedShape(const ConvolutionDesc& desc, const AdapterRecord& adapter)
{
    // The key repeats the numbers of ListedLayer, such as 3, 9, 8 for the input, 5 filters and the
    // 3, 2 window, so the two have to change together. The array is static and thus still exists
    // after the command has been returned.
    static const uint64_t listed[] = {HashOf({33, ~uint64_t{1}, 4, 3, 9, 8, 5, 3, 2, 1, 1, 2, 1, 0, 1, 0})};
    return ConvolutionMetaCommand(desc, adapter, {.gemmBased = listed});
}

TEST(ConvolutionPlanTest, AShapeListedForTheProductIsUnfoldedAndMultiplied)
{
    const ConvolutionDesc desc = ListedLayer().Desc();
    const ConvolutionMetaCommand convolution = WithListedShape(desc, ListingAdapter());
    // The temporary buffer holds the unfolded input: 3 channels times a 3 x 2 window for each of
    // the 7 x 9 output positions, at 4 bytes, which makes 4536.
    EXPECT_EQ(convolution.GetRequiredParameterInfo(Execution, 5), 3u * 3 * 2 * 7 * 9 * 4);
    EXPECT_EQ(PlanRunner(convolution).ExecuteAndCheck(desc), "expand2col |zorvexblas_gemm_buffer_NN");

    // The same layer and the same list on another adapter get the direct kernel, so a listed hash
    // alone is not enough.
    const ConvolutionMetaCommand elsewhere = WithListedShape(desc, MlAdapter());
    EXPECT_EQ(elsewhere.Kernels()[0].source->entry, "convolution_gpu_bfyx_os_iyx_osv16");

    // The product writes a dense plane, so padding the output on either axis keeps the shape off it.
    for (const size_t axis : {2, 3}) {
        ConvolutionDesc padded = desc;
        padded.attributes.outputPadding[axis] = 1;
        EXPECT_EQ(WithListedShape(padded, ListingAdapter()).Kernels()[0].source->entry,
                  "convolution_gpu_bfyx_os_iyx_osv16")
            << axis;
    }
}

TEST(ConvolutionPlanTest, TheShapeHashCoversSizesTypeBiasWindowStrideAndPadding)
{
    const Layer stem{.input = {1, 3, 224, 224}, .filters = 64, .window = {7, 7}, .stride = {2, 2}, .padding = {3, 3}};
    const Layer pointwise{.input = {1, 16, 56, 56}, .filters = 64, .window = {1, 1}};
    const Layer padded{.input = {1, 16, 56, 56}, .filters = 64, .padding = {1, 1}};
    Layer half = padded;
    half.type = TensorDataType::Float16;
    const std::pair<Layer, uint64_t> rows[] = {
        {stem, 0xB0473B37B036F25A},
        {pointwise, 0x4EA518DC85434AF6},
        {padded, 0xB046DD2B6CD8CBC0},
        {half, 0x5FFF338476FAB922},
    };
    // The expected hashes are written out, not computed by HashOf, so any change to the layout of
    // the key shows here. The last two rows differ only in their data type.
    for (const auto& [layer, hash] : rows) {
        EXPECT_EQ(GemmLikeShapeHash(layer.Desc()), hash) << std::hex << hash;
    }
}

TEST(ConvolutionPlanTest, TheGemmLikeKernelHandlesRaggedSizes)
{
    const ConvolutionDesc desc = Layer{.input = {2, 3, 9, 10}, .filters = 37, .window = {3, 4}}.Desc();
    // The key describes this very layer: 2, 3, 9, 10 is the input, 2, 37, 7, 7 the output and 37,
    // 3, 3, 4 the filter. The output is 9 - 3 + 1 by 10 - 4 + 1.
    const TunedShape listed[] = {
        {HashOf({2, 3, 9, 10, 0, 2, 37, 7, 7, 0, 0, 0, 37, 3, 3, 4, 0, 1, 1, 0, 0, 0, 0}), TunedKernel::GemmLike}};

    const ConvolutionMetaCommand convolution(desc, MlAdapter(), {.gemmLike = listed});
    // The 37 filters are aligned to 64 and so do not fill the last block.
    EXPECT_THAT(convolution.Kernels()[0].options,
                testing::HasSubstr("-DALIGNED_OFM=64 -DSUB_GROUP_SIZE=8 -DBIAS_TERM=1 -DLEFTOVERS=1 "));
    EXPECT_EQ(PlanRunner(convolution).ExecuteAndCheck(desc), "reorder_weights |convolution_f32");
}

TEST(ConvolutionPlanTest, ALargeImageIsMaskedAndASmallOneCopiedWithItsBorder)
{
    const Layer layer{.input = {1, 64, 56, 56}, .filters = 64, .padding = {1, 1}};
    const ConvolutionKernelPlan plan = ChoosePlan(layer.Desc(), MlAdapter(), {});
    // Asserted, because the lines below dereference paddedInputDesc.
    ASSERT_TRUE(plan.NeedsPaddedInput());
    EXPECT_EQ(plan.paddedInputDesc->size, layer.Desc().inputDesc.size);
    // The size stays that of the bare image, and only the strides count the border: a row is 56 +
    // 2 = 58, a plane 58 * 58 = 3364, and 64 planes make 215296.
    EXPECT_EQ(plan.paddedInputDesc->stride, (TensorExtents{215296, 3364, 58, 1}));

    const auto builtKernels = [](const ConvolutionMetaCommand& convolution) {
        std::vector<std::string_view> entries;
        for (const PlannedKernel& kernel : convolution.Kernels()) {
            entries.push_back(kernel.source->entry);
        }
        return entries;
    };
    const ConvolutionMetaCommand large(layer.Desc(), MlAdapter());
    // The application's own input needs no room for the border: 64 * 56 * 56 * 4 bytes.
    EXPECT_EQ(large.GetRequiredParameterInfo(Execution, 0), 802816u);
    const std::string_view direct = "convolution_gpu_bfyx_os_iyx_osv16";
    EXPECT_THAT(builtKernels(large), testing::ElementsAre(direct, "vector_mask", "reorder_weights"));
    Layer small = layer;
    small.input = {1, 64, 32, 32};
    EXPECT_THAT(builtKernels(ConvolutionMetaCommand(small.Desc(), MlAdapter())),
                testing::ElementsAre(direct, "padding", "reorder_weights"));
}

TEST(ConvolutionPlanTest, KernelsAreBuiltAndUploadedInDifferentOrders)
{
    const Layer layer{.input = {1, 16, 14, 14},
                      .filters = 16,
                      .padding = {1, 1},
                      .inputLayout = ChannelLast,
                      .bias = TensorFlags::Managed};
    const ConvolutionMetaCommand convolution(layer.Desc(), MlAdapter());

    std::vector<std::pair<std::string_view, size_t>> keySizes;
    for (const PlannedKernel& kernel : convolution.Kernels()) {
        keySizes.emplace_back(kernel.source->entry, kernel.key.size());
    }
    using testing::Pair;
    EXPECT_THAT(keySizes,
                testing::ElementsAre(Pair("fused_winograd_conv_6x3", 856), Pair("winograd_params", 20),
                                     Pair("padding", 80), Pair("reorder_weights_winograd", 96), Pair("copy", 40)));
    // These are indices into the build order above: the parameters kernel is built second but
    // uploaded last.
    EXPECT_THAT(convolution.UploadOrder(), testing::ElementsAre(0, 2, 3, 4, 1));
}

/// The runtime's cache finds the padding and unfolding kernels by their parameter blocks, and a reorder by its record.
TEST(ConvolutionPlanTest, CacheKeysHoldTheParameterBlocksWordForWord)
{
    const auto words = [](const PlannedKernel& kernel) {
        std::vector<uint32_t> values(kernel.key.size() / sizeof(uint32_t));
        std::memcpy(values.data(), kernel.key.data(), kernel.key.size());
        return values;
    };
    // Unequal paddings tell the axes apart in the block. A padded row has 32 + 2 * 2 = 36 elements
    // and there are 32 + 2 * 1 = 34 rows, so a plane is 1224 and 64 channels are 78336.
    const ConvolutionMetaCommand padded(Layer{.input = {1, 64, 32, 32}, .filters = 64, .padding = {1, 2}}.Desc(),
                                        MlAdapter());
    ASSERT_EQ(padded.Kernels()[1].source->entry, "padding");
    // Width, height and channels; the input's strides from the innermost; the start paddings of width and height;
    // the padded row and row count; channels; the padded strides; images; 16; not half; not channel-last.
    EXPECT_THAT(words(padded.Kernels()[1]), testing::ElementsAre(32, 32, 64, 1, 32, 1024, 65536, 2, 1, 36, 34, 64, 1,
                                                                 36, 1224, 78336, 1, 16, 0, 0));
    // The reorder's record holds the width of its blocks of output channels in its 21st word.
    ASSERT_EQ(padded.Kernels()[2].source->entry, "reorder_weights");
    EXPECT_EQ(words(padded.Kernels()[2]).at(20), 16u);

    const ConvolutionMetaCommand unfolded = WithListedShape(ListedLayer().Desc(), ListingAdapter());
    // The unfolding stands second in the build order although it is launched first.
    ASSERT_EQ(unfolded.Kernels()[1].source->entry, "expand2col");
    EXPECT_THAT(words(unfolded.Kernels()[1]), testing::ElementsAre(16, 0));
}

/// Destruction hands each kernel's memory back in an order of its own, which the runtime sees.
TEST(ConvolutionPlanTest, KernelsAreReleasedMainFirstAndTheInputsUnfoldingAfterTheCopy)
{
    Layer layer = ListedLayer();
    layer.bias = TensorFlags::Managed;
    const ConvolutionMetaCommand convolution = WithListedShape(layer.Desc(), ListingAdapter());

    std::vector<std::string_view> released;
    for (const uint32_t kernel : convolution.ReleaseOrder()) {
        released.push_back(convolution.Kernels()[kernel].source->entry);
    }
    EXPECT_THAT(released, testing::ElementsAre("zorvexblas_gemm_buffer_NN", "copy", "expand2col"));
}

TEST(ConvolutionPlanTest, SizesExistOnlyForTheParametersOfAStage)
{
    const ConvolutionDesc desc = Layer{.input = {1, 1, 4, 4}, .filters = 1, .filterFlags = TensorFlags::Static}.Desc();
    const ConvolutionMetaCommand newer(desc, MlAdapter());
    const ConvolutionMetaCommand older(AsLegacy(desc), MlAdapter());

    // A stage without sized parameters gives no value, while an index past the end of a stage that
    // has them throws.
    EXPECT_EQ(newer.GetRequiredParameterInfo(Creation, 0), std::nullopt);
    EXPECT_EQ(ThrownBy([&] { newer.GetRequiredParameterInfo(Execution, 6); }), DXGI_ERROR_UNSUPPORTED);
    // The single filter takes up a whole block of 16 output channels, each with 9 weights of 4
    // bytes.
    EXPECT_EQ(older.GetRequiredParameterInfo(Initialization, 0), 16u * 9 * 4);
    EXPECT_EQ(ThrownBy([&] { older.GetRequiredParameterInfo(Initialization, 1); }), DXGI_ERROR_UNSUPPORTED);
}

} // namespace
} // namespace NUVRA
