#pragma once

#include "harness.h"
#include "sim/omnibridge/omnibridge_probe.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/views.h"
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
    MetaCommandTest() : QueueTest(MlAdapter())
    {
        for (uint32_t i = 0; i < ViewCount; ++i) {
            views.Write(i, sim::RawBufferUav(viewed));
        }
    }

    /// The handle of a view that covers every resource of these tests' metacommands. A list binds the heap first.
    GpuDescriptorHandle View(uint32_t index) const { return views.Gpu(index); }
    void BindViews(const sim::CommandList& list) const { list.SetDescriptorHeaps({views}); }

    /// Each is compiled anew, with what the probe says at the time.
    sim::MetaCommand NewPooling()
    {
        return sim::MetaCommand::From(device, MetaCommandId::Pooling, SmallPooling(nextChannels_++));
    }

    sim::OmniBridgeProbe compiler;

    static constexpr uint32_t ViewCount = 32;
    /// No kernel runs, so the views may all be of one buffer.
    const sim::Resource viewed = sim::Buffer(device, 4 << 20);
    const sim::DescriptorHeap views{device, DescriptorHeapType::CbvSrvUav, ViewCount, sim::ShaderVisible};

private:
    uint64_t nextChannels_ = 3;
};

} // namespace NUVRA
