#include "harness.h"

#include <gmock/gmock.h>

#include <bit>

namespace NUVRA {
namespace {

using testing::ElementsAre;
using enum MatrixTransform;
using Tensor = MetaCommandTensorDesc;

struct Product {
    Tensor a;
    Tensor b;
    std::optional<Tensor> c;
    Tensor output;
    MatrixTransform aTransform = None;
    MatrixTransform bTransform = None;
    float alpha = 1;
    float beta = c ? 1.0f : 0.0f;
    MetaCommandActivationDesc activation = NoActivation;

    operator GemmDesc() const
    {
        return {a,
                b,
                c ? OptionalTensor<Tensor>{*c} : Absent<>,
                output,
                {a.dataType, aTransform, bTransform, alpha, beta, activation}};
    }
};

Tensor Matrix(uint64_t rows, uint64_t columns, TensorDataType type = Float32)
{
    return Packed(type, {1, 1, rows, columns});
}

Tensor PaddedMatrix(uint64_t rows, uint64_t columns, TensorDataType type = Float32)
{
    return Padded(type, {1, 1, rows, columns});
}

GemmDesc Plain(uint64_t m, uint64_t n, uint64_t k)
{
    return Product{Matrix(m, k), Matrix(k, n), {}, Matrix(m, n)};
}

Values Reference(const GemmDesc& desc, const Values& a, const Values& b, const Values& c)
{
    const GemmAttributes& attributes = desc.attributes;
    const bool flipA = attributes.aTransform == Transpose;
    const bool flipB = attributes.bTransform == Transpose;
    Values output(desc.outputDesc.size);
    ForEachElement(output.Size(), [&](auto n, auto channel, auto row, auto column) {
        double sum = 0;
        for (uint64_t k = 0; k < a.Size()[flipA ? 2 : 3]; ++k) {
            sum += (flipA ? a(n, channel, k, row) : a(n, channel, row, k)) *
                   (flipB ? b(n, channel, column, k) : b(n, channel, k, column));
        }
        sum = attributes.alpha * sum + attributes.beta * c(n, channel, row, column);
        output(n, channel, row, column) = Activate(attributes.activation, sum);
    });
    return output;
}

/// Runs the product and returns the name of the kernel that computed it.
std::string ExpectRightProduct(const GemmDesc& desc)
{
    TestMetaCommand gemm(MetaCommandId::Gemm, desc);
    const Values a = gemm.UploadRandom("A", desc.aDesc);
    const Values b = gemm.UploadRandom("B", desc.bDesc);
    const Values c = desc.cDesc.isNull ? Values({1, 1, 1, 1}) : gemm.UploadRandom("C", desc.cDesc.tensor);
    gemm.Initialize();
    for (const auto& [name, tensor] : {std::pair{"A", desc.aDesc}, {"B", desc.bDesc}, {"C", desc.cDesc.tensor}}) {
        if (tensor.flags == TensorFlags::Managed) {
            gemm.Discard(name);
        }
    }
    const std::string entry = gemm.Execute().at(0).entry;
    ExpectNear(gemm.Download("Output", desc.outputDesc), Reference(desc, a, b, c), ToleranceOf(desc.aDesc.dataType));
    return entry;
}

struct KernelCase {
    const char* entry;
    Product product;
};

void ExpectRightProducts(std::initializer_list<KernelCase> cases)
{
    for (const KernelCase& row : cases) {
        SCOPED_TRACE(&row - cases.begin());
        EXPECT_EQ(ExpectRightProduct(row.product), row.entry);
    }
}

TEST(GemmTest, EveryMatrixKernelMatchesTheReference)
{
    const Tensor perRow = Strided(Float32, {1, 1, 37, 35}, {0, 0, 2, 0});
    const Tensor perColumn = Strided(Float32, {1, 1, 64, 32}, {0, 0, 0, 1});
    ExpectRightProducts({
        {"zorvexblas_gemm_buffer_NN", {PaddedMatrix(37, 19), PaddedMatrix(19, 35), {}, PaddedMatrix(37, 35)}},
        {"zorvexblas_gemm_buffer_NN", {Matrix(1, 19), Matrix(19, 35), {}, Matrix(1, 35)}},
        {"zorvexblas_gemm_buffer_NN",
         {Matrix(37, 19),
          Matrix(19, 35),
          perRow,
          Matrix(37, 35),
          None,
          None,
          0.5f,
          -2,
          {ActivationFunction::Elu, {0.5f}}}},
        {"zorvexblas_gemm_buffer_NN_sp", {Matrix(64, 16), PaddedMatrix(16, 32), perColumn, PaddedMatrix(64, 32)}},
        {"zorvexblas_gemm_buffer_TN",
         {PaddedMatrix(19, 37), Matrix(19, 35), PaddedMatrix(37, 35), Matrix(37, 35), Transpose}},
        {"zorvexblas_gemm_buffer_TN", {Matrix(19, 37), Matrix(19, 1), Matrix(37, 1), Matrix(37, 1), Transpose}},
        {"zorvexblas_gemm_buffer_TT",
         {Matrix(19, 37), PaddedMatrix(35, 19), {}, Matrix(37, 35), Transpose, Transpose, -1.5f}},
        // Two transposed vectors are a column times a row.
        {"zorvexblas_gemm_buffer_NN",
         {Matrix(1, 37), Matrix(35, 1), Matrix(37, 35), Matrix(37, 35), Transpose, Transpose}},
        {"DLGemmGenericNN_4x4x8_hhx",
         {PaddedMatrix(37, 19, Float16), Matrix(19, 67, Float16), Matrix(37, 67, Float16),
          PaddedMatrix(37, 67, Float16)}},
    });
}

TEST(GemmTest, ProductsWithAVectorMatchTheReference)
{
    constexpr const char* Gemv = "gemv_N_subgroup1x64_ff_SIMD16";
    ExpectRightProducts({
        {Gemv, {PaddedMatrix(5, 131), PaddedMatrix(131, 1), PaddedMatrix(5, 1), PaddedMatrix(5, 1), None, None, 2, 3}},
        // B is a transposed row, which is a column.
        {Gemv, {Matrix(5, 131), Matrix(1, 131), Matrix(5, 1), Matrix(5, 1), None, Transpose, 2, 3}},
        // Only a row times a transposed matrix may have a batch. This row is a transposed column with gaps behind it.
        {Gemv,
         {Strided(Float32, {2, 3, 70, 1}, {250, 80, 1, 1}), Padded(Float32, {2, 3, 5, 70}),
          Packed(Float32, {2, 3, 1, 5}), Padded(Float32, {2, 3, 1, 5}), Transpose, Transpose, 2, 3}},
        {"gemv_N_subgroup1x64Odd_hh_SIMD16",
         {Matrix(1, 67, Float16),
          Matrix(9, 67, Float16),
          {},
          Matrix(1, 9, Float16),
          None,
          Transpose,
          1,
          0,
          {ActivationFunction::Relu}}},
    });
}

TEST(GemmTest, ManagedOperandsAreReadFromThePersistentResource)
{
    ExpectRightProducts({
        {"DLGemmGenericNN_4x4x8_hhx",
         {Managed(PaddedMatrix(7, 5, Float16)), Managed(Matrix(5, 9, Float16)), Managed(Matrix(7, 9, Float16)),
          Matrix(7, 9, Float16)}},
        {"gemv_N_subgroup1x64_ff_SIMD16",
         {Managed(Matrix(1, 21)), Managed(Matrix(5, 21)), Managed(Matrix(1, 5)), Matrix(1, 5), None, Transpose, 2, 3}},
    });
}

TEST(GemmTest, ManagedOperandsLieInTheOrderCThenAThenB)
{
    TestMetaCommand gemm(MetaCommandId::Gemm,
                         GemmDesc(Product{Matrix(4, 4), Managed(Matrix(4, 4)), Managed(Matrix(4, 4)), Matrix(4, 4)}));
    gemm.ExpectInitialCopies({{"C", 16, 0}, {"B", 16, 16}});

    GemmDesc desc = Plain(3, 10, 10);
    desc.bDesc.flags = TensorFlags::Managed;
    for (const auto stage : {MetaCommandStage::Initialization, MetaCommandStage::Execution}) {
        EXPECT_EQ(TestMetaCommand(MetaCommandId::Gemm, desc).RequiredSize(stage, "Persistent"), 448u);
    }
}

LegacyGemmDesc AsLegacyGemm(const GemmDesc& desc)
{
    return {AsLegacy(desc.aDesc),
            AsLegacy(desc.bDesc),
            {AsLegacy(desc.cDesc.tensor), desc.cDesc.isNull},
            AsLegacy(desc.outputDesc),
            desc.attributes};
}

TEST(GemmTest, BothIdentifiersLaunchTheSameKernel)
{
    const GemmDesc desc = Plain(64, 100, 32);
    for (const auto& launches : {TestMetaCommand(MetaCommandId::Gemm, desc).Record(),
                                 TestMetaCommand(MetaCommandId::GemmLegacy, AsLegacyGemm(desc)).Record()}) {
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].groups, (LaunchSize{4, 2, 1}));
        EXPECT_EQ(launches[0].options, " -DSUB_GROUP_SIZE=8 -DFP16_UNIT_USED=0 -DLWG_WIDTH=8 -DLWG_DEPTH=1 -DC_TERM=0"
                                       " -DALPHA=1 -DBETA=0 -DC_TERM_X_VALUE_BROADCASTED=0");
        EXPECT_THAT(launches[0].scalars,
                    ElementsAre(64, 100, 32, std::bit_cast<uint32_t>(1.0f), 0, 0, 0, 0, 0, 32, 100, 0, 100, 0, 32));
    }
}

