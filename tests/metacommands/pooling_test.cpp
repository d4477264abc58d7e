/*
 * Compares maximum, average and L2 pooling on the driver with a direct reference, for packed,
 * padded and channel-last tensors. Reference collects the input values under each window and hands
 * them to Reduce; values in the padding or past the edge are left out instead of counted as zeros.
 * The other tests fix the launch and its options, which both metacommand identifiers have to
 * share, the cases in which windows are clamped, and the handling of unsupported descriptions and
 * short parameter blocks.
 */
#include "harness.h"

#include <gmock/gmock.h>

#include <cmath>

namespace NUVRA {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using enum PoolingFunction;

// The precision follows the input. A window given by position lists stride, size, start padding
// and end padding, each with the height before the width.
PoolingDesc Pooling(PoolingFunction function, MetaCommandTensorDesc input, MetaCommandTensorDesc output,
                    PoolingWindow window)
{
    return {input, output, {function, input.dataType, window}};
}

PoolingDesc Halving()
{
    return Pooling(Maximum, Packed(Float32, {1, 3, 8, 8}), Packed(Float32, {1, 3, 4, 4}), {{2, 2}, {2, 2}});
}

// For a window of 3 and 4, the maximum is 4, the average 3.5 and L2 gives 5: the root of the sum
// of squares, without dividing by the count.
double Reduce(PoolingFunction function, const std::vector<double>& window)
{
    double sum = 0;
    for (const double value : window) {
        sum += function == L2 ? value * value : value;
    }
    // The empty window has to be handled first, since a maximum of nothing is undefined and an
    // average would divide by zero.
    return window.empty()        ? 0
           : function == Maximum ? std::ranges::max(window)
           : function == L2      ? std::sqrt(sum)
                                 : sum / static_cast<double>(window.size());
}

// The output size alone decides how many windows there are, so the end padding is not read here.
Values Reference(const PoolingDesc& desc, const Values& input)
{
    const PoolingWindow& window = desc.attributes.window;
    Values output(desc.outputDesc.size);
    ForEachElement(output.Size(), [&](auto n, auto c, auto y, auto x) {
        std::vector<double> inside;
        ForEachElement({1, 1, window.size[0], window.size[1]}, [&](auto, auto, auto dy, auto dx) {
            // Positions before the input wrap around to huge unsigned numbers. With a start
            // padding of 1, the first row is 0 - 1 = 2^64 - 1, so the one comparison with the size
            // below rejects both ends.
            const uint64_t row = y * window.stride[0] + dy - window.startPadding[0];
            const uint64_t column = x * window.stride[1] + dx - window.startPadding[1];
            if (row < input.Size()[2] && column < input.Size()[3]) {
                inside.push_back(input(n, c, row, column));
            }
        });
        // An average is divided by the number of values found inside the input and not by the area
        // of the window.
        output(n, c, y, x) = Reduce(desc.attributes.function, inside);
    });
    return output;
}

TEST(PoolingTest, MatchesTheReference)
{
    // The first column of windows lies wholly in the padding.
    const PoolingWindow padded{.stride = {2, 1}, .size = {3, 2}, .startPadding = {1, 2}, .endPadding = {1, 1}};
    // The padded window turns 7 rows into (7 + 2 - 3) / 2 + 1 = 4 and 33 columns into (33 + 3 - 2)
    // / 1 + 1 = 35.
    const PoolingDesc cases[] = {
        Halving(),
        // The windows of the last row and column pass the input's edge.
        Pooling(Average, Packed(Float32, {1, 3, 8, 8}), Packed(Float32, {1, 3, 5, 5}), {{2, 2}, {2, 2}}),
        Pooling(Maximum, Padded(Float16, {2, 3, 7, 33}), Padded(Float16, {2, 3, 4, 35}), padded),
        Pooling(Average, ChannelLast(Float32, {2, 3, 7, 33}), Padded(Float32, {2, 3, 4, 35}), padded),
        Pooling(L2, Packed(Float32, {1, 2, 8, 8}), ChannelLast(Float32, {1, 2, 4, 4}), {{2, 2}, {3, 3}}),
    };
    for (const PoolingDesc& desc : cases) {
        // The index comes from the address, so desc has to stay a reference into cases.
        SCOPED_TRACE(&desc - cases);
        TestMetaCommand pooling(MetaCommandId::Pooling, desc);
        const Values input = pooling.UploadRandom("Input", desc.inputDesc);
        // Pooling has nothing to prepare, so initialization may not launch anything.
        EXPECT_TRUE(pooling.Initialize().empty());
        pooling.Execute();
        ExpectNear(pooling.Download("Output", desc.outputDesc), Reference(desc, input),
                   ToleranceOf(desc.attributes.precision));
    }
}

TEST(PoolingTest, BothIdentifiersLaunchTheSameKernel)
{
    PoolingDesc desc = Halving();
    // With one image the batch stride is never used to step. A 0 here is accepted and still has to
    // yield the packed pitch, 3 * 64 = 192, in the options.
    desc.inputDesc.stride[0] = 0;
    const LegacyPoolingDesc legacy{Maximum, AsLegacy(desc.inputDesc), AsLegacy(desc.outputDesc), Float32,
                                   desc.attributes.window};
    TestMetaCommand older(MetaCommandId::PoolingLegacy, legacy);
    EXPECT_EQ(older.RequiredSize(MetaCommandStage::Initialization, "Persistent"), 0u);

    for (const auto& launches : {TestMetaCommand(MetaCommandId::Pooling, desc).Record(), older.Record()}) {
        ASSERT_EQ(launches.size(), 1u);
        // One group of 32 items covers the 4 columns of the output; the other counts are its 4
        // rows and 3 channels.
        EXPECT_EQ(launches[0].groups, (LaunchSize{1, 4, 3}));
        EXPECT_THAT(launches[0].buffers, ElementsAre("Input", "Output"));
        // CHECK_BOUNDRY is missing from the list because these windows end exactly at the edge: 3
        // * 2 + 2 = 8.
        EXPECT_EQ(launches[0].options,
                  " -DLWG_WIDTH=32 -DLWG_HEIGHT=1 -DLWG_DEPTH=1 -DUNIT_TYPE=float -DINPUT0_SIZE_X=8 -DINPUT0_SIZE_Y=8"
                  " -DINPUT0_OFFSET=0 -DINPUT0_X_PITCH=1 -DINPUT0_Y_PITCH=8 -DINPUT0_FEATURE_PITCH=64"
                  " -DINPUT0_BATCH_PITCH=192 -DINPUT0_FEATURE_NUM=3 -DSTRIDE_SIZE_X=2 -DSTRIDE_SIZE_Y=2 -DPOOL_SIZE_X=2"
                  " -DPOOL_SIZE_Y=2 -DPADDING_SIZE_X=0 -DPADDING_SIZE_Y=0 -DOUTPUT_SIZE_X=4 -DOUTPUT_SIZE_Y=4"
                  " -DOUTPUT_OFFSET=0 -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=4 -DOUTPUT_FEATURE_PITCH=16"
                  " -DOUTPUT_BATCH_PITCH=48 -DOUTPUT_FEATURE_NUM=3 -DOUTPUT_BATCH_NUM=1 -DMAX_POOLING=1"
                  " -DMAX_WITH_ARGMAX_POOLING=0 -DAVG_POOLING=0 -DL2_POOLING=0 -DOUTPUT_LAYOUT_BFYX=1"
                  " -DOUTPUT_LAYOUT_BYXF=0 -DOUTPUT_LAYOUT_YXFB=0 -DDYNAMIC_KERNEL_DIVIDER -DUNIT_TYPE=float"
                  " -DINPUT0_TYPE=float -DOUTPUT_TYPE=float -DFILTER_TYPE=float -DBIAS_TYPE=float");
    }
}

TEST(PoolingTest, WindowsAreClampedWhereTheyCanPassTheInputsEdge)
{
    // The input is 8 by 8. An output side of 5 puts the last window at 4 * 2 = 8, past the edge.
    // Any padding leads to clamping, and so does the size 3 with stride 2, although its last
    // window ends at 2 * 2 + 3 = 7. A stride of 0 is accepted for a single output position.
    const struct {
        PoolingWindow window;
        uint64_t outputSide;
        bool clamped;
    } rows[] = {
        {{{2, 2}, {2, 2}}, 4, false},
        {{{2, 2}, {3, 3}}, 3, true},
        {{{3, 3}, {2, 2}}, 2, false},
        {{{2, 2}, {2, 2}, {0, 1}}, 4, true},
        {{{2, 2}, {2, 2}, {}, {1, 0}}, 4, true},
        {{{2, 2}, {2, 2}}, 5, true},
        {{{0, 0}, {8, 8}}, 1, false},
        {{{1, 1}, {9, 1}}, 1, true},
    };
    for (const auto& row : rows) {
        const PoolingDesc desc = Pooling(Maximum, Packed(Float32, {1, 3, 8, 8}),
                                         Packed(Float32, {1, 3, row.outputSide, row.outputSide}), row.window);
        // The name has to be spelled as in the options, and the blanks around it make sure that a
        // whole definition matches.
        EXPECT_EQ(TestMetaCommand(MetaCommandId::Pooling, desc).Record().at(0).options.find(" -DCHECK_BOUNDRY ") !=
                      std::string::npos,
                  row.clamped)
            << "row " << &row - rows;
    }
}

TEST(PoolingTest, RefusesWhatItCannotRun)
{
    // The strides of 3 * 2^31 and 2^31 put the third channel at offset 2^32, the first that 32
    // bits cannot hold. The strides 192, 8, 24, 1 place the channels between rows and columns,
    // which is neither of the two layouts that the cases above run with.
    ExpectRefusals<PoolingDesc>(
        MetaCommandId::Pooling, Halving(),
        {
            {"more than five", [](auto& d) { d.outputDesc.dimensionCount = 6; }},
            {"alignment", [](auto& d) { d.inputDesc.strideAlignment[2] = 16; }},
            {"data type", [](auto& d) { d.outputDesc.dataType = Float16; }},
            {"neither FLOAT32",
             [](auto& d) {
                 // All three change together, or the mismatch of types would be reported first.
                 d.inputDesc.dataType = d.outputDesc.dataType = d.attributes.precision = TensorDataType::UInt32;
             }},
            {"four-dimensional", [](auto& d) { d.outputDesc.dimensionCount = 3; }},
            {"managed", [](auto& d) { d.inputDesc.flags = TensorFlags::Managed; }},
            {"function", [](auto& d) { d.attributes.function = PoolingFunction{3}; }},
            {"broadcast", [](auto& d) { d.outputDesc.stride[1] = 0; }},
            {"32-bit", [](auto& d) { d.inputDesc.stride = {3ull << 31, 1ull << 31, 8, 1}; }},
            {"32-bit", [](auto& d) { d.inputDesc.size[3] = d.outputDesc.size[3] = (1ull << 32) + 8; }},
            // Each would be written as 2.
            {"32-bit word", [](auto& d) { d.attributes.window.stride[1] = (1ull << 32) + 2; }},
            {"32-bit word", [](auto& d) { d.attributes.window.size[0] = (1ull << 32) + 2; }},
            {"32-bit word", [](auto& d) { d.attributes.window.startPadding[1] = (1ull << 32) + 2; }},
            {"layout", [](auto& d) { d.inputDesc.stride = {192, 8, 24, 1}; }},
            {"images or channels", [](auto& d) { d.outputDesc = Packed(Float32, {1, 4, 4, 4}); }},
            {"images or channels", [](auto& d) { d.outputDesc = Packed(Float32, {2, 3, 4, 4}); }},
        });

    PoolingDesc channelLast = Halving();
    channelLast.inputDesc = ChannelLast(Float32, {1, 3, 8, 8});
    // The same description passes on the default adapter below, so support for this layout depends
    // on the adapter.
    ExpectVerdict(TryCreate(MetaCommandId::Pooling, BytesOf(channelLast), MlAdapter(1269)), DXGI_ERROR_UNSUPPORTED,
                  "layout");
    // Only the input is channel-last, yet the OUTPUT_LAYOUT definitions change with it.
    EXPECT_THAT(TestMetaCommand(MetaCommandId::Pooling, channelLast).Record().at(0).options,
                HasSubstr(" -DOUTPUT_LAYOUT_BFYX=0 -DOUTPUT_LAYOUT_BYXF=1"));

    // A description that is cut short is an invalid argument and not an unsupported one.
    EXPECT_EQ(TryCreate(MetaCommandId::Pooling, BytesOf(channelLast).first(447)).code, E_INVALIDARG);
}

TEST(PoolingTest, ParametersBeyondTheGivenSizeAreMissing)
{
    TestMetaCommand pooling(MetaCommandId::Pooling, Halving());
    std::vector<SeenLaunch> launches;

    // The two handles take 8 bytes each, so 15 bytes cut into the second, and nothing may be
    // launched.
    EXPECT_EQ(pooling.RecordTruncated(MetaCommandStage::Execution, 15, launches), E_INVALIDARG);
    EXPECT_TRUE(launches.empty());

    EXPECT_EQ(pooling.RecordTruncated(MetaCommandStage::Execution, 16, launches), S_OK);
    EXPECT_THAT(launches.at(0).buffers, ElementsAre("Input", "Output"));

    // A size of 0 is not an error: the launch is still recorded, with neither buffer bound.
    EXPECT_EQ(pooling.RecordTruncated(MetaCommandStage::Execution, 0, launches), S_OK);
    EXPECT_THAT(launches.at(0).buffers, ElementsAre("", ""));
}

} // namespace
} // namespace NUVRA
