#include "entry/adapter.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_device.h"

#include <velna/ddi_caps.h>
#include <velna/metacommand_query.h>

namespace NUVRA {
namespace {

using Words = std::vector<uint32_t>;

/// An untouched word of the reply.
constexpr uint32_t U = 0xEEEEEEEE;

struct Answer {
    HRESULT result;
    Words words;
};

Answer Ask(const sim::Adapter& adapter, uint32_t type, uint32_t size, std::optional<uint32_t> input = {})
{
    Words words(64, U);
    const GetCapsArgs args{CapsType{type}, input ? &*input : nullptr, words.data(), size};
    const HRESULT result = adapter.Try<AdapterSlot::GetCaps>(&args);
    while (!words.empty() && words.back() == U) {
        words.pop_back();
    }
    return {result, words};
}

TEST(CapsTest, AnswersEachTypeBySizeAndInput)
{
    const struct {
        uint32_t type, size;
        Words words;
        std::optional<uint32_t> input = {};
        HRESULT result = S_OK;
    } cases[] = {
        {1000, 16, {15, 15, 0, 0}},
        {1000, 8, {271, 271}, 15},
        {1000, 64, {271, 271}, 15},
        {1000, 0, {}, 15, E_INVALIDARG},
        {1000, 7, {}, 15, E_INVALIDARG},
        {1000, 16, {0}, 16, E_INVALIDARG},
        {1000, 20, {}, {}, E_INVALIDARG},
        {1060, 20, {15, 15, 0, 0, 0}},
        {1060, 24, Words(6, 259), 3},
        {1060, 23, {}, 3, E_INVALIDARG},
        {1060, 8, {}, 3, E_INVALIDARG},
        {1001, 104, Words(26, 0), 15},
        {1061, 232, Words(58, 0), 16, E_INVALIDARG},
        {1001, 232, {}, 0, E_INVALIDARG},
        {1002, 20, {1, 1, 1, 0, 1}},
        {1002, 12, {1, 1, 1}},
        {1002, 16, {}},
        {1003, 20, {0x0200FFFF, 0x01000100, 0xFFFF, 0, 0}, 1},
        {1003, 4, {}, 2},
        {1003, 4, {}, 1, E_INVALIDARG},
        {1004, 20, {2, 1, 1, 1, 1}},
        {1004, 36, {2, 1, 1, 1, 1, 1, 8, 32, 32 * 96}},
        {1004, 40, {2, 1, 1, 1, 1, 1, 8, 32, 32 * 96, 0}},
        {1004, 44, {2, 1, 1, 1, 1, 1, 8, 32, 32 * 96, 1, 1}},
        {1004, 60, {2, 1, 1, 1, 1, 1, 8, 32, 32 * 96, 1, 1, 0, 0, 0, 0}},
        {1004, 64, {2, 1, 1, 1, 1, 1, 8, 32, 32 * 96, 1, 1, 0, 0, 0, 0, 0}},
        {1004, 24, {}, {}, E_INVALIDARG},
        {1005, 4, {0}},
        {1005, 0, {}, {}, E_INVALIDARG},
        {1006, 28, {3, 3, 3, 0, 1, 1, 2}},
        {1006, 100, {3, 3, 3, 0, 1, 1, 2, 0, 1, 1, 7, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0}},
        {1006, 116, {3, 3, 3, 0, 1, 1, 2, 0, 1, 1, 7, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, U, 0, U, 0}},
        {1006, 124, {3, 3, 3, 0, 1, 1, 2, 0, 1, 1, 7, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, U, 0, U, U, U, 1, 0}},
        {1006, 32, {}, {}, E_INVALIDARG},
        {1007, 64, {13}},
        {1007, 3, {}, {}, E_INVALIDARG},
        {1008, 4, {}, {}, E_INVALIDARG},
        {1009, 4, {sim::RlaGpuAddressBits}},
        {1010, 4, {}, {}, E_NOTIMPL},
        {1057, 8, {U, 0}},
        {1059, 4, {0}},
        {1062, 4, {127}},
        {1067, 4, {0}},
        {1069, 4, {1}},
        {1069, 0, {}, {}, E_INVALIDARG},
        {1071, 3, {}, {}, E_INVALIDARG},
        {1077, 4, {1}},
        {1077, 0, {}, {}, E_INVALIDARG},
        {1078, 16, {1, 1, 1, 1}},
        {1078, 12, {}, {}, E_INVALIDARG},
    };
    const sim::Adapter adapter;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", size " << c.size);
        const Answer answer = Ask(adapter, c.type, c.size, c.input);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(answer.words, c.words);
    }
}

