/*
 * Runs short command batches on the simulated GPU and checks the memory, registers and log they
 * leave. The fixture is itself the GPU's memory: Put writes commands or data through the bus, and
 * Run places a batch at Batch, ends it and executes it on the fixture's context. Registers and
 * state therefore carry over from one Run to the next unless a test replaces the context, as
 * FaultOf does. Draws and launches are checked through the execution log, which keeps what they
 * used at the time they ran.
 */
#include "hw/flow_commands.h"
#include "hw/memory_commands.h"
#include "hw/raster_commands.h"
#include "hw/register_commands.h"
#include "hw/stream_output_commands.h"
#include "hw/sync_commands.h"
#include "sim/common/violation.h"
#include "sim/gpu/gpu.h"

#include <gmock/gmock.h>

#include <utility>

namespace NUVRA {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using enum Register;
using Draw = PrimitiveCommand;
using Launch = ComputeLaunchCommand;

// Four pages with bit 47 set, each a mapping of its own.
constexpr uint64_t PageSize = 0x1000;
constexpr uint64_t Batch = 0x8000'0001'0000;
constexpr uint64_t Callee = Batch + PageSize;
constexpr uint64_t Data = Batch + 2 * PageSize;
constexpr uint64_t Heap = Batch + 3 * PageSize;
// The first address past the mappings, for which Translate returns an empty span.
constexpr uint64_t Nowhere = Batch + 4 * PageSize;

constexpr PipelineModeCommand Select3d{GpuPipeline::Graphics};
constexpr PipelineModeCommand SelectGpgpu{GpuPipeline::Gpgpu};

constexpr Draw DrawOf(uint32_t vertices, uint32_t instances = 1)
{
    return Draw{}.Set(Draw::VertexCount, vertices).Set(Draw::InstanceCount, instances);
}

// Derives from GpuMemory so that the GPU's addresses resolve to bytes_. A batch has one page
// before it runs into Callee, so longer ones would overwrite what a test has put there.
class GpuTest : public testing::Test, sim::GpuMemory {
protected:
    // Writes the items back to back, in argument order. The address is a copy that advances by the
    // size of each item, so there is no padding between commands.
    template <class... Items>
    void Put(uint64_t address, const Items&... items)
    {
        ((gpu.Bus().Write(address, items), address += sizeof items), ...);
    }

    template <class... Commands>
    void Run(const Commands&... commands)
    {
        // The end command is added here, so tests pass only the work itself; without it execution
        // would go on into whatever bytes follow.
        Put(Batch, commands..., BatchEndCommand{});
        gpu.Execute(context, Batch);
    }

    /// What the GPU reports for the commands, on a fresh context.
    template <class... Commands>
    std::string FaultOf(const Commands&... commands)
    {
        // Stays empty if nothing is reported. Each violation replaces the text before it, so the
        // last one is returned.
        std::string report;
        const sim::ViolationHandler handler([&](const std::string& what) { report = what; });
        context = {};
        Run(commands...);
        return report;
    }

    uint32_t Dword(uint64_t address) const { return gpu.Bus().Read<uint32_t>(address); }
    uint64_t Qword(uint64_t address) const { return gpu.Bus().Read<uint64_t>(address); }
    // The fill value differs from what the tests store, so a read made after the wipe can't pass
    // for a captured value.
    void WipeMemory() { std::ranges::fill(bytes_, std::byte{0xEE}); }

    // bytes_ is declared further down and does not exist yet when the GPU gets this reference, so
    // memory may be used only once the fixture is built. log refers into gpu and has to stay below
    // it.
    sim::Gpu gpu{*this};
    sim::GpuContext context;
    sim::ExecutionLog& log = gpu.Log();

private:
    std::span<std::byte> Translate(uint64_t address) const override
    {
        if (address < Batch || address >= Nowhere) {
            return {};
        }
        // The span ends with its page, even where the next page is mapped too. At Heap - 4 it has
        // 4 bytes, so a longer access has to translate again for the rest.
        return std::span(bytes_).subspan(address - Batch, PageSize - address % PageSize);
    }

