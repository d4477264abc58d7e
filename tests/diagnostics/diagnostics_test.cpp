#include "diagnostics/dump_folder.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/shader_stats_tracker.h"
#include "entry/adapter.h"
#include "entry/device.h"
#include "platform/handles.h"
#include "platform/tool_hooks.h"
#include "tests/support/test_queue.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace NUVRA {
namespace {

namespace fs = std::filesystem;

/// A folder of the test's own, made current for the test's life, so that a relative path lands in it.
class ScratchFolderTest : public testing::Test {
protected:
    ScratchFolderTest()
    {
        std::string pattern = (fs::temp_directory_path() / "velna-diagnostics-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    ~ScratchFolderTest() override
    {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    static std::string Contents(const std::string& name)
    {
        std::ifstream file(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    fs::path folder_;

private:
    fs::path previous_;
};

TEST_F(ScratchFolderTest, AnOrdinaryDeviceOpensNoDiagnosticFile)
{
    {
        TestQueue test;
    }
    EXPECT_THAT(Files(), IsEmpty());
}

using ShaderStatsTest = ScratchFolderTest;

TEST_F(ShaderStatsTest, ReportsCountsPerHashWhenDestroyed)
{
    {
        ShaderStatsTracker tracker(".", "Vs", 0);
        tracker.CountCreate(7, {.low = 2, .high = 1}, 0);
        tracker.CountCreate(7, {.low = 2, .high = 1}, 5);
    }
    EXPECT_THAT(Files(), ElementsAre(".\\Vs_ShaderReport.csv", ".\\Vs_ShaderReportGlobalStats.csv"));
    EXPECT_EQ(Contents(".\\Vs_ShaderReport.csv"), "ShaderHash, CreateCount, ActiveCreateCount, ShaderDerivativeCount,\n"
                                                  "0x00000000000000010000000000000002, 1, 2, 0,\n");
    EXPECT_EQ(Contents(".\\Vs_ShaderReportGlobalStats.csv"), "StatisticName, TotalCounts\n"
                                                             "BaseShaderCreateCount, 2,\n"
                                                             "BaseShaderDeleteCount, 0,\n"
                                                             "ShaderDerivativeCreateCount, 0,\n");
}

TEST_F(ShaderStatsTest, CountsEachShaderObjectOfAHashOnce)
{
    {
        ShaderStatsTracker tracker(".", "Ps", 0);
        tracker.CountCreate(1, {.low = 0xAB, .high = 0}, 0);
        tracker.CountCreate(2, {.low = 0xAB, .high = 0}, 0);
        tracker.CountCreate(2, {.low = 0xAB, .high = 0}, 0);
    }
    EXPECT_EQ(Contents(".\\Ps_ShaderReport.csv"), "ShaderHash, CreateCount, ActiveCreateCount, ShaderDerivativeCount,\n"
                                                  "0x000000000000000000000000000000ab, 2, 3, 0,\n");
}

TEST_F(ShaderStatsTest, CountsPastSixteenBitsForOneShaderObject)
{
    {
        ShaderStatsTracker tracker(".", "Hs", 0);
        for (uint32_t i = 0; i < 65537; ++i) {
            tracker.CountCreate(4, {.low = 0xCD, .high = 0}, 0);
        }
    }
    EXPECT_EQ(Contents(".\\Hs_ShaderReport.csv"), "ShaderHash, CreateCount, ActiveCreateCount, ShaderDerivativeCount,\n"
                                                  "0x000000000000000000000000000000cd, 1, 65537, 0,\n");
}

TEST_F(ShaderStatsTest, WritesOnlyOnTheIntervalAndOnlyWhenSomethingWasCounted)
{
    {
        ShaderStatsTracker idle(".", "Idle", 0);
    }
    EXPECT_THAT(Files(), IsEmpty());

    ShaderStatsTracker tracker(".", "Cs", 60);
    tracker.CountCreate(1, {.low = 1, .high = 0}, 0);
    tracker.Flush(61, false);
    EXPECT_THAT(Files(), IsEmpty());
    tracker.Flush(60, false);
    EXPECT_EQ(Files().size(), 2u);

    fs::remove(".\\Cs_ShaderReport.csv");
    tracker.CountCreate(1, {.low = 1, .high = 0}, 0);
    tracker.Flush(119, false);
    EXPECT_FALSE(fs::exists(".\\Cs_ShaderReport.csv"));
    tracker.Flush(120, false);
    EXPECT_TRUE(fs::exists(".\\Cs_ShaderReport.csv"));

    // Written and clean: a later flush on the interval leaves the files alone.
    fs::remove(".\\Cs_ShaderReport.csv");
    tracker.Flush(180, false);
    EXPECT_FALSE(fs::exists(".\\Cs_ShaderReport.csv"));
}

TEST_F(ShaderStatsTest, AnIntervalBelowTwoWritesAtEveryFlushThatFindsACount)
{
    for (const uint32_t interval : {0u, 1u}) {
        SCOPED_TRACE(interval);
        const std::string report = ".\\Gs" + std::to_string(interval) + "_ShaderReport.csv";
        ShaderStatsTracker tracker(".", "Gs" + std::to_string(interval), interval);
        tracker.CountCreate(1, {.low = 1, .high = 0}, 0);
        tracker.Flush(7, false);
        EXPECT_TRUE(fs::exists(report));
        fs::remove(report);
        tracker.Flush(8, false);
        EXPECT_FALSE(fs::exists(report));
        tracker.CountCreate(2, {.low = 1, .high = 0}, 0);
        tracker.Flush(9, false);
        EXPECT_TRUE(fs::exists(report));
    }
}

TEST_F(ShaderStatsTest, AFileThatCannotBeOpenedLeavesTheOtherWrittenAndTheCountsClean)
{
    for (const std::string blocked : {".\\Ds_ShaderReportGlobalStats.csv", ".\\Ds_ShaderReport.csv"}) {
        SCOPED_TRACE(blocked);
        fs::create_directory(blocked);
        {
            ShaderStatsTracker tracker(".", "Ds", 0);
            tracker.CountCreate(1, {.low = 1, .high = 0}, 0);
            tracker.Flush(1, false);
            EXPECT_THAT(Files(), ElementsAre(".\\Ds_ShaderReport.csv", ".\\Ds_ShaderReportGlobalStats.csv"));
            for (const std::string& name : Files()) {
                EXPECT_EQ(fs::is_directory(name), name == blocked) << name;
                fs::remove(name);
            }
        }
        // Written once, the counts are clean: the tracker's end writes nothing more.
        EXPECT_THAT(Files(), IsEmpty());
    }
}

TEST(ShaderStatsSlotsTest, AreEmptyOnADevice)
{
    TestDevice test;
    for (const auto& slot : ObjectOf(test.device.Get()).ShaderStats()) {
        EXPECT_EQ(slot, nullptr);
    }
}

/// Stands in for the adapter's own table, so that a test can see what the dump does with its staging surface.
struct SurfaceCalls {
    static inline std::vector<std::string> log;
    static inline std::array<uint8_t, 8> surface{};
    static inline HRESULT mapResult = S_OK;
    /// When set, a map tells whether the CPU had waited for a frame before it.
    static inline const sim::CallLog* waits = nullptr;

    static HRESULT Map(DeviceHandle, HeapHandle, void** address)
    {
        log.emplace_back(waits && waits->Count(Callback::WaitFromCpu) != 0 ? "map after wait" : "map");
        *address = surface.data();
        return mapResult;
    }
    static void Unmap(DeviceHandle, HeapHandle) { log.emplace_back("unmap"); }
    static void Destroy(DeviceHandle, HeapHandle, ResourceHandle) { log.emplace_back("destroy"); }

    static DeviceCoreTable Table()
    {
        log.clear();
        mapResult = S_OK;
        waits = nullptr;
        DeviceCoreTable table;
        table.Set<DeviceSlot::MapHeap>(Map);
        table.Set<DeviceSlot::UnmapHeap>(Unmap);
        table.Set<DeviceSlot::DestroyHeapAndResource>(Destroy);
        return table;
    }
};

TEST(FrameDumpTest, TurnsPixelsIntoBlueGreenRed)
{
    const std::array<uint8_t, 8> pixels{10, 20, 30, 40, 50, 60, 70, 80};
    EXPECT_THAT(FrameDump::ToBgr(pixels.data(), 2, 1, 87), ElementsAre(10, 20, 30, 50, 60, 70));
    EXPECT_THAT(FrameDump::ToBgr(pixels.data(), 2, 1, 28), ElementsAre(30, 20, 10, 70, 60, 50));
    EXPECT_THAT(FrameDump::ToBgr(pixels.data(), 1, 2, 28), ElementsAre(30, 20, 10, 70, 60, 50));
}

TEST(FrameDumpTest, NamesTheImageAfterTheFrame)
{
    TestDevice test;
    const DeviceCoreTable table = SurfaceCalls::Table();
    FrameDump dump(test.device.Get(), table, ObjectOf(test.device.Get()).Callbacks());
    dump.directory = U"D/";
    EXPECT_EQ(dump.WriteImage(U"frame_12", 0, 0, {}), U"D/frame_12.bmp");
}

TEST(FrameDumpTest, CaptureMapsAndUnmapsTheSurfaceEvenWhenItFails)
{
    TestDevice test;
    const DeviceCoreTable table = SurfaceCalls::Table();
    FrameDump dump(test.device.Get(), table, ObjectOf(test.device.Get()).Callbacks());
    EXPECT_EQ(ThrownBy([&] { dump.Capture(3); }), E_INVALIDARG);
    EXPECT_THAT(SurfaceCalls::log, ElementsAre("map", "unmap"));

    SurfaceCalls::log.clear();
    SurfaceCalls::mapResult = E_FAIL;
    EXPECT_EQ(ThrownBy([&] { dump.Capture(3); }), S_OK);
    EXPECT_THAT(SurfaceCalls::log, ElementsAre("map"));
}

TEST(FrameDumpTest, FinalStepEndsTheStagingSurfaceOnlyWhenEnabled)
{
    TestDevice test;
    const DeviceCoreTable table = SurfaceCalls::Table();
    const RuntimeCallbacks& callbacks = ObjectOf(test.device.Get()).Callbacks();
    FrameDump dump(test.device.Get(), table, callbacks);
    dump.OnDeviceDestroy();
    EXPECT_THAT(SurfaceCalls::log, IsEmpty());
    EXPECT_EQ(dump.frameCounter, 0u);

    dump.enabled = true;
    dump.frames = {0, 1};
    dump.stagingHeap = static_cast<DriverHandleRecord*>(std::malloc(sizeof(DriverHandleRecord)));
    dump.stagingResource = static_cast<DriverHandleRecord*>(std::malloc(sizeof(DriverHandleRecord)));
    dump.syncObject = callbacks.CreateMonitoredFence().handle;
    dump.OnDeviceDestroy();
    // Frame 0 is never captured; the fence is gone, or the runtime would count it as left over.
    EXPECT_THAT(SurfaceCalls::log, ElementsAre("destroy"));
    EXPECT_EQ(dump.frameCounter, 1u);
}

using FrameCaptureTest = ScratchFolderTest;

TEST_F(FrameCaptureTest, NamesTheImageAfterItsFrameNumberAndWritesNothing)
{
    TestDevice test;
    const DeviceCoreTable table = SurfaceCalls::Table();
    FrameDump dump(test.device.Get(), table, ObjectOf(test.device.Get()).Callbacks());
    DriverHandleRecord resource{};
    dump.stagingResource = &resource;
    dump.directory = U".\\";
    dump.width = 2;
    dump.height = 1;
    dump.format = 87;
    for (const auto& [frame, path] : {std::pair{0u, U".\\frame_0.bmp"},
                                      {12u, U".\\frame_12.bmp"},
                                      {123456789u, U".\\frame_123456789.bmp"},
                                      {0x80000000u, U".\\frame_-2147483648.bmp"}}) {
        SCOPED_TRACE(frame);
        SurfaceCalls::log.clear();
        EXPECT_EQ(dump.Capture(frame), path);
        EXPECT_THAT(SurfaceCalls::log, ElementsAre("map", "unmap"));
    }
    EXPECT_THAT(Files(), IsEmpty());
}

TEST(FrameDumpTest, FinalStepCapturesTheCurrentFrameOnceTheGpuIsDoneWithIt)
{
    struct Case {
        uint64_t frameCounter;
        std::set<uint32_t> frames;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{5, {4, 5}, {"map after wait", "unmap", "destroy"}}, Case{6, {4, 5}, {"destroy"}},
                          Case{5, {}, {"destroy"}}}) {
        SCOPED_TRACE(c.frameCounter);
        TestDevice test;
        const DeviceCoreTable table = SurfaceCalls::Table();
        SurfaceCalls::waits = &test.log;
        const RuntimeCallbacks& callbacks = ObjectOf(test.device.Get()).Callbacks();
        FrameDump dump(test.device.Get(), table, callbacks);
        dump.enabled = true;
        dump.frames = c.frames;
        dump.frameCounter = c.frameCounter;
        dump.stagingHeap = static_cast<DriverHandleRecord*>(std::malloc(sizeof(DriverHandleRecord)));
        dump.stagingResource = static_cast<DriverHandleRecord*>(std::malloc(sizeof(DriverHandleRecord)));
        const MonitoredFence fence = callbacks.CreateMonitoredFence();
        *fence.valueAddress = 5;
        dump.syncObject = fence.handle;
        dump.OnDeviceDestroy();

        EXPECT_THAT(SurfaceCalls::log, ElementsAreArray(c.calls));
        const auto waits = test.log.ArgsOf<sim::CpuWait>(Callback::WaitFromCpu);
        EXPECT_EQ(waits.size(), c.calls.size() == 3 ? 1u : 0u);
        for (const sim::CpuWait& wait : waits) {
            EXPECT_THAT(wait, testing::FieldsAre(fence.handle, 5));
        }
        EXPECT_EQ(dump.frameCounter, c.frameCounter + 1);
    }
}

TEST(ToolHooksTest, ADeviceEndsOnlyTheTrackingFencesOfItsOwnQueues)
{
    const sim::Adapter adapter;
    ToolHooks& hooks = ObjectOf(adapter.Get()).Context().toolHooks;
    hooks.enabled = true;
    sim::Device first(adapter);
    sim::Device second(adapter);
    const size_t firstFences = first.runtime.fences.size();
    const size_t secondFences = second.runtime.fences.size();
    {
        const sim::CommandQueue firstQueue(first);
        const sim::CommandQueue secondQueue(second);
    }
    // Each queue left its tracking fence behind, in the runtime of its own device.
    ASSERT_EQ(first.runtime.fences.size(), firstFences + 1);
    ASSERT_EQ(second.runtime.fences.size(), secondFences + 1);

    first.Destroy();
    EXPECT_THAT(first.runtime.fences, IsEmpty());
    EXPECT_EQ(second.runtime.fences.size(), secondFences + 1);
    second.Destroy();
    EXPECT_THAT(second.runtime.fences, IsEmpty());
}

TEST(DumpFolderTest, NamesAndSuffixes)
{
    const Diagnostics::DumpLocation location;
    EXPECT_EQ(location.name, "_");
    EXPECT_EQ(location.path, "C:\\Zorvex\\zxgr\\d3d12\\_");
    EXPECT_EQ(location.path.size(), 22u);
    EXPECT_FALSE(Diagnostics::IsCategoryEnabled(0));

    Diagnostics::LogFile log;
    EXPECT_EQ(log.Suffix(), "-Execute");
    EXPECT_EQ(log.Mode(), 0u);
    log.SetMode(1);
    EXPECT_EQ(log.Suffix(), "-Present");
    log.SetMode(7);
    EXPECT_EQ(log.Suffix(), "");
    log.SetMode(0);
    EXPECT_EQ(log.Suffix(), "-Execute");
}

using DumpFilesTest = ScratchFolderTest;

TEST_F(DumpFilesTest, OutputFilesAppendAndInputFilesReadInFront)
{
    const std::string saved = Diagnostics::outputFolder;
    const std::string savedInput = Diagnostics::inputFolder;
    Diagnostics::outputFolder = ".";
    Diagnostics::inputFolder = ".";
    {
        std::ofstream(".\\ab.txt") << "old";
        std::ofstream out;
        Diagnostics::OpenOutputFile(out, "a", "b", ".txt");
        ASSERT_TRUE(out.is_open());
        out << " \n";
    }
    EXPECT_EQ(Contents(".\\ab.txt"), "old \n");

    Diagnostics::InputFile input("ab.txt");
    std::vector<uint8_t> bytes{9};
    EXPECT_TRUE(Diagnostics::ReadAllBytes(input.stream, bytes));
    EXPECT_THAT(bytes, ElementsAre('o', 'l', 'd', 0x20, 0x0A, 9));
    // Read to its end, the stream has no position to give, and the file counts as empty.
    const size_t capacity = bytes.capacity();
    EXPECT_TRUE(Diagnostics::ReadAllBytes(input.stream, bytes));
    EXPECT_EQ(bytes.size(), 6u);
    EXPECT_EQ(bytes.capacity(), capacity);

    std::ofstream(".\\empty").close();
    Diagnostics::OpenInputFile(input.stream, "empty");
    EXPECT_TRUE(Diagnostics::ReadAllBytes(input.stream, bytes));
    EXPECT_EQ(bytes.size(), 6u);

    Diagnostics::CloseFile(input.stream);
    EXPECT_FALSE(Diagnostics::ReadAllBytes(input.stream, bytes));
    Diagnostics::outputFolder = saved;
    Diagnostics::inputFolder = savedInput;
}

} // namespace
} // namespace NUVRA
