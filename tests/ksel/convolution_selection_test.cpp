/*
 * Follows a convolution through shader selection and through the query for tensor layouts, using
 * selectors that count how often they are asked. Both paths put a convolution to front checks,
 * then to the product kernels, then to the convolution kernels, and the counters show how far it
 * got. The selectors and the kernel database are global, so the fixture fills them before a test
 * and empties them afterwards. The tests at the end compare the shape hash with the metacommands'
 * own, and check that teardown empties the registries.
 */
#include "ksel/gemm_shaders.h"
#include "ksel/requests.h"
#include "ksel/selection.h"
#include "ml/convolution_shapes.h"
#include "sim/runtime/adapter.h"
#include "tensors.h"

#include <velna/adapter_record.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>
#include <utility>

namespace KSEL {
namespace {

using NUVRA::TensorExtents;
using Testing::Convolution;

/// Stands for a convolution kernel: it takes everything, and counts what it is asked.
class Recorder final : public ConvolutionShaderSelector {
public:
    // The counter belongs to the test and is held by reference, so it has to outlive any call to
    // this selector.
    explicit Recorder(int& calls) : ConvolutionShaderSelector(nullptr), calls_(calls) {}

    HolderPtr CreateShader(const ConvolutionDesc&, const Context&) const override
    {
        // A const method may still count, because calls_ is a reference and constness does not
        // reach what it refers to. The null result looks the same as a refusal by the front
        // checks, so tests tell the two apart by the counter.
        ++calls_;
        return nullptr;
    }
    bool IsApplicable(const ConvolutionDesc&, const CapabilityMasks&, const Context&) const override { return true; }
    void AppendTensorRequirements(const ConvolutionQueryRecord&, const CapabilityMasks&, ConvolutionRequirementList&,
                                  ServedFlags&, const NUVRA::AdapterRecord*, const Context&) const override
    {
        // Adds no entry and marks no request as served, so a list that reaches this selector empty
        // stays empty.
        ++calls_;
    }

private:
    int& calls_;
};

/// Stands for a kernel of products that takes every convolution and every query, yet cannot build its
/// description.
class ProductRecorder final : public GemmbasedConvolutionSelector {
public:
    explicit ProductRecorder(int& calls) : GemmbasedConvolutionSelector(nullptr), calls_(calls) {}

    HolderPtr CreateShader(const GemmDesc&, const ConvolutionDesc&, const Context&) const override
    {
        // The null holder stands for a failed build, after which selection has to go on to the
        // convolution kernels.
        ++calls_;
        return nullptr;
    }
    bool IsApplicable(const GemmDesc&, const CapabilityMasks&, const ConvolutionDesc&, const Context&) const override
    {
        return true;
    }
    void AppendTensorRequirements(const ConvolutionGemmShape&, const CapabilityMasks&, ConvolutionRequirementList&,
                                  ServedFlags&, const NUVRA::AdapterRecord*, const Context&) const override
    {
        // Leaves the served flags alone, so the request is still open when the convolution kernels
        // get their turn.
        ++calls_;
    }

private:
    int& calls_;
};

/// A 3 x 3 window over one image of 8 features, whose layouts are left to the library; no requests yet.
ConvolutionLayoutQuery WindowQuery()
{
    ConvolutionLayoutQuery query{};
    query.desc.inputDesc = {NUVRA::TensorDataType::Float32, {}, 4, {1, 8, 8, 8}, {}};
    query.desc.filterDesc = {NUVRA::TensorDataType::Float32, {}, 4, {8, 8, 3, 3}, {}};
    query.desc.biasDesc.isNull = 1;
    // An unpadded window of 3 over 8 pixels gives 8 - 3 + 1 = 6 in both directions.
    query.desc.outputDesc = {NUVRA::TensorDataType::Float32, {}, 4, {1, 8, 6, 6}, {}};
    // Only the attributes are taken from the helper; the empty shapes passed to it are discarded.
    query.desc.attributes = Convolution({}, {}, {}).attributes;
    return query;
}

class ConvolutionSelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The database is global, so entries left by another test are dropped before it is filled
        // for this context.
        kernelDatabase.clear();
        FillKernelDatabase(nullptr, context_);
        // The generic kernel 7 is registered last. The tests below expect 15 for a pointwise
        // convolution and 7 for a 3 x 3 window.
        for (const uint32_t id : {15, 14, 13, 8, 7}) {
            // The selector is given an address inside the database, so the entry has to be in
            // place first and must not be removed while the selector is in use.
            gemmBasedConvolutionSelectors.push_back(CreateGemmBasedSelector(id, &kernelDatabase.at(id).capabilities));
        }
        // Stands in for all the convolution kernels, so calls_ rises when the products have not
        // settled the matter.
        convolutionSelectors.push_back(std::make_unique<Recorder>(calls_));
    }
    void TearDown() override
    {
        // Empties the selector registries even though the context is null. It runs before the
        // database is cleared, so that no selector is left with an address into a removed entry,
        // and before calls_ goes away with the fixture.
        DestroyContext(nullptr);
        kernelDatabase.clear();
    }

