/*
 * Checks that a filter client built on an existing adapter and device receives the function tables
 * of an older interface, while the adapter's own version and runtime table stay as they were. The
 * client's tables are compared with those of a second device created at that older interface.
 */
#include "blit/filter_root_signature.h"
#include "entry/adapter.h"
#include "entry/filter_tables.h"
#include "platform/handles.h"
#include "tests/support/test_device.h"

#include <velna/ddi_root_signatures.h>

#include <algorithm>

namespace NUVRA {
namespace {

using FilterTablesTest = DeviceTest;

TEST_F(FilterTablesTest, FilterGetsTheOlderLayoutWhileTheRuntimeKeepsItsOwn)
{
    // The version and table are noted before the client exists, because filling its tables goes
    // through this same adapter.
    Adapter& driverAdapter = ObjectOf(adapter.Get());
    const InterfaceVersion version = driverAdapter.Context().Version();
    const RuntimeTableHandle listCallbacks = driverAdapter.RuntimeTable(TableVariant::Normal);

    const FilterDdiClient client({.adapter = adapter.Get(),
                                  .device = device.Get(),
                                  .commandListTableCallbacks = listCallbacks,
                                  .fillTables = FillFilterTables,
                                  .versionWord = VersionWordOf(Interface::C0050Build92)});
    // The client is offered C0050 but settles on C0032, keeping build number 92.
    EXPECT_EQ(client.version, WithBuild(Interface::C0032, 92));
    EXPECT_TRUE(client.waitOnPendingResidency);
    EXPECT_FALSE(client.ownsPagingFenceObject);
    EXPECT_EQ(driverAdapter.Context().Version(), version);
    EXPECT_EQ(driverAdapter.RuntimeTable(TableVariant::Normal), listCallbacks);

    // The same tables as those of a runtime that speaks that interface.
    const TestDevice older(Interface::C0032);
    // The client's tables are shorter, so only the matching leading slots are compared.
    EXPECT_TRUE(std::ranges::equal(client.deviceTable.slots,
                                   std::span(older.device.deviceCore.slots).first(FilterDeviceTable::Size)));
    EXPECT_TRUE(std::ranges::equal(client.commandListTable.slots,
                                   std::span(older.device.commandList.slots).first(FilterListTable::Size)));

    // An entry called through the client's table has to give the same size as the runtime's own.
    const FilterRootSignature signature(AntiAliasRootLayout());
    EXPECT_EQ(client.Device<DeviceSlot::CalcPrivateRootSignatureSizeV2>(&signature.Args()),
              device.Call<DeviceSlot::CalcPrivateRootSignatureSizeV2>(&signature.Args()));
}

} // namespace
} // namespace NUVRA
