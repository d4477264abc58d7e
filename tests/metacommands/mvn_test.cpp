/*
 * Checks mean and variance normalization, in which each channel of each image is centred on its
 * own mean, optionally divided by its deviation, then scaled, shifted and activated.
 * ExpectRightResult uploads random tensors, runs the driver and compares the output with
 * Reference, which repeats the arithmetic in double precision. The remaining tests examine the
 * work group split, the placement of managed tensors in the persistent resource, the kernel
 * options and the refusals. Managed tensors need the initialization step before execution, since
 * it copies them into that resource.
 */
#include "harness.h"

#include <gmock/gmock.h>

#include <cmath>

namespace NUVRA {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The attributes go by position: the precision follows the input, channels are normalized
// separately, and the variance is used with an epsilon of 0.00001. An output of another type would
// therefore contradict the precision.
MvnDesc Mvn(const MetaCommandTensorDesc& input, const MetaCommandTensorDesc& output)
{
    return {input, Absent<>, Absent<>, output, {input.dataType, 0, 1, 0.00001f, NoActivation}};
}

MvnDesc Mvn(TensorExtents size)
{
    return Mvn(Packed(Float32, size), Packed(Float32, size));
}

// Takes three passes, because the variance needs finished means and the output needs finished
// variances. A plane of 1, 2, 3, 4 has the mean 2.5 and the variance 5 / 4 = 1.25, so with neutral
// scale and bias the 4 becomes 1.5 / 1.118 = 1.34.
Values Reference(const MvnDesc& desc, const Values& input, const Values& scale, const Values& bias)
{
    const TensorExtents& size = input.Size();
    const auto count = static_cast<double>(size[2] * size[3]);
    // One value for each image and channel. The passes index it with full coordinates, so Values
    // has to repeat dimensions of size 1; scale and bias rely on the same.
    Values mean({size[0], size[1], 1, 1});
    Values variance = mean;
    Values output(size);
    ForEachElement(size, [&](auto... at) { mean(at...) += input(at...) / count; });
    ForEachElement(size, [&](auto... at) { variance(at...) += std::pow(input(at...) - mean(at...), 2) / count; });
    ForEachElement(size, [&](auto... at) {
        // Epsilon is added under the root, which keeps the divisor above zero for a constant
        // plane. Without normalizeVariance the values are only centred.
        const double deviation =
            desc.attributes.normalizeVariance ? std::sqrt(variance(at...) + desc.attributes.epsilon) : 1;
        output(at...) =
            Activate(desc.attributes.activation, (input(at...) - mean(at...)) / deviation * scale(at...) + bias(at...));
    });
    return output;
}

// Stands in for an absent tensor with a single element holding the fallback. The callers pass 1
// for the scale and 0 for the bias, which leave the result as it is.
Values UploadOr(TestMetaCommand& mvn, const char* name, const OptionalTensor<MetaCommandTensorDesc>& optional,
                double fallback)
{
    Values constant({1, 1, 1, 1});
    constant(0, 0, 0, 0) = fallback;
    return optional.isNull ? constant : mvn.UploadRandom(name, optional.tensor);
}

void ExpectRightResult(const MvnDesc& desc)
{
    TestMetaCommand mvn(MetaCommandId::Mvn, desc);
    const Values input = mvn.UploadRandom("Input", desc.inputDesc);
    const Values scale = UploadOr(mvn, "Scale", desc.scaleDesc, 1);
    const Values bias = UploadOr(mvn, "Bias", desc.biasDesc, 0);
    // Launches at initialization mean that managed tensors were copied. Discarding the originals
    // then shows that execution reads the copies. Both are discarded together, so a description
    // given to this function should manage both or neither.
    if (!mvn.Initialize().empty()) {
        mvn.Discard("Scale");
        mvn.Discard("Bias");
    }
    mvn.Execute();
    ExpectNear(mvn.Download("Output", desc.outputDesc), Reference(desc, input, scale, bias),
               ToleranceOf(desc.inputDesc.dataType));
}

TEST(MvnTest, MatchesTheReference)
{
    ExpectRightResult(Mvn({1, 2, 56, 56}));

    alignas(8) MvnDesc desc = Mvn(Padded(Float16, {2, 3, 7, 9}), Padded(Float16, {2, 3, 7, 9}));
    // The scale holds one value for each channel and is shared by the images, while the bias holds
    // one for each position of the plane and is shared by the channels. Both ways of repeating are
    // thus covered in one run.
    desc.scaleDesc = {Packed(Float16, {1, 3, 1, 1})};
    desc.biasDesc = {Padded(Float16, {2, 1, 7, 9})};
    desc.attributes.activation = {ActivationFunction::LeakyRelu, {-0.5f}};
    ExpectRightResult(desc);

    desc.scaleDesc.tensor.flags = desc.biasDesc.tensor.flags = TensorFlags::Managed;
    desc.attributes.normalizeVariance = 0;
    ExpectRightResult(desc);
}

TEST(MvnTest, WorkGroupGrowsWithTheDataSet)
{
    AdapterRecord littleMemory = MlAdapter();
    littleMemory.Set(AdapterValue::LocalMemorySize, 8);
    // In each row, ITEMS_NUM * LWS + LEFTOVERS gives the size of the plane: 24 * 128 + 64 = 3136
    // and 6 * 8 + 1 = 49. The blank at the end of the options keeps LWS=8 from matching a longer
    // number such as 80.
    const struct {
        uint64_t height;
        uint64_t width;
        AdapterRecord adapter;
        const char* options;
    } cases[] = {
        {56, 56, MlAdapter(), "-DITEMS_NUM=24 -DLEFTOVERS=64 -DLWS=128 "},
        {7, 7, MlAdapter(), "-DITEMS_NUM=6 -DLEFTOVERS=1 -DLWS=8 "},
        {1, 1, MlAdapter(), "-DITEMS_NUM=1 -DLEFTOVERS=0 -DLWS=1 "},
        {1024, 1024, MlAdapter(), "-DITEMS_NUM=2048 -DLEFTOVERS=0 -DLWS=512 "},
        {56, 56, littleMemory, "-DITEMS_NUM=3136 -DLEFTOVERS=0 -DLWS=1 "},
        // 1040 items: a share of exactly 65 is not long enough to double the group once more.
        {26, 40, MlAdapter(), "-DITEMS_NUM=32 -DLEFTOVERS=16 -DLWS=32 "},
    };
    for (const auto& [height, width, adapter, options] : cases) {
        // The trace shows only the size of the plane, so the two 56 by 56 rows look alike in a
        // failure.
        SCOPED_TRACE(height * width);
        EXPECT_THAT(TestMetaCommand(MetaCommandId::Mvn, Mvn({1, 1, height, width}), adapter).Record().at(0).options,
                    HasSubstr(options));
    }
}

TEST(MvnTest, AManagedScaleLiesBehindAManagedBias)
{
    alignas(8) MvnDesc desc = Mvn({2, 20, 2, 2});
    desc.biasDesc = {Managed(Packed(Float32, {1, 20, 1, 1}))};
    desc.scaleDesc = {Managed(Packed(Float32, {2, 1, 2, 2}))};
    desc.attributes.activation = {ActivationFunction::Relu, {1, 2}};
    TestMetaCommand mvn(MetaCommandId::Mvn, desc);

    // The 20 bias values take 80 bytes and the 8 scale values 32, which the expected regions round
    // up to 128 and 64.
    EXPECT_EQ(mvn.RequiredSize(MetaCommandStage::Initialization, "Persistent"), 128u + 64);
    // The bias comes first, and the scale starts behind the 128 bytes of its region.
    mvn.ExpectInitialCopies({{"Bias", 20, 0}, {"Scale", 8, 32}});

    const SeenLaunch launch = mvn.Record().at(0);
    // One group for each of the 2 * 20 = 40 planes.
    EXPECT_EQ(launch.groups, (LaunchSize{1, 40, 1}));
    // Bias and scale are bound separately to the same resource, and SCALE_OFFSET tells them apart:
    // 128 bytes are 32 floats.
    EXPECT_THAT(launch.buffers, ElementsAre("Input", "Output", "Persistent", "Persistent"));
    // BIAS_BATCH_PITCH is 0 because one set of bias values serves both images. PER_ELEM is 1 for
    // the scale, which varies within the plane, and 0 for the bias, which does not.
    EXPECT_EQ(launch.options,
              "-DDATA_SET_SIZE=4 -DDATA_SETS_COUNT=40 -DITEMS_NUM=2 -DLEFTOVERS=0 -DLWS=2 -DNORMALIZE_VARIANCE=1"
              " -DEPSILON=1e-05 -DBIAS_USED=1 -DSCALE_USED=1 -DINPUT_SIZE_X=2 -DINPUT_SIZE_Y=2 -DINPUT_FEATURE_NUM=20"
              " -DINPUT_BATCH_NUM=2 -DINPUT_OFFSET=0 -DINPUT_X_PITCH=1 -DINPUT_Y_PITCH=2 -DINPUT_FEATURE_PITCH=4"
              " -DINPUT_BATCH_PITCH=80 -DOUTPUT_SIZE_X=2 -DOUTPUT_SIZE_Y=2 -DOUTPUT_FEATURE_NUM=20 -DOUTPUT_BATCH_NUM=2"
              " -DOUTPUT_OFFSET=0 -DOUTPUT_X_PITCH=1 -DOUTPUT_Y_PITCH=2 -DOUTPUT_FEATURE_PITCH=4"
              " -DOUTPUT_BATCH_PITCH=80 -DUNIT_TYPE=float -DACTIVATION_FUNCTION_RELU=1 -DNL_M=1 -DNL_N=2"
              " -DBIAS_SIZE_X=1 -DBIAS_SIZE_Y=1 -DBIAS_FEATURE_NUM=20 -DBIAS_BATCH_NUM=1 -DBIAS_OFFSET=0"
              " -DBIAS_X_PITCH=1 -DBIAS_Y_PITCH=1 -DBIAS_FEATURE_PITCH=1 -DBIAS_BATCH_PITCH=0 -DBIAS_PER_ELEM=0"
              " -DSCALE_SIZE_X=2 -DSCALE_SIZE_Y=2 -DSCALE_FEATURE_NUM=1 -DSCALE_BATCH_NUM=2 -DSCALE_OFFSET=32"
              " -DSCALE_X_PITCH=1 -DSCALE_Y_PITCH=2 -DSCALE_FEATURE_PITCH=4 -DSCALE_BATCH_PITCH=4 -DSCALE_PER_ELEM=1");
}

TEST(MvnTest, AnAbsentTensorReportsTheSizeOfItsRecord)
{
    alignas(8) MvnDesc desc = Mvn({1, 2, 3, 4});
    // Type and channel count both disagree with the input, yet creation succeeds because the
    // tensor is marked absent.
    desc.biasDesc = {Packed(Float16, {1, 5, 1, 1}), 1};
    const TestMetaCommand mvn(MetaCommandId::Mvn, desc);
    // Five 2-byte values make 10 bytes, reported as 12, the next multiple of 4.
    EXPECT_EQ(mvn.RequiredSize(MetaCommandStage::Execution, "Bias"), 12u);
    EXPECT_EQ(mvn.RequiredSize(MetaCommandStage::Execution, "Scale"), 0u);
}

TEST(MvnTest, RefusesWhatItCannotRun)
{
    alignas(8) const MvnDesc supported = Mvn({1, 3, 4, 4});
    ExpectRefusals<MvnDesc>(
        MetaCommandId::Mvn, supported,
        {
            {"more than five", [](auto& d) { d.scaleDesc.isNull = 0; }},
            {"across channels", [](auto& d) { d.attributes.crossChannel = 1; }},
            {"activation", [](auto& d) { d.attributes.activation.isNull = 0; }},
            {"data type", [](auto& d) { d.biasDesc = {Packed(Float16, {1, 3, 1, 1})}; }},
            {"neither FLOAT32",
             [](auto& d) {
                 // Changed together, so that the tensors still agree and the type itself is what
                 // gets refused.
                 d.inputDesc.dataType = d.outputDesc.dataType = d.attributes.precision = TensorDataType::Int32;
             }},
            {"no elements", [](auto& d) { d.outputDesc.size[1] = 0; }},
            {"broadcast", [](auto& d) { d.scaleDesc = {Strided(Float32, {1, 3, 4, 4}, {3, 1, 0, 0})}; }},
            {"not NCHW", [](auto& d) { d.inputDesc = ChannelLast(Float32, {1, 3, 4, 4}); }},
            {"managed", [](auto& d) { d.outputDesc.flags = TensorFlags::Managed; }},
            {"differ in their sizes", [](auto& d) { d.outputDesc = Packed(Float32, {1, 3, 4, 5}); }},
            {"differ in their sizes", [](auto& d) { d.inputDesc = Packed(Float32, {1, 2, 4, 4}); }},
            {"neither 1 nor", [](auto& d) { d.biasDesc = {Packed(Float32, {1, 2, 1, 1})}; }},
            {"neither 1 nor", [](auto& d) { d.scaleDesc = {Packed(Float32, {1, 3, 4, 2})}; }},
            // The plane and the row hold 2^32 and 2^32 + 2 elements, which 32 bits give as 0 and 2.
            {"32-bit", [](auto& d) { d.inputDesc = d.outputDesc = Packed(Float32, {1, 1, 65536, 65536}); }},
            {"32-bit", [](auto& d) { d.inputDesc = d.outputDesc = Packed(Float32, {1, 1, 1, (1ull << 32) + 2}); }},
            {"32-bit", [](auto& d) { d.inputDesc = d.outputDesc = Packed(Float32, {1 << 16, 1 << 16, 1, 1}); }},
            {"32-bit", [](auto& d) { d.scaleDesc = {Strided(Float32, {1, 3, 1, 1}, {0, 1ull << 32, 1, 1})}; }},
            // The region of this bias takes up more than 2^32 elements: the scale kept behind it would start where
            // no 32-bit offset reaches.
            {"32-bit offsets reach",
             [](auto& d) {
                 // The last bias value lies at 2 * 0x7FFFFFFF = 4294967294, which still fits into
                 // 32 bits. Only what comes behind the region is out of reach.
                 constexpr uint64_t Channel = 0x7FFFFFFF;
                 d.biasDesc = {Managed(Strided(Float32, {1, 3, 1, 1}, {3 * Channel, Channel, 1, 1}))};
                 // Has to be managed as well, since an unmanaged scale would not be placed behind
                 // the bias.
                 d.scaleDesc = {Managed(Packed(Float32, {1, 3, 1, 1}))};
             }},
        });
    // Alone in the persistent resource, such a bias is read with offsets that all fit.
    alignas(8) MvnDesc alone = supported;
    alone.biasDesc = {Managed(Strided(Float32, {1, 3, 1, 1}, {3 * 0x7FFFFFFFull, 0x7FFFFFFF, 1, 1}))};
    ExpectVerdict(TryCreate(MetaCommandId::Mvn, BytesOf(alone)), S_OK, "");

    // The description is one that the default adapter accepts, so the refusal comes from the
    // adapter alone.
    for (const AdapterRecord& adapter :
         {MlAdapter(1270, 14), MlAdapter().Set(AdapterValue::Capabilities, Capability::InterfaceC0032)}) {
        ExpectVerdict(TryCreate(MetaCommandId::Mvn, BytesOf(supported), adapter), DXGI_ERROR_UNSUPPORTED, "adapter");
    }
}

} // namespace
} // namespace NUVRA