TEST(GemmTest, OptionsAndScalarsFollowTheAttributes)
{
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const struct {
        Product product;
        const char* options;
        LaunchSize groups;
        std::vector<std::pair<size_t, uint32_t>> scalars; ///< Word and value.
    } cases[] = {
        {{Matrix(37, 19, Float16), Matrix(19, 67, Float16), Matrix(37, 67, Float16), Matrix(37, 67, Float16)},
         " -DSUB_GROUP_SIZE=16 -DFP16_UNIT_USED=1 -DLWG_WIDTH=16 -DLWG_DEPTH=1 -DC_TERM=1 -DALPHA=1 -DBETA=1"
         " -DC_TERM_X_VALUE_BROADCASTED=0",
         {2, 2, 1},
         {{4, bits(1)}, {11, 67}}},
        // The options take beta as it is, the kernel's argument only with a C.
        {{Matrix(37, 19), Matrix(19, 35), {}, Matrix(37, 35), None, None, 2, 1, {ActivationFunction::Elu, {0.5f, 2}}},
         " -DSUB_GROUP_SIZE=8 -DFP16_UNIT_USED=0 -DLWG_WIDTH=8 -DLWG_DEPTH=1 -DACTIVATION_FUNCTION_ELU -DNL_M=0.5"
         " -DNL_N=2 -DC_TERM=0 -DALPHA=0 -DBETA=1 -DC_TERM_X_VALUE_BROADCASTED=0",
         {2, 2, 1},
         {{3, bits(2)}, {4, 0}, {11, 0}}},
        {{Matrix(37, 19), Matrix(19, 35), Strided(Float32, {1, 1, 37, 35}, {0, 0, 1, 0}), Matrix(37, 35)},
         " -DSUB_GROUP_SIZE=8 -DFP16_UNIT_USED=0 -DLWG_WIDTH=8 -DLWG_DEPTH=1 -DC_TERM=1 -DALPHA=1 -DBETA=1"
         " -DC_TERM_X_VALUE_BROADCASTED=1",
         {2, 2, 1},
         {{11, 1}}},
        // An activation without a kernel formula of its own still names one.
        {{Matrix(5, 131),
          Matrix(131, 1),
          {},
          Matrix(5, 1),
          None,
          None,
          1,
          0,
          {ActivationFunction::Identity, {0.25f, -1e-5f}}},
         " -DACTIVATION_FUNCTION_NONE -DNL_M=0.25 -DNL_N=-1e-05 -DC_TERM=0 -DALPHA=1 -DBETA=0",
         {1, 5, 1},
         {{0, 5}, {1, 1}, {2, 131}, {23, 131}}},
        // A row times a transposed matrix: the rows of B, one vector, and rows as long as B's.
        {{Matrix(1, 21), Matrix(5, 21), {}, Matrix(1, 5), None, Transpose, 1, 0},
         " -DC_TERM=0 -DALPHA=1 -DBETA=0",
         {1, 5, 1},
         {{0, 5}, {1, 1}, {2, 21}, {23, 21}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        const auto launches = TestMetaCommand(MetaCommandId::Gemm, GemmDesc(row.product)).Record();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].options, row.options);
        EXPECT_EQ(launches[0].groups, row.groups);
        for (const auto& [word, value] : row.scalars) {
            EXPECT_EQ(launches[0].scalars.at(word), value) << "word " << word;
        }
    }
}

