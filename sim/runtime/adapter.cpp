/*
 * Builds plausible adapter records and opens the linked driver on one of them. The constructor
 * passes a block with a single record to the driver's open entry, which fills the function table
 * and returns its handle. Later calls go through these two until the destructor closes the
 * adapter.
 */
#include "sim/runtime/adapter.h"

#include <memory>

namespace NUVRA::sim {

AdapterRecord DefaultAdapterRecord()
{
    AdapterRecord record;
    record.Set(AdapterValue::Platform, {.product = 1274, .displayGeneration = 15, .coreGeneration = 15});
    record.Set(AdapterValue::Capabilities, Flags<Capability>(0x7FE0));
    record.Set(AdapterFlag::MappedGpuAddresses);
    record.Set(AdapterValue::ExecutionUnitCount, 96);
    record.Set(AdapterValue::SliceCount, 1).Set(AdapterValue::L3BankCount, 8);
    record.Set(AdapterValue::MaxExecutionUnitsPerSubslice, 8).Set(AdapterValue::MaxSubsliceCount, 3);
    record.Set(AdapterValue::SystemRoutineSurfaceMegabytes, 1);
    return record;
}

AdapterRecord SharedAddressAdapterRecord()
{
    // The mapped flag has to be cleared as well as the shared one set, because the default record
    // already carries it.
    return DefaultAdapterRecord().Set(AdapterFlag::MappedGpuAddresses, false).Set(AdapterFlag::SharedGpuAddresses);
}

Adapter::Adapter(const AdapterRecord& record) : record_(record)
{
    const auto info = std::make_unique<AdapterInfoBlock>(
        AdapterInfoBlock{.size = sizeof(AdapterInfoBlock), .adapterCount = 1, .records = {record}});
    OpenAdapterArgs args{.runtimeAdapter = this, .adapter = info.get(), .adapterTable = &table_};
    CallDriver(OpenAdapter_Velna, &args);
    handle_.record = static_cast<DriverHandleRecord*>(args.adapter);
}

Adapter::~Adapter()
{
    Try<AdapterSlot::CloseAdapter>();
}

} // namespace NUVRA::sim