    Context context_;
    int calls_ = 0;
};

TEST_F(ConvolutionSelectionTest, UnlistedShapesGoStraightToTheConvolutionKernels)
{
    const NUVRA::ConvolutionDesc window = Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4});
    // The shape is not on the list of shapes that run well as products, so the product kernels are
    // passed over and the recorder is asked.
    EXPECT_EQ(SelectConvolutionShader(context_, window), nullptr);
    EXPECT_EQ(calls_, 1);

    // With the list switched off, the same convolution may run as a product whatever its shape.
    context_.gemmBasedShapeListEnabled = 0;
    const HolderPtr holder = SelectConvolutionShader(context_, window);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->shader->kernelRecord, &kernelDatabase.at(7));
    // A window of more than one tap has its input unfolded before the product, and the shader for
    // that is kept at input 1.
    EXPECT_NE(holder->shader->GetInputShader(1), nullptr);
    // Still 1 from the first selection: a product that was built keeps the convolution kernels
    // from being asked.
    EXPECT_EQ(calls_, 1);

    // The main switch wins over the list: products stay out although any shape is now allowed.
    context_.gemmBasedEnabled = 0;
    EXPECT_EQ(SelectConvolutionShader(context_, window), nullptr);
    EXPECT_EQ(calls_, 2);
}

TEST_F(ConvolutionSelectionTest, FrontChecksRejectBeforeAnySelector)
{
    NUVRA::ConvolutionDesc softplus = Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4});
    // Softplus with a parameter of 0.5 is refused; the end of this test shows that 1.0 passes.
    softplus.attributes.activation = {NUVRA::ActivationFunction::Softplus, {0.5f}, 0};
    EXPECT_EQ(SelectConvolutionShader(context_, softplus), nullptr);
    NUVRA::ConvolutionDesc convolution = Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4});
    convolution.attributes.mode = NUVRA::ConvolutionMode::Convolution;
    EXPECT_EQ(SelectConvolutionShader(context_, convolution), nullptr);
    NUVRA::ConvolutionDesc padded = Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4});
    // Padding the output on one axis is enough for a refusal.
    padded.attributes.outputPadding[1] = 1;
    EXPECT_EQ(SelectConvolutionShader(context_, padded), nullptr);
    EXPECT_EQ(calls_, 0);

    // Only the parameter changes, so the count of 1 below shows that 0.5 was what stopped this
    // convolution earlier. The result is null both times, since the recorder builds nothing.
    softplus.attributes.activation.params.first = 1.0f;
    EXPECT_EQ(SelectConvolutionShader(context_, softplus), nullptr);
    EXPECT_EQ(calls_, 1);
}

TEST_F(ConvolutionSelectionTest, ManagedFiltersTakeTheProductOnlyForOneTap)
{
    // Lifts the shape rules, so that the filter's window is what separates the two cases below.
    context_.ignoreShapeHeuristics = 1;
    NUVRA::ConvolutionDesc pointwise = Convolution({1, 16, 8, 8}, {16, 16, 1, 1}, {1, 16, 8, 8});
    pointwise.filterDesc.flags = NUVRA::TensorFlags::Managed;
    const HolderPtr holder = SelectConvolutionShader(context_, pointwise);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->shader->kernelRecord, &kernelDatabase.at(15));
    EXPECT_EQ(calls_, 0);

    NUVRA::ConvolutionDesc window = Convolution({1, 16, 8, 8}, {16, 16, 3, 3}, {1, 16, 6, 6});
    window.filterDesc.flags = NUVRA::TensorFlags::Managed;
    // Nine taps instead of one: the managed filter rules the product out, and the convolution
    // kernels are asked instead.
    EXPECT_EQ(SelectConvolutionShader(context_, window), nullptr);
    EXPECT_EQ(calls_, 1);
}