/// A handle that the application's array leaves out, or leaves only part of, is taken as null.
TEST(GemmTest, AShortArrayOfHandlesLeavesTheRestNull)
{
    GemmDesc managedB = Product{Matrix(1, 21), Matrix(5, 21), {}, Matrix(1, 5), None, Transpose};
    managedB.bDesc.flags = TensorFlags::Managed;
    const struct {
        GemmDesc desc;
        size_t size;
        std::vector<std::string> buffers;
    } cases[] = {
        {Plain(64, 100, 32), 48, {"A", "B", "Output"}},
        {Plain(64, 100, 32), 32, {"A", "B", "Output"}},
        {Plain(64, 100, 32), 31, {"A", "B", ""}},
        {Plain(64, 100, 32), 12, {"A", "", ""}},
        {Plain(64, 100, 32), 0, {"", "", ""}},
        // The kernel of a product with a vector takes the matrix first, here the managed B.
        {managedB, 48, {"Persistent", "A", "Output"}},
        {managedB, 39, {"", "A", "Output"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        TestMetaCommand gemm(MetaCommandId::Gemm, row.desc);
        std::vector<SeenLaunch> launches;
        ASSERT_EQ(gemm.RecordTruncated(MetaCommandStage::Execution, row.size, launches), S_OK);
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].buffers, row.buffers);
    }
}