TEST(CapsTest, FollowsTheAdapterRecord)
{
    AdapterRecord record =
        RecordWithBits({{576, 8}, {631, 0}, {644, 42}, {652, 1}, {705, 6}}, sim::SharedAddressAdapterRecord());
    record.Set(RecordValue<uint32_t>{520}, 1269).Set(RecordValue<uint32_t>{1136}, 10);
    const sim::Adapter adapter(record.Set(RecordValue<uint16_t>{732}, 0x400));

    EXPECT_THAT(Ask(adapter, 1004, 64).words, ElementsAre(2, 0, 1, 1, 1, 1, 16, 16, 160, 1, 1, 0, 0, 0, 5, 1));
    // The last two words follow a bit each.
    const auto lastTwo = [](RecordFlag bit) {
        const Words words = Ask(sim::Adapter(RecordWithBits({bit})), 1004, 64).words;
        return std::pair(words.at(14), words.at(15));
    };
    EXPECT_EQ(lastTwo({652, 1}), std::pair(5u, 0u));
    EXPECT_EQ(lastTwo({644, 42}), std::pair(0u, 1u));
    EXPECT_THAT(Ask(adapter, 1000, 16).words, ElementsAre(15, 15, 0, 1));
    EXPECT_THAT(Ask(adapter, 1059, 4).words, ElementsAre(7));
    EXPECT_THAT(Ask(adapter, 1057, 8).words, ElementsAre(U, 0));
    EXPECT_THAT(Ask(adapter, 1072, 8).words, ElementsAre(U, 1));

    Guid type{};
    ProtectedSessionTypesReply reply{.types = &type};
    const GetCapsArgs args{CapsType{1073}, nullptr, &reply, sizeof reply};
    adapter.Call<AdapterSlot::GetCaps>(&args);
    EXPECT_EQ(type, (Guid{0x62b0084e, 0xc70e, 0x4daa, {0xa1, 0x09, 0x30, 0xff, 0x8d, 0x5a, 0x04, 0x82}}));
}

TEST(CapsTest, MarksOnlyTheFirstSwizzlePatternsAsStacked)
{
    const sim::Adapter adapter;
    EXPECT_EQ(Ask(adapter, 1001, 104, 2).words.at(25), 1u);
    EXPECT_EQ(Ask(adapter, 1061, 232, 2).words.at(57), 1u);
    EXPECT_EQ(Ask(adapter, 1061, 232, 3).words.at(57), 0u);
    EXPECT_NE(Ask(adapter, 1001, 104, 3).words, Ask(adapter, 1001, 104, 4).words);
}

