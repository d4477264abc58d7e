/*
 * Checks how the driver answers tensor requirement queries for products, pooling, normalisation
 * and LSTM, and a stream query for storage. Most tests go through Ask or Requirements and so see a
 * status and a list: a refused descriptor still returns S_OK with no entries, while a malformed
 * query returns E_INVALIDARG and writes nothing. RefusalOf goes round that path and calls the
 * metacommand class directly, because the text of a refusal does not reach the list. The
 * descriptors start from one accepted form and are then changed in a few fields.
 */
#include "metacommands/lstm.h"
#include "metacommands/mvn.h"
#include "metacommands/pooling.h"
#include "queries.h"

#include <gmock/gmock.h>

#include <bit>

namespace NUVRA {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using Tensor = MetaCommandQueryTensorDesc;

constexpr TensorFlags Plain = TensorFlags::None;
constexpr TensorFlags Static = TensorFlags::Static;
constexpr TensorFlags Kept = TensorFlags::Managed;
// The strides are left at zero. Setting one, even to its packed value, is a change that several
// tests expect to be refused.
constexpr Tensor Square{Float32, Plain, 4, {1, 1, 8, 8}};
// C is absent here, and its record holds an invalid type and 99 dimensions, so a driver that
// looked at it without checking isNull would refuse the product.
constexpr GemmQueryDesc Gemm{Square, Square, Absent<Tensor>, Square, {.activation = NoActivation}};

// The cast compiles only if the constraint is trivially copyable and exactly 13 * 8 = 104 bytes,
// so a change of its size breaks the build instead of shifting the compared words.
auto WordsOf(const MetaCommandTensorConstraint& constraint)
{
    return std::bit_cast<std::array<uint64_t, 13>>(constraint);
}

// Requests 0 and 2 set a flag on A and on B and get no entry. Request 3 sets one on C, which this
// product does not have, and is still accepted. Request 1 is the first accepted one and gets 8192,
// the later one 4096.
TEST(MetaCommandQueryTest, GemmAcceptsRequestsWithoutFlagsAndPrefersTheFirst)
{
    const auto entries =
        Requirements(MetaCommandId::Gemm, Gemm, {{Static}, {}, {Plain, Kept}, {Plain, Plain, Kept, Plain}});

    // This must be an assertion, since the next checks index the second entry.
    ASSERT_EQ(RankingOf(entries), (Ranking{{8192, 1}, {4096, 3}}));
    const uint64_t any = ~uint64_t{0};
    // Words 3 to 7 and 8 to 12 are two runs of five, one place per possible dimension. The output
    // has four dimensions, so the fifth place of both runs is zero.
    EXPECT_THAT(WordsOf(entries[1].tensors[3]),
                ElementsAre(4, 1, 0x1122334455667788, 1, 1, 1, 1, 0, any, any, any, any, 0));
    // The absent C still has its place in the entry, filled with zeros, so the output stays at
    // index 3.
    EXPECT_THAT(WordsOf(entries[1].tensors[2]), Each(0));

    GemmQueryDesc withC = Gemm;
    // With strides of 0 in the first three dimensions, the 8 rows share one row of 6 elements. The
    // last offset is 5 * 1, so the physical size is 6 and not 48.
    withC.cDesc = {{Float32, Plain, 4, {1, 1, 8, 6}, {0, 0, 0, 1}}};
    EXPECT_EQ(Requirements(MetaCommandId::Gemm, withC, {{}}).at(0).tensors[2].physicalSizeInElements, 6u);
}

// The batches go into the first dimension and the second stays 1, so a matrix is always
// four-dimensional.
Tensor QueryMatrix(TensorDataType type, uint64_t rows, uint64_t columns, uint64_t batches = 1)
{
    return {type, Plain, 4, {batches, 1, rows, columns}};
}

TEST(MetaCommandQueryTest, GemmFollowsTheRulesOfTransformsVectorsAndBatches)
{
    using enum MatrixTransform;
    // Sends a single request without flags, so the result is 1 when the driver accepts the product
    // and 0 when it refuses it. The type is both the precision and, by the caller's choice, that
    // of the matrices.
    const auto answers = [](TensorDataType type, Tensor a, Tensor b, std::optional<Tensor> c, Tensor output,
                            MatrixTransform aTransform = None, MatrixTransform bTransform = None) {
        alignas(8) const GemmQueryDesc desc{a,
                                            b,
                                            c ? OptionalTensor<Tensor>{*c} : Absent<Tensor>,
                                            output,
                                            {type, aTransform, bTransform, 1, 0, NoActivation}};
        return Requirements(MetaCommandId::Gemm, desc, {{}}).size();
    };
    const auto M = [](uint64_t rows, uint64_t columns, TensorDataType type = Float32) {
        return QueryMatrix(type, rows, columns);
    };
    // A row stride of 16 is the packed one for 16 columns, so it is the presence of strides that
    // matters below, not a gap between rows.
    const Tensor stridedC{Float32, Plain, 4, {1, 1, 64, 16}, {0, 0, 16, 1}};

    EXPECT_EQ(answers(Float32, M(64, 32), M(32, 16), {}, M(64, 16)), 1u);
    // The shapes agree, as the transposed B is 32 x 16. The refusal therefore concerns the
    // transform and not the sizes.
    EXPECT_EQ(answers(Float32, M(64, 32), M(16, 32), {}, M(64, 16), None, Transpose), 0u);
    // The half product of two full matrices passes with a C, and the same product without one is
    // refused on the next line.
    EXPECT_EQ(answers(Float16, M(64, 32, Float16), M(32, 16, Float16), M(64, 16, Float16), M(64, 16, Float16)), 1u);
    EXPECT_EQ(answers(Float16, M(64, 32, Float16), M(32, 16, Float16), {}, M(64, 16, Float16)), 0u);
    // A transposed vector B passes when it is a row, and fails when it is a column.
    EXPECT_EQ(answers(Float16, M(64, 32, Float16), M(1, 32, Float16), {}, M(64, 1, Float16), None, Transpose), 1u);
    // The transposed B is 1 x 32, so 64 x 1 times 1 x 32 does give the 64 x 32 output, and the
    // sizes are not what is refused.
    EXPECT_EQ(answers(Float32, M(64, 1), M(32, 1), {}, M(64, 32), None, Transpose), 0u);
    // Batches are for a row times a transposed matrix only.
    EXPECT_EQ(answers(Float32, QueryMatrix(Float32, 64, 32, 2), M(32, 16), {}, QueryMatrix(Float32, 64, 16, 2)), 0u);
    // A row of 1 x 32 times the transposed 16 x 32 gives 1 x 16. A and the output have two batches
    // while B has one.
    EXPECT_EQ(answers(Float32, QueryMatrix(Float32, 1, 32, 2), M(16, 32), {}, QueryMatrix(Float32, 1, 16, 2), None,
                      Transpose),
              1u);
    // A C with strides is for the plain product only.
    EXPECT_EQ(answers(Float32, M(64, 32), M(32, 16), stridedC, M(64, 16)), 1u);
    // A is stored as 32 x 64 and transposed to 64 x 32, so the product has the same shape as the
    // accepted one above.
    EXPECT_EQ(answers(Float32, M(32, 64), M(32, 16), stridedC, M(64, 16), Transpose), 0u);
}

// Callers name Desc explicitly, because lambdas convert to function pointers only once the
// parameter type is known and would otherwise fail deduction.
template <class Desc>
void ExpectEmptyAnswers(const Guid& id, const Desc& supported, std::initializer_list<void (*)(Desc&)> changes)
{
    // The unchanged descriptor must be accepted first, or the empty lists below would prove
    // nothing about the changes.
    EXPECT_THAT(Requirements(id, supported, {{}}), SizeIs(1));
    for (const auto& change : changes) {
        // A fresh copy for each change keeps the changes independent of one another.
        alignas(8) Desc desc = supported;
        change(desc);
        // The loop variable has to be a reference, since its address gives the index of the change
        // in the list.
        EXPECT_THAT(Requirements(id, desc, {{}}), IsEmpty()) << "change " << &change - changes.begin();
    }
}

TEST(MetaCommandQueryTest, ARefusedDescriptorGetsAnEmptyList)
{
    // Clearing isNull exposes the invalid record behind the absent C. The last change makes B an 8
    // x 1 column and transposes it.
    ExpectEmptyAnswers<GemmQueryDesc>(MetaCommandId::Gemm, Gemm,
                                      {
                                          [](auto& d) { d.outputDesc.flags = Kept; },
                                          [](auto& d) { d.aDesc.stride[3] = 1; },
                                          [](auto& d) { d.aDesc.size[2] = 0; },
                                          [](auto& d) { d.cDesc.isNull = 0; },
                                          [](auto& d) {
                                              d.bDesc.size[3] = 1;
                                              d.attributes.bTransform = MatrixTransform::Transpose;
                                          },
                                      });
    // 64 is the packed batch stride of 1 x 1 x 8 x 8, so even a stride that describes the same
    // layout is refused.
    ExpectEmptyAnswers<PoolingQueryDesc>(MetaCommandId::Pooling, {Square, Square},
                                         {
                                             [](auto& d) { d.outputDesc.dimensionCount = 5; },
                                             [](auto& d) { d.inputDesc.stride[0] = 64; },
                                         });
    alignas(8) const MvnQueryDesc mvn{Square, {Square}, Absent<Tensor>, Square, {.activation = NoActivation}};
    ExpectEmptyAnswers<MvnQueryDesc>(MetaCommandId::Mvn, mvn,
                                     {
                                         [](auto& d) { d.attributes.crossChannel = 1; },
                                         [](auto& d) { d.scaleDesc.tensor.stride[1] = 1; },
                                     });
}

TEST(MetaCommandQueryTest, LstmJudgesTheFlagsOfAbsentTensorsToo)
{
    constexpr auto No = Absent<Tensor>;
    const Tensor lengths{TensorDataType::UInt32, Plain, 4, {1, 1, 1, 2}};
    alignas(8) const LstmQueryDesc lstm{Square, Square, Square, No, No, No, {lengths}, No, {Square}, No, No};

    // Request 0 flags the fourth tensor, which is absent in this descriptor, and is refused for
    // it. The product, in contrast, lets a flag on its absent C pass.
    EXPECT_EQ(RankingOf(Requirements(MetaCommandId::Lstm, lstm, {{Plain, Plain, Plain, Static}, {}})),
              (Ranking{{8192, 1}}));
    EXPECT_THAT(Requirements(MetaCommandId::Lstm, lstm, {{}}, MlAdapter(1270, 14)), IsEmpty());
    ExpectEmptyAnswers<LstmQueryDesc>(MetaCommandId::Lstm, lstm,
                                      {
                                          [](auto& d) { d.sequenceLengthsDesc.tensor.dataType = Float32; },
                                          [](auto& d) { d.singleOutputDesc.tensor.dimensionCount = 3; },
                                      });
}

/// The text of the rule that refuses the descriptor, or an empty one.
template <class Kind, class Desc>
std::string RefusalOf(const Desc& desc, const AdapterRecord& adapter = MlAdapter())
{
    alignas(8) const MetaCommandTensorRequirementQuery<Desc> input{.requestCount = 1, .desc = desc};
    // The requirements are built from the query without the checks that the adapter's entry point
    // makes, so the descriptor's own rules decide the outcome.
    TensorRequirements<Desc> requirements(input, adapter);
    // Other exceptions are left to escape, so that they fail the test instead of being taken for a
    // refusal.
    try {
        Kind::QueryTensorRequirements(requirements);
    } catch (const Refusal& refusal) {
        return refusal.Text();
    }
    return "";
}

// Changes pile up on one descriptor, so that it breaks several rules at once and the text shows
// which is checked first. Moving a line here changes which rules compete.
TEST(MetaCommandQueryTest, ARefusalNamesTheFirstRuleThatTheDescriptorBreaks)
{
    constexpr auto No = Absent<Tensor>;
    const AdapterRecord older = MlAdapter(1270, 14);

    alignas(8) LstmQueryDesc lstm{Square, Square, Square, No, No, No, No, No, {Square}, No, No};
    EXPECT_EQ(RefusalOf<LstmMetaCommand>(lstm), "");
    EXPECT_THAT(RefusalOf<LstmMetaCommand>(lstm, older), HasSubstr("adapter"));
    // On the older adapter both the precision and the adapter are now wrong, and the precision is
    // reported, so its rule comes first.
    lstm.attributes.precision = Float16;
    EXPECT_THAT(RefusalOf<LstmMetaCommand>(lstm, older), HasSubstr("FLOAT16"));

    alignas(8) MvnQueryDesc mvn{Square, No, No, Square, {.activation = NoActivation}};
    EXPECT_EQ(RefusalOf<MvnMetaCommand>(mvn), "");
    EXPECT_THAT(RefusalOf<MvnMetaCommand>(mvn, MlAdapter().Set(AdapterValue::Capabilities, Capability::InterfaceC0032)),
                HasSubstr("adapter"));
    // Size and dimension count are both wrong here. Only the size is repaired below, and the count
    // stays at 3.
    mvn.inputDesc.size[2] = 0;
    mvn.inputDesc.dimensionCount = 3;
    EXPECT_THAT(RefusalOf<MvnMetaCommand>(mvn), HasSubstr("no elements"));
    mvn.inputDesc.size[2] = 8;
    mvn.inputDesc.stride[0] = 1;
    EXPECT_THAT(RefusalOf<MvnMetaCommand>(mvn), HasSubstr("broadcast"));
    // The stride is still set, so the adapter rule comes before the broadcast rule. The next step
    // shows the rule on channels coming before both.
    EXPECT_THAT(RefusalOf<MvnMetaCommand>(mvn, older), HasSubstr("adapter"));
    mvn.attributes.crossChannel = 1;
    EXPECT_THAT(RefusalOf<MvnMetaCommand>(mvn, older), HasSubstr("across channels"));

    PoolingQueryDesc pooling{Square, Square};
    EXPECT_EQ(RefusalOf<PoolingMetaCommand>(pooling), "");
    pooling.outputDesc.dimensionCount = 5;
    // The flag on the output is wrong as well, but the dimension count is reported first. The
    // stride set next is reported before either.
    pooling.outputDesc.flags = Kept;
    EXPECT_THAT(RefusalOf<PoolingMetaCommand>(pooling), HasSubstr("four-dimensional"));
    pooling.outputDesc.stride[4] = 1;
    EXPECT_THAT(RefusalOf<PoolingMetaCommand>(pooling), HasSubstr("strides"));
}

TEST(MetaCommandQueryTest, NewerProductsPreferToChooseThePoolingLayout)
{
    const PoolingQueryDesc desc{Square, Square};
    const std::vector<TensorRequest<PoolingQueryDesc>> requests{{}, {Plain, Kept}, {Kept, Plain}, {Kept, Kept}};

    // Of the four requests, the one with a managed input and a plain output gets no entry on
    // either adapter.
    EXPECT_EQ(RankingOf(Requirements(MetaCommandId::Pooling, desc, requests, MlAdapter(1269))),
              (Ranking{{8192, 0}, {4096, 1}}));

    const auto entries = Requirements(MetaCommandId::Pooling, desc, requests);
    // The ranking keeps the driver's order, which here is neither that of the requests nor falling
    // by preference.
    ASSERT_EQ(RankingOf(entries), (Ranking{{8192, 3}, {4096, 1}, {8192, 0}}));
    // Entry 1 answers request 1, with a plain input and a managed output. The plain tensor may
    // have any stride, while the managed one reports strides of zero.
    EXPECT_EQ(entries[1].tensors[0].stride[0], AnyStride);
    EXPECT_THAT(entries[1].tensors[1].stride, Each(0));
}

TEST(MetaCommandQueryTest, TheStorageMetaCommandLimitsItsStreams)
{
    // The value needs more than 32 bits, so a driver that cut it down would see 5. The answer is
    // limited to 0xFFFFFFFF instead, and the second word is four times that, 0x3FFFFFFFC, which
    // needs 64 bits itself.
    const uint64_t wanted = 0x100000005;
    uint64_t answer[2] = {};
    EXPECT_EQ(Ask({MetaCommandId::DStorageCustom, &wanted, sizeof wanted, answer, sizeof answer}), S_OK);
    EXPECT_THAT(answer, ElementsAre(0xFFFFFFFF, 0x3FFFFFFFC));
}

TEST(MetaCommandQueryTest, AMalformedQueryLeavesTheOutputAlone)
{
    const MetaCommandTensorRequirementQuery<GemmQueryDesc> input{.requestCount = 1, .desc = Gemm};
    const MetaCommandTensorRequirementQuery<GemmQueryDesc> tooMany{.requestCount = 17, .desc = Gemm};
    std::vector<uint8_t> output(6920, 0xEE);

    // The first rows start from 1008 bytes in and 6920 out and spoil one thing: 17 requests, a
    // byte too few on either side, or a null input. The storage row offers 15 bytes where the two
    // answer words take 16. The other rows keep the sizes and change the id.
    const MetaCommandQuery cases[] = {
        {MetaCommandId::Gemm, &tooMany, 1008, output.data(), 6920},
        {MetaCommandId::Gemm, &input, 1007, output.data(), 6920},
        {MetaCommandId::Gemm, &input, 1008, output.data(), 6919},
        {MetaCommandId::Gemm, nullptr, 1008, output.data(), 6920},
        {MetaCommandId::DStorageCustom, &input, 8, output.data(), 15},
        {MetaCommandId::ConvolutionLegacy, &input, 1008, output.data(), 6920},
        {MetaCommandId::GemmLegacy, &input, 1008, output.data(), 6920},
        {MetaCommandId::PoolingLegacy, &input, 1008, output.data(), 6920},
        {MetaCommandId::Unlisted, &input, 1008, output.data(), 6920},
    };
    for (const MetaCommandQuery& query : cases) {
        EXPECT_EQ(Ask(query), E_INVALIDARG) << "row " << &query - cases;
    }
    // The sizes and the id are good here, so the refusal comes from the capabilities of the
    // adapter.
    EXPECT_EQ(Ask({MetaCommandId::Gemm, &input, 1008, output.data(), 6920},
                  MlAdapter().Set(AdapterValue::Capabilities, Capability::InterfaceC003C)),
              E_INVALIDARG);
    // Checked once at the end, as the calls above share this buffer and none of them may write to
    // it.
    EXPECT_THAT(output, Each(0xEE));
}

} // namespace
} // namespace NUVRA
