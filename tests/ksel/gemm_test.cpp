/*
 * Follows a matrix product from its descriptor to its launch. A descriptor is translated and
 * finalised, a request mask is built from it, and the first selector that applies creates a
 * shader, whose build options, key, scalar words and dispatch offsets are compared with worked
 * values. The selection fixture fills the shared kernel database before it creates its selectors,
 * because they are given pointers to masks inside it. A second fixture collects the records that
 * answer layout queries, in a list and served flags that carry over from one call to the next. The
 * last test runs a convolution as a matrix product.
 */
#include "ksel/gemm_selectors.h"
#include "ksel/gemm_shaders.h"
#include "ksel/requests.h"
#include "ksel/selection.h"
#include "ml/gemm_selection.h"
#include "tensors.h"

#include <velna/adapter_record.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace KSEL {
namespace {

using NUVRA::MetaCommandTensorDesc;
using NUVRA::TensorDataType;
using NUVRA::TensorExtents;

using Testing::Convolution;
using Testing::Gemm;
using Testing::Packed;

/// Dense and five-dimensional, the last dimension innermost.
MetaCommandTensorDesc Packed5(TensorExtents size)
{
    // Packed supplies the type and the other fields; the dimension count, strides and physical
    // size are then replaced. Sizes {1, 1, 64, 32, 1} give the strides {2048, 2048, 32, 1, 1} and
    // 2048 elements.
    MetaCommandTensorDesc tensor = Packed(size);
    tensor.dimensionCount = 5;
    uint64_t step = 1;
    // The test comes before the decrement, so the body sees 4 down to 0 and the unsigned index
    // never has to go below zero for the loop to end.
    for (size_t d = 5; d-- != 0;) {
        tensor.stride[d] = step;
        step *= size[d];
    }
    tensor.physicalSizeInElements = step;
    return tensor;
}

// FinalizeGemmDesc works in place, so it is applied to the translated copy and the caller's
// descriptor stays as it was.
GemmDesc Finalized(const NUVRA::GemmDesc& desc)
{
    GemmDesc translated = TranslateGemmDesc(desc);
    FinalizeGemmDesc(translated);
    return translated;
}

/// The registry's order of the matrix kernels.
constexpr uint32_t GemmOrder[] = {16, 17, 18, 8, 7, 12, 10, 11};

// selectors_ runs parallel to GemmOrder: the selector at index i belongs to the kernel
// GemmOrder[i], and Select relies on this to name the winner. Both must therefore keep the same
// order and length.
class GemmSelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The database is shared beyond this fixture, so entries left by anything that ran earlier
        // are dropped before it is filled.
        kernelDatabase.clear();
        FillKernelDatabase(nullptr, context_);
        for (const uint32_t id : GemmOrder) {
            // at() throws for an id that FillKernelDatabase did not add, so a missing kernel stops
            // the setup instead of being passed over in the selection.
            selectors_.push_back(CreateGemmSelector(id, &kernelDatabase.at(id).capabilities));
        }
    }
    void TearDown() override { kernelDatabase.clear(); }

    /// The first selector that applies, as the front end walks them.
    std::pair<uint32_t, HolderPtr> Select(const NUVRA::GemmDesc& metacommand) const
    {
        const GemmDesc desc = Finalized(metacommand);
        const CapabilityMasks request = BuildGemmRequest(desc);
        for (size_t i = 0; i < selectors_.size(); ++i) {
            if (selectors_[i]->IsApplicable(desc, request, context_)) {
                // Only the winner creates a shader, and its holder may be null; the id tells which
                // selector applied even then.
                return {GemmOrder[i], selectors_[i]->CreateShader(desc, context_)};
            }
        }
        return {0, nullptr};
    }

    // Select passes this on each call, so a test can flip a switch between two calls and keep the
    // same selectors.
    Context context_;
    std::vector<std::unique_ptr<GemmShaderSelector>> selectors_;
};

TEST_F(GemmSelectionTest, PackedProductGetsTheGenericKernelWithTheMetacommandsWords)
{
    const NUVRA::GemmDesc metacommand = Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100});
    const auto [kernel, holder] = Select(metacommand);
    ASSERT_EQ(kernel, 7u);
    // The cast is unchecked. It is valid because the assertion above has fixed the kernel as 7,
    // and a failed assertion leaves the test before this point.
    const auto& shader = static_cast<const GemmGenericShader&>(*holder->shader);
    EXPECT_EQ(shader.groupCount, (std::array<uint32_t, 3>{4, 2, 1}));
    EXPECT_EQ(shader.GetKey().size(), 64u);
    EXPECT_EQ(shader.bufferCount, 3u);

    // The plan comes from the same descriptor by the metacommand's own route, so the comparisons
    // below tie the options, scalar words and group count of the two routes together.
    const std::optional<NUVRA::GemmKernelPlan> plan =
        NUVRA::SetupGemmKernel(NUVRA::PrepareGemmDesc(metacommand), NUVRA::GemmUse::MetaCommand);
    ASSERT_TRUE(plan);
    std::string options;
    shader.GetBuildOptions(options);
    EXPECT_EQ(options, plan->options);
    const auto& scalars = std::get<NUVRA::GemmScalars>(plan->scalars);
    // The bit_cast compiles only while GemmScalars is exactly 15 words long, and it compares the
    // floats among them bit for bit.
    EXPECT_EQ(shader.ScalarWordsOf(), (std::bit_cast<std::array<uint32_t, 15>>(scalars)));
    EXPECT_EQ(shader.groupCount, (std::array<uint32_t, 3>{plan->groups.x, plan->groups.y, plan->groups.z}));
}

