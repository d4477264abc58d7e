#include "tests/support/test_queue.h"

#include "hw/register_commands.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"

#include <iostream>

namespace NUVRA {

TestQueue::TestQueue(const AdapterRecord& record, InterfaceVersion version) : TestDevice(record, version)
{
    log.Clear();
}

TestQueue::~TestQueue()
{
    constexpr size_t ListedCommands = 60;
    if (testing::Test::HasFailure()) {
        std::cout << "The GPU's last commands:\n" << executed.Listing(ListedCommands) << std::endl;
    }
}

sim::CommandList TestQueue::Record(const Recording& recording, const CommandListDesc& desc) const
{
    sim::CommandList list(allocator, desc);
    recording(list);
    list.Close();
    return list;
}

const sim::ExecutionLog& TestQueue::Execute(std::initializer_list<CommandListHandle> lists) const
{
    gpu.Log().Clear();
    queue.Execute(lists);
    return executed;
}

const sim::ExecutionLog& TestQueue::Run(const Recording& recording, const CommandListDesc& desc) const
{
    return Execute({Record(recording, desc)});
}

CommandList& Inside(const sim::CommandList& list)
{
    return ObjectOf(list.Get());
}

std::vector<uint32_t> SyncsOf(const sim::ExecutionLog& log)
{
    std::vector<uint32_t> syncs;
    for (const PipelineSyncCommand& sync : log.All<PipelineSyncCommand>()) {
        syncs.push_back(sync.dwords[1]);
    }
    return syncs;
}

std::vector<RegisterWrite> RegisterWritesOf(const sim::ExecutionLog& log)
{
    std::vector<RegisterWrite> writes;
    for (const RegisterWriteImmCommand& write : log.All<RegisterWriteImmCommand>()) {
        writes.emplace_back(write.dwords[1], write.dwords[2]);
    }
    return writes;
}

} // namespace NUVRA
