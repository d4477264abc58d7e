#include "base/bytes.h"
#include "commands/command_list.h"
#include "entry/companion_object.h"
#include "sim/runtime/resource.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_optional_tables.h>

namespace NUVRA {
namespace {

using Words = std::vector<uint32_t>;

struct FeatureClient : TestDevice {
    FeatureClient(uint16_t capabilities, InterfaceVersion version = Interface::C001E)
        : TestDevice(RecordWithCapabilities(capabilities), version)
    {}

    Words Features() const
    {
        uint32_t count = 0;
        sim::CallDriver(table.Get<FeatureSlot::FeatureList>(), device.Get(), &count, nullptr);
        std::vector<OptionalFeature> features(count);
        sim::CallDriver(table.Get<FeatureSlot::FeatureList>(), device.Get(), &count, features.data());
        Words numbers;
        for (const OptionalFeature feature : features) {
            numbers.push_back(static_cast<uint32_t>(feature));
        }
        return numbers;
    }

    Words VersionsOf(uint32_t feature) const
    {
        auto* const query = table.Get<FeatureSlot::FeatureQuery>();
        uint32_t count = 99;
        sim::CallDriver(query, device.Get(), OptionalFeature{feature}, &count, nullptr);
        Words versions(count);
        sim::CallDriver(query, device.Get(), OptionalFeature{feature}, &count, versions.data());
        return versions;
    }