TEST_F(GemmSelectionTest, KernelsFollowShapeTypeAndTransposition)
{
    NUVRA::GemmDesc half = Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100});
    // The three operands and the precision attribute change to Float16 together, so the product is
    // half precision throughout.
    for (MetaCommandTensorDesc* t : {&half.aDesc, &half.bDesc, &half.outputDesc}) {
        t->dataType = TensorDataType::Float16;
    }
    half.attributes.precision = TensorDataType::Float16;
    // A is stored as 32 x 64 and read as 64 x 32, so this is the same 64 x 100 product with an
    // inner size of 32. The transposed cases below keep that product too.
    NUVRA::GemmDesc transposedA = Gemm({1, 1, 32, 64}, {1, 1, 32, 100}, {1, 1, 64, 100});
    transposedA.attributes.aTransform = NUVRA::MatrixTransform::Transpose;
    NUVRA::GemmDesc both = Gemm({1, 1, 32, 64}, {1, 1, 100, 32}, {1, 1, 64, 100});
    both.attributes.aTransform = NUVRA::MatrixTransform::Transpose;
    both.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    NUVRA::GemmDesc transposedB = Gemm({1, 1, 64, 32}, {1, 1, 100, 32}, {1, 1, 64, 100});
    transposedB.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    NUVRA::GemmDesc batched = Gemm({2, 1, 64, 32}, {2, 1, 32, 100}, {2, 1, 64, 100});
    // The kernels take rows and columns from the third and fourth sizes, which five dimensions do not hold.
    NUVRA::GemmDesc fiveDimensions = Gemm({1, 1, 64, 32}, {1, 1, 32, 1}, {1, 1, 64, 1});
    // The third and fourth sizes still read as 64 x 32 times 32 x 1, the shape kernel 17 takes in
    // four dimensions, so the dimension count has to turn this product away.
    fiveDimensions.aDesc = Packed5({1, 1, 64, 32, 1});
    fiveDimensions.bDesc = Packed5({1, 1, 32, 1, 3});
    fiveDimensions.outputDesc = Packed5({1, 1, 64, 1, 3});
    NUVRA::GemmDesc transposedRow = fiveDimensions;
    // Here the third and fourth sizes of B are 1 x 32, which the transposition would turn into a
    // column.
    transposedRow.bDesc = Packed5({1, 1, 1, 32, 3});
    transposedRow.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    // A kernel of 0 means that no selector applied. Whole tiles of 64 x 32 with k = 16 go to
    // kernel 8; changing k to 24 or m to 48 makes it refuse, and the product falls to kernel 7,
    // the next in GemmOrder.
    const struct {
        const char* name;
        NUVRA::GemmDesc desc;
        uint32_t kernel;
    } cases[] = {
        {"whole tiles", Gemm({1, 1, 64, 16}, {1, 1, 16, 32}, {1, 1, 64, 32}), 8},
        {"ragged k", Gemm({1, 1, 64, 24}, {1, 1, 24, 32}, {1, 1, 64, 32}), 7},
        {"ragged m", Gemm({1, 1, 48, 16}, {1, 1, 16, 32}, {1, 1, 48, 32}), 7},
        {"half", half, 12},
        {"transposed a", transposedA, 10},
        {"both transposed", both, 11},
        {"transposed b has no kernel", transposedB, 0},
        {"matrix times vector", Gemm({1, 1, 64, 32}, {1, 1, 32, 1}, {1, 1, 64, 1}), 17},
        {"five dimensions", fiveDimensions, 0},
        {"a transposed row of five dimensions", transposedRow, 0},
        {"batches need the switch", batched, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Select(c.desc).first, c.kernel) << c.name;
    }
    // The same product that was refused in the table is now taken, so the switch alone had held it
    // back.
    context_.enableBatchedGemm = 1;
    EXPECT_EQ(Select(batched).first, 7u);
}

TEST_F(GemmSelectionTest, VectorKernelsTakeTheMatrixFirst)
{
    // A single row times a transposed matrix: B is the matrix.
    NUVRA::GemmDesc row = Gemm({1, 1, 1, 32}, {1, 1, 50, 32}, {1, 1, 1, 50});
    row.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    const auto [kernel, holder] = Select(row);
    ASSERT_EQ(kernel, 17u);
    const auto& shader = static_cast<const GemvGenericShader&>(*holder->shader);
    // The matrix is the second operand here, so the shader reports its inputs as swapped; the
    // plain case further down reports 0.
    EXPECT_EQ(shader.inputsSwapped, 1u);
    EXPECT_EQ(shader.ScalarWordsOf()[0], 50u); // h: the rows of B
    EXPECT_EQ(shader.ScalarWordsOf()[1], 1u);  // one vector
    EXPECT_EQ(shader.ScalarWordsOf()[2], 32u);
    EXPECT_EQ(shader.GetKey().size(), 44u);
    // Without C, beta and the pitches of C are 0.
    for (const size_t word : {4, 11, 16, 20}) {
        EXPECT_EQ(shader.ScalarWordsOf()[word], 0u) << word;
    }
    EXPECT_EQ(shader.GetInputTransform(3), InputTransform::NoSuchInput);
    EXPECT_EQ(shader.groupCount, (std::array<uint32_t, 3>{1, 50, 1})); // a row of 16 items for each row of B

    // A plain matrix times a column: A comes first, with a row of items for each row of the output.
    const auto [plainKernel, plainHolder] = Select(Gemm({1, 1, 64, 32}, {1, 1, 32, 1}, {1, 1, 64, 1}));
    ASSERT_EQ(plainKernel, 17u);
    const auto& plain = static_cast<const GemvGenericShader&>(*plainHolder->shader);
    EXPECT_EQ(plain.inputsSwapped, 0u);
    EXPECT_EQ(plain.ScalarWordsOf()[0], 64u);
    EXPECT_EQ(plain.ScalarWordsOf()[1], 1u);
    EXPECT_EQ(plain.ScalarWordsOf()[2], 32u);
    EXPECT_EQ(plain.localSize, (std::array<uint32_t, 3>{16, 1, 1}));
    EXPECT_EQ(plain.groupCount, (std::array<uint32_t, 3>{1, 64, 1}));

    // A transposed matrix times a column: a row of items for every two of A's columns. Its kernel's record admits
    // no transposed A, so only an unrestricted selector takes it.
    const std::unique_ptr<GemmShaderSelector> transposed = CreateGemmSelector(16, nullptr);
    // Both counts need 32 rows of items: 64 / 2 is 32, and 63 / 2 is rounded up so that the odd
    // last column is still covered.
    for (const uint64_t columns : {64u, 63u}) {
        SCOPED_TRACE(columns);
        NUVRA::GemmDesc product = Gemm({1, 1, 32, columns}, {1, 1, 32, 1}, {1, 1, columns, 1});
        product.attributes.aTransform = NUVRA::MatrixTransform::Transpose;
        const GemmDesc desc = Finalized(product);
        ASSERT_TRUE(transposed->IsApplicable(desc, BuildGemmRequest(desc), context_));
        const HolderPtr gemv = transposed->CreateShader(desc, context_);
        EXPECT_EQ(gemv->shader->groupCount, (std::array<uint32_t, 3>{1, 32, 1}));
    }

    // A single row times a plain matrix has no vector kernel.
    EXPECT_EQ(Select(Gemm({1, 1, 1, 32}, {1, 1, 32, 50}, {1, 1, 1, 50})).first, 7u);

    // The vector kernels index four dimensions of every operand.
    NUVRA::GemmDesc flat = Gemm({1, 1, 64, 32}, {1, 1, 32, 1}, {1, 1, 64, 1});
    GemmDesc desc = Finalized(flat);
    // Only the count is lowered, after finalising; the sizes still describe a column that kernel
    // 17, at index 1 of GemmOrder, would take.
    desc.b.dimensionCount = 3;
    EXPECT_FALSE(selectors_[1]->IsApplicable(desc, BuildGemmRequest(desc), context_));
}

