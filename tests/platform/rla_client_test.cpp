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
