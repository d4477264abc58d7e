#include "tests/support/failure_sweep.h"

#include "tests/support/heap_hooks.h"

#include <gtest/gtest.h>

namespace NUVRA {
namespace {

/// `run` calls the function that it is given where faults are to begin.
void Sweep(const std::function<void(const std::function<void()>&)>& run)
{
    // The undisturbed run also lets lazily built statics settle before the heap is read. It runs under a trace of
    // its own, so that the test framework's stack of traces is as deep in it as in the runs that follow.
    {
        SCOPED_TRACE("undisturbed run");
        ASSERT_EQ(sim::ResultOf([&] { run([] {}); }), S_OK);
    }

    for (uint64_t passing = 0; !testing::Test::HasFailure(); ++passing) {
        SCOPED_TRACE("failing fault point " + std::to_string(passing));
        const int64_t blocksBefore = LiveHeapBlocks();
        const int64_t bytesBefore = LiveHeapBytes();
        const HRESULT result = sim::ResultOf([&] { run([&] { sim::Faults::Arm(passing); }); });
        const bool struck = sim::Faults::Disarm();
        const int64_t leakedBlocks = LiveHeapBlocks() - blocksBefore;
        // Bytes as well as blocks: a container that keeps growing reallocates and leaves the number of blocks as it
        // was.
        const int64_t leakedBytes = LiveHeapBytes() - bytesBefore;

        EXPECT_TRUE(leakedBlocks == 0 && leakedBytes == 0)
            << "the run leaked " << leakedBlocks << " blocks and " << leakedBytes << " bytes";
        if (!struck) {
            EXPECT_EQ(result, S_OK);
            EXPECT_GT(passing, 0u) << "the scenario has no fault point";
            return;
        }
    }
}

} // namespace

void SweepFailures(const std::function<void()>& scenario)
{
    Sweep([&](const auto& beginFaults) {
        beginFaults();
        scenario();
    });
}

void SweepFailures(const std::function<void(sim::Device&)>& scenario, const AdapterRecord& record,
                   InterfaceVersion version)
{
    Sweep([&](const auto& beginFaults) {
        const sim::Adapter adapter(record);
        sim::Device device(adapter, version);
        beginFaults();
        scenario(device);
    });
}

} // namespace NUVRA