TEST(CapsTest, DescribesEachSwizzlePatternFromItsMasks)
{
    // The stand-in spends one byte on each address bit: a valid bit, then the axis in the next two bits.
    const std::array<std::array<uint32_t, 3>, 15> patterns{{
        {3599, 496, 0},
        {511, 3584, 0},
        {3605, 490, 0},
        {43535, 22000, 0},
        {43663, 21872, 0},
        {43727, 21808, 0},
        {36879, 18992, 9664},
        {37391, 18736, 9408},
        {37647, 18480, 9408},
        {2575, 1520, 0},
        {2703, 1392, 0},
        {2767, 1328, 0},
        {15, 2608, 1472},
        {527, 2352, 1216},
        {783, 2096, 1216},
    }};
    const sim::Adapter adapter;
    for (uint32_t index = 0; index < patterns.size(); ++index) {
        SCOPED_TRACE(testing::Message() << "pattern " << index);
        for (const auto& [type, size] : {std::pair{1001u, 104u}, {1061u, 232u}}) {
            Words words(64, 0);
            const GetCapsArgs args{CapsType{type}, &index, words.data(), size};
            ASSERT_EQ(adapter.Try<AdapterSlot::GetCaps>(&args), S_OK);
            std::array<uint32_t, 3> masks{};
            for (uint32_t bit = 0; bit < 32; ++bit) {
                const uint8_t source = reinterpret_cast<const uint8_t*>(words.data())[bit];
                if (source & 1) {
                    masks.at(source >> 1 & 3) |= 1u << bit;
                }
            }
            EXPECT_EQ(masks, patterns[index]);
        }
    }
}

TEST(CapsTest, CountsOrListsTheShaderModels)
{
    const sim::Adapter adapter;
    uint32_t count = 0;
    ShaderModelsReply reply{&count, nullptr};
    const GetCapsArgs args{CapsType{1012}, nullptr, &reply, 16};
    adapter.Call<AdapterSlot::GetCaps>(&args);
    EXPECT_EQ(std::exchange(count, 0), 18u);

    Words models(18);
    reply.models = models.data();
    adapter.Call<AdapterSlot::GetCaps>(&args);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(models.front(), 0x50015u);
    EXPECT_EQ(models.back(), 0x60080u);
}

TEST(CapsTest, OffersTheHighestPipelineLevelThatTheRuntimeKnows)
{
    const sim::Adapter adapter;
    for (const auto& [runtimeLevel, expected] : {std::pair{11, 11}, {9, 2}, {100, 13}, {1, 0}, {-1, 0}}) {
        HighestPipelineLevelReply reply{runtimeLevel, 0};
        const GetCapsArgs args{CapsType{1074}, nullptr, &reply, 8};
        EXPECT_EQ(adapter.Try<AdapterSlot::GetCaps>(&args), expected == 0 ? E_INVALIDARG : S_OK);
        EXPECT_EQ(reply.driverLevel, expected);
    }
}

TEST(CapsTest, RefusesAMetaCommandQuerySmallerThanItsRecord)
{
    const sim::Adapter adapter;
    const uint64_t input = 5;
    std::array<uint64_t, 2> output{};
    MetaCommandQuery query{.id = {0xcf72c406, 0x3db8, 0x4fa4, {0xb9, 0x7d, 0x06, 0x49, 0x06, 0xcc, 0xea, 0xea}},
                           .input = &input,
                           .inputSize = sizeof input,
                           .output = output.data(),
                           .outputSize = sizeof output};
    GetCapsArgs args{CapsType{1068}, nullptr, &query, sizeof query - 1};
    EXPECT_EQ(adapter.Try<AdapterSlot::GetCaps>(&args), E_INVALIDARG);
    EXPECT_THAT(output, ElementsAre(0, 0));
    args.outputSize = sizeof query;
    EXPECT_EQ(adapter.Try<AdapterSlot::GetCaps>(&args), S_OK);
    EXPECT_THAT(output, ElementsAre(5, 20));
}

TEST(CapsTest, RemembersTheQuestionAboutMarkerLists)
{
    const sim::Adapter adapter;
    const AdapterContext& context = ObjectOf(adapter.Get()).Context();
    EXPECT_FALSE(context.markerListsRequested);
    EXPECT_THAT(Ask(adapter, 1071, 4).words, ElementsAre(1));
    EXPECT_TRUE(context.markerListsRequested);
}

} // namespace
} // namespace NUVRA
