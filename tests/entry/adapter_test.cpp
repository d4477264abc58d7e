#include "entry/adapter.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/interface_versions.h"
#include "tests/support/library_hooks.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

HRESULT OpenResult()
{
    return sim::ResultOf([] { sim::Adapter{}; });
}

TEST(OpenAdapterTest, TakesOnlyABlockOfTheRightSizeAndOpensOneAdapter)
{
    EXPECT_EQ(OpenAdapter_Velna(nullptr), E_INVALIDARG);

    const auto info = std::make_unique<AdapterInfoBlock>(AdapterInfoBlock{20135, 4, {sim::DefaultAdapterRecord()}});
    AdapterTable table;
    OpenAdapterArgs args{.adapter = info.get(), .adapterTable = &table};
    EXPECT_EQ(OpenAdapter_Velna(&args), E_INVALIDARG);
    EXPECT_EQ(args.adapter, info.get());

    info->size = 20136;
    ASSERT_EQ(OpenAdapter_Velna(&args), S_OK);
    EXPECT_EQ(info->adapterCount, 1u);
    EXPECT_THAT(table.slots, testing::Each(testing::NotNull()));
    EXPECT_EQ(table.Call<AdapterSlot::CloseAdapter>(AdapterHandle{}), E_INVALIDARG);
    EXPECT_EQ(table.Call<AdapterSlot::CloseAdapter>(AdapterHandle{static_cast<DriverHandleRecord*>(args.adapter)}),
              S_OK);
}

TEST(OpenAdapterTest, FailsWithoutItsLibrariesAndKeepsNoneOpen)
{
    for (const char* missing : {"libzxdrla.so.12", "InitializeRla", "libzxsc.so", "OpenCompiler12"}) {
        SCOPED_TRACE(missing);
        const HiddenFromLoader hidden(missing);
        const int compilerOpens = TimesOpen("libzxsc.so");
        EXPECT_EQ(OpenResult(), E_FAIL);
        EXPECT_EQ(TimesOpen("libzxdrla.so.12"), 0);
        EXPECT_EQ(TimesOpen("libzxsc.so"), compilerOpens);
    }

    sim::CompilerProbe compiler;
    compiler.refuseInstance = true;
    EXPECT_EQ(OpenResult(), E_FAIL);
    EXPECT_EQ(sim::LiveRlaContexts(), 0u);
}

TEST(OpenAdapterTest, ReportsTheVersionsOfItsHighestCapability)
{
    const std::pair<uint16_t, uint32_t> cases[] = {{0, 2},      {0x20, 3},    {0x40, 4},   {0x80, 5},
                                                   {0x100, 6},  {0x200, 7},   {0x400, 8},  {0x800, 9},
                                                   {0x1000, 2}, {0x3000, 10}, {0x4000, 16}};
    for (const auto& [capabilities, expected] : cases) {
        SCOPED_TRACE(capabilities);
        const sim::Adapter adapter(RecordWithCapabilities(capabilities));
        uint32_t count = 1;
        std::array<InterfaceVersion, 17> versions{};
        adapter.Call<AdapterSlot::GetSupportedVersions>(&count, versions.data());

        EXPECT_EQ(count, expected);
        EXPECT_EQ(versions[0], InterfaceVersion{0x000C000200080000});
        EXPECT_EQ(versions[15], InterfaceVersion{count == 16 ? 0x000C0050005C0000u : 0});
        EXPECT_THAT(std::span(versions).first(count), ElementsAreArray(std::span(OfferedVersions).first(count)));
        EXPECT_EQ(versions[count], InterfaceVersion{});
    }
}

TEST(OpenAdapterTest, CountsNoFurtherTablesAndDropsAnEmptyDevice)
{
    const sim::Adapter adapter;
    uint32_t count = 7;
    EXPECT_EQ(adapter.Try<AdapterSlot::GetOptionalTableCount>(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(adapter.Try<AdapterSlot::GetOptionalTableCount>(nullptr), E_INVALIDARG);
    adapter.Entry<AdapterSlot::DestroyDevice>()(DeviceHandle{});
}

TEST(OpenAdapterTest, SizesADeviceByItsOptionalParts)
{
    const auto sizeOn = [](const sim::Adapter& adapter) {
        return adapter.Call<AdapterSlot::CalcPrivateDeviceSize>(nullptr);
    };
    EXPECT_EQ(sizeOn(sim::Adapter(RecordWithCapabilities(0x40))), 5528u);

    const sim::Adapter adapter(RecordWithCapabilities(0x7FA0));
    EXPECT_EQ(sizeOn(adapter), 24u);
    AdapterSettings& settings = ObjectOf(adapter.Get()).Context().settings;
    settings.sharpeningFilterEnable = 1;
    EXPECT_EQ(sizeOn(adapter), 24u + 1648);
    settings.antiAliasingFilterEnable = 2;
    EXPECT_EQ(sizeOn(adapter), 24u + 1648 + 1872);
}

} // namespace
} // namespace NUVRA