TEST(GemmShaderTest, WorkSizesAndEpilogueFollowTheLaunch)
{
    NUVRA::GemmDesc metacommand = Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100});
    metacommand.attributes.alpha = 0.5f;
    metacommand.attributes.beta = -2.0f;
    const KernelRecord record{.sourceLength = 21337, .kernelTag = 0xFFFC39A210243136};
    const GemmLaunchConfig config{
        .m = 64, .n = 100, .k = 32, .localSizeX = 16, .localSizeY = 1, .columnsPerItem = 4, .rowsPerItem = 8};
    const GemmGenericShader shader(Finalized(metacommand), record, config);
    // 100 columns at 4 an item need 25 items, rounded up to 32 by groups of 16, which makes 2
    // groups. 64 rows at 8 an item need 8 items, and groups one item deep make 8 groups of them.
    EXPECT_EQ(shader.globalSize, (std::array<uint32_t, 3>{32, 8, 1}));
    EXPECT_EQ(shader.groupCount, (std::array<uint32_t, 3>{2, 8, 1}));
    std::string options;
    shader.GetBuildOptions(options);
    // ALPHA is a flag and not the value: it is 0 for an alpha of 0.5 and 1 in the test below,
    // where alpha is 1. The value itself travels in scalar word 3.
    EXPECT_EQ(options, " -DSUB_GROUP_SIZE=16 -DFP16_UNIT_USED=0 -DLWG_WIDTH=16 -DLWG_DEPTH=1 -DC_TERM=0 -DALPHA=0"
                       " -DBETA=1 -DC_TERM_X_VALUE_BROADCASTED=0");
    const auto& words = shader.ScalarWordsOf();
    EXPECT_EQ(words[4], 0u); // no C, so no beta
    EXPECT_EQ(words[11], 0u);
    EXPECT_EQ(std::bit_cast<float>(words[3]), 0.5f);
    std::array<uint32_t, 12> key;
    // The copy skips the first 16 bytes, or four words, and the 12 words it takes reach exactly to
    // the end of the 64-byte key. So key[4] here is word 8 of the whole key, the activation, and
    // key[5] is its first parameter.
    std::memcpy(key.data(), shader.GetKey().data() + 16, sizeof key);
    EXPECT_EQ(key[4], NoActivation);
    EXPECT_EQ(std::bit_cast<float>(key[5]), 1.0f);
}

