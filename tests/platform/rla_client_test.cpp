#include "platform/rla_client.h"
#include "sim/rla/rla.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

TEST(RlaClientTest, LibraryGetsKnownCodesWhileTheRecordKeepsItsOwn)
{
    using Codes = std::pair<uint32_t, int32_t>;
    for (const auto& [given, passed] : {std::pair<Codes, Codes>{{1277, 15}, {1274, 15}},
                                        {{1210, 10240}, {1210, 3081}},
                                        {{0x7FFFFFFE, 0x7FFFFFFE}, {1274, 3081}}}) {
        sim::RlaProbe probe;
        AdapterRecord record;
        record.Set(AdapterValue::Platform, {.product = given.first, .coreGeneration = given.second});
        const RlaClient client(record);

        const RlaInitBlock& block = probe.initialisations.at(0);
        EXPECT_EQ(Codes(block.platform.product, block.platform.coreGeneration), passed);
        EXPECT_EQ(Codes(record.Platform().product, record.Platform().coreGeneration), given);
        EXPECT_EQ(block.features, reinterpret_cast<std::byte*>(&record) + 568);
        EXPECT_EQ(block.clientType, 5u);
    }
}

TEST(RlaClientTest, HandsTheLibraryItsPartsOfTheRecord)
{
    sim::RlaProbe probe;
    AdapterRecord record;
    record.Set(RecordValue<uint32_t>{4888}, 0x12345678);
    const RlaClient client(record);

    const RlaInitBlock& block = probe.initialisations.at(0);
    const auto* const bytes = reinterpret_cast<const std::byte*>(&record);
    EXPECT_EQ(block.workarounds, bytes + 792);
    EXPECT_EQ(block.hardware, bytes + 1509);
    EXPECT_EQ(block.adapterBlock, bytes + 8);
    EXPECT_EQ(block.initialisationWord, 0x12345678u);
    EXPECT_EQ(block.reserved, 0u);

    std::vector<uint32_t> usages;
    for (const RlaUsage usage : probe.cachePolicyQueries) {
        usages.push_back(static_cast<uint32_t>(usage));
    }
    EXPECT_THAT(usages,
                ElementsAre(44, 45, 46, 73, 74, 75, 49, 52, 78, 55, 51, 32, 31, 54, 56, 69, 71, 66, 72, 29, 47, 43, 65,
                            68, 67, 1, 6, 48, 49, 35, 36, 37, 38, 40, 42, 41, 35, 50, 81, 79, 28, 242, 243, 62));
}

TEST(RlaClientTest, WithdrawsTheSuppressedFeatureAndFetchesCachePoliciesOnce)
{
    sim::RlaProbe probe;
    AdapterRecord record;
    record.Set({723, 7}).Set({579, 2});
    const RlaClient client(record);

    EXPECT_FALSE(record.Has({723, 7}));
    for (const RlaUsage usage : probe.cachePolicyQueries) {
        EXPECT_EQ(client.CachePolicy(usage), sim::CachePolicyOf(usage));
    }
    EXPECT_EQ(probe.cachePolicyQueries.size(), 44u);
}

} // namespace
} // namespace NUVRA
