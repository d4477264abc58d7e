#include "base/bytes.h"
#include "commands/command_queue.h"
#include "diagnostics/pmx_query_heap.h"
#include "entry/device.h"
#include "entry/pmx_entries.h"
#include "platform/handles.h"
#include "tests/support/test_queue.h"

#include <cstring>

namespace NUVRA {
namespace {

/// What the tool heard, through callbacks that can only be plain functions.
struct Tool {
    static inline std::vector<std::pair<uint64_t, uint64_t>> notifications;
    static inline std::vector<uint64_t> destroyed;
    static inline uint64_t nextHandle = 0;
    /// The tool's value and the kind of each request for a handle.
    static inline std::vector<std::pair<uint64_t, uint32_t>> handleRequests;

    static void Hear(const void* record)
    {
        const auto* notification = static_cast<const PmxNotification*>(record);
        notifications.emplace_back(notification->toolContext, notification->object);
    }
    /// A new list comes with its kind as well.
    static void HearList(const void* record, uint32_t /*listType*/) { Hear(record); }
    static uint32_t Create(const void* request, uint64_t* handle)
    {
        const auto* bytes = static_cast<const std::byte*>(request);
        handleRequests.emplace_back(Load<uint64_t>(bytes), Load<uint32_t>(bytes + 8));
        *handle = ++nextHandle;
        return 0;
    }
    static uint32_t Destroy(uint64_t handle)
    {
        destroyed.push_back(handle);
        return 0;
    }
};

class PmxEntriesTest : public testing::Test, public TestQueue {
protected:
    PmxEntriesTest()
    {
        Tool::notifications.clear();
        Tool::destroyed.clear();
        Tool::handleRequests.clear();
        Tool::nextHandle = 0x100;
    }

    PmxInterface& Pmx() { return ObjectOf(device.Get()).Pmx(); }

