#pragma once

#include "harness.h"
#include "sim/omnibridge/omnibridge_probe.h"
#include "sim/runtime/metacommand.h"
#include "tests/support/test_queue.h"

namespace NUVRA {

/// Max pooling of 1x3x8x8 with a window and a stride of 2: one kernel, one launch.
inline PoolingDesc SmallPooling(uint64_t channels = 3)
{
    return {Packed(Float32, {1, channels, 8, 8}),
            Packed(Float32, {1, channels, 4, 4}),
            {PoolingFunction::Maximum, Float32, {{2, 2}, {2, 2}}}};
}

/// A queue whose GPU logs launches and runs no kernel.
class MetaCommandTest : public QueueTest {
protected:
    MetaCommandTest() : QueueTest(MlAdapter()) {}

    /// Each is compiled anew, with what the probe says at the time.
    sim::MetaCommand NewPooling()
    {
        return sim::MetaCommand::From(device, MetaCommandId::Pooling, SmallPooling(nextChannels_++));
    }

    sim::OmniBridgeProbe compiler;

private:
    uint64_t nextChannels_ = 3;
};

} // namespace NUVRA
