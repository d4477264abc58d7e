/*
 * Checks the part of a graphics pipeline that holds kernels, their data, scratch buffers and the
 * commands that point at them. Pipelines are created on the simulated device, and the tests follow
 * offsets from the command dwords back into simulated memory to see what lies there. The division
 * of the stage output storage is also tested directly as a function. The last test installs tool
 * hooks and reads back the reports made during creation.
 */
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using GraphicsProgramTest = PipelineTest;

TEST_F(GraphicsProgramTest, PlacesKernelsAlignedAndPadded)
{
    const auto pipeline =
        Make({.vertex = {{.codeSize = 70}}, .domain = {{.codeSize = 100, .secondCodeSize = 100}}, .pixel = {}});
    const GraphicsProgram& program = Graphics(pipeline).Program();
    const uint64_t block = program.Memory().CodeBlock().heapOffset;
    // Each kernel is followed by 512 bytes of padding, and the next one starts at a multiple of
    // 64. 70 + 512 = 582 puts the domain kernel at 640, 640 + 100 + 512 = 1252 puts its second
    // kernel at 1280, and 1280 + 100 + 512 = 1892 is the total, which is not rounded.
    EXPECT_EQ(program.Memory().Sizes().codeBytes, 1892u);
    EXPECT_EQ(program.Commands().vertex.dwords[1], block);
    EXPECT_EQ(program.Commands().domain.dwords[1], block + 640);
    EXPECT_EQ(program.Commands().domain.dwords[9], block + 1280);
}

TEST_F(GraphicsProgramTest, PointsEachCommandAtItsOwnKernelAndData)
{
    const auto pipeline = Make(AllStages({.shaderDataSize = 5, .dispatchWidths = 16 + 32}));
    const GraphicsProgram& program = Graphics(pipeline).Program();
    const StageCommands& commands = program.Commands();

    const uint64_t base = ObjectOf(device.Get()).Pools().pipelineKernels.HeapBase();
    const auto saltAt = [&](uint32_t start) { return Load<uint32_t>(runtime.memory.Translate(base + start).data()); };
    EXPECT_THAT((Dwords{saltAt(commands.vertex.dwords[1]), saltAt(commands.hull.dwords[3]),
                        saltAt(commands.domain.dwords[1]), saltAt(commands.geometry.dwords[1]),
                        saltAt(commands.pixel.dwords[8]), saltAt(commands.pixel.dwords[10])}),
                ElementsAre(1, 2, 3, 4, 5, 5));
    // These slots stay 0 because there are pixel kernels for widths 16 and 32 only and the domain
    // stage has no second kernel.
    EXPECT_EQ(commands.pixel.dwords[1], 0u);
    EXPECT_EQ(commands.domain.dwords[9], 0u);
    EXPECT_EQ(commands.tessellator.dwords[2], std::bit_cast<uint32_t>(15.0f));

    for (const GraphicsStage stage : GraphicsStages) {
        const uint64_t address = program.Stage(stage).shaderData.gpuAddress;
        // Shader data is packed without alignment, so with 5 bytes per stage each stage starts 5
        // bytes after the one before.
        EXPECT_EQ(address, program.Memory().BlobBlock().heapOffset + 5 * IndexOf(stage));
        EXPECT_EQ(runtime.memory.Translate(address)[4], sim::DataByte(4));
    }
}

TEST_F(GraphicsProgramTest, ClosesUpTheComponentMasks)
{
    const auto pipeline = Make({.vertex = {{.inputRegisters = 0x25, .componentMask = 3}}});
    EXPECT_EQ(Graphics(pipeline).Program().ElementUseMask(), 0x25u);
    // Registers 0, 2 and 5 are read, but their masks take the three lowest nibbles with no gaps,
    // while the element mask above keeps the original positions.
    EXPECT_THAT(DwordsOf(Graphics(pipeline).Program().Commands().componentMasks),
                ElementsAre(0x78550003, 0x333, 0, 0, 0));
}