void SetType(GemmDesc& desc, TensorDataType type)
{
    desc.aDesc.dataType = desc.bDesc.dataType = desc.outputDesc.dataType = desc.attributes.precision = type;
}

/// A product of a 2 x 8 A whose rows lie `row` elements apart.
GemmDesc RowsApart(uint64_t row)
{
    return Product{Strided(Float32, {1, 1, 2, 8}, {2 * row, 2 * row, row, 1}), Matrix(8, 8), {}, Matrix(2, 8)};
}

/// A kept 8 x 8 behind a kept 8 x 8 C, with rows `aRow` and `cRow` elements apart.
void KeepABehindC(GemmDesc& desc, uint64_t cRow, uint64_t aRow)
{
    desc.cDesc = {Managed(Strided(Float32, {1, 1, 8, 8}, {8 * cRow, 8 * cRow, cRow, 1}))};
    desc.aDesc = Managed(Strided(Float32, {1, 1, 8, 8}, {8 * aRow, 8 * aRow, aRow, 1}));
}

TEST(GemmTest, RefusesWhatItCannotRun)
{
    ExpectRefusals<GemmDesc>(
        MetaCommandId::Gemm, Plain(8, 8, 8),
        {
            {"more than five", [](auto& d) { d.cDesc.isNull = 0; }},
            {"alignment", [](auto& d) { d.bDesc.strideAlignment[1] = 0; }},
            {"activation", [](auto& d) { d.attributes.activation = {ActivationFunction::Softplus, {0.5f}}; }},
            {"does not supported NT", [](auto& d) { d.attributes.bTransform = Transpose; }},
            {"NN & C != null", [](auto& d) { SetType(d, Float16); }},
            {"ATransform is transpose",
             [](auto& d) {
                 d.bDesc = d.outputDesc = Matrix(8, 1);
                 d.attributes.aTransform = Transpose;
                 SetType(d, Float16);
             }},
            {"precision mismatch", [](auto& d) { d.cDesc = {Matrix(8, 8, Float16)}; }},
            {"Broadcasting", [](auto& d) { d.bDesc.stride[2] = 0; }},
            {"Not a NN case",
             [](auto& d) {
                 d.cDesc = {Strided(Float32, {1, 1, 8, 8}, {0, 0, 1, 0})};
                 d.attributes.aTransform = Transpose;
             }},
            {"dimension count",
             [](auto& d) {
                 d.aDesc = {.dimensionCount = 1, .size = {1}, .strideAlignment = {1}};
                 d.attributes.aTransform = Transpose;
             }},
            {"dimension count", [](auto& d) { d.cDesc = {}; }},
            {"managed for output", [](auto& d) { d.outputDesc.flags = TensorFlags::Managed; }},
            {"elements is 0",
             [](auto& d) {
                 d.aDesc.size[2] = 0;
                 SetType(d, Float16);
             },
             E_INVALIDARG},
            {"Multiple batch", [](auto& d) { d.aDesc.size[0] = 2; }},
            {"transform is not known", [](auto& d) { d.attributes.bTransform = MatrixTransform{2}; }},
            {"32-bit", [](auto& d) { d.aDesc.stride = {8ull << 32, 8ull << 32, 1ull << 32, 1}; }},
            // The last value of this C lies 2^32 - 4 elements behind its first, and its region takes up 2^32: A,
            // kept behind it, would start where no 32-bit offset reaches.
            {"32-bit offsets reach",
             [](auto& d) {
                 constexpr uint64_t Row = 613566755;
                 d.cDesc = {Managed(Strided(Float32, {1, 1, 8, 8}, {8 * Row, 8 * Row, Row, 1}))};
                 d.aDesc.flags = TensorFlags::Managed;
             }},
            // The kernels take offsets and indices as signed 32-bit values. This C's region takes up 2^31 - 112
            // elements (its last value lies 7 x 306783359 + 7 behind its first), and A's 113 values behind it end one
            // element past 2^31.
            {"32-bit offsets reach", [](auto& d) { KeepABehindC(d, 306783359, 15); }},
            // The last value of this A lies 2^31 elements behind its first, where a signed index does not reach.
            {"signed 32-bit", [](auto& d) { d = RowsApart(2147483641); }},
            // Each of these would read an operand or write the output past its end.
            {"do not agree", [](auto& d) { d.bDesc = Matrix(4, 8); }},
            {"do not agree", [](auto& d) { d.cDesc = {Matrix(8, 4)}; }},
            {"do not agree",
             [](auto& d) {
                 d.aDesc = Matrix(1, 8);
                 d.outputDesc = Matrix(1, 5);
                 d.attributes.bTransform = Transpose;
             }},
            {"do not agree",
             [](auto& d) {
                 d.aDesc = Packed(Float32, {2, 1, 1, 8});
                 d.outputDesc = Packed(Float32, {2, 1, 1, 8});
                 d.attributes.bTransform = Transpose;
             }},
            {"Not NCHW", [](auto& d) { d.aDesc.stride = {64, 64, 1, 8}; }},
            {"Not NCHW", [](auto& d) { d.cDesc = {Strided(Float32, {1, 1, 8, 8}, {4, 64, 1, 0})}; }},
            {"Stride of W", [](auto& d) { d.aDesc.stride = {128, 128, 16, 2}; }},
            {"Non-supported parameter", [](auto& d) { d.cDesc = {Strided(Float32, {1, 1, 8, 8}, {0, 0, 0, 2})}; }},
            {"No Shader code", [](auto& d) { SetType(d, TensorDataType::UInt32); }},
        });
    // Behind a C whose region takes up 2^31 - 64 elements, a packed A ends at 2^31: its last value is still reached.
    GemmDesc lastReached = Plain(8, 8, 8);
    KeepABehindC(lastReached, 306783366, 8);
    ExpectVerdict(TryCreate(MetaCommandId::Gemm, BytesOf(lastReached)), S_OK, "");
    // An A whose last value lies at the largest signed 32-bit index.
    ExpectVerdict(TryCreate(MetaCommandId::Gemm, BytesOf(RowsApart(2147483640))), S_OK, "");

    ExpectRefusals<LegacyGemmDesc>(MetaCommandId::GemmLegacy, AsLegacyGemm(Plain(8, 8, 8)),
                                   {
                                       {"no FLOAT16", [](auto& d) { d.attributes.precision = Float16; }},
                                       {"cannot manage", [](auto& d) { d.bDesc.flags = TensorFlags::Managed; }},
                                   });
}

} // namespace
} // namespace NUVRA
