#include "tests/support/test_device.h"

namespace NUVRA {

TestDevice::TestDevice(const AdapterRecord& record, InterfaceVersion version)
    : adapter(record), device(adapter, version)
{
    log.Clear();
}

} // namespace NUVRA
