/*
 * Tests how command lists are created, recorded, reset and executed on a simulated runtime.
 * Depending on the test, the evidence is the callbacks logged by the device, the commands that
 * Execute ran, or the bytes they wrote to a buffer. Lists take their memory from an allocator, so
 * what a list's Reset can reuse depends on whether that allocator was reset first. The plain TEST
 * cases repeat their steps for both versions in BothListModels with a fresh device each, while the
 * fixture cases work on the device and allocator of QueueTest.
 */
#include "commands/command_list.h"
#include "hw/memory_commands.h"
#include "sim/runtime/resource.h"
#include "sim/video/video_probe.h"
#include "tests/support/heap_hooks.h"
#include "tests/support/test_queue.h"

#include <thread>

namespace NUVRA {
namespace {

using CommandListTest = QueueTest;

constexpr InterfaceVersion BothListModels[] = {Interface::C001E, Interface::C0050Build92};

TEST(CommandList, IsGivenTheTableOfItsType)
{
    for (const InterfaceVersion version : BothListModels) {
        const TestDevice t(version);
        const sim::CommandList direct(t.device);
        const sim::CommandList bundle(t.device, {.listType = ListType::Bundle});
        // The log checked below holds entries for direct and bundle alone, so a list refused for
        // its type must fail before it chooses a table.
        EXPECT_EQ(sim::ResultOf([&] { sim::CommandList(t.device, {.listType = ListType{2}}); }), E_INVALIDARG);

        const auto choices = t.log.ArgsOf<sim::ListTableChoice>(Callback::SetCommandListTable);
        EXPECT_THAT(choices, ElementsAre(testing::FieldsAre(direct.RuntimeHandle(), &t.device.commandList),
                                         testing::FieldsAre(bundle.RuntimeHandle(), &t.device.bundle)));
        EXPECT_EQ(t.log.Calls().size(), 2u) << "a list without an allocator takes no memory";
    }
}

TEST(CommandList, MemoryIsReusedOnlyAfterTheAllocatorIsResetAndThenNothingIsAllocated)
{
    for (const InterfaceVersion version : BothListModels) {
        const TestDevice t(version);
        const sim::CommandAllocator allocator(t.device);
        const sim::CommandList list(allocator);
        const sim::Resource target = sim::Buffer(t.device, 4);
        // Counts the CoreAllocate calls of one reset and recording. Close runs before the log is
        // cleared, so its callbacks stay out of the count; Reset runs after, so its own
        // allocations are included.
        const auto recordAgain = [&] {
            list.Close();
            t.log.Clear();
            list.Reset(allocator);
            for (uint32_t i = 0; i < 1000; ++i) {
                list.WriteImmediate(target.GpuAddress(), i);
            }
            // The arena is reached directly here and not through a list call, so the test opens
            // the scope itself.
            const sim::DriverScope counted;
            Inside(list).arenas.dynamicState.Allocate(64);
            return t.log.Count(Callback::CoreAllocate);
        };
        // The allocator has not been reset, so the list may not write over its earlier recordings
        // and needs 3 new allocations each time.
        EXPECT_EQ(recordAgain(), 3u);
        EXPECT_EQ(recordAgain(), 3u);

        // Now the same recording fits in the memory already held. The heap count is read after
        // this reset, so it covers the list's pass alone.
        allocator.Reset();
        const uint64_t heapAllocations = DriverHeapAllocations();
        EXPECT_EQ(recordAgain(), 0u);
        EXPECT_EQ(DriverHeapAllocations(), heapAllocations);
    }
}

TEST_F(CommandListTest, AFailedResetKeepsTheOldRecording)
{
    const sim::Resource target = sim::Buffer(device, 4);
    const sim::CommandList list = Record([&](sim::CommandList& l) { l.WriteImmediate(target.GpuAddress(), 7); });

    // The allocator was not reset, so the list has to ask for new memory and meets this answer.
    // The callback's E_FAIL reaches the caller as E_OUTOFMEMORY.
    log.Answer(Callback::CoreAllocate, {E_FAIL});
    EXPECT_EQ(sim::ResultOf([&] { list.Reset(allocator); }), E_OUTOFMEMORY);

    using namespace DeviceSlot;
    const auto aimless =
        device.Create<CommandRecorder, CalcPrivateCommandRecorderSize, CreateCommandRecorder, DestroyCommandRecorder>(
            CreateCommandRecorderArgs{});
    // Two bad arguments: a recorder that was never given a pool as its target, and no recorder at
    // all.
    for (const ResetCommandListArgsV2 args : {ResetCommandListArgsV2{aimless}, {}}) {
        EXPECT_EQ(list.Try<ListSlot::ResetCommandListV2>(&args), E_INVALIDARG);
    }

    // After three failed resets the list can still be executed, and it writes the 7 of its first
    // recording.
    Execute({list});
    EXPECT_EQ(Load<uint32_t>(target.Bytes().data()), 7u);
}

TEST_F(CommandListTest, TheFirstResetKeepsTheIdThatTheListWasCreatedWith)
{
    const sim::CommandList list(device, {.listId = 5});
    const ResetCommandListArgsV2 args{allocator.Recorder(), 6, Instrumentation::Markers};
    // Both calls pass the same args, so a different result can come only from the state of the
    // list. The first reset ignores id 6 and the markers; the second applies them and ends in
    // Graphics mode.
    const auto reset = [&] {
        list.Call<ListSlot::ResetCommandListV2>(&args);
        return std::pair(Inside(list).Desc().listId, Inside(list).Mode());
    };
    EXPECT_EQ(reset(), std::pair(uint64_t{5}, PipelineMode::None));
    EXPECT_EQ(reset(), std::pair(uint64_t{6}, PipelineMode::Graphics));
}

TEST_F(CommandListTest, RecorderEntriesRefuseMissingHandles)
{
    using namespace DeviceSlot;
    // The first two calls leave out one handle at a time, so each handle has to be checked by
    // itself.
    EXPECT_EQ(device.Try<CommandRecorderSetCommandPoolAsTarget>(CommandRecorderHandle{}, allocator.Get()),
              E_INVALIDARG);
    EXPECT_EQ(device.Try<CommandRecorderSetCommandPoolAsTarget>(allocator.Recorder(), CommandAllocatorHandle{}),
              E_INVALIDARG);
    const CreateCommandRecorderArgs args{};
    EXPECT_EQ(device.Try<CreateCommandRecorder>(&args, CommandRecorderHandle{}), E_INVALIDARG);
}

TEST_F(CommandListTest, EveryResetStartsTheRecordingAsANewListDoes)
{
    const sim::CommandList list(allocator);
    // Round 0 records into the list as it was created, round 1 after a Reset. The expectations are
    // the same, so a mode or base address remembered from round 0 would show up as a missing or
    // different command.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round) {
            list.Reset(allocator);
        }
        Inside(list).arenas.surfaceStates.Allocate(64, 64);
        Inside(list).SetPipelineMode(PipelineMode::Internal);
        Inside(list).SetPipelineMode(PipelineMode::Graphics);
        list.Close();
        Execute({list});
        EXPECT_EQ(executed.All<StateBasesCommand>().size(), 1u);
        EXPECT_EQ(executed.All<ShadingRateStateCommand>().size(), 1u);
        // The way back to 3D is the first select of the recording, so it divides the cache.
        EXPECT_THAT(SyncsOf(executed), ElementsAre(0x00100000, 0x00000C0C, 0x10101021));
    }
}