// The activation, with both its parameters, comes before the C term in both kinds of matrix kernel.
TEST(GemmShaderTest, EpilogueOptionsFollowTheActivationAndTheCTerm)
{
    // The descriptor is taken by value, so the caller's product is not changed and the finished
    // copy is returned.
    const auto withEpilogue = [](NUVRA::GemmDesc desc, float alpha) {
        desc.attributes.activation = {NUVRA::ActivationFunction::ScaledTanh, {2.0f, 0.5f}, 0};
        desc.attributes.alpha = alpha;
        desc.attributes.beta = 0.5f;
        return desc;
    };
    // Keys and scalar words hold floats as raw bits in 32-bit words, so the expected floats are
    // converted the same way and compared exactly.
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const KernelRecord record{};

    NUVRA::GemmDesc product = withEpilogue(Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100}), 1.0f);
    // One value of C for each row, the same across X.
    product.cDesc = {{.dataType = TensorDataType::Float32,
                      .dimensionCount = 4,
                      .size = {1, 1, 64, 100},
                      .stride = {64, 64, 1, 0},
                      .physicalSizeInElements = 64},
                     0};
    // The config is given by position: m = 64, n = 100 and k = 32, then after a 0 a group of 16 x
    // 1 items, each of 4 columns by 8 rows.
    const GemmGenericShader gemm(Finalized(product), record, {64, 100, 32, 0, 16, 1, 4, 8, 0});
    std::string options;
    gemm.GetBuildOptions(options);
    // C has a stride of 0 along its innermost dimension, so its 64 stored values serve all 100
    // columns, and that turns the broadcast option on.
    EXPECT_EQ(options, " -DSUB_GROUP_SIZE=16 -DFP16_UNIT_USED=0 -DLWG_WIDTH=16 -DLWG_DEPTH=1"
                       " -DACTIVATION_FUNCTION_SCALED_TANH -DNL_M=2 -DNL_N=0.5 -DC_TERM=1 -DALPHA=1 -DBETA=1"
                       " -DC_TERM_X_VALUE_BROADCASTED=1");
    // The first four words are 0 with an empty record. From word 8 on, the key mirrors the
    // options: activation 11 with its two parameters, the C term flag, alpha, beta and the
    // broadcast flag. Unlike the options, it holds the values of alpha and beta, so shaders that
    // differ only in those have different keys.
    EXPECT_EQ(gemm.Key().words, (std::array<uint32_t, 16>{0, 0, 0, 0, 0, 16, 16, 1, 11, bits(2.0f), bits(0.5f), 1,
                                                          bits(1.0f), bits(0.5f), 1, 0}));
    EXPECT_EQ(gemm.ScalarWordsOf()[4], bits(0.5f));
    // The row pitch of C is its stride in the third dimension, 1, since each row stores a single
    // value.
    EXPECT_EQ(gemm.ScalarWordsOf()[11], 1u);
    // The same C stored whole varies along X: there, but not broadcast.
    product.cDesc = {Packed({1, 1, 64, 100}), 0};
    const GemmGenericShader whole(Finalized(product), record, {64, 100, 32, 0, 16, 1, 4, 8, 0});
    // The string still holds the options of the previous shader. The expectation lists one set
    // only, so GetBuildOptions has to replace the contents and not append to them.
    whole.GetBuildOptions(options);
    EXPECT_EQ(options, " -DSUB_GROUP_SIZE=16 -DFP16_UNIT_USED=0 -DLWG_WIDTH=16 -DLWG_DEPTH=1"
                       " -DACTIVATION_FUNCTION_SCALED_TANH -DNL_M=2 -DNL_N=0.5 -DC_TERM=1 -DALPHA=1 -DBETA=1"
                       " -DC_TERM_X_VALUE_BROADCASTED=0");

    NUVRA::GemmDesc column = withEpilogue(Gemm({1, 1, 64, 32}, {1, 1, 32, 1}, {1, 1, 64, 1}), 0.5f);
    column.cDesc = {Packed({1, 1, 64, 1}), 0};
    const GemvGenericShader gemv(Finalized(column), record, {64, 1, 32, 0, 16, 1, 16, 64});
    gemv.GetBuildOptions(options);
    EXPECT_EQ(options, " -DACTIVATION_FUNCTION_SCALED_TANH -DNL_M=2 -DNL_N=0.5 -DC_TERM=1 -DALPHA=0 -DBETA=1");
    // The vector kernel's key is 11 words, the 44 bytes seen above. It carries the activation, the
    // C term flag, alpha and beta, but has no words for the group size or for broadcasting along
    // X.
    EXPECT_EQ(gemv.Key().words,
              (std::array<uint32_t, 11>{0, 0, 0, 0, 11, bits(2.0f), bits(0.5f), 1, bits(0.5f), bits(0.5f), 0}));
}

TEST(GemmShaderTest, EachMatrixOfTheBatchHasItsDispatch)
{
    NUVRA::GemmDesc metacommand = Gemm({2, 3, 4, 5}, {2, 3, 5, 6}, {2, 3, 4, 6});
    metacommand.cDesc = {Packed({2, 3, 4, 6}), 0};
    const KernelRecord record{};
    const GemmGenericShader shader(Finalized(metacommand), record, {4, 6, 5, 0, 8, 4, 4, 8, 0});
    // The two batch sizes multiply, 2 x 3 = 6, and C counts as a fourth buffer beside A, B and the
    // output.
    EXPECT_EQ(shader.dispatchCount, 6u);
    EXPECT_EQ(shader.bufferCount, 4u);
    auto& offsets = const_cast<GemmGenericShader&>(shader);
    offsets.SetInputOffset(0, 1000);
    offsets.SetInputOffset(1, 2000);
    offsets.SetInputOffset(2, 3000);
    offsets.SetOutputOffset(4000);
    offsets.SetInputOffset(3, 9);
    // Inputs 0 to 2 are A, B and C. An offset set for index 3 is dropped, so it reads back as 0
    // and not as 9.
    EXPECT_EQ(shader.GetInputOffset(3), 0u);

    std::array<uint32_t, 15> words{};
    std::array<uint32_t, 3> groups{};
    // Dispatch 4 splits by the inner batch size of 3 into an outer index 4 / 3 = 1 and an inner
    // index 4 % 3 = 1. A matrix of A holds 4 x 5 = 20 elements, so an outer step is 60. The last
    // argument of 0 asks for the scalar words and the group count.
    shader.GetDispatch(4, words.data(), groups, 0);
    // Batch indices 1 and 1: A moves by 60 + 20, B by 90 + 30, C and the output by 72 + 24.
    EXPECT_EQ(words[5], 1080u);
    EXPECT_EQ(words[6], 2120u);
    EXPECT_EQ(words[7], 3096u);
    EXPECT_EQ(words[8], 4096u);
    EXPECT_EQ(words[0], 4u);
    EXPECT_EQ(groups, shader.groupCount);

    std::array<uint32_t, 15> onlyOffsets{};
    std::array<uint32_t, 3> untouched{};
    // A flag of 1 writes just the four offset words, 5 to 8, and leaves the other words and the
    // group count alone. Dispatch 1 has the indices 0 and 1, so A moves by 20, B by 30, and C and
    // the output by 24.
    shader.GetDispatch(1, onlyOffsets.data(), untouched, 1);
    EXPECT_EQ(onlyOffsets, (std::array<uint32_t, 15>{0, 0, 0, 0, 0, 1020, 2030, 3024, 4024}));
    EXPECT_EQ(untouched, (std::array<uint32_t, 3>{}));
    // Dispatch 3 is the first matrix of the second outer batch: indices 1 and 0.
    shader.GetDispatch(3, onlyOffsets.data(), untouched, 1);
    // The same array is used again without clearing: offsets are written afresh from the base
    // offsets, not added to what the array holds. A is at 1000 + 60 and B at 2000 + 90.
    EXPECT_EQ(onlyOffsets, (std::array<uint32_t, 15>{0, 0, 0, 0, 0, 1060, 2090, 3072, 4072}));
    // Any other flag value asks for everything.
    std::array<uint32_t, 15> everything{};
    std::array<uint32_t, 3> counted{};
    shader.GetDispatch(3, everything.data(), counted, 2);
    EXPECT_EQ(everything[0], 4u);
    EXPECT_EQ(everything[5], 1060u);
    EXPECT_EQ(counted, shader.groupCount);

    std::array<uint32_t, 15> beyond{};
    // Dispatches run from 0 to 5, so 6 is one past the end, and the words are left as they were.
    shader.GetDispatch(6, beyond.data(), groups, 0);
    EXPECT_EQ(beyond, (std::array<uint32_t, 15>{}));
}