    void Arm(uint64_t context = 0xC0)
    {
        Pmx().available = 1;
        ASSERT_EQ(DdiDevicePMX::Set64BitValueEnable(device.Get(), &context), S_OK);
    }
};

TEST_F(PmxEntriesTest, EveryGatedEntryIsDeniedUntilTheInterfaceIsArmed)
{
    const DeviceHandle d = device.Get();
    PmxCapability capability{};
    const PmxToolHandleArgs add{};
    const PmxRemoveToolHandleArgs remove{};
    const PmxToolCallbackArgs callback{};
    const uint64_t value = 1;
    EXPECT_EQ(DdiDevicePMX::QueryToolCapability(d, 0, &capability), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::ToolEntry(d, 0, &value), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::AddToolHandle(d, &add), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::RemoveToolHandle(d, &remove), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::SetToolCallback(d, &callback), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::Create(d, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::Destroy(d, {}), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::QueryHeapOperation(d, {}, nullptr), E_ACCESSDENIED);
    // The value is checked before the interface is found unavailable.
    EXPECT_EQ(DdiDevicePMX::Set64BitValueEnable(d, nullptr), E_INVALIDARG);
    EXPECT_EQ(DdiDevicePMX::Set64BitValueEnable(d, &value), E_ACCESSDENIED);
    EXPECT_EQ(DdiDevicePMX::QueryToolCapability({}, 0, &capability), E_INVALIDARG);
    EXPECT_EQ(Pmx().active, 0u);
}

TEST_F(PmxEntriesTest, AnswersCapabilitiesOnceArmed)
{
    Arm();
    struct Case {
        uint32_t index;
        uint32_t type;
        std::array<uint8_t, 8> value;
    };
    for (const Case c :
         {Case{0, 0, {0x00, 0x01, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}}, Case{3, 0, {2, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
          Case{4, 3, {1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
          Case{5, 3, {0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}}) {
        SCOPED_TRACE(c.index);
        PmxCapability capability;
        std::memset(&capability, 0xEE, sizeof capability);
        EXPECT_EQ(DdiDevicePMX::QueryToolCapability(device.Get(), c.index, &capability), S_OK);
        EXPECT_EQ(capability.type, c.type);
        EXPECT_THAT(capability.value, ElementsAreArray(c.value));
    }
    PmxCapability capability{};
    EXPECT_EQ(DdiDevicePMX::QueryToolCapability(device.Get(), 9, &capability), E_INVALIDARG);
    EXPECT_EQ(DdiDevicePMX::QueryToolCapability(device.Get(), 0, nullptr), E_INVALIDARG);
}

TEST_F(PmxEntriesTest, KeepsTheToolsHandlesAndEndsOnlyTheKnownOnes)
{
    Arm();
    uint64_t handle = 0;
    const PmxToolHandleArgs add{.handle = &handle};
    EXPECT_EQ(DdiDevicePMX::AddToolHandle(device.Get(), &add), E_FAIL);

    Pmx().createToolHandle = Tool::Create;
    Pmx().destroyToolHandle = Tool::Destroy;
    Pmx().deviceToolValue = 0xD1;
    const PmxToolHandleArgs nonZero{.handle = &handle, .mustBeZero = 1};
    EXPECT_EQ(DdiDevicePMX::AddToolHandle(device.Get(), &nonZero), E_INVALIDARG);
    EXPECT_EQ(DdiDevicePMX::AddToolHandle(device.Get(), &add), S_OK);
    EXPECT_EQ(handle, 0x101u);
    EXPECT_EQ(DdiDevicePMX::AddToolHandle(device.Get(), &add), S_OK);
    EXPECT_THAT(Pmx().toolHandles, ElementsAre(0x101, 0x102));
    EXPECT_THAT(Tool::handleRequests, ElementsAre(std::pair{0xD1u, 30000u}, std::pair{0xD1u, 30000u}));

    for (const uint64_t unknown : {0, 0x555}) {
        const PmxRemoveToolHandleArgs remove{unknown};
        EXPECT_EQ(DdiDevicePMX::RemoveToolHandle(device.Get(), &remove), S_OK);
    }
    EXPECT_THAT(Tool::destroyed, IsEmpty());
    const PmxRemoveToolHandleArgs remove{0x101};
    EXPECT_EQ(DdiDevicePMX::RemoveToolHandle(device.Get(), &remove), S_OK);
    EXPECT_THAT(Tool::destroyed, ElementsAre(0x101));
    EXPECT_THAT(Pmx().toolHandles, ElementsAre(0x102));
}

TEST_F(PmxEntriesTest, NotifiesTheCallbacksOfTheirSlots)
{
    Arm(0xC0);
    const auto hear = reinterpret_cast<uint64_t>(&Tool::Hear);
    for (const uint32_t slot : {0u, 3u}) {
        const PmxToolCallbackArgs args{slot, hear};
        EXPECT_EQ(DdiDevicePMX::SetToolCallback(device.Get(), &args), S_OK);
    }
    EXPECT_EQ(Pmx().onCommandListCreated, nullptr);
    EXPECT_EQ(Pmx().onCommandQueueCreated, nullptr);
    EXPECT_EQ(Pmx().onObjectDestroyed, nullptr);
    const PmxToolCallbackArgs above{5, hear};
    EXPECT_EQ(DdiDevicePMX::SetToolCallback(device.Get(), &above), E_INVALIDARG);
    EXPECT_EQ(DdiDevicePMX::SetToolCallback(device.Get(), nullptr), E_INVALIDARG);

    const PmxToolCallbackArgs notifying[] = {{1, reinterpret_cast<uint64_t>(&Tool::HearList)}, {2, hear}, {4, hear}};
    for (const PmxToolCallbackArgs& args : notifying) {
        EXPECT_EQ(DdiDevicePMX::SetToolCallback(device.Get(), &args), S_OK);
    }
    uint64_t listRecord = 0;
    uint64_t queueRecord = 0;
    {
        const sim::CommandList list(allocator);
        listRecord = reinterpret_cast<uint64_t>(list.Get().record);
        const sim::CommandQueue second(device);
        queueRecord = reinterpret_cast<uint64_t>(second.Get().record);
    }
    EXPECT_THAT(Tool::notifications, testing::IsSupersetOf({std::pair<uint64_t, uint64_t>{0xC0, listRecord},
                                                            std::pair<uint64_t, uint64_t>{0xC0, queueRecord}}));
    EXPECT_EQ(std::ranges::count(Tool::notifications, std::pair<uint64_t, uint64_t>{0xC0, listRecord}), 2);
}

TEST_F(PmxEntriesTest, HearsOfAListOnceItHasItsTableAndOfItsEndOnceItIsGone)
{
    struct Heard {
        uint64_t toolContext;
        uint64_t object;
        uint32_t listType; ///< ~0 at the end of a list.
        size_t tablesGiven;
        bool recordHoldsList;
    };
    static std::vector<Heard> heard;
    static const sim::CallLog* calls;
    heard.clear();
    calls = &log;
    static PmxCallback::ListCreated* const created = [](const void* record, uint32_t listType) {
        const auto* notification = static_cast<const PmxNotification*>(record);
        const auto* handle = reinterpret_cast<const DriverHandleRecord*>(notification->object);
        heard.push_back({notification->toolContext, notification->object, listType,
                         calls->Count(Callback::SetCommandListTable), handle->object != nullptr});
    };
    PmxCallback::Notify* const ended = [](const void* record) { created(record, ~0u); };
    Arm(0xC0);
    const PmxToolCallbackArgs slots[] = {{1, reinterpret_cast<uint64_t>(created)},
                                         {4, reinterpret_cast<uint64_t>(ended)}};
    for (const PmxToolCallbackArgs& args : slots) {
        ASSERT_EQ(DdiDevicePMX::SetToolCallback(device.Get(), &args), S_OK);
    }

    const size_t tables = log.Count(Callback::SetCommandListTable);
    uint64_t direct = 0;
    uint64_t bundle = 0;
    {
        const sim::CommandList list(allocator);
        direct = reinterpret_cast<uint64_t>(list.Get().record);
        const sim::CommandList bundleList(device, {.listType = ListType::Bundle});
        bundle = reinterpret_cast<uint64_t>(bundleList.Get().record);
    }
    using testing::FieldsAre;
    EXPECT_THAT(heard,
                ElementsAre(FieldsAre(0xC0, direct, 0, tables + 1, true), FieldsAre(0xC0, bundle, 1, tables + 2, true),
                            FieldsAre(0xC0, bundle, ~0u, tables + 2, false),
                            FieldsAre(0xC0, direct, ~0u, tables + 2, false)));
}

/// A tool that gives each query 16 bytes in entries of `stride` bytes.
struct HeapTool {
    static inline uint32_t stride = 24;
    static inline std::vector<uint64_t> released;
    static inline std::vector<PmxQueryHeapRequest> requests;
    /// The tool's value, the request's kind and the entry count, then the tool's value that came beside the request.
    static inline std::vector<std::array<uint64_t, 4>> registrations;

    static uint32_t Info(uint32_t selector, void*, void* block, uint32_t count)
    {
        const uint32_t answer = selector == 0 ? 16 : count == 16 ? stride : 0;
        std::memcpy(static_cast<std::byte*>(block) + 8, &answer, sizeof answer);
        return 0;
    }
    static uint32_t Register(const void* request, uint64_t* handle, uint64_t toolValue)
    {
        const auto* bytes = static_cast<const std::byte*>(request);
        registrations.push_back(
            {Load<uint64_t>(bytes), Load<uint32_t>(bytes + 8), Load<uint32_t>(bytes + 12), toolValue});
        *handle = 0x55;
        return 0;
    }
    static uint32_t Release(uint64_t handle)
    {
        released.push_back(handle);
        return 0;
    }
    static uint32_t Operate(const PmxQueryHeapRequest* request)
    {
        requests.push_back(*request);
        return 0;
    }
};

class PmxQueryHeapTest : public PmxEntriesTest {
protected:
    PmxQueryHeapTest()
    {
        HeapTool::stride = 24;
        HeapTool::released.clear();
        HeapTool::requests.clear();
        HeapTool::registrations.clear();
        Arm();
    }

    void InstallTool()
    {
        Pmx().queryHeapInfo = HeapTool::Info;
        Pmx().registerBuffer = HeapTool::Register;
        Pmx().releaseHeapHandle = HeapTool::Release;
        Pmx().queryHeapOperation = HeapTool::Operate;
    }

    HRESULT Create(uint32_t entryCount)
    {
        heap = PmxQueryHeapHandle{reinterpret_cast<DriverHandleRecord*>(0x1)};
        const PmxQueryHeapArgs args{.heap = &heap, .kind = 0, .entryCount = entryCount};
        return DdiDevicePMX::Create(device.Get(), &args);
    }

    PmxQueryHeapHandle heap;
};

TEST_F(PmxQueryHeapTest, WithoutTheToolsAnswersNoHeapIsMade)
{
    EXPECT_EQ(Create(4), E_FAIL);
    EXPECT_FALSE(heap);

    // A buffer that the tool will not take is given back.
    InstallTool();
    Pmx().registerBuffer = [](const void*, uint64_t*, uint64_t) -> uint32_t { return 1; };
    EXPECT_EQ(Create(4), E_FAIL);
    EXPECT_FALSE(heap);
}

TEST_F(PmxQueryHeapTest, AHeapThatTheToolDoesNotSizeAsksItNothingAndHasNoBuffer)
{
    const PmxQueryHeapArgs args{.kind = 1, .entryCount = 4};
    const PmxQueryHeap unsized(ObjectOf(device.Get()).Memory(), Pmx(), args);
    EXPECT_TRUE(unsized.Buffer().Empty());
    EXPECT_EQ(std::pair(unsized.Stride(), unsized.BufferSize()), std::pair(0u, 0u));
    EXPECT_EQ(unsized.toolHandle, 0u);
}

TEST_F(PmxQueryHeapTest, ABufferBeyondThirtyTwoBitsIsRefused)
{
    InstallTool();
    HeapTool::stride = 0x10000;
    EXPECT_EQ(Create(0x10000), E_OUTOFMEMORY);
    EXPECT_FALSE(heap);
    EXPECT_EQ(Create(0xFFFF), S_OK);
    EXPECT_EQ(ObjectOf(heap).BufferSize(), 0xFFFF0000u);
    EXPECT_EQ(DdiDevicePMX::Destroy(device.Get(), heap), S_OK);
}

TEST_F(PmxQueryHeapTest, OwnsAZeroedBufferThatTheToolSizes)
{
    InstallTool();
    Pmx().deviceToolValue = 0xD1;
    ASSERT_EQ(Create(4), S_OK);
    EXPECT_THAT(HeapTool::registrations, ElementsAre(ElementsAre(0xD1, 20000, 4, 0xD1)));
    const PmxQueryHeap& object = ObjectOf(heap);
    EXPECT_EQ(object.QueryDataSize(), 16u);
    EXPECT_EQ(object.BufferSize(), 96u);
    EXPECT_EQ(object.toolHandle, 0x55u);
    ASSERT_NE(object.Buffer().cpuAddress, nullptr);
    EXPECT_THAT(std::vector<std::byte>(object.Buffer().cpuAddress, object.Buffer().cpuAddress + 96),
                testing::Each(std::byte{0}));

    PmxQueryHeapOperationArgs sizeQuery{};
    EXPECT_EQ(DdiDevicePMX::QueryHeapOperation(device.Get(), heap, &sizeQuery), S_OK);
    EXPECT_EQ(sizeQuery.count, 1u);
    EXPECT_EQ(sizeQuery.size, 16u);
    PmxQueryHeapOperationArgs mismatched{.dataAddress = 0x1000, .size = 48, .flags = 0, .count = 2};
    EXPECT_EQ(DdiDevicePMX::QueryHeapOperation(device.Get(), heap, &mismatched), E_INVALIDARG);
    EXPECT_THAT(HeapTool::requests, IsEmpty());
    PmxQueryHeapOperationArgs read{.dataAddress = 0x1000, .size = 48, .flags = 7, .count = 3};
    EXPECT_EQ(DdiDevicePMX::QueryHeapOperation(device.Get(), heap, &read), S_OK);
    ASSERT_EQ(HeapTool::requests.size(), 1u);
    const PmxQueryHeapRequest& request = HeapTool::requests[0];
    EXPECT_EQ(request.operation, 20000u);
    EXPECT_EQ(request.toolHandle, 0x55u);
    EXPECT_EQ(request.flags, 7u);
    EXPECT_EQ(request.count, 3u);
    EXPECT_EQ(request.size, 48u);
    EXPECT_EQ(request.dataAddress, 0x1000u);
    // The division drops its remainder: 50 bytes for 3 queries is 16 each.
    PmxQueryHeapOperationArgs ragged{.dataAddress = 0x1000, .size = 50, .flags = 0, .count = 3};
    EXPECT_EQ(DdiDevicePMX::QueryHeapOperation(device.Get(), heap, &ragged), S_OK);
    EXPECT_EQ(HeapTool::requests.size(), 2u);

    EXPECT_EQ(DdiDevicePMX::Destroy(device.Get(), heap), S_OK);
    EXPECT_THAT(HeapTool::released, ElementsAre(0x55));
}

/// A tool whose commands are `size` bytes, and which keeps each record it is asked to write.
struct CommandTool {
    static inline uint64_t size = 64;
    static inline std::vector<PmxCommandRecord> written;

    static uint32_t Size(const PmxCommandRecord*, uint64_t* out)
    {
        *out = size;
        return 0;
    }
    static uint32_t Write(const PmxCommandRecord* record)
    {
        written.push_back(*record);
        return 0;
    }
};

template <class T>
T At(const PmxCommandRecord& record, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const std::byte*>(&record) + offset, sizeof value);
    return value;
}

TEST_F(PmxQueryHeapTest, ListEntriesHaveTheToolWriteIntoTheList)
{
    InstallTool();
    Pmx().sizeCommands = CommandTool::Size;
    Pmx().writeCommands = CommandTool::Write;
    Pmx().deviceToolValue = 0xD1;
    CommandTool::written.clear();
    ASSERT_EQ(Create(4), S_OK);
    const sim::CommandList list(allocator);

    PmxMarkerData marker{};
    Store(marker.bytes + 8, uint64_t{0x1234});
    DdiCommandListPMX::PMXSetMarker(list, &marker);
    for (const uint32_t index : {4u, 1u}) {
        const PmxIssueData issue{index};
        DdiCommandListPMX::PMXBeginQuery(list, heap, &issue);
    }
    EXPECT_THAT(runtime.errors, ElementsAre(E_INVALIDARG));
    ASSERT_EQ(CommandTool::written.size(), 1u);
    const PmxCommandRecord& record = CommandTool::written[0];
    EXPECT_EQ(record.deviceToolValue, 0xD1u);
    EXPECT_EQ(record.operation, 20000u);
    EXPECT_EQ(record.engine, 0u);
    EXPECT_EQ(record.size, 64u);
    EXPECT_NE(record.commands, 0u);
    // The allocation record's third word is its CPU address.
    const auto cpuAddress = reinterpret_cast<uint64_t>(ObjectOf(heap).Buffer().cpuAddress);
    EXPECT_THAT(record.bufferValues, ElementsAre(cpuAddress, cpuAddress));
    EXPECT_EQ(At<uint64_t>(record, 56), 0x55u);
    EXPECT_EQ(At<uint32_t>(record, 72), 1u);
    EXPECT_EQ(At<uint64_t>(record, 80), 0x1234u);
    EXPECT_EQ(At<uint8_t>(record, 104), 1u);
    // The marker and the query that passed its checks.
    EXPECT_EQ(Inside(list).tool.operations, 2u);
    EXPECT_EQ(DdiDevicePMX::Destroy(device.Get(), heap), S_OK);
}

TEST_F(PmxQueryHeapTest, ToolCommandsGoToThePipelineOfTheList)
{
    InstallTool();
    Pmx().sizeCommands = CommandTool::Size;
    Pmx().writeCommands = CommandTool::Write;
    ASSERT_EQ(Create(4), S_OK);
    const PmxIssueData issue{0};
    const PmxCopyData copy{.source = heap, .destination = heap, .values = {}};
    PmxMarkerData address{};
    Store(address.bytes, uint32_t{1});
    PmxMarkerData computeFields{};
    Store(computeFields.bytes, uint32_t{2});
    Store(computeFields.bytes + 12, uint32_t{4});
    struct Case {
        bool computeList;
        PipelineMode before;
        std::vector<uint32_t> engines;
        PipelineMode after;
    };
    // Begin query, copy, address marker, field marker of the compute kind.
    for (const Case& c : {Case{false, PipelineMode::None, {0, 0, 0, 3}, PipelineMode::Gpgpu},
                          Case{false, PipelineMode::Gpgpu, {3, 0, 0, 3}, PipelineMode::Gpgpu},
                          Case{true, PipelineMode::Graphics, {3, 3, 3, 3}, PipelineMode::Gpgpu}}) {
        SCOPED_TRACE(c.engines[0]);
        CommandTool::written.clear();
        const sim::CommandList list(allocator);
        Inside(list).pipelineChoice = c.computeList;
        if (c.before != PipelineMode::None) {
            Inside(list).SetPipelineMode(c.before);
        }
        DdiCommandListPMX::PMXBeginQuery(list, heap, &issue);
        DdiCommandListPMX::PMXQueryHeapCopy(list, &copy);
        DdiCommandListPMX::PMXSetMarker(list, &address);
        DdiCommandListPMX::PMXSetMarker(list, &computeFields);
        std::vector<uint32_t> engines;
        engines.reserve(CommandTool::written.size());
        for (const PmxCommandRecord& record : CommandTool::written) {
            engines.push_back(record.engine);
        }
        EXPECT_EQ(engines, c.engines);
        EXPECT_EQ(Inside(list).Mode(), c.after);
    }
    EXPECT_THAT(runtime.errors, IsEmpty());
    EXPECT_EQ(DdiDevicePMX::Destroy(device.Get(), heap), S_OK);
}

TEST_F(PmxQueryHeapTest, ABundleKeepsTheToolCallsWithTheDataOfTheirRecording)
{
    InstallTool();
    Pmx().sizeCommands = CommandTool::Size;
    Pmx().writeCommands = CommandTool::Write;
    CommandTool::written.clear();
    ASSERT_EQ(Create(4), S_OK);

    PmxIssueData begin{1};
    PmxIssueData end{2};
    PmxCopyData copy{.source = heap, .destination = heap, .values = {5, 6, 7}};
    PmxMarkerData marker{};
    Store(marker.bytes + 8, uint64_t{0xAB});
    PmxOverrideData override{.kind = 32, .value = 7};
    const auto record = [&](sim::CommandList& list) {
        DdiCommandListPMX::RecordPMXSetMarker(list, &marker);
        DdiCommandListPMX::RecordPMXBeginQuery(list, heap, &begin);
        DdiCommandListPMX::RecordPMXEndQuery(list, heap, &end);
        DdiCommandListPMX::RecordPMXQueryHeapCopy(list, &copy);
        DdiCommandListPMX::RecordPMXOverride(list, &override);
    };
    const sim::CommandList bundle = TestQueue::Record(record, {.listType = ListType::Bundle});
    EXPECT_EQ(Inside(bundle).bundleCalls.Size(), 5u);
    // What the bundle replays must not follow the caller's buffers, which may be gone by then.
    begin.index = end.index = 9;
    copy = {};
    std::memset(&marker, 0xFF, sizeof marker);
    override = {.kind = 30, .value = 0};

    // An ordinary list does not keep the calls, and a recorder has nobody to tell of a bad handle.
    DdiCommandListPMX::RecordPMXOverride({}, &override);
    TestQueue::Run([&](sim::CommandList& list) {
        record(list);
        EXPECT_EQ(Inside(list).tool.operations, 0u);
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
        EXPECT_EQ(Inside(list).tool.operations, 5u);
        EXPECT_EQ(Inside(list).tool.markerValue, 0xABu);
        EXPECT_EQ(Inside(list).tool.overrideValue, 7u);
    });
    EXPECT_THAT(runtime.errors, IsEmpty());
    ASSERT_EQ(CommandTool::written.size(), 3u);
    EXPECT_EQ(At<uint32_t>(CommandTool::written[0], 72), 1u);
    EXPECT_EQ(At<uint8_t>(CommandTool::written[0], 104), 1u);
    EXPECT_EQ(At<uint32_t>(CommandTool::written[1], 72), 2u);
    EXPECT_EQ(At<uint8_t>(CommandTool::written[1], 104), 0u);
    const PmxCommandRecord& copied = CommandTool::written[2];
    EXPECT_EQ(copied.operation, 20002u);
    EXPECT_EQ(At<uint64_t>(copied, 56), 0x55u);
    EXPECT_EQ(At<uint64_t>(copied, 64), 0x55u);
    const auto cpuAddress = reinterpret_cast<uint64_t>(ObjectOf(heap).Buffer().cpuAddress);
    for (const size_t offset : {72, 80, 96, 104}) {
        EXPECT_EQ(At<uint64_t>(copied, offset), cpuAddress) << offset;
    }
    EXPECT_EQ(At<uint32_t>(copied, 128), 7u);
    EXPECT_EQ(DdiDevicePMX::Destroy(device.Get(), heap), S_OK);
}

TEST_F(PmxEntriesTest, AToolCommandMovesToANewSegmentOnlyWhenItLeavesTooLittleRoom)
{
    Pmx().sizeCommands = CommandTool::Size;
    Pmx().writeCommands = CommandTool::Write;
    CommandTool::size = 1000;
    // The tool's commands and the 4120 bytes that must stay free behind them.
    for (const auto& [left, moves] : {std::pair{5120u, false}, {5119u, true}, {5000u, true}}) {
        SCOPED_TRACE(left);
        CommandTool::written.clear();
        const sim::CommandList list(allocator);
        CommandStream& stream = Inside(list).Stream3d();
        const BlockLocation start = stream.Reserve(0);
        const auto segment = std::ranges::find(stream.Segments(), start.chunkIndex, &ArenaChunk::index);
        ASSERT_NE(segment, stream.Segments().end());
        const BlockLocation position = stream.Reserve(segment->capacity - start.chunkOffset - left);
        const std::byte* const cursor = position.cpuPointer + (segment->capacity - start.chunkOffset - left);

        const PmxOverrideData commands{.kind = 31, .value = 0};
        DdiCommandListPMX::PMXOverride(list, &commands);
        ASSERT_EQ(CommandTool::written.size(), 1u);
        EXPECT_EQ(CommandTool::written[0].commands != reinterpret_cast<uint64_t>(cursor), moves);
        EXPECT_EQ(stream.Reserve(0).chunkIndex != start.chunkIndex, moves);
    }
    EXPECT_THAT(runtime.errors, IsEmpty());
    CommandTool::size = 64;
}

TEST_F(PmxEntriesTest, MarkersCarryTheirFieldsToTheTool)
{
    Arm();
    Pmx().sizeCommands = CommandTool::Size;
    Pmx().writeCommands = CommandTool::Write;
    CommandTool::written.clear();
    const sim::CommandList list(allocator);
    PmxMarkerData address{};
    Store(address.bytes, uint32_t{1});
    Store(address.bytes + 8, uint32_t{0x12345FFF});
    PmxMarkerData fields{};
    Store(fields.bytes, uint32_t{2});
    for (const uint32_t offset : {8u, 12u, 16u, 20u, 24u}) {
        Store(fields.bytes + offset, uint32_t{0xA100 + offset});
    }
    Store(fields.bytes + 28, uint32_t{0x12345680});
    DdiCommandListPMX::PMXSetMarker(list, &address);
    DdiCommandListPMX::PMXSetMarker(list, &fields);
    EXPECT_THAT(runtime.errors, IsEmpty());

    ASSERT_EQ(CommandTool::written.size(), 2u);
    const PmxCommandRecord& first = CommandTool::written[0];
    EXPECT_EQ(first.operation, 50000u);
    EXPECT_EQ(At<uint32_t>(first, 56), 0x12345F80u);
    EXPECT_EQ(At<uint32_t>(first, 60), 0u);
    const PmxCommandRecord& second = CommandTool::written[1];
    EXPECT_EQ(second.operation, 50001u);
    EXPECT_THAT((std::array{At<uint8_t>(second, 56), At<uint8_t>(second, 57), At<uint8_t>(second, 58),
                            At<uint8_t>(second, 59), At<uint8_t>(second, 60), At<uint8_t>(second, 61)}),
                ElementsAre(0x08, 0x0C, 0x10, 0x14, 0x18, 0));
    EXPECT_EQ(At<uint32_t>(second, 64), 0x12345680u >> 7);
}

TEST_F(PmxEntriesTest, OverridesNeedNoArmedInterface)
{
    const sim::CommandList list(allocator);
    PmxMarkerData marker{};
    DdiCommandListPMX::PMXSetMarker(list, &marker);
    EXPECT_THAT(runtime.errors, ElementsAre(E_ACCESSDENIED));
    runtime.errors.clear();

    const PmxOverrideData value{.kind = 32, .value = 7};
    DdiCommandListPMX::PMXOverride(list, &value);
    EXPECT_EQ(Inside(list).tool.overrideValue, 7u);
    EXPECT_THAT(runtime.errors, IsEmpty());
    const PmxOverrideData commands{.kind = 31, .value = 0};
    DdiCommandListPMX::PMXOverride(list, &commands);
    const PmxOverrideData unknown{.kind = 30, .value = 0};
    DdiCommandListPMX::PMXOverride(list, &unknown);
    EXPECT_THAT(runtime.errors, ElementsAre(E_FAIL, E_INVALIDARG));
    EXPECT_EQ(Inside(list).tool.operations, 3u);
}

struct ExecuteTool {
    static inline std::vector<uint64_t> heard;

    static uint32_t Hear(uint64_t handle)
    {
        heard.push_back(handle);
        return 0;
    }
};

TEST_F(PmxEntriesTest, AQueueWithAToolHandleTellsTheToolOfItsSubmissions)
{
    const uint64_t stale = 0x999;
    EXPECT_EQ(DdiCommandQueuePMX::SetToolHandle(queue.Get(), &stale), E_ACCESSDENIED);
    Arm();
    EXPECT_EQ(DdiCommandQueuePMX::SetToolHandle(queue.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(DdiCommandQueuePMX::SetToolHandle({}, &stale), E_INVALIDARG);
    Pmx().createToolHandle = Tool::Create;
    Pmx().notifyExecute = ExecuteTool::Hear;
    ExecuteTool::heard.clear();
    uint64_t known = 0;
    const PmxToolHandleArgs add{.handle = &known};
    ASSERT_EQ(DdiDevicePMX::AddToolHandle(device.Get(), &add), S_OK);

    EXPECT_EQ(DdiCommandQueuePMX::SetToolHandle(queue.Get(), &stale), S_OK);
    TestQueue::Run([](sim::CommandList&) {});
    EXPECT_EQ(ObjectOf(queue.Get()).toolHandle, 0u);
    EXPECT_THAT(ExecuteTool::heard, IsEmpty());

    EXPECT_EQ(DdiCommandQueuePMX::SetToolHandle(queue.Get(), &known), S_OK);
    const CommandListHandle missing[] = {{}};
    EXPECT_EQ(queue.Try<QueueSlot::ExecuteCommandLists>(1u, missing), E_INVALIDARG);
    EXPECT_THAT(ExecuteTool::heard, IsEmpty());
    TestQueue::Run([](sim::CommandList&) {});
    EXPECT_THAT(ExecuteTool::heard, ElementsAre(known));
    Pmx().toolHandles.clear();
}

/// Only a record that asks for it, with bit 1 of its byte 1482, has the tool told.
TEST(PmxDeviceTest, AnArmedDeviceTellsTheToolOfItsEndWhenTheRecordAsks)
{
    for (const bool asks : {false, true}) {
        SCOPED_TRACE(asks);
        Tool::notifications.clear();
        uint64_t creationValue = 0;
        {
            const auto record =
                sim::DefaultAdapterRecord().Set(RecordValue<std::byte>{1482}, asks ? std::byte{2} : std::byte{0});
            TestDevice test(record);
            PmxInterface& pmx = ObjectOf(test.device.Get()).Pmx();
            creationValue = pmx.creationValue;
            EXPECT_EQ(creationValue, reinterpret_cast<uint64_t>(test.device.Get().record));
            pmx.available = 1;
            const uint64_t context = 0x77;
            ASSERT_EQ(DdiDevicePMX::Set64BitValueEnable(test.device.Get(), &context), S_OK);
            pmx.onObjectDestroyed = Tool::Hear;
        }
        if (asks) {
            EXPECT_THAT(Tool::notifications, ElementsAre(std::pair<uint64_t, uint64_t>{0x77, creationValue}));
        } else {
            EXPECT_THAT(Tool::notifications, IsEmpty());
        }
    }
}

} // namespace
} // namespace NUVRA