    OptionalFeatureTable table = adapter.FillTable<OptionalFeatureTable>(TableType::OptionalFeatures);
};

TEST(OptionalFeatureTest, FollowsTheCapabilitiesAndTheCompanionObject)
{
    EXPECT_THAT(FeatureClient(0x100).Features(), ElementsAre(3, 4, 2, 5));
    EXPECT_THAT(FeatureClient(0x40).Features(), ElementsAre(3, 4, 2));
    EXPECT_THAT(FeatureClient(0x100, Interface::C0014).Features(), ElementsAre(3, 4));
    EXPECT_THAT(FeatureClient(0x100, Interface::C0014).VersionsOf(2), IsEmpty());

    const struct {
        uint16_t capabilities;
        uint32_t feature;
        Words versions;
    } cases[] = {{0x7FE0, 2, {24, 22}}, {0x800, 2, {22, 17}}, {0x400, 2, {17}}, {0x200, 2, {15}}, {0x100, 2, {13}},
                 {0x80, 2, {12}},       {0x40, 2, {8}},       {0, 2, {0}},      {0x500, 5, {3}},  {0x100, 5, {2}},
                 {0, 3, {1}},           {0, 4, {1}},          {0, 6, {1}},      {0x7FE0, 7, {}}};
    for (const auto& c : cases) {
        EXPECT_EQ(FeatureClient(c.capabilities).VersionsOf(c.feature), c.versions) << &c - cases;
    }
}

TEST(OptionalFeatureTest, ADeviceOffersWhatItsOwnCompanionDoesWhateverDevicesCameBefore)
{
    const sim::Adapter adapter(RecordWithCapabilities(0x100));
    const auto table = adapter.FillTable<OptionalFeatureTable>(TableType::OptionalFeatures);
    const auto answers = [&](const sim::Device& device) {
        uint32_t count = 0;
        sim::CallDriver(table.Get<FeatureSlot::FeatureList>(), device.Get(), &count, nullptr);
        uint32_t videoVersions = 99;
        sim::CallDriver(table.Get<FeatureSlot::FeatureQuery>(), device.Get(), OptionalFeature{2}, &videoVersions,
                        nullptr);
        return std::pair(count, videoVersions);
    };
    // The first interface has no companion object, the second has one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(answers(sim::Device(adapter, Interface::C0014)), std::pair(2u, 0u));
        EXPECT_EQ(answers(sim::Device(adapter, Interface::C001E)), std::pair(4u, 1u));
    }
    const sim::Device withCompanion(adapter, Interface::C001E);
    EXPECT_EQ(answers(sim::Device(adapter, Interface::C0014)), std::pair(2u, 0u)) << "while another device lives";
}

TEST(OptionalFeatureTest, TakesOnlyAWholePairOfCacheCallbacks)
{
    const FeatureClient client(0x7FE0);
    const std::array<void*, 2> pair{};
    const auto send = [&](uint32_t feature, size_t size) {
        return client.table.Call<FeatureSlot::FeatureData>(client.device.Get(), OptionalFeature{feature}, &pair, size);
    };
    EXPECT_EQ(send(10, 8), E_INVALIDARG);
    EXPECT_EQ(send(10, 16), S_OK);

    // The companion object keeps a value of feature 16 only when it comes as 8 bytes.
    const uint64_t value = 0x1122334455667788;
    const auto sendValue = [&](size_t size) {
        return client.table.Call<FeatureSlot::FeatureData>(client.device.Get(), OptionalFeature{16}, &value, size);
    };
    const auto& companion = *static_cast<const CompanionObject*>(client.device.Get().record->companion);
    EXPECT_EQ(sendValue(4), S_OK);
    EXPECT_EQ(companion.featureValue, 0u);
    EXPECT_EQ(sendValue(8), S_OK);
    EXPECT_EQ(companion.featureValue, value);
}

class PresentationTest : public DeviceTest {
protected:
    PresentationTable table = adapter.FillTable<PresentationTable>(TableType::Presentation);
    Device* driverDevice = static_cast<Device*>(device.Get().record->object);
};

TEST_F(PresentationTest, DescribesALinearGammaRamp)
{
    GammaControlCaps caps{};
    const GetGammaCapsArgs args{driverDevice, &caps};
    EXPECT_EQ(table.Call<PresentationSlot::GetGammaCaps>(&args), S_OK);
    EXPECT_THAT((Load<std::array<uint32_t, 5>>(&caps)), ElementsAre(0, 0x3F800000, 0, 256, 0));
    EXPECT_EQ(caps.controlPoints[51], 0.2F);
    EXPECT_EQ(caps.controlPoints[255], 1.0F);
}

TEST_F(PresentationTest, SetsTheDisplayModeByThePrimarysAllocation)
{
    const sim::Resource primary = sim::Texture(device, {}, sim::PresentableHeap);
    SetPrimaryArgs args{driverDevice, primary};
    EXPECT_EQ(table.Call<PresentationSlot::SetDisplayMode>(&args), S_OK);
    EXPECT_EQ(log.ArgsOf<SetDisplayModeArgs>(Callback::SetDisplayMode).at(0).primaryAllocation,
              primary.AllocationHandle());
    // Only the memory of a primary is allocated as one.
    EXPECT_TRUE(runtime.memory.Find(primary.AllocationHandle())->flags.Has(AllocationFlag::Primary));
    const sim::Resource plain = sim::Buffer(device, 64);
    EXPECT_FALSE(runtime.memory.Find(plain.AllocationHandle())->flags.Has(AllocationFlag::Primary));

    args.resource = {};
    EXPECT_EQ(table.Call<PresentationSlot::SetDisplayMode>(&args), E_INVALIDARG);
}

TEST_F(PresentationTest, PassesAQueryToTheKernelDriver)
{
    runtime.onEscape = [](std::span<std::byte> data) { Store(&data[24], std::array{7, 8}); };
    PresentationQueryArgs args{driverDevice, {5, 6}};
    EXPECT_EQ(table.Call<PresentationSlot::QueryPresentation>(&args), S_OK);
    EXPECT_THAT(args.results, ElementsAre(7, 8));

    const sim::Escape escape = log.ArgsOf<sim::Escape>(Callback::Escape).at(0);
    EXPECT_EQ(escape.firstArgument, &adapter);
    ASSERT_EQ(escape.privateData.size(), 32u);
    EXPECT_THAT((Load<std::array<uint32_t, 8>>(escape.privateData.data())), ElementsAre(16, 0, 102, 0, 5, 6, 0, 0));

    log.Answer(Callback::Escape, {E_FAIL});
    EXPECT_EQ(table.Call<PresentationSlot::QueryPresentation>(&args), E_FAIL);
    EXPECT_THAT(args.results, ElementsAre(0, 0));

    // Whatever the kernel driver wrote before it failed is not handed on.
    log.Answer(Callback::Escape, {E_PENDING});
    EXPECT_EQ(table.Call<PresentationSlot::QueryPresentation>(&args), E_PENDING);
    EXPECT_THAT(args.results, ElementsAre(0, 0));
}

TEST(OptionalRecorderTest, StartsABracketedListOnThe3dPipelineAndLeavesAnyOther)
{
    const TestQueue test;
    const auto table = test.adapter.FillTable<OptionalRecorderTable>(TableType::OptionalRecorder);
    sim::PrivateMemory storage(sim::CallDriver(table.Get<RecorderSlot::CalcSize>(), test.device.Get(), nullptr));
    const OptionalRecorderHandle recorder{storage.Record()};
    storage.CheckCreated(sim::TryDriver(table.Get<RecorderSlot::Create>(), test.device.Get(),
                                        static_cast<const void*>(nullptr), recorder));

    for (const auto slot : {table.Get<RecorderSlot::CommandListBegin>(), table.Get<RecorderSlot::CommandListEnd>()}) {
        const sim::CommandList fresh(test.allocator);
        EXPECT_EQ(sim::TryDriver(slot, fresh.Get(), OptionalRecorderHandle{}), E_INVALIDARG);
        EXPECT_EQ(Inside(fresh).Mode(), PipelineMode::None);
        sim::CallDriver(slot, fresh.Get(), recorder);
        EXPECT_EQ(Inside(fresh).Mode(), PipelineMode::Graphics);

        const sim::CommandList computing(test.allocator);
        Inside(computing).SetPipelineMode(PipelineMode::Gpgpu);
        sim::CallDriver(slot, computing.Get(), recorder);
        EXPECT_EQ(Inside(computing).Mode(), PipelineMode::Gpgpu);
    }
    sim::CallDriver(table.Get<RecorderSlot::Destroy>(), test.device.Get(), recorder);
}

TEST(OptionalRecorderTest, CountsAndListsItsFixedValues)
{
    const TestDevice test;
    const auto table = test.adapter.FillTable<OptionalRecorderTable>(TableType::OptionalRecorder);
    EXPECT_EQ(table.Call<RecorderSlot::CalcSize>(DeviceHandle{}, nullptr), 0u);
    EXPECT_EQ(table.Call<RecorderSlot::Count>(test.device.Get()), 2u);

    uint32_t count = 0;
    EXPECT_EQ(table.Call<RecorderSlot::Enumerate>(test.device.Get(), nullptr, &count, nullptr), S_OK);
    EXPECT_EQ(count, 3u);
    count = 2;
    Words values(3, 9);
    EXPECT_EQ(table.Call<RecorderSlot::Enumerate>(test.device.Get(), nullptr, &count, values.data()), S_OK);
    EXPECT_THAT(values, ElementsAre(3, 3, 9));
    EXPECT_EQ(count, 2u);
}

} // namespace
} // namespace NUVRA