TEST_F(CommandListTest, ListsOfOneAllocatorAreRecordedOnSeveralThreads)
{
    constexpr uint32_t Writes = 2000;
    const sim::Resource target = sim::Buffer(device, 8);
    const sim::CommandList lists[] = {sim::CommandList(allocator), sim::CommandList(allocator)};
    // Each thread writes only to its own dword, at offset 0 or 4, with values rising to 2000. The
    // allocator is the one thing they share while recording.
    const auto record = [&](uint32_t index) {
        for (uint32_t i = 1; i <= Writes; ++i) {
            lists[index].WriteImmediate(target.GpuAddress() + 4 * index, i);
        }
        lists[index].Close();
    };
    {
        // Both threads join at the end of this block, so the lists are closed before they are
        // executed.
        const std::jthread first(record, 0), second(record, 1);
    }
    // 2 * 2000 = 4000 writes show that no command was lost. The final value, 2000 in both halves,
    // shows that each list kept its own order.
    EXPECT_EQ(Execute({lists[0], lists[1]}).All<MemoryWriteImmCommand>().size(), 2 * Writes);
    EXPECT_EQ(Load<uint64_t>(target.Bytes().data()), uint64_t{Writes} << 32 | Writes);
}

TEST_F(CommandListTest, AProtectedSessionIsEnteredOnceAndEndsWithTheList)
{
    DriverHandleRecord record{};
    // Passes no session first, then the same session twice. Nothing here leaves the session, so
    // its end has to come from finishing the list.
    const auto enterTwice = [&](sim::CommandList& list) {
        for (const ProtectedSessionHandle session : {ProtectedSessionHandle{}, {&record}, {&record}}) {
            list.Call<ListSlot::SetProtectedResourceSession>(session);
        }
    };
    EXPECT_THAT(SyncsOf(Run(enterTwice)), ElementsAre(0x00101000, 0x08101000, 0x00501000, 0x08101000));
    EXPECT_EQ(executed.commands.at(3).dwords[0], 0x07000000u);

    sim::VideoProbe video;
    // Without a companion the tag bits of the command are 0. Of this tag only the low bits arrive:
    // 0x1A5 is 0x180 + 0x25, and the command becomes 0x07000025.
    video.entries.Set<CompanionSlot::GetProtectionTag>([](ProtectedSessionHandle) { return 0x1A5u; });
    adapter.FillTable<FunctionTable<2>>(TableType{4});
    EXPECT_EQ(Run(enterTwice).commands.at(3).dwords[0], 0x07000025u);
}