TEST_F(GraphicsProgramTest, SizesScratchByThreadsAndSharesItPerStageAndClass)
{
    const auto first = Make(AllStages({.scratchClass = 6}));
    const std::vector<sim::Allocation> live = runtime.memory.Live();
    const uint64_t base = ObjectOf(device.Get()).Pools().scratchSpace.HeapBase();
    // The low 10 bits of the dword hold the scratch class and the rest is the buffer's offset from
    // the heap base. Class 6 means 0x10000 bytes per thread, so the buffer's size gives the thread
    // count. An unknown address yields 0 and fails the caller's check.
    const auto threadsAt = [&](uint32_t dword) {
        EXPECT_EQ(dword & 0x3FF, 6u);
        const auto buffer = std::ranges::find(live, base + (dword & ~0x3FFu), &sim::Allocation::gpuAddress);
        return buffer != live.end() ? buffer->bytes.size() / 0x10000 : 0;
    };
    const StageCommands& commands = Graphics(first).Program().Commands();
    EXPECT_EQ(threadsAt(commands.vertex.dwords[4]), sim::MaxThreads::Vertex);
    EXPECT_EQ(threadsAt(commands.hull.dwords[5]), sim::MaxThreads::Hull);
    EXPECT_EQ(threadsAt(commands.domain.dwords[4]), sim::MaxThreads::Domain);
    EXPECT_EQ(threadsAt(commands.geometry.dwords[4]), sim::MaxThreads::Geometry);
    EXPECT_EQ(threadsAt(commands.pixel.dwords[4]), sim::MaxThreads::Pixel * 4) << "three subslices count as four";

    const auto second = Make({.vertex = {{.salt = 9, .scratchClass = 6}}, .pixel = {{.scratchClass = 5}}});
    EXPECT_EQ(Graphics(second).Program().Commands().vertex.dwords[4], commands.vertex.dwords[4]);
    // The shift drops the class bits, so this compares the buffers themselves and not just their
    // classes.
    EXPECT_NE(Graphics(second).Program().Commands().pixel.dwords[4] >> 10, commands.pixel.dwords[4] >> 10);
}

constexpr uint32_t Space(uint32_t start, uint32_t entries = 0, uint32_t entrySize = 1)
{
    return start << 25 | (entrySize - 1) << 16 | entries;
}

TEST(StageOutputPartitionTest, DividesTheStorage)
{
    // A start step holds 128 units of entry size, and 512 makes 64 steps, of which the first four
    // are left out. In the fourth case the vertex stage takes 608 * 4 / 128 = 19 steps and ends at
    // 23, the hull stage takes 896 / 128 = 7 and ends at 30, and the domain stage takes the
    // remaining 34.
    const std::pair<PerOutputStage<uint32_t>, Dwords> cases[] = {
        {{4, 0, 0, 0}, {Space(4, 1920, 4), Space(64), Space(64), Space(64)}},
        {{0, 0, 0, 0}, {Space(4, 2384, 1), Space(23), Space(23), Space(23)}},
        {{4, 4, 4, 0}, {Space(4, 448, 4), Space(18, 544, 4), Space(35, 928, 4), Space(64)}},
        // The hull stage is at its maximum, and what it leaves goes to the others in turn.
        {{4, 1, 4, 0}, {Space(4, 608, 4), Space(23, 896, 1), Space(30, 1088, 4), Space(64)}},
        {{4, 0, 0, 16}, {Space(4, 448, 4), Space(18), Space(18), Space(18, 368, 16)}},
        {{4, 4, 4, 16}, {Space(4, 256, 4), Space(12, 544, 4), Space(29, 384, 4), Space(41, 184, 16)}},
        {{7, 9, 0, 0}, {Space(4, 1072, 7), Space(63, 14, 9), Space(64), Space(64)}},
    };
    for (const auto& [sizes, expected] : cases) {
        EXPECT_THAT(DwordsOf(PartitionStageOutputBuffer(512, sizes, false)),
                    ElementsAre(0x78300000, expected[0], 0x78310000, expected[1], 0x78320000, expected[2], 0x78330000,
                                expected[3]));
    }
    EXPECT_THAT(DwordsOf(PartitionStageOutputBuffer(512, {4, 4, 4, 0}, true)),
                ElementsAre(0x78300000, Space(64, 0, 4), 0x78310000, 0, 0x78320000, 0, 0x78330000, 0));
}