// With the matrix in B, the vector's elements lie along A's innermost dimension, and so do those of C and the
// result; the channel and batch pitches swap their first two operands.
TEST(GemvShaderTest, PitchesFollowWhichOperandIsTheMatrix)
{
    NUVRA::GemmDesc metacommand = Gemm({2, 3, 1, 32}, {2, 3, 50, 32}, {2, 3, 1, 50});
    metacommand.attributes.bTransform = NUVRA::MatrixTransform::Transpose;
    metacommand.cDesc = {Packed({2, 3, 1, 50}), 0};
    metacommand.attributes.beta = 0.5f;
    // The descriptor is translated but not finalised, so the words below follow from the sizes and
    // strides as given.
    const GemmDesc desc = TranslateGemmDesc(metacommand);
    const KernelRecord record{};
    // With the matrix in B, its pitches come first: a row step of 32, a channel step of 50 x 32 =
    // 1600 and a batch step of 3 x 1600 = 4800. The vector follows with 1, 32 and 96. With the
    // flag at 0 the channel and batch pairs are the other way round, and the row pitches are those
    // of whole rows, 32 for both inputs and 50 for C and the output.
    const struct {
        uint32_t matrixIsB;
        std::array<uint32_t, 4> rowPitches; ///< ldA, ldB, ldC, ldDst
        std::array<uint32_t, 2> channelPitches;
        std::array<uint32_t, 2> batchPitches;
    } cases[] = {
        {1, {32, 1, 1, 1}, {1600, 32}, {4800, 96}},
        {0, {32, 32, 50, 50}, {32, 1600}, {96, 4800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matrixIsB);
        // Both cases share one descriptor, and only the flag in the config changes. The shader
        // takes the operand order from that flag and does not work it out from the shapes.
        const GemvGenericShader shader(desc, record, {50, 1, 32, c.matrixIsB, 16, 1, 16, 50});
        const auto& words = shader.ScalarWordsOf();
        const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
        // The words run as h, the number of vectors, the inner size, alpha, beta, four offsets
        // that are still 0, the four row pitches, the inner batch size of 3, then the channel
        // pitches and the batch pitches of A, B, C and the output. C and the output step by 50 for
        // a channel and 150 for a batch.
        EXPECT_EQ(words, (std::array<uint32_t, 24>{50,
                                                   1,
                                                   32,
                                                   bits(1.0f),
                                                   bits(0.5f),
                                                   0,
                                                   0,
                                                   0,
                                                   0,
                                                   c.rowPitches[0],
                                                   c.rowPitches[1],
                                                   c.rowPitches[2],
                                                   c.rowPitches[3],
                                                   3,
                                                   c.channelPitches[0],
                                                   c.channelPitches[1],
                                                   50,
                                                   50,
                                                   c.batchPitches[0],
                                                   c.batchPitches[1],
                                                   150,
                                                   150,
                                                   0,
                                                   32}));
        EXPECT_EQ(shader.inputsSwapped, c.matrixIsB);
        // Both batch dimensions go into the third dimension of a single dispatch, 2 x 3 = 6,
        // whereas the matrix kernels use a dispatch for each matrix.
        EXPECT_EQ(shader.groupCount, (std::array<uint32_t, 3>{1, 50, 6}));
        EXPECT_EQ(shader.globalSize, (std::array<uint32_t, 3>{16, 50, 6}));
        EXPECT_EQ(shader.bufferCount, 4u);
    }
}

TEST(GemmSelectorTest, CapabilityTestAndOwnRules)
{
    const Context context;
    const std::unique_ptr<GemmShaderSelector> unrestricted = CreateGemmSelector(7, nullptr);
    GemmDesc anything = Finalized(Gemm({2, 1, 4, 4}, {2, 1, 4, 4}, {2, 1, 4, 4}));
    // Null capabilities switch the mask test off: a request with every bit set passes, and so does
    // a product of two batches in a context that does not enable them.
    EXPECT_TRUE(unrestricted->IsApplicable(anything, {~0u, ~0u, ~0u, ~0u}, context));

    const CapabilityMasks nnsp{0x00100000, 0x01010101, 0x01010101, 0x000001F4};
    const std::unique_ptr<GemmShaderSelector> wholeTiles = CreateGemmSelector(8, &nnsp);
    const struct {
        uint32_t m, n, k;
        bool applies;
    } shapes[] = {{64, 32, 16, true}, {48, 32, 16, false}, {64, 32, 24, false}};
    // The masks admit all three products, so the kernel's own tile rule decides: m = 48 breaks it
    // in the second shape and k = 24 in the third.
    for (const auto& s : shapes) {
        const GemmDesc desc = Finalized(Gemm({1, 1, s.m, s.k}, {1, 1, s.k, s.n}, {1, 1, s.m, s.n}));
        EXPECT_EQ(wholeTiles->IsApplicable(desc, BuildGemmRequest(desc), context), s.applies) << s.m << s.k;
    }
    EXPECT_EQ(CreateGemmSelector(9, nullptr), nullptr);

    // A kernel without the matrix-by-matrix bit is not held back by the batch switch.
    const CapabilityMasks vector{0x001F0000, 0x01010101, 0x01010101, 0x000001E6};
    EXPECT_TRUE(PassesCapabilityTest(&vector, {0, 0, 0, 0x20}, context, true));
    // 0x20 is contained in both 0x1F4 and 0x1E6, so the masks do not explain the different
    // answers. This context leaves batches off, and that holds back only the kernel with the
    // matrix-by-matrix bit.
    EXPECT_FALSE(PassesCapabilityTest(&nnsp, {0, 0, 0, 0x20}, context, true));
    // 0x02 is not among the bits of 0x01010101, so the request is refused. With the last argument
    // false, the same mismatch in this word is let pass.
    EXPECT_FALSE(PassesCapabilityTest(&nnsp, {0, 0x02, 0, 0}, context, true));
    EXPECT_TRUE(PassesCapabilityTest(&nnsp, {0, 0x02, 0, 0}, context, false));
}

TEST(GemmSelectorTest, AnEmptyInnerBatchGetsNoShader)
{
    const Context context;
    GemmDesc desc = Finalized(Gemm({1, 1, 64, 32}, {1, 1, 32, 64}, {1, 1, 64, 64}));
    for (const uint32_t id : {8u, 7u, 12u, 10u, 11u}) {
        const std::unique_ptr<GemmShaderSelector> selector = CreateGemmSelector(id, nullptr);
        // The size is set to 1 again for each kernel, because the round before left it at 0. The
        // shader created here shows that the zero alone causes the null below.
        desc.a.size[1] = 1;
        EXPECT_NE(selector->CreateShader(desc, context), nullptr) << id;
        desc.a.size[1] = 0;
        EXPECT_EQ(selector->CreateShader(desc, context), nullptr) << id;
    }
}

TEST(MaskSelectorTest, TakesWideImagesOfUnchangedSize)
{
    // Both sides have to exceed 32 and the output must keep the size of the input: 33 x 33 passes,
    // a side of exactly 32 fails in either position, and 64 x 64 shrinking to 62 x 62 fails too.
    const struct {
        uint32_t inH, inW, outH, outW;
        bool applies;
    } cases[] = {{33, 33, 33, 33, true}, {32, 64, 32, 64, false}, {64, 32, 64, 32, false}, {64, 64, 62, 62, false}};
    const MaskShaderSelector selector;
    for (const auto& c : cases) {
        ConvolutionDesc desc;
        desc.input.size = {1, 1, c.inH, c.inW, 0};
        desc.output.size = {1, 1, c.outH, c.outW, 0};
        EXPECT_EQ(selector.IsApplicable(desc), c.applies) << c.inH << "x" << c.inW;
    }
}

// list_ and served_ build up over successive Append calls, as one selector after another answers
// the same query. A test that starts a new query has to reset both, or the flags of the old one
// would hide its requests.
class GemmRequirementTest : public testing::Test {
protected:
    GemmRequirementTest()
    {
        query_.desc.aDesc = {TensorDataType::Float32, {}, 4, {1, 1, 64, 32}, {}};
        // The columns of B are the only dimension here with a stride. The expected physical size
        // of 100 counts each column once and is not multiplied by the stride of 2.
        query_.desc.bDesc = {TensorDataType::Float32, {}, 4, {1, 1, 32, 100}, {0, 0, 0, 2}};
        query_.desc.cDesc.isNull = 1;
        query_.desc.outputDesc = {TensorDataType::Float32, {}, 4, {1, 1, 64, 100}, {}};
        query_.desc.attributes.activation.isNull = 1;
        record_.Set(NUVRA::AdapterValue::TensorPlacement, 1000);
        // The context keeps a pointer to the record, which is a member of the fixture and so lives
        // as long as the context does.
        context_.platformInfo = &record_;
    }

    void Append(const GemmShaderSelector& selector)
    {
        // The platform record is passed twice, by itself and inside the context. Both come from
        // context_ at the time of the call, so clearing the pointer there is enough to test its
        // absence.
        selector.AppendTensorRequirements(GemmQueryInfoOf(query_), BuildGemmQueryRequest(query_), list_, served_,
                                          context_.platformInfo, context_);
    }

    GemmLayoutQuery query_{};
    NUVRA::AdapterRecord record_;
    Context context_;
    GemmRequirementList list_{};
    // There is one flag for each request, nonzero once it has been answered. A query that counts
    // more than these 16 requests gets no records.
    ServedFlags served_ = ServedFlags(16);
};

TEST_F(GemmRequirementTest, EachOpenRequestGetsOneRecord)
{
    query_.requestCount = 3;
    const NUVRA::TensorFlags NHWC{2};
    query_.requests[1] = {NHWC, {}, {}, {}};
    // Request 2 is marked as answered beforehand, so of the three only request 0 remains for a
    // kernel that does not take NHWC.
    served_[2] = 1;
    // A value other than 0 tells an entry that was left alone from one that was cleared.
    list_.entries[0].tensors[2].stride[0] = 77; // where C would go
    const CapabilityMasks nn{0x00100000, 0x01010101, 0x01010101, 0x000001F4};
    Append(*CreateGemmSelector(7, &nn));
    ASSERT_EQ(list_.count, 1u);
    const auto& first = list_.entries[0];
    EXPECT_EQ(first.preference, NUVRA::RequestPreference::Preferred);
    EXPECT_EQ(first.requestIndex, 0u);
    EXPECT_EQ(served_[0], 1u);
    EXPECT_EQ(served_[1], 0u); // NHWC is not among the kernel's classes

    const auto& a = first.tensors[0];
    EXPECT_EQ(a.baseAlignmentInBytes, 64u);
    EXPECT_EQ(a.physicalSizeInElements, 1u); // every stride is 0
    // The limit of 1000 in the adapter record is divided by the 4 bytes of a Float32.
    EXPECT_EQ(a.adapterRecordValue, 250u);
    EXPECT_EQ(a.strideAlignment, (TensorExtents{1, 1, 1, 1, 0}));
    EXPECT_EQ(a.stride, (TensorExtents{~0ull, ~0ull, ~0ull, ~0ull, 0}));
    EXPECT_EQ(first.tensors[1].physicalSizeInElements, 100u); // only the columns have a stride
    EXPECT_EQ(first.tensors[2].stride[0], 77u);               // C is absent and left alone

    // An unrestricted kernel takes the NHWC request; it is no longer the first record.
    Append(*CreateGemmSelector(7, nullptr));
    ASSERT_EQ(list_.count, 2u);
    EXPECT_EQ(list_.entries[1].preference, NUVRA::RequestPreference::Supported);
    EXPECT_EQ(list_.entries[1].requestIndex, 1u);
    EXPECT_EQ(list_.entries[1].tensors[0].strideAlignment, (TensorExtents{1, 1, 1, 1, 0}));

    // The record that opens the list is preferred, whichever request it answers.
    list_ = GemmRequirementList{};
    served_.assign(16, 0);
    served_[2] = 1;
    query_.requests[0] = {NHWC, {}, {}, {}};
    query_.requests[1] = {};
    // Request 0 is now NHWC, so the restricted kernel passes over it and answers request 1, which
    // opens the list. The unrestricted kernel then answers request 0, and its record is second and
    // merely supported.
    Append(*CreateGemmSelector(7, &nn));
    Append(*CreateGemmSelector(7, nullptr));
    ASSERT_EQ(list_.count, 2u);
    EXPECT_EQ(list_.entries[0].requestIndex, 1u);
    EXPECT_EQ(list_.entries[0].preference, NUVRA::RequestPreference::Preferred);
    EXPECT_EQ(list_.entries[1].requestIndex, 0u);
    EXPECT_EQ(list_.entries[1].preference, NUVRA::RequestPreference::Supported);
}

// A query is not normalised first, and its transform words may hold any value: any value but 0 transposes A for
// the kernel of transposed matrices, and only 1 counts as a transposition for the other vector kernel.
TEST_F(GemmRequirementTest, VectorKernelsServeQueriesByTheirTransformWords)
{
    const TensorExtents matrix{1, 1, 64, 32};
    // For kernel 17 a B of 1 x 50 is a column only if its transform is exactly 1, while 50 x 1 is
    // a column under a transform of 2. The 50 does not match A's 32 and the query is still served,
    // so the inner sizes are not compared. Kernel 16 takes an A transform of 2 but refuses an A of
    // a single row.
    const struct {
        uint32_t kernel;
        uint64_t aTransform;
        TensorExtents aSize;
        uint64_t bTransform;
        TensorExtents bSize;
        bool served;
    } cases[] = {
        {17, 0, matrix, 1, {1, 1, 1, 50}, true},  {17, 0, matrix, 2, {1, 1, 1, 50}, false},
        {17, 0, matrix, 2, {1, 1, 50, 1}, true},  {17, 2, matrix, 0, {1, 1, 32, 1}, true},
        {17, 1, matrix, 0, {1, 1, 32, 1}, false}, {16, 2, matrix, 0, {1, 1, 32, 1}, true},
        {16, 0, matrix, 0, {1, 1, 32, 1}, false}, {16, 2, {1, 1, 1, 32}, 0, {1, 1, 32, 1}, false},
    };
    query_.requestCount = 1;
    query_.desc.outputDesc.size = {1, 1, 64, 1};
    for (const auto& c : cases) {
        query_.desc.attributes.aTransform = NUVRA::MatrixTransform{c.aTransform};
        query_.desc.aDesc.size = c.aSize;
        query_.desc.attributes.bTransform = NUVRA::MatrixTransform{c.bTransform};
        query_.desc.bDesc.size = c.bSize;
        list_ = GemmRequirementList{};
        // Every case asks about request 0, so a flag left by a served case would make the next one
        // look refused.
        served_.assign(16, 0);
        Append(*CreateGemmSelector(c.kernel, nullptr));
        EXPECT_EQ(list_.count, c.served ? 1u : 0u)
            << c.kernel << ": " << c.aTransform << " " << c.aSize[2] << "x" << c.aSize[3] << ", " << c.bTransform << " "
            << c.bSize[2] << "x" << c.bSize[3];
    }
}

TEST_F(GemmRequirementTest, LimitIsCountedInElements)
{
    query_.requestCount = 1;
    // The tensors of a record are A, B, C and the output, in that order. B now has 2 bytes an
    // element, so its limit is 1000 / 2 = 500.
    query_.desc.bDesc.dataType = TensorDataType::Float16;
    query_.desc.outputDesc.dataType = TensorDataType{9};
    Append(*CreateGemmSelector(7, nullptr));
    ASSERT_EQ(list_.count, 1u);
    EXPECT_EQ(list_.entries[0].tensors[1].adapterRecordValue, 500u);
    EXPECT_EQ(list_.entries[0].tensors[3].adapterRecordValue, 1000u); // an unknown type is not divided
}

TEST_F(GemmRequirementTest, LimitIsZeroWithoutPlatformAndOversizedQueriesGetNothing)
{
    query_.requestCount = 1;
    // Without a platform record the kernel still answers the request, but with a limit of 0.
    context_.platformInfo = nullptr;
    Append(*CreateGemmSelector(7, nullptr));
    ASSERT_EQ(list_.count, 1u);
    EXPECT_EQ(list_.entries[0].tensors[0].adapterRecordValue, 0u);

    GemmRequirementList fresh{};
    list_ = fresh;
    served_.assign(16, 0);
    // One request more than the 16 flags turns the whole query away; the first 16 are not answered
    // either.
    query_.requestCount = 17;
    Append(*CreateGemmSelector(7, nullptr));
    EXPECT_EQ(list_.count, 0u);
}

TEST(RequirementLayoutTest, AlignsTheSecondInnermostDimension)
{
    // The alignment is 4 bytes counted in elements: 2 for Float16, 4 for the 8-bit types and 1 for
    // Float32. Code 0 puts it on the second innermost dimension and code 2 on the innermost. Code
    // 1, three dimensions or an unknown type fall back to 1 in all five places, while a recognised
    // layout of four dimensions has 0 in the fifth.
    const struct {
        uint64_t code;
        uint64_t dimensions;
        TensorDataType type;
        TensorExtents alignment;
    } cases[] = {
        {2, 4, TensorDataType::Float16, {1, 1, 1, 2, 0}}, {0, 4, TensorDataType::UInt8, {1, 1, 4, 1, 0}},
        {0, 5, TensorDataType::Float32, {1, 1, 1, 1, 1}}, {2, 5, TensorDataType::Int8, {1, 1, 1, 1, 4}},
        {1, 4, TensorDataType::Float16, {1, 1, 1, 1, 1}}, {0, 3, TensorDataType::Float16, {1, 1, 1, 1, 1}},
        {0, 4, TensorDataType{8}, {1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        // The block starts zeroed for each case, so every 1 in an expected alignment has to be
        // written by the call.
        NUVRA::MetaCommandTensorConstraint block{};
        FillRequirementLayout(block, c.code, {.dataType = c.type, .dimensionCount = c.dimensions});
        EXPECT_EQ(block.strideAlignment, c.alignment) << c.code << " " << c.dimensions;
    }
}

} // namespace
} // namespace KSEL

namespace KSEL {
namespace {

TEST(GemmConvolutionShaderTest, UnfoldsTheInputUnlessTheFilterIsOneTap)
{
    const KernelRecord record{};
    // The config matches the windowed convolution below: m is the 8 output channels, n the 4 x 4 =
    // 16 output pixels, and k the 8 input channels times 9 taps, 72.
    const GemmLaunchConfig config{
        .m = 8, .n = 16, .k = 72, .localSizeX = 8, .localSizeY = 4, .columnsPerItem = 4, .rowsPerItem = 8};
    const NUVRA::ConvolutionDesc window = Convolution({1, 8, 6, 6}, {8, 8, 3, 3}, {1, 8, 4, 4});
    ConvolutionDesc desc = TranslateConvolutionDesc(window);
    NormalizeConvolutionDesc(desc);
    // The product is built from the normalised convolution and then finalised itself, so these
    // four steps have to stay in this order.
    GemmDesc gemm = BuildGemmBasedGemmDesc(desc);
    FinalizeGemmDesc(gemm);
    const HolderPtr holder =
        std::make_unique<ShaderHolder>(std::make_unique<GemmGenericShader>(gemm, record, config, desc));
    const ShaderImpl& shader = *holder->shader;
    // The filter is the m x k matrix and comes first, which leaves the convolution's input as the
    // second operand. That is why the unfolding is found at index 1.
    EXPECT_EQ(shader.inputsSwapped, 1u);
    EXPECT_EQ(shader.GetInputTransform(1), GemmGenericShader::Unfolded);
    EXPECT_EQ(shader.GetInputTransform(0), InputTransform::Direct);
    EXPECT_EQ(shader.GetInputTransform(3), InputTransform::NoSuchInput);
    // Unfolding is the work of a shader of its own, held by the main one; an input that is read
    // directly has none.
    ASSERT_NE(shader.GetInputShader(1), nullptr);
    EXPECT_EQ(shader.GetInputShader(0), nullptr);
    // 8 channels x 9 taps x 16 pixels of Float32.
    EXPECT_EQ(shader.GetInputShader(1)->shader->GetOutputSize(), 8u * 9 * 16 * 4);

    // The unfolded input of an unmanaged tensor lives in the temporary resource.
    uint64_t persistent = 0;
    uint64_t temporary = 0;
    GetResourceSizes(*holder, window, persistent, temporary);
    EXPECT_EQ(persistent, 0u);
    EXPECT_EQ(temporary, 4608u);

    // With a single tap, k is just the 8 channels, and the input already is a matrix of 8 channels
    // by 16 pixels, so there is nothing to unfold.
    const NUVRA::ConvolutionDesc pointwise = Convolution({1, 8, 4, 4}, {8, 8, 1, 1}, {1, 8, 4, 4});
    desc = TranslateConvolutionDesc(pointwise);
    NormalizeConvolutionDesc(desc);
    gemm = BuildGemmBasedGemmDesc(desc);
    FinalizeGemmDesc(gemm);
    const GemmGenericShader single(gemm, record, config, desc);
    EXPECT_EQ(single.GetInputShader(0), nullptr);
    EXPECT_EQ(single.GetInputShader(1), nullptr);
    EXPECT_EQ(single.GetInputTransform(1), InputTransform::Direct);
}

} // namespace
} // namespace KSEL
