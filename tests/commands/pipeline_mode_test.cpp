/*
 * Drives a command list through sequences of pipeline modes on a simulated queue and compares what
 * was executed with expected dwords. Visit records a numbered no-operation after each mode change,
 * and Outline boils the execution log down to sync flags, register writes, mode commands and those
 * tags, so the place of a tag shows on which side of a switch its work ran. The expected sequences
 * are put together from constants for the switch to GPGPU, back to 3D and into internal
 * operations. Where the outline is too coarse, tests look into `executed`, which holds the latest
 * run, or into the log of submissions.
 */
#include "commands/command_list.h"
#include "hw/memory_commands.h"
#include "sim/rla/rla.h"
#include "sim/runtime/pipeline.h"
#include "tests/support/test_queue.h"

namespace NUVRA {
namespace {

using enum PipelineMode;
using Words = std::vector<uint32_t>;

// The left side is taken by value, so the constants stay unchanged and a chain of + goes on
// appending to a temporary.
Words operator+(Words a, const Words& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Each sync by its flags, each register write by register and value, and a mode command or a tag as it stands.
Words Outline(const sim::ExecutionLog& log)
{
    Words words;
    for (const sim::FetchedCommand& command : log.commands) {
        const Words& dwords = command.dwords;
        // Headers are compared in full, and a command of another form drops out of the outline
        // without a trace. A no-operation of zero is dropped too, so tags have to start at 1.
        if (dwords[0] == 0x7A000004) {
            words.push_back(dwords[1]);
        } else if (dwords[0] == 0x11000001) {
            words = words + Words{dwords[1], dwords[2]};
        } else if (command.Is<PipelineModeCommand>() || (command.Is<NoOperationCommand>() && dwords[0] != 0)) {
            words.push_back(dwords[0]);
        }
    }
    return words;
}

// Flags of the three syncs that come before a pipeline change and also before the register writes
// of L3For3d alone. The constants below are built from this one at start-up, so it has to stand
// first.
const Words Triple{0x00100000, 0x00000C0C, 0x10101021};
const Words L3For3d{0x7034, 0x40000640, 0xB0A4, 0xD};
// Read as an outline, this is three syncs, the mode command 0x69040302, then register 0x7034 set
// to 0x40000740 and 0xB0A4 to 0xD. The way back has a fourth sync before its mode command and
// gives 0x7034 the value 0x40000640.
const Words ToGpgpu = Triple + Words{0x69040302, 0x7034, 0x40000740, 0xB0A4, 0xD};
const Words BackTo3d = Triple + Words{0x00110000, 0x69040300} + L3For3d;
const Words InternalSamplers{0xE18C, 0x00103010};

class PipelineModeTest : public QueueTest {
protected:
    using QueueTest::QueueTest;

    /// Leaves the tags 1, 2, ... in the modes, one after the other.
    Words Visit(const std::vector<PipelineMode>& modes, const CommandListDesc& desc = {})
    {
        const auto visit = [&](sim::CommandList& list) {
            for (uint32_t tag = 1; const PipelineMode mode : modes) {
                // The tag goes to the stream that is current after the switch, so the commands of
                // the switch must come out before it.
                Inside(list).SetPipelineMode(mode);
                Inside(list).CurrentStream().Emit(NoOperationCommand(tag++));
            }
        };
        return Outline(Run(visit, desc));
    }
};

TEST_F(PipelineModeTest, EachSwitchRunsBetweenTheWorkOfItsTwoModes)
{
    // A list that ends in Gpgpu or MetaCommand gets BackTo3d after its last tag, while one that
    // ends in Internal gets nothing. Moving between Gpgpu and MetaCommand records nothing either,
    // hence the unbroken tags 1, 2, 3 in the sixth case.
    const std::pair<std::vector<PipelineMode>, Words> cases[] = {
        {{Graphics, Graphics}, {1, 2}},
        {{Internal}, {1}},
        {{Gpgpu}, ToGpgpu + Words{1} + BackTo3d},
        {{Graphics, Internal, Graphics, Internal, Graphics},
         Words{1} + InternalSamplers + Words{2} + Triple + L3For3d + Words{3} + InternalSamplers + Words{4, 5}},
        {{Graphics, Gpgpu, Graphics}, Words{1} + ToGpgpu + Words{2} + BackTo3d + Words{3}},
        {{Gpgpu, MetaCommand, Gpgpu, Internal}, ToGpgpu + Words{1, 2, 3} + BackTo3d + InternalSamplers + Words{4}},
        {{Internal, MetaCommand}, Words{1, 0x00100000, 0xE18C, 0x00113011} + ToGpgpu + Words{2} + BackTo3d},
    };
    for (const auto& [modes, expected] : cases) {
        EXPECT_EQ(Visit(modes), expected) << testing::PrintToString(modes);
    }
}

TEST_F(PipelineModeTest, InternalOperationsGetAllTheStageOutputSpace)
{
    // Only a switch out of the 3D mode divides the space again, or one under a pipeline with mesh stages.
    for (const auto& [modes, partitions] : {std::pair<std::vector<PipelineMode>, size_t>{{Gpgpu, Internal}, 0},
                                            {{Gpgpu, MetaCommand, Internal}, 0},
                                            {{Graphics, Internal, Gpgpu, Internal}, 1}}) {
        Visit(modes);
        EXPECT_EQ(executed.All<StageOutputSpaceCommand>().size(), partitions) << testing::PrintToString(modes);
    }

    const sim::RootSignature signature = sim::MakeRootSignature(device);
    const sim::GraphicsPipeline plain(device, signature);
    const sim::Shader mesh(device, sim::Stage::Mesh, signature);
    // Starts from the arguments of a working graphics pipeline and swaps its vertex stage for a
    // mesh stage.
    PipelineStateArgs args = plain.Args();
    args.vertexShader = {};
    args.meshShader = mesh;
    const sim::PipelineState meshPipeline = sim::MakePipelineState(device, args);
    // Counts the partitions with and without the internal section. The difference of one belongs
    // to that section, whatever the rest of the list records.
    const auto partitionsWithMesh = [&](bool internal) {
        Run([&](sim::CommandList& list) {
            list.SetPipelineState(meshPipeline.Get());
            Inside(list).SetPipelineMode(Gpgpu);
            if (internal) {
                Inside(list).SetPipelineMode(Internal);
            }
        });
        return executed.All<StageOutputSpaceCommand>().size();
    };
    EXPECT_EQ(partitionsWithMesh(true), partitionsWithMesh(false) + 1) << "a pipeline with mesh stages";

    Visit({Graphics, Internal});
    const Words dwords = executed.Dwords();
    // The first nine dwords are one command, the tenth is tag 1. After the register write come
    // four commands of two dwords, of which the first has 0x950, or 2384 entries, in its low bits
    // and the other three have zero there.
    EXPECT_THAT(std::span(dwords).first(21),
                ElementsAre(0x78220007, 0x00801880, 0, 0, 0, 0, 0, 0, 0, 1, 0x11000001, 0xE18C, 0x00103010, 0x78300000,
                            0x08000950, 0x78310000, 0x2E000000, 0x78320000, 0x2E000000, 0x78330000, 0x2E000000));

    // 32 ways of one bank, less 64 KB, hold 1024 entries. The record gives no slice count.
    const TestQueue small(
        sim::DefaultAdapterRecord().Set(RecordValue<uint32_t>{1517}, 0).Set(RecordValue<uint32_t>{1561}, 1));
    small.Run([](sim::CommandList& list) {
        Inside(list).SetPipelineMode(Graphics);
        Inside(list).SetPipelineMode(Internal);
    });
    EXPECT_EQ(small.executed.All<StageOutputSpaceCommand>().at(0).dwords[1], 0x08000400u);
}

TEST_F(PipelineModeTest, StateWaitsInItsStreamUntilThatModeIsEnteredAgain)
{
    Run([](sim::CommandList& client) {
        CommandList& list = Inside(client);
        list.SetPipelineMode(Graphics);
        list.SetPipelineMode(Gpgpu);
        // Tag 2 is recorded before tag 1 but into the 3D stream, so it runs after the return to
        // Graphics. Tag 3 goes to the GPGPU stream after its last section and never runs.
        list.Stream3d().Emit(NoOperationCommand(2));
        list.StreamGpgpu().Emit(NoOperationCommand(1));
        list.SetPipelineMode(Graphics);
        list.StreamGpgpu().Emit(NoOperationCommand(3));
    });
    EXPECT_EQ(Outline(executed), ToGpgpu + Words{1} + BackTo3d + Words{2});
}

TEST_F(PipelineModeTest, ASectionWithoutCommandsStillLeadsOnAndUnreachedOnesAreNotSubmitted)
{
    Run([](sim::CommandList& client) {
        Inside(client).SetPipelineMode(Internal);
        // Reserving hands out memory without adding it to the stream. The 0xFF bytes would show up
        // among the executed dwords if execution ran into them.
        std::ranges::fill_n(Inside(client).Stream3d().Reserve(100).cpuPointer, 100, std::byte{0xFF});
    });
    EXPECT_THAT(executed.Dwords(), ElementsAre(0x05000000));

    Run([](sim::CommandList& client) {
        Inside(client).SetPipelineMode(Graphics);
        Inside(client).SetPipelineMode(Internal);
        Inside(client).Stream3d().Reserve(100'000);
    });
    // The log spans both runs, so index 1 is the second submission. Its first 36 bytes are the
    // nine-dword command, the next 12 a register write and the next 32 the four partition
    // commands; the 100'000 reserved bytes are not in the sum.
    EXPECT_EQ(log.ArgsOf<sim::Submission>(Callback::Submit).at(1).length, 36u + 12 + 32 + 12);
}

TEST_F(PipelineModeTest, ManySwitchesKeepTheOrderAcrossSegments)
{
    std::vector<PipelineMode> modes;
    for (uint32_t i = 0; i < 1500; ++i) {
        // The modes start 0, 0, 1, 3, 1, 0, a mix of real switches and repeats of the same mode.
        modes.push_back(PipelineMode{i * i / 3 % 4});
    }
    Visit(modes);
    uint32_t next = 1;
    for (const NoOperationCommand& tag : executed.All<NoOperationCommand>()) {
        // Zero no-operations are not filtered here as they are in Outline, so a stray one would
        // break the count as surely as a lost or misplaced tag.
        ASSERT_EQ(tag.dwords[0], next++);
    }
    EXPECT_EQ(next, 1501u);
}

TEST_F(PipelineModeTest, ACopyListTurnsPredicationOffOnceAtItsStart)
{
    const Words predicateTrue{0x2418, 1, 0x241C, 1};
    EXPECT_EQ(Visit({Internal, Graphics}, {.engineKind = EngineKind::Copy}),
              predicateTrue + Words{1} + Triple + L3For3d + Words{2});
    EXPECT_EQ(Visit({Graphics, Internal}, {.engineKind = EngineKind::Copy}),
              predicateTrue + Words{1} + InternalSamplers + Words{2});
    // Commands 0 and 1 are the two predicate writes, so they come ahead even of the first command
    // of the 3D section.
    EXPECT_EQ(executed.commands.at(2).dwords[0], 0x78220007u);
}

TEST_F(PipelineModeTest, TheFirstSwitchNamesASurfaceHeapThatIsAlreadyInUse)
{
    uint64_t heap = 0;
    Run([&](sim::CommandList& client) {
        // Allocating before the first switch gives the list a surface heap, whose start is the
        // address less the offset of the chunk. The single base command must then name this heap.
        const BlockLocation state = Inside(client).arenas.surfaceStates.Allocate(64, 64);
        heap = state.heapAddress - state.chunkOffset;
        Inside(client).SetPipelineMode(Gpgpu);
    });
    const auto bases = executed.All<StateBasesCommand>();
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_EQ(bases[0].dwords[4], Low32(heap) | sim::CachePolicyOf(RlaUsage{35}) << 4 | 1);
    EXPECT_EQ(bases[0].dwords[5], High32(heap));
    EXPECT_EQ(bases[0].dwords[6], sim::CachePolicyOf(RlaUsage{36}) << 4);
}

TEST_F(PipelineModeTest, CloseRestoresWhatTheNextListReliesOn)
{
    Run([](sim::CommandList& client) {
        Inside(client).SetPipelineMode(Gpgpu);
        Inside(client).samplePositionsChanged = Inside(client).gpgpuWorkRecorded = true;
    });
    // With the two flags set, one more sync, 0x00110000, comes before the usual way back to 3D.
    EXPECT_EQ(Outline(executed), ToGpgpu + Words{0x00110000} + BackTo3d);
    EXPECT_EQ(executed.All<SamplePositionsCommand>().at(0).dwords[8], 0x008844CCu);

    Run([](sim::CommandList& client) {
        Inside(client).pipelineChoice = true;
        Inside(client).CurrentStream().Emit(NoOperationCommand(1));
    });
    EXPECT_EQ(Outline(executed), ToGpgpu + Words{1}) << "a list that prefers the GPGPU pipeline stays on it";
}

TEST_F(PipelineModeTest, AChangeOfPipelineAloneNeedsOneSync)
{
    Run([&](sim::CommandList& client) {
        CommandList& list = Inside(client);
        // Differs from the GPGPU state in the pipeline alone. The selector therefore leaves out
        // the three syncs and the register writes, and closing the list adds nothing, as the 3D
        // pipeline is already selected.
        PipelineSelectState sameCache = list.Services().selectGpgpu;
        sameCache.pipeline = GpuPipeline::Graphics;
        list.SetPipelineMode(Gpgpu);
        list.selector.Emit(sameCache, list.CurrentStream());
    });
    EXPECT_EQ(Outline(executed), (ToGpgpu + Words{0x00110020, 0x69040300}));
}

} // namespace
} // namespace NUVRA
