#include "tests/support/failure_sweep.h"
#include "tests/support/test_device.h"

namespace NUVRA {
namespace {

TEST(DeviceLifeTest, SurvivesEveryFailureFromOpenToClose)
{
    for (const AdapterRecord& record :
         {sim::DefaultAdapterRecord(), sim::SharedAddressAdapterRecord().Set(AdapterFlag::SystemRoutine)}) {
        SweepFailures([&] { TestDevice{record}; });
    }
}

} // namespace
} // namespace NUVRA
