#include "sim/common/violation.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    const NUVRA::sim::ViolationHandler failTheTest([](const std::string& what) { ADD_FAILURE() << what; });
    return RUN_ALL_TESTS();
}