TEST_F(ConvolutionSelectionTest, QueryWithoutRequestsAsksNoSelector)
{
    ConvolutionLayoutQuery query = WindowQuery();
    ConvolutionRequirementList list{};
    // A stale count, to show that the query resets the list even when there is nothing to answer.
    list.count = 3;
    QueryConvolutionTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(calls_, 0);

    // The products' kernels lack the bit of the output that their query request always sets, so the request
    // passes on to the convolution kernels.
    query.requestCount = 1;
    QueryConvolutionTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(calls_, 1);

    // A convolution the library cannot run is refused before any selector is asked.
    for (const auto& spoil : std::initializer_list<void (*)(ConvolutionLayoutQuery&)>{
             [](ConvolutionLayoutQuery& q) {
                 q.desc.attributes.activation = {NUVRA::ActivationFunction::Softmax, {}, 0};
             },
             [](ConvolutionLayoutQuery& q) { q.desc.attributes.mode = NUVRA::ConvolutionMode::Convolution; },
         }) {
        // Works on a copy, so that each change is tried alone on a query that got through above.
        ConvolutionLayoutQuery refused = query;
        spoil(refused);
        QueryConvolutionTensorRequirements(context_, refused, list);
        EXPECT_EQ(list.count, 0u);
    }
    // The 1 comes from the accepted query above; the refused ones added nothing.
    EXPECT_EQ(calls_, 1);

    // One more than the 16 requests a query can hold, which leaves the list empty.
    query.requestCount = 17;
    QueryConvolutionTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ConvolutionSelectionTest, ProductThatCannotBeBuiltGivesWayToTheConvolutionKernels)
{
    int productCalls = 0;
    // Drops the fixture's product kernels, one of which would build this convolution, so that the
    // failing one is the only product left.
    gemmBasedConvolutionSelectors.clear();
    gemmBasedConvolutionSelectors.push_back(std::make_unique<ProductRecorder>(productCalls));
    // Without this the unlisted shape would never reach the product kernels, and productCalls
    // would stay 0.
    context_.gemmBasedShapeListEnabled = 0;
    EXPECT_EQ(SelectConvolutionShader(context_, Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4})), nullptr);
    EXPECT_EQ(productCalls, 1);
    EXPECT_EQ(calls_, 1);
}

