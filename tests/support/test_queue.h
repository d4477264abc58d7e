#pragma once

#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/gpu_scheduler.h"
#include "tests/support/test_device.h"

namespace NUVRA {

using Recording = std::function<void(sim::CommandList&)>;

/// A device with a queue whose first batch has run, and an allocator. When the test has failed, the end of what the
/// GPU executed is printed.
struct TestQueue : TestDevice {
    explicit TestQueue(const AdapterRecord& record = sim::DefaultAdapterRecord(),
                       InterfaceVersion version = Interface::C0050Build92);
    explicit TestQueue(InterfaceVersion version) : TestQueue(sim::DefaultAdapterRecord(), version) {}
    ~TestQueue();

    /// A closed list.
    sim::CommandList Record(const Recording& recording, const CommandListDesc& desc = {}) const;

    /// Executes the lists in one call. Afterwards `executed` holds what they did, and nothing earlier.
    const sim::ExecutionLog& Execute(std::initializer_list<CommandListHandle> lists) const;

    /// Records one list and executes it. The memory that its commands point at stays readable.
    const sim::ExecutionLog& Run(const Recording& recording, const CommandListDesc& desc = {}) const;

    using Refusable = std::function<HRESULT(sim::CommandList&)>;
    using Runner = std::function<const sim::ExecutionLog&(const Recording&)>;

    /// Whether the call that `call` makes and answers is refused with E_INVALIDARG and leaves no trace: the GPU runs
    /// what it runs without the call, and the list goes on recording. `run` records and executes a list; `Run` by
    /// default.
    testing::AssertionResult RefusedWithoutTrace(const Refusable& call, const Runner& run = {}) const;

    sim::CommandQueue queue{device};
    sim::CommandAllocator allocator{device};
    sim::GpuScheduler& scheduler = runtime.Scheduler();
    sim::Gpu& gpu = scheduler.gpu;
    const sim::ExecutionLog& executed = gpu.Log();
};

class QueueTest : public testing::Test, public TestQueue {
protected:
    using TestQueue::Run;
    using TestQueue::TestQueue;
};

/// The driver's object behind a list, for a test that records from the inside. A reset replaces it.
CommandList& Inside(const sim::CommandList& list);

/// The flags of each sync that ran, with the post-sync operation.
std::vector<uint32_t> SyncsOf(const sim::ExecutionLog& log);

using RegisterWrite = std::pair<uint32_t, uint32_t>;

/// The register and the value of each immediate write that ran.
std::vector<RegisterWrite> RegisterWritesOf(const sim::ExecutionLog& log);

} // namespace NUVRA