TEST(CommandList, TheCompanionSeesVideoListsAndEverythingButTheDriversOwnLists)
{
    for (const InterfaceVersion version : BothListModels) {
        sim::VideoProbe video;
        const TestDevice t(version);
        t.adapter.FillTable<FunctionTable<2>>(TableType{4});
        // The objects made by an action are temporaries, so the slots reported run from creation
        // to destruction. Clearing the calls first keeps one action's slots out of the next.
        const auto slotsCalledBy = [&](auto action) {
            video.calls.clear();
            action();
            return video.SlotsCalled();
        };

        EXPECT_THAT(slotsCalledBy([&] { sim::CommandList(t.device, {.engineKind = EngineKind::VideoProcess}); }),
                    ElementsAre(36, 37, 38));
        // The video list is the only list made so far, so it must not have chosen a table from the
        // runtime.
        EXPECT_EQ(t.log.Count(Callback::SetCommandListTable), 0u);
        EXPECT_THAT(slotsCalledBy([&] { sim::CommandList(t.device, {.engineKind = {}}); }), ElementsAre(36));
        EXPECT_THAT(slotsCalledBy([&] { sim::CommandQueue{t.device}; }), ElementsAre(26, 27, 28));

        const auto allocatorSlots = slotsCalledBy([&] { sim::CommandAllocator(t.device).Reset(); });
        EXPECT_EQ(allocatorSlots, version == Interface::C001E
                                      ? std::vector<uint32_t>({29, 30, 31})
                                      : std::vector<uint32_t>({29, 30, 92, 93, 95, 32, 94, 31}));
    }
}

} // namespace
} // namespace NUVRA
