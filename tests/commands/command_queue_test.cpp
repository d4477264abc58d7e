/*
 * Tests what a command queue does when it is created and used, seen through the callbacks it
 * makes, the private data it hands to the kernel driver and the commands it executes. Creating a
 * queue makes a context and four fences, submits a first batch and waits for it on the CPU, so
 * several tests need no list at all. Adapter record values, debug settings and a parked extension
 * request take effect while the queue is being created, which is why the tests set them up
 * beforehand.
 */
#include "commands/command_queue.h"
#include "entry/adapter.h"
#include "platform/extension_request.h"
#include "platform/handles.h"
#include "sim/rla/rla.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_queue.h"

#include <unistd.h>

namespace NUVRA {
namespace {

using enum Callback;
using sim::FenceOperation;

// When this flag is set in the adapter record, the queue submits, waits and signals through the
// HwQueue callbacks instead of the plain ones.
constexpr RecordFlag HardwareQueues{624, 53};

/// The calls that are not about memory.
std::vector<Callback> SchedulingCalls(const sim::CallLog& log)
{
    // Removing the memory calls keeps the others in their original order, so a test can compare
    // the whole sequence without depending on how much memory a queue takes.
    std::vector<Callback> calls = log.Calls();
    for (const Callback memory : {CoreAllocate, KernelAllocate, MapGpuVirtualAddress, MakeResident, Lock, Unlock,
                                  CoreDeallocate, KernelDeallocate}) {
        std::erase(calls, memory);
    }
    return calls;
}

TEST(CommandQueue, MakesAContextAndFourFencesAndWaitsForItsFirstBatch)
{
    struct Case {
        bool hardwareQueues;
        bool withRuntimeHandle;
        InterfaceVersion version;
        std::vector<Callback> contextCalls;
    };
    // The runtime handle decides between the Core callbacks and the plain ones for the context,
    // and the hardware queue flag adds the call that creates such a queue.
    const Case cases[] = {
        {false, true, Interface::C0050Build92, {CoreCreateContext}},
        {false, false, Interface::C0002, {CreateContext}},
        {true, true, Interface::C000A, {CoreCreateContext, CoreCreateHwQueue}},
        {true, false, Interface::C0014, {CreateContext, CreateHwQueue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        const TestDevice t(sim::DefaultAdapterRecord().Set(HardwareQueues, c.hardwareQueues), c.version);
        // The queue is a temporary that dies at the end of this statement, so the log also holds
        // its destruction.
        sim::CommandQueue(t.device, {.withRuntimeHandle = c.withRuntimeHandle});

        const Callback wait = c.hardwareQueues ? WaitFromHwQueue : WaitFromGpu;
        const Callback signal = c.hardwareQueues ? SignalFromHwQueue : SignalFromGpu;
        std::vector<Callback> expected = c.contextCalls;
        expected.insert(expected.end(), 4, CreateSynchronizationObject);
        // The batch is framed by a GPU wait and a signal, and the CPU wait comes last, before
        // anything is destroyed. The expected sequence has no separate call that destroys a
        // hardware queue.
        expected.insert(expected.end(), {wait, c.hardwareQueues ? SubmitToHwQueue : Submit, signal, WaitFromCpu,
                                         c.withRuntimeHandle ? CoreDestroyContext : DestroyContext});
        expected.insert(expected.end(), 4, DestroySynchronizationObject);
        ASSERT_EQ(SchedulingCalls(t.log), expected);

        const CreateContextArgs context = t.log.ArgsOf<sim::ContextCreation>(c.contextCalls[0])[0].args;
        // 96 bytes of private data are 24 dwords, the block examined in
        // DescribesItsContextToTheKernelDriver.
        EXPECT_EQ(std::tuple(context.node, context.engineAffinity, context.flags.Value(), context.privateDataSize),
                  std::tuple(0, 1, c.hardwareQueues ? 0x10 : 0, 96));
        const auto fences = t.log.ArgsOf<CreateSynchronizationObjectArgs>(CreateSynchronizationObject);
        const auto destroyed = t.log.ArgsOf<DestroySynchronizationObjectArgs>(DestroySynchronizationObject);
        // Comparing the objects index by index also requires the fences to be destroyed in the
        // order in which they were created.
        for (size_t i = 0; i < fences.size(); ++i) {
            EXPECT_EQ(std::tuple(fences[i].type, fences[i].flags, fences[i].object),
                      std::tuple(5, 0x80, destroyed[i].object));
        }
        // The first batch uses the second fence: the GPU waits for 0, which a new fence already
        // has, then signals 1, and the CPU waits for that 1.
        EXPECT_THAT(t.log.ArgsOf<FenceOperation>(wait)[0], testing::FieldsAre(testing::_, fences[1].object, 0));
        EXPECT_THAT(t.log.ArgsOf<FenceOperation>(signal)[0], testing::FieldsAre(testing::_, fences[1].object, 1));
        EXPECT_THAT(t.log.ArgsOf<sim::CpuWait>(WaitFromCpu)[0], testing::FieldsAre(fences[1].object, 1));
    }
}

TEST(CommandQueue, RunsItsBatchesWhenTheRuntimeGivesItsFencesNoCpuAddress)
{
    TestDevice t;
    // This has to be set before the queue exists, because its fences are made during creation.
    t.runtime.fencesWithoutCpuAddress = true;
    const sim::CommandQueue queue(t.device);
    EXPECT_EQ(t.log.Count(Submit), 1u);
}

TEST(CommandQueue, DescribesItsContextToTheKernelDriver)
{
    using Block = std::array<uint32_t, 24>;
    const auto privateDataOf = [](const TestDevice& t, Flags<QueueCreationFlag> flags) {
        sim::CommandQueue(t.device, {.flags = flags});
        return Load<Block>(&t.log.ArgsOf<sim::ContextCreation>(CoreCreateContext).at(0).privateData);
    };
    const auto process = static_cast<uint32_t>(getpid());

    // Either record byte alone must lead to the same block, so each is set on a fresh device.
    for (const uint32_t offset : {4857, 4858}) {
        const TestDevice t(sim::DefaultAdapterRecord().Set(RecordValue<uint8_t>{offset}, 1));
        // The value 3 appears in dword 17 as 3 << 8 = 0x300. It is set after the device is made
        // and still counts, as the queue reads it on creation.
        ObjectOf(t.adapter.Get()).Context().settings.contextDebugging = 3;
        EXPECT_EQ(privateDataOf(t, Flags<QueueCreationFlag>(3)),
                  (Block{0, 0, 1, process, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0x300, 0, 0, 0, 7}));
    }
    // This queue has default settings and no flags. Its nonzero dwords 0 and 1 and its zeros in 11
    // and 17 show that the values above come from the changed inputs.
    const Block plain = privateDataOf(TestDevice(), {});
    EXPECT_NE(plain[0] | plain[1], 0u);
    EXPECT_EQ(plain[11] | plain[17], 0u);
}

TEST(CommandQueue, PassesOnTheCodeOfAFailedCallbackButNotThatOfTheLastWait)
{
    for (const Callback failing : {CoreCreateContext, CoreCreateHwQueue, CreateSynchronizationObject, WaitFromHwQueue,
                                   SubmitToHwQueue, SignalFromHwQueue, WaitFromCpu}) {
        const TestDevice t(RecordWithBits({HardwareQueues}));
        t.log.Answer(failing, {E_ACCESSDENIED});
        // Each callback's own code comes out of the creation unchanged. Only a failed CPU wait is
        // ignored, since the batch has been submitted and signalled by then.
        EXPECT_EQ(sim::ResultOf([&] { sim::CommandQueue{t.device}; }), failing == WaitFromCpu ? S_OK : E_ACCESSDENIED);
    }
}

TEST(CommandQueue, FirstBatchSetsTheStateThatListsRelyOn)
{
    const TestQueue t;
    // The shift leaves the low four bits clear, so the list below can add its 1 to the same dword
    // with a plain OR.
    const auto policy = [](uint32_t usage) { return sim::CachePolicyOf(RlaUsage{usage}) << 4; };
    // Only the upper halves are needed: the expected lower dwords hold nothing but policy bits and
    // the 1, so both ranges must start at a multiple of 4 GiB.
    const uint32_t instructions = High32(sim::RlaAddressRanges[6].start);
    const uint32_t dynamic = High32(sim::RlaAddressRanges[8].start);
    const uint32_t size = 0xFFFFF001;
    // clang-format off
    EXPECT_THAT(t.executed.Dwords(), ElementsAreArray<uint32_t>({
        0x69040302, 0x11000001, 0x7034, 0x40000740, 0x11000001, 0xB0A4, 0xD, 0x11000001, 0xE18C, 0x00113011,
        0x69040300, 0x11000001, 0x7034, 0x40000640, 0x11000001, 0xB0A4, 0xD,
        0x78260000, 0, 0x78270000, 0, 0x78280000, 0, 0x78290000, 0, 0x782A0000, 0, 0x11000001, 0x20D8, 0x00100010,
        0x79000002, 0, 0x3FFF3FFF, 0, 0x790A0001, 0x54549292, 0x35359292, 0x784C0000, 0,
        0x61010014, policy(37) | 1, instructions, policy(40) << 12, policy(35), 0, policy(36) | 1, dynamic,
            policy(41) | 1, dynamic, policy(42) | 1, instructions, size, size, size, size,
            policy(35) | 1, 0, 0, policy(35), 0, 0,
        0x7A000004, 0, 0, 0, 0, 0, 0x61020001, 0, 0, 0x61040001, 0, 0, 0x11000001, 0xE18C, 0x00113011,
        0x791C0007, 0xC75A7599, 0xB3DBAD36, 0x2C42816E, 0x10EFF408, 0xF1BF173D, 0x53D97B95, 0xAE2AE662, 0x008844CC,
        0x791E0000, 0x00600000, 0x05000000}));
    // clang-format on

    const sim::CommandQueue second(t.device);
    // The 88 dwords listed above take 352 bytes, so the submitted length goes 8 bytes beyond the
    // last of them.
    EXPECT_EQ(t.log.ArgsOf<sim::Submission>(Submit).at(0).length, 360u);
    // Queue ids are consecutive, which AToolSeesEachExecutionAndItsEnd also relies on.
    EXPECT_EQ(ObjectOf(second.Get()).Id(), ObjectOf(t.queue.Get()).Id() + 1);
}

TEST(CommandQueue, FirstBatchFollowsThePlatformAndTheSystemRoutine)
{
    const TestQueue t(
        RecordWithBits({{617, 6}}).Set(RecordValue<uint32_t>{520}, 29).Set(RecordValue<uint32_t>{1601}, 2));
    EXPECT_THAT(RegisterWritesOf(t.executed),
                testing::IsSupersetOf({RegisterWrite{0x7034, 0xA0000720}, RegisterWrite{0x7034, 0xA0000620}}));
    EXPECT_THAT(SyncsOf(t.executed), ElementsAre(0x00101000));

    const auto surface = t.executed.All<SystemRoutineSurfaceCommand>().at(0);
    const std::span bytes = t.runtime.memory.Translate(surface.Get(SystemRoutineSurfaceCommand::Address));
    // From the address in the command on, 2 << 20 = 2,097,152 bytes must be zero, so memory that
    // kept other contents would fail here.
    EXPECT_EQ(std::ranges::count(bytes, std::byte{}), 2 << 20);
}

TEST(CommandQueue, UnequalUnitGroupsGetABalanceTable)
{
    struct Case {
        std::array<uint8_t, 4> units;
        bool writeAll;
        uint32_t modeBits;
        uint32_t tableStart;
    };
    // Only the first two cases get a table. The third sets writeAll as well, yet keeps the mode
    // bits of the cases without a table, so that flag matters only together with one.
    const Case cases[] = {
        {{3, 1, 1, 1}, false, 0x006C0040, 0x01001001}, {{2, 0, 0, 4}, true, 0xFFFF0040, 0x10110110},
        {{2, 1, 3, 0}, true, 0x00600000, 0},           {{0, 0, 4, 0}, false, 0x00600000, 0},
        {{255, 1, 4, 0}, false, 0x00600000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        AdapterRecord record =
            sim::DefaultAdapterRecord().Set({968, 6}, c.writeAll).Set(RecordValue<uint32_t>{1517}, 0);
        // The unit counts of the four groups lie 18 bytes apart in the record.
        for (size_t i = 0; const uint32_t offset : {1623, 1641, 1659, 1677}) {
            record.Set(RecordValue<uint8_t>{offset}, c.units[i++]);
        }
        const TestQueue t(record);

        EXPECT_EQ(t.executed.All<RenderModeBitsCommand>().at(0).dwords[1], c.modeBits);
        const auto pointers = t.executed.All<StateTablePointerCommand>();
        // A tableStart of 0 stands for no table, so the comparison yields 1 or 0 expected pointers
        // and the loop below may run zero times.
        ASSERT_EQ(pointers.size(), c.tableStart != 0);
        for (const StateTablePointerCommand& pointer : pointers) {
            // The pointer dword is the table's offset from the dynamic state base plus 1, so the 1
            // is taken off before the address is formed.
            const uint64_t table = t.queue.GpuState().state.Base(StateBase::Dynamic) + pointer.dwords[1] - 1;
            EXPECT_EQ(t.gpu.Bus().Read<uint32_t>(table), c.tableStart);
            // The two bytes at offset 126 repeat the low half of the first dword: 0x01001001 gives
            // 0x1001, and 0x10110110 gives 0x0110.
            EXPECT_EQ(t.gpu.Bus().Read<uint16_t>(table + 126), c.tableStart & 0xFFFF);
        }
    }
}

TEST(CommandQueue, TakesAParkedRequestThatMarksItsSubmissions)
{
    struct Case {
        uint32_t function;
        uint32_t value;
        uint32_t flags;
        bool consumed;
    };
    // Functions 18 and 20000 are both taken. The value 0xFF adds 0x800 to the usual 4, while the
    // value 1 is taken without a mark. Function 6 stays parked and changes nothing.
    for (const Case c :
         {Case{18, 0xFF, 0x804, true}, {20000, 0xFF, 0x804, true}, {18, 1, 4, true}, {6, 0xFF, 4, false}}) {
        const TestQueue t;
        std::array<uint32_t, 12> block{c.function};
        block[10] = c.value;
        // The request must be parked before the queue is made, because creation is what picks it
        // up.
        ExtensionRequestSlot::Park(ExtensionRequest(std::as_writable_bytes(std::span(block))));
        const sim::CommandQueue queue(t.device);
        // Taking the request again tells whether the queue already did: a consumed one is no
        // longer there, hence the inequality.
        EXPECT_NE(ExtensionRequestSlot::Take(ExtensionFunction{c.function}).has_value(), c.consumed);

        queue.Execute({t.Record([](sim::CommandList& list) {
            list.Call<ListSlot::SetPredication>(ResourceHandle{}, 0u, PredicationOperation{});
        })});
        EXPECT_EQ(t.log.ArgsOf<sim::Submission>(Submit).at(1).record.flags.Value(), c.flags);
    }
}

TEST(CommandQueue, AToolSeesEachExecutionAndItsEnd)
{
    // The hook is a lambda without captures and can reach this list only because it is static.
    // Being static it also outlives the test, so it is cleared for repeated runs.
    static std::vector<std::tuple<uint64_t, RuntimeCommandListHandle, uint64_t>> seen;
    seen.clear();
    const TestQueue t;
    ToolHooks& hooks = ObjectOf(t.adapter.Get()).Context().toolHooks;
    hooks.enabled = true;
    hooks.OnExecute = [](Device*, uint64_t queue, const RuntimeCommandListHandle* lists, uint32_t count, uint64_t,
                         uint64_t nextValue) { seen.emplace_back(queue, lists[count - 1], nextValue); };

    const sim::CommandQueue tracked(t.device);
    // The first queue made fences 0 to 3, so index 4 is the first fence of tracked.
    const KernelHandle fence = t.log.ArgsOf<CreateSynchronizationObjectArgs>(CreateSynchronizationObject).at(4).object;
    const sim::CommandList list = t.Record([](sim::CommandList&) {});
    tracked.Execute({list});
    tracked.Execute({list});
    // This queue was made before the hooks were enabled and is reported all the same, with a count
    // of its own that starts at 1.
    t.queue.Execute({list});

    const uint64_t id = ObjectOf(tracked.Get()).Id();
    const RuntimeCommandListHandle name = list.RuntimeHandle();
    EXPECT_THAT(seen, ElementsAre(std::tuple(id, name, 1), std::tuple(id, name, 2), std::tuple(id - 1, name, 1)));
    // The fence has reached 2, the value that the tool was told for the second execution.
    EXPECT_EQ(t.runtime.fences.at(fence).value, 2u);
}

TEST(CommandQueue, LetsSchedulingGroupsUseAnyEngine)
{
    const TestQueue t;
    QueueSchedulingInfo info{};
    // A null queue handle must leave the zeroed info as it is; the real queue then sets every bit
    // of the mask.
    sim::CallDriver(t.queue.Entry<QueueSlot::QueryScheduling>(), CommandQueueHandle{}, &info);
    EXPECT_EQ(info.engineMask, 0u);
    t.queue.Call<QueueSlot::QueryScheduling>(&info);
    EXPECT_EQ(info.engineMask, 0xFFFFFFFFu);
}

} // namespace
} // namespace NUVRA