    // Mutable because Translate is const yet hands out writable bytes. The braces give the size,
    // four zeroed pages, as an integer does not convert to std::byte.
    mutable std::vector<std::byte> bytes_{Nowhere - Batch};
};

TEST_F(GpuTest, WritesAndCopiesMemory)
{
    // All ones beforehand show that the 4-byte write of 1 leaves the dword after it alone.
    Put(Data, ~uint64_t{0});
    Run(MemoryWriteImmCommand{Data, 1}, MemoryWriteImmCommand::Qword(Data + 8, 0x3'00000002),
        MemoryCopyCommand{Data + 16, Data + 12}, MemoryWriteImmPrefix{Heap - 4, 300}, std::array<uint32_t, 300>{4, 5},
        PipelineSyncCommand{Sync::Stall, PostSync::WriteImmediate, Data + 24, 0x7'00000006});

    // The qword write fills dwords 2 and 3 with 2 and 3, the copy takes dword 3 to dword 4, dword
    // 5 was never written, and the sync command stores 6 and 7.
    EXPECT_THAT((gpu.Bus().Read<std::array<uint32_t, 8>>(Data)), ElementsAre(1, ~0u, 2, 3, 3, 0, 6, 7));
    EXPECT_EQ(Qword(Heap - 4), 0x5'00000004u) << "a write runs on into the next mapping";
}

TEST_F(GpuTest, ComputesIn64Bits)
{
    for (const auto& [operation, result] :
         {std::pair{MathOperation::Subtract, uint64_t{0xFFFFFFFC}}, {MathOperation::Or, 0x1'00000005}}) {
        Put(Data, uint64_t{0x1'00000001});
        // The operands are 5 and 0x1'00000001, the second loaded in halves. Subtracting 5 from it
        // borrows from the high half and gives 0xFFFFFFFC, which 32-bit arithmetic on the low
        // halves alone would not show. The low half is stored from General3, the copy, and the
        // high half from General2.
        Run(RegisterWriteImmCommand{General0, 5}, MemoryToRegisterCommand{General1, Data},
            MemoryToRegisterCommand{HighHalf(General1), Data + 4}, RegisterMathCommand{operation},
            RegisterToRegisterCommand{General2, General3}, RegisterToMemoryCommand{General3, Data + 8},
            RegisterToMemoryCommand{HighHalf(General2), Data + 12});
        EXPECT_EQ(Qword(Data + 8), result);
    }
}

TEST_F(GpuTest, RunsAtomics)
{
    Put(Data, uint64_t{0x2'00000001}, uint64_t{0}, ~uint64_t{0});
    Run(MemoryAtomicCommand::Load64(Data), RegisterToRegisterCommand{AtomicResult, AtomicOperand},
        RegisterToRegisterCommand{HighHalf(AtomicResult), HighHalf(AtomicOperand)},
        MemoryAtomicCommand::Store64(Data + 8), MemoryAtomicCommand::StoreAfterEarlierWork(Data + 16, 9),
        MemoryAtomicCommand::Load32(Data + 16));

    EXPECT_EQ(Qword(Data), 0x2'00000001u);
    EXPECT_EQ(Qword(Data + 8), 0x2'00000001u);
    EXPECT_EQ(Qword(Data + 16), 0xFFFFFFFF'00000009u);
    // The last load is 32 bits wide and replaces only the low half with 9; the high half still
    // holds the 2 of the first load.
    EXPECT_EQ(context.registers.Read64(AtomicResult), 0x2'00000009u);
}

TEST_F(GpuTest, ACallReturnsEvenAfterAJump)
{
    // The callee writes 1 and jumps over the write of 2. The end command at Callee + 256 then
    // returns to the batch after the call, where the copy makes the qword 0x1'00000001.
    Put(Callee, MemoryWriteImmCommand{Data, 1}, BatchJumpCommand{Callee + 256}, MemoryWriteImmCommand{Data, 2});
    Put(Callee + 256, BatchEndCommand{});
    // This end command comes before the one Run adds, so the write of 3 after it must not execute.
    Run(BatchJumpCommand::Call(Callee), MemoryCopyCommand{Data + 4, Data}, BatchEndCommand{},
        MemoryWriteImmCommand{Data, 3});

    EXPECT_EQ(Qword(Data), 0x1'00000001u);
    EXPECT_THAT(log.Names(), ElementsAre("MemoryWriteImm", "MemoryCopy"));
}

TEST_F(GpuTest, FetchesACommandOnlyWhenItGetsThere)
{
    using Clear = DepthClearValueCommand;
    Put(Data, 0.5f);
    // The copy overwrites the value inside the clear command that follows it in the same batch.
    // The address adds up the sizes of the commands in front, so it has to change if one is
    // inserted. A GPU that read the batch ahead would still see 0.0.
    Run(Select3d,
        MemoryCopyCommand{Batch + sizeof Select3d + sizeof(MemoryCopyCommand) + Clear::Value.ByteOffset(), Data},
        Clear{0.0f}, DepthHierarchyOpCommand::End());

    ASSERT_EQ(log.depthOperations.size(), 1u);
    EXPECT_EQ(log.depthOperations[0].state.Get<Clear>().Get<float>(Clear::Value), 0.5f);
}

TEST_F(GpuTest, AFalsePredicateSkipsPredicatedWorkAndEverythingInPredicateMode)
{
    // The sources differ only in their high halves.
    Run(Select3d, RegisterWriteImmCommand{HighHalf(PredicateSource1), 1}, PredicateCompareCommand{PredicateTest::Equal},
        DrawOf(1).Set(Draw::Predicated, true), DrawOf(2), Launch{}.Set(Launch::Predicated, true),
        MemoryWriteImmCommand{Data, 1}, PredicateModeCommand{true}, DrawOf(3), MemoryWriteImmCommand{Data, 2},
        PredicateModeCommand{false}, PredicateCompareCommand{PredicateTest::NotEqual}, PredicateModeCommand{true},
        DrawOf(4).Set(Draw::Predicated, true), PredicateModeCommand{false});

    const auto vertices = [](uint32_t count) {
        return testing::Field(&sim::GpuDraw::arguments, testing::Field(&sim::DrawArguments::vertexCount, count));
    };
    // Draw 1 is skipped by its own flag and draw 3 by predicate mode, though it has no flag. Draw
    // 2 runs because it has neither, and draw 4 because the second compare made the predicate
    // true.
    EXPECT_THAT(log.draws, ElementsAre(vertices(2), vertices(4)));
    EXPECT_THAT(log.skippedDraws, ElementsAre(vertices(1), vertices(3)));
    EXPECT_TRUE(log.launches.empty());
    EXPECT_EQ(Dword(Data), 1u);
}

TEST_F(GpuTest, EachContextKeepsItsOwnRegistersAndStateButTimeIsShared)
{
    const PipelineSyncCommand stamp{{}, PostSync::WriteTimestamp, Data};
    Run(Select3d, RegisterWriteImmCommand{PredicateResult, 0}, RegisterWriteImmCommand{None, 7}, stamp);
    // Time advances by one for each command, and the stamp is the fourth. The batch end counts as
    // the fifth, so the stamp in the next run reads 6.
    EXPECT_EQ(Qword(Data), 4u);

    // Keeps the first context for comparison and leaves a fresh one in its place for the second
    // run.
    const sim::GpuContext first = std::exchange(context, {});
    Run(stamp);
    EXPECT_EQ(Qword(Data), 6u);
    EXPECT_EQ(context.registers.Read(PredicateResult), 1u);
    EXPECT_THAT(context.state.Differences(first.state), ElementsAre("PipelineMode"));
    EXPECT_EQ(first.registers.Read(PredicateResult), 0u);
    // The write of 7 to None has no effect, and it reads as 0.
    EXPECT_EQ(first.registers.Read(None), 0u);
}

TEST_F(GpuTest, ADrawKeepsTheStateInForceAndWhatItPointedAt)
{
    using Constants = StageConstantsCommand;
    using Output = StreamOutputBufferCommand;
    using Buffer = VertexBufferState;
    const auto target = SurfaceState::Of(SurfaceType::Texture2D);
    Put(Heap + 64, ScissorRectRecord{1, 2, 3, 4});
    Put(Data + 128, target);
    // Reached in steps: the table pointer 64 is relative to the pool at Callee, and the entry's
    // 128 is relative to the surface base at Data, where the target was put.
    Put(Callee + 64, SurfaceTableEntryAt(128));
    Put(Heap + 256 + 32, 42u);

    // The bases are set by two commands, so the second must leave the dynamic base of the first in
    // force.
    Run(Select3d, StateBasesCommand{}.SetBase(StateBase::Dynamic, Heap),
        StateBasesCommand{}.SetBase(StateBase::Surface, Data), SurfaceTablePoolCommand{Callee, PageSize, 0},
        SurfaceTablePointerCommand{GraphicsStage::Pixel, 64}, ScissorRectsPointerCommand{64},
        Constants{GraphicsStage::Hull}.Set(Constants::ReadLength(1), 2).Set(Constants::Address(1), Heap + 256),
        VertexBufferBindCommand::HeaderFor(2), Buffer{3}.Set(Buffer::Size, 30), Buffer{4}.Set(Buffer::Size, 40),
        Output{}.Set(Output::Slot, 2).Set(Output::Enable, true), Output{}, DrawOf(3),
        VertexBufferBindCommand{.buffer = Buffer{4}.Set(Buffer::Size, 41)}, DrawOf(3));
    // Wiping memory before the checks means that the scissors, surface and constants can only come
    // from what the log captured at the draw.
    WipeMemory();

    ASSERT_EQ(log.draws.size(), 2u);
    const sim::GpuDraw& draw = log.draws[0];
    EXPECT_EQ(draw.dynamic.scissors[0], (ScissorRectRecord{1, 2, 3, 4}));
    EXPECT_EQ(draw.pixelTable.surfaces[0], target);
    EXPECT_EQ(draw.Constants(GraphicsStage::Hull, 1).At(32), 42u);
    // The range holds the dword at 32, but one at 62 would reach past its end, so reading it
    // throws instead of returning stray bytes.
    EXPECT_THROW(draw.Constants(GraphicsStage::Hull, 1).At(62), sim::GpuFault);
    EXPECT_TRUE(draw.state.Get<Output>(2).Has(Output::Enable));
    // The first draw keeps size 40 although buffer 4 was bound again with 41 afterwards. The
    // second draw sees 41 there and still 30 for buffer 3, which was not bound again.
    EXPECT_EQ(draw.state.VertexBuffer(4).Get(Buffer::Size), 40u);
    EXPECT_EQ(log.draws[1].state.VertexBuffer(3).Get(Buffer::Size), 30u);
    EXPECT_EQ(log.draws[1].state.VertexBuffer(4).Get(Buffer::Size), 41u);
    EXPECT_TRUE(log.commands[draw.commandIndex].Is<Draw>());
}

TEST_F(GpuTest, IndirectDrawsTakeTheirArgumentsFromRegisters)
{
    const Draw indirect = Draw{}.Set(Draw::Indirect, true);
    Run(Select3d, RegisterWriteImmCommand{DrawVertexCount, 1}, RegisterWriteImmCommand{DrawInstanceCount, 2},
        RegisterWriteImmCommand{DrawStartVertex, 3}, RegisterWriteImmCommand{DrawStartInstance, 4},
        RegisterWriteImmCommand{DrawBaseVertex, ~0u}, indirect, Draw{indirect}.Set(Draw::Indexed, true));

    // A draw that is not indexed ignores the base vertex register and reports 0; the indexed one
    // reads ~0u as a signed -1.
    EXPECT_EQ(log.draws.at(0).arguments, (sim::DrawArguments{1, 2, 3, 4, 0, false}));
    EXPECT_EQ(log.draws.at(1).arguments, (sim::DrawArguments{1, 2, 3, 4, -1, true}));
}

TEST_F(GpuTest, CountsOnlyDrawsWithTheCountersOn)
{
    gpu.Settings().pixelsPerPrimitive = 10;
    Run(Select3d, PrimitiveTopologyCommand{Topology::TriangleStrip}, VertexFetchCountersCommand{true}, DrawOf(5, 2),
        VertexFetchCountersCommand{false}, DrawOf(100), PipelineSyncCommand{{}, PostSync::WritePixelCount, Data});

    // Two instances of 5 vertices make 10. A strip of 5 has 3 triangles, so two instances have 6,
    // and 10 pixels for each make 60. The draw of 100 vertices adds to none of the counters.
    EXPECT_EQ(context.registers.Read64(InputVertices), 10u);
    EXPECT_EQ(context.registers.Read64(InputPrimitives), 6u);
    EXPECT_EQ(Qword(Data), 60u);
}

TEST_F(GpuTest, ALaunchReachesItsExecutorWithKernelAndData)
{
    // Descriptor 1 of the array at offset 64, hence one record further on.
    Put(Heap + 64 + sizeof(KernelDescriptorRecord),
        KernelDescriptorRecord{}.Set(KernelDescriptorRecord::KernelStart, 0x40));
    Put(Data + 128, Data + 512);
    // The executor reads a target address from the launch data and stores the kernel address
    // there. This one write proves both: the data came from Data + 128, and the kernel start was
    // added to the instruction base.
    gpu.OnLaunch([](const sim::GpuLaunch& launch, sim::GpuContext&, const sim::GpuBus& bus) {
        bus.Write(launch.data.At<uint64_t>(0), launch.kernelAddress);
    });
    StateBasesCommand bases;
    bases.SetBase(StateBase::Dynamic, Heap)
        .SetBase(StateBase::IndirectObject, Data)
        .SetBase(StateBase::Instruction, Callee);
    Launch launch;
    launch.Set(Launch::DescriptorIndex, 1).Set(Launch::DataOffset, 128).Set(Launch::DataLength, 64);
    launch.SetStart(1, 0, 0).SetGroups(3, 3, 4);

    Run(SelectGpgpu, bases, KernelDescriptorPointerCommand{64, 2}, launch, RegisterWriteImmCommand{LaunchGroupsY, 7},
        Launch{launch}.Set(Launch::Indirect, true));

    EXPECT_EQ(Qword(Data + 512), Callee + 0x40);
    EXPECT_THAT(log.launches.at(0).groups, ElementsAre(3, 3, 4));
    // Only the Y register was written, so the indirect launch has 0 groups in X and Z.
    EXPECT_THAT(log.launches.at(1).groups, ElementsAre(0, 7, 0));
    // Starting at 1 with 3 groups leaves 2 in X, so the launch runs 2 * 3 * 4 groups of 8
    // invocations, 192 in all. The indirect launch adds nothing.
    EXPECT_EQ(context.registers.Read64(ComputeInvocations), 2u * 3 * 4 * 8);
}

TEST_F(GpuTest, ReportsWhatWouldBreakARealGpu)
{
    // A low limit lets the batch that jumps to itself be reported quickly.
    gpu.Settings().maxCommands = 100;
    Put(Callee, BatchJumpCommand::Call(Callee));

    for (const uint32_t header : {0x18800001u, 0x7B000005u, 0x7A000003u, 0xEEEEEEEEu}) {
        EXPECT_THAT(FaultOf(header), HasSubstr("unknown header"));
    }
    // The first half of the qword is still mapped and only the second half is not.
    EXPECT_THAT(FaultOf(MemoryWriteImmCommand::Qword(Nowhere - 4, 0)), HasSubstr("unmapped address"));
    EXPECT_THAT(FaultOf(BatchJumpCommand{}), HasSubstr("unmapped address"));
    EXPECT_THAT(FaultOf(BatchJumpCommand::Call(Callee)), HasSubstr("nested call"));
    EXPECT_THAT(FaultOf(BatchJumpCommand{Batch}), HasSubstr("does not end"));
    EXPECT_THAT(FaultOf(DrawOf(3)), HasSubstr("no PipelineMode"));
    EXPECT_THAT(FaultOf(SelectGpgpu, DrawOf(3)), HasSubstr("draw under the GPGPU pipeline"));
    EXPECT_THAT(FaultOf(Select3d, Launch{}), HasSubstr("launch under the 3D pipeline"));
    // The array has one descriptor, so index 1 is the first beyond it.
    EXPECT_THAT(FaultOf(SelectGpgpu, KernelDescriptorPointerCommand{0, 1}, Launch{}.Set(Launch::DescriptorIndex, 1)),
                HasSubstr("beyond the array"));
}

TEST_F(GpuTest, ListsTheLastCommands)
{
    Run(Select3d, PipelineSyncCommand{Sync::FlushRenderTargets | Sync::Stall}, NoOperationCommand{},
        CoverageMaskCommand{3}, DrawOf(3, 2));

    // The no-operation command between the sync and the coverage mask is not listed and does not
    // count towards the four.
    EXPECT_EQ(log.Listing(4), "800000010004  PipelineSync FlushRenderTargets Stall\n"
                              "800000010020  CoverageMask 0x00000003\n"
                              "800000010028  Primitive vertices=3 instances=2 startVertex=0 startInstance=0\n"
                              "800000010050  BatchEnd\n");
}

TEST_F(GpuTest, LoggingAndExecutionCanBeSwitchedOff)
{
    gpu.Settings().log = false;
    Run(Select3d, DrawOf(3), MemoryWriteImmCommand{Data, 1});
    gpu.Settings().execute = false;
    // With execution off the write of 2 has no effect, so memory still holds the 1 written while
    // only logging was off.
    Run(MemoryWriteImmCommand{Data, 2});

    EXPECT_EQ(Dword(Data), 1u);
    EXPECT_TRUE(log.commands.empty() && log.draws.empty());
}

} // namespace
} // namespace NUVRA