TEST(StageOutputPartitionTest, UsesTheStorageOfThePipelinesOwnAdapter)
{
    // Both banks and slices scale the storage: 8 banks give the 512 of the test above, and 4 give
    // half of it. That leaves 32 - 4 = 28 steps, or 28 * 128 / 4 = 896 entries.
    for (const auto& [banks, entries] : {std::pair{8u, 1920u}, {4, 896}}) {
        const TestDevice test(
            sim::DefaultAdapterRecord().Set(RecordValue<uint32_t>{1561}, banks).Set(RecordValue<uint32_t>{1517}, 2));
        const auto signature = sim::MakeRootSignature(test.device);
        const sim::GraphicsPipeline pipeline(test.device, signature, {.vertex = {{.outputEntrySize = 7}}});
        EXPECT_EQ(Graphics(pipeline).Program().Commands().stageOutputSpace[0].dwords[1], Space(4, entries, 4));
        EXPECT_EQ(+Graphics(pipeline).Program().Kernels().vertex.outputSpaceCommand[1], Space(4, entries, 4));
    }
}

TEST_F(GraphicsProgramTest, ReportsEveryKernelToATool)
{
    // The hook is a lambda without captures, so the list it fills has to be static.
    static std::vector<KernelReport> reports;
    ToolHooks& hooks = Context().toolHooks;
    hooks.OnDeviceDestroy = [](Device*) {};
    hooks.OnKernelReport = [](Device*, const KernelReport* report) { reports.push_back(*report); };
    const auto summaryOf = [&](const sim::Pipeline& pipeline) {
        Dwords summary;
        // Taking the list also empties it, so each summary covers only the reports made since the
        // last one.
        for (const KernelReport& report : std::exchange(reports, {})) {
            EXPECT_EQ(report.pipelineId, ObjectOf(pipeline.Get()).Id());
            EXPECT_EQ(report.kernelId >> 4, report.pipelineId);
            summary.push_back(Low32(report.kernelId & 15) * 1000 + static_cast<uint32_t>(report.kind) * 100 +
                              report.dispatchWidth);
        }
        return summary;
    };
    EXPECT_THAT(summaryOf(Make()), IsEmpty());

    hooks.enabled = true;
    // Each number reads as kernel id, kind and two digits of width: 1608 is id 1, kind 6, width 8.
    // Id 4 is missing here and appears below, where the stages have a second kernel.
    EXPECT_THAT(summaryOf(Make(AllStages({.dispatchWidths = 32}))), ElementsAre(308, 1608, 2108, 3208, 5432));
    EXPECT_THAT(summaryOf(sim::ComputePipeline(device, rootSignature, {.simdWidth = 32})), ElementsAre(8532));

    const auto pipeline = Make(AllStages({.secondCodeSize = 8, .dispatchWidths = 16 + 32}));
    const PixelKernelHead& pixel = Graphics(pipeline).Program().Kernels().pixel;
    // This has to look at the list before the summary empties it.
    EXPECT_EQ(reports.back().code, +pixel.code[2].data);
    EXPECT_EQ(reports.back().symbols, +pixel.debug16.symbols);
    EXPECT_THAT(summaryOf(pipeline), ElementsAre(308, 1608, 2108, 3208, 4208, 6432, 7416));

    // A tool without the report hook is not called through it.
    hooks.OnKernelReport = nullptr;
    EXPECT_THAT(summaryOf(Make(AllStages({.dispatchWidths = 16}))), IsEmpty());
    EXPECT_THAT(summaryOf(sim::ComputePipeline(device, rootSignature, {.simdWidth = 16})), IsEmpty());
}

} // namespace
} // namespace NUVRA