TEST_F(ConvolutionSelectionTest, QueryAsksTheProductKernelsOnlyForOneImageWithoutGroupsStridesOrOutputPadding)
{
    int productCalls = 0;
    gemmBasedConvolutionSelectors.clear();
    gemmBasedConvolutionSelectors.push_back(std::make_unique<ProductRecorder>(productCalls));
    ConvolutionLayoutQuery base = WindowQuery();
    base.requestCount = 1;
    // Each case makes at most one change to a query that the product kernels do get. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    const struct {
        const char* change;
        void (*apply)(ConvolutionLayoutQuery& query, Context& context);
        bool asked;
    } cases[] = {
        {"none", [](ConvolutionLayoutQuery&, Context&) {}, true},
        {"two images", [](ConvolutionLayoutQuery& q, Context&) { q.desc.inputDesc.size[0] = 2; }, false},
        {"two groups", [](ConvolutionLayoutQuery& q, Context&) { q.desc.attributes.groupCount = 2; }, false},
        {"backward",
         [](ConvolutionLayoutQuery& q, Context&) {
             q.desc.attributes.direction = NUVRA::ConvolutionDirection::Backward;
         },
         false},
        {"stride", [](ConvolutionLayoutQuery& q, Context&) { q.desc.attributes.stride[1] = 2; }, false},
        {"stride of a third axis", [](ConvolutionLayoutQuery& q, Context&) { q.desc.attributes.stride[2] = 2; }, true},
        {"output padding", [](ConvolutionLayoutQuery& q, Context&) { q.desc.attributes.outputPadding[3] = 1; }, false},
        {"output padding past the input's dimensions",
         [](ConvolutionLayoutQuery& q, Context&) { q.desc.attributes.outputPadding[4] = 1; }, true},
        {"switched off", [](ConvolutionLayoutQuery&, Context& c) { c.gemmBasedEnabled = 0; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ConvolutionLayoutQuery query = base;
        // A fresh context for each case keeps the switch turned off by the last one from reaching
        // others.
        Context context;
        c.apply(query, context);
        // Both counters start again at zero, so the expectations hold for one case and not for a
        // running total.
        productCalls = 0;
        calls_ = 0;
        ConvolutionRequirementList list{};
        QueryConvolutionTensorRequirements(context, query, list);
        EXPECT_EQ(productCalls, c.asked ? 1 : 0);
        // The product recorder marks nothing as served, so the request stays open even when it was
        // asked first.
        EXPECT_EQ(calls_, 1); // the convolution kernels are asked either way
    }
}

// The product kernels answer a query only for what selection would hand them: four dimensions in each tensor, as
// the product's words read them. Other counts are left to the convolution kernels.
TEST_F(ConvolutionSelectionTest, QueryAsksTheProductKernelsOnlyForFourDimensions)
{
    // The generic product kernel, unrestricted by its capabilities.
    gemmBasedConvolutionSelectors.clear();
    gemmBasedConvolutionSelectors.push_back(CreateGemmBasedSelector(7, nullptr));
    ConvolutionLayoutQuery base = WindowQuery();
    // With a single tap the output keeps the input's size, 8 - 1 + 1 = 8, which the next line
    // sets.
    base.desc.filterDesc.size = {8, 8, 1, 1};
    base.desc.outputDesc.size = {1, 8, 8, 8};
    base.requestCount = 1;
    const struct {
        const char* change;
        void (*apply)(ConvolutionLayoutQuery& query);
        bool answered;
    } cases[] = {
        {"none", [](ConvolutionLayoutQuery&) {}, true},
        {"a five-dimensional output",
         [](ConvolutionLayoutQuery& q) {
             // The fifth extent is 1, so the tensor holds as many elements as before and only the
             // number of dimensions differs.
             q.desc.outputDesc = {NUVRA::TensorDataType::Float32, {}, 5, {1, 8, 8, 8, 1}, {}};
         },
         false},
        {"a bias of two dimensions",
         [](ConvolutionLayoutQuery& q) { q.desc.biasDesc = {{NUVRA::TensorDataType::Float32, {}, 2, {1, 8}, {}}, 0}; },
         false},
        {"a bias of four",
         [](ConvolutionLayoutQuery& q) {
             // The same eight values as the bias of two dimensions above, now accepted because
             // they are spelled with four. The trailing 0 says that the bias is present.
             q.desc.biasDesc = {{NUVRA::TensorDataType::Float32, {}, 4, {1, 8, 1, 1}, {}}, 0};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ConvolutionLayoutQuery query = base;
        c.apply(query);
        ConvolutionRequirementList list{};
        QueryConvolutionTensorRequirements(context_, query, list);
        EXPECT_EQ(list.count, c.answered ? 1u : 0u);
        // Unlike the product recorder, the real kernel 7 serves the one request, and the
        // convolution kernels are then not asked. When it declines, the recorder is asked once and
        // the list stays empty.
        EXPECT_EQ(calls_, c.answered ? 0 : 1);
        calls_ = 0;
    }
}

TEST(ShapeKeyTest, HashesLikeTheMetacommandList)
{
    NUVRA::AdapterRecord record;
    record.Set(NUVRA::AdapterValue::Platform, {.product = 1210, .displayGeneration = 12, .revision = 3});
    NUVRA::ConvolutionDesc metacommand = Convolution({1, 64, 56, 56}, {64, 64, 3, 3}, {1, 64, 56, 56});
    // One pixel on each side keeps the size: 56 + 1 + 1 - 3 + 1 = 56.
    metacommand.attributes.startPadding = {1, 1, 0};
    metacommand.attributes.endPadding = {1, 1, 0};
    ConvolutionDesc desc = TranslateConvolutionDesc(metacommand);
    // The hash is taken from the normalized description, so this has to come between translation
    // and hashing.
    NormalizeConvolutionDesc(desc);
    EXPECT_EQ(ConvolutionShapeHash(desc, &record), NUVRA::GemmBasedShapeHash(metacommand, record.Platform()));
    // Having no adapter record hashes like a platform block with its default values.
    EXPECT_EQ(ConvolutionShapeHash(desc, nullptr), NUVRA::GemmBasedShapeHash(metacommand, NUVRA::PlatformBlock{}));
}

TEST(ShapeKeyTest, TakesEachTypeCodeAndTheRevisionWithoutItsSign)
{
    NUVRA::AdapterRecord record;
    // The key holds the revision as an unsigned 32-bit word, so -3 becomes 2^32 - 3 = 0xFFFFFFFD,
    // as expected below.
    record.Set(NUVRA::AdapterValue::Platform, {.product = 1210, .displayGeneration = 12, .revision = -3});
    using enum NUVRA::TensorDataType;
    // The 16-bit integer types have no type bit of their own, and share the code of every unknown type.
    const std::pair<NUVRA::TensorDataType, uint64_t> types[] = {{Float32, 0}, {Float16, 1}, {UInt32, 2}, {Int32, 3},
                                                                {UInt16, 8},  {Int16, 8},   {UInt8, 6},  {Int8, 7}};
    for (const auto& [type, code] : types) {
        SCOPED_TRACE(code);
        NUVRA::ConvolutionDesc metacommand = Convolution({1, 64, 56, 56}, {64, 64, 3, 3}, {1, 64, 56, 56});
        metacommand.attributes.startPadding = {1, 1, 0};
        metacommand.attributes.endPadding = {1, 1, 0};
        for (NUVRA::MetaCommandTensorDesc* tensor :
             {&metacommand.inputDesc, &metacommand.filterDesc, &metacommand.outputDesc}) {
            // All three tensors change together, so the expected code does not depend on which of
            // them the key reads.
            tensor->dataType = type;
        }
        ConvolutionDesc desc = TranslateConvolutionDesc(metacommand);
        NormalizeConvolutionDesc(desc);
        // Writes the key out by hand, so a mistake shared by both hash functions would still show.
        // The input is given as features and image size, without the number of images.
        const NUVRA::GemmBasedShapeKey expected{
            .product = 33,
            .revision = 0xFFFFFFFD,
            .dimensionCount = 4,
            .input = {64, 56, 56},
            .outputFeatures = 64,
            .filter = {3, 3},
            .stride = {1, 1},
            .dilation = {1, 1},
            .startPadding = {1, 1},
            .dataType = code,
        };
        EXPECT_EQ(ConvolutionShapeHash(desc, &record), expected.Hash());
    }
}

TEST(TeardownTest, EmptiesEveryRegistryAndMayRunAtOnce)
{
    int calls = 0;
    convolutionSelectors.push_back(std::make_unique<Recorder>(calls));
    gemmBasedConvolutionSelectors.push_back(CreateGemmBasedSelector(7, nullptr));
    gemmSelectors.push_back(CreateGemmSelector(7, nullptr));
    maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    // The registries are filled before this thread starts, since adding to them while it empties
    // them would be a race. Both teardowns may then overlap.
    std::thread other([] { DestroyContext(nullptr); });
    DestroyContext(CreateContext(nullptr));
    // The registries may be read without a lock only once the other thread is done.
    other.join();
    EXPECT_TRUE(convolutionSelectors.empty());
    EXPECT_TRUE(gemmBasedConvolutionSelectors.empty());
    EXPECT_TRUE(gemmSelectors.empty());
    EXPECT_TRUE(maskSelectors.empty());
}

TEST(TeardownTest, ClosingAnAdapterEmptiesTheRegistries)
{
    gemmSelectors.push_back(CreateGemmSelector(7, nullptr));
    maskSelectors.push_back(std::make_unique<MaskShaderSelector>());
    {
        // The block ends the adapter's life before the last checks, because it is its destructor
        // that empties the registries.
        const NUVRA::sim::Adapter adapter;
        // Opening the adapter leaves the registered selector in place.
        EXPECT_EQ(gemmSelectors.size(), 1u);
    }
    EXPECT_TRUE(gemmSelectors.empty());
    EXPECT_TRUE(maskSelectors.empty());
}

} // namespace
} // namespace KSEL
