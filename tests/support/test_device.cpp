#include "tests/support/test_device.h"

namespace NUVRA {

TestDevice::TestDevice(const AdapterRecord& record, InterfaceVersion version)
    : adapter(record), device(adapter, version)
{
    log.Clear();
}

UpperHalfAddresses::UpperHalfAddresses()
{
    GpuAddressRanges ranges = sim::RlaAddressRanges;
    for (GpuAddressRange& range : ranges) {
        range = {range.start | uint64_t{1} << 47, range.end | uint64_t{1} << 47};
    }
    rla.addressRanges = ranges;
}

} // namespace NUVRA
