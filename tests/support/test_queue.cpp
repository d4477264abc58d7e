#include "tests/support/test_queue.h"

#include "hw/register_commands.h"
#include "hw/sync_commands.h"
#include "platform/handles.h"
#include "sim/runtime/resource.h"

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

testing::AssertionResult TestQueue::RefusedWithoutTrace(const Refusable& call, const Runner& run) const
{
    const auto marker = sim::Buffer(device, sizeof(uint32_t));
    const auto commandsOf = [&](const Recording& recording) {
        const std::vector<std::string_view> names = run ? run(recording).Names() : Run(recording).Names();
        return std::vector<std::string>(names.begin(), names.end());
    };
    const auto mark = [&](sim::CommandList& list, uint32_t value) { list.WriteImmediate(marker.GpuAddress(), value); };
    const std::vector<std::string> alone = commandsOf([&](sim::CommandList& list) { mark(list, 1); });
    HRESULT answer = S_OK;
    const std::vector<std::string> withCall = commandsOf([&](sim::CommandList& list) {
        answer = call(list);
        mark(list, 2);
    });
    if (answer != E_INVALIDARG) {
        return testing::AssertionFailure() << "answered 0x" << std::hex << uint32_t(answer);
    }
    if (withCall != alone) {
        return testing::AssertionFailure() << "recorded " << withCall.size() - alone.size() << " commands";
    }
    if (marker.Bytes() != std::vector{std::byte{2}, std::byte{0}, std::byte{0}, std::byte{0}}) {
        return testing::AssertionFailure() << "the list did not go on";
    }
    return testing::AssertionSuccess();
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
