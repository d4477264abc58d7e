/*
 * Compares what a simulated GPU draws or launches for an indirect call with what the same records
 * give as direct calls, and pins exact command words, registers and patch data where the route
 * matters. A test records through Run, which fills `executed` with the result; the next Run
 * replaces it, so anything to be compared later is copied out first. Short runs load each record
 * into registers from the list itself. Runs of 12 or more here go through a patch program, a
 * compute launch that writes a slot of commands for each record, and the list then calls the
 * slots. Calls that must be refused go through Try, which hands back the result code.
 */
#include "commands/command_list.h"
#include "commands/patch_parameters.h"
#include "hw/flow_commands.h"
#include "hw/register_commands.h"
#include "hw/shader_commands.h"
#include "hw/vertex_commands.h"
#include "pipelines/command_signature.h"
#include "pipelines/compute_pipeline_state.h"
#include "platform/handles.h"
#include "sim/runtime/command_signature.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/resource.h"
#include "sim/zxsc/compiler_probe.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/test_queue.h"

#include <velna/ddi_draws.h>

#include <set>

namespace NUVRA {
namespace {

using Type = IndirectArgumentType;
using enum GraphicsStage;

// Index given to GpuDraw::Constants to read a draw's root arguments. It holds for draws without a
// patch program's root table; the tests of generated draws with root arguments look one buffer
// further on.
constexpr uint32_t RootBuffer = 0;

/// Records of `width` dwords whose values differ from record to record.
std::vector<uint32_t> Records(uint32_t count, uint32_t width)
{
    // With a width of 5 the first record is 3, 1, 5, 6, 7 and the second 6, 2, 8, 9, 10. Dword 1
    // is the instance count of a draw and the Y group count of a dispatch, so it stays between 1
    // and 3: small enough to run quickly and not zero, which would leave a record without visible
    // work.
    std::vector<uint32_t> dwords;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t k = 0; k < width; ++k) {
            dwords.push_back(k == 1 ? 1 + i % 3 : 3 * (i + 1) + k);
        }
    }
    return dwords;
}

// Holds the pipelines and signatures that most tests share. Members are built in the order of
// declaration, so the root signature has to stand before the two pipelines made from it.
class ExecuteIndirectTest : public QueueTest {
protected:
    // Passes everything on to the list's own entry. With the defaults the records start at byte 0
    // and no count buffer is given, so `maxCount` is the number of records to run. Tests that need
    // the result code call Try on the slot instead.
    void Execute(const sim::CommandList& list, const sim::CommandSignature& signature, uint32_t maxCount,
                 const sim::Resource& arguments, uint64_t offset = 0, ResourceHandle count = {},
                 uint64_t countOffset = 0) const
    {
        list.Call<ListSlot::ExecuteIndirect>(signature.Get(), maxCount, arguments.Get(), offset, count, countOffset);
    }

    /// With the compute pipeline, its root signature and four constants bound.
    void RunCompute(const Recording& work)
    {
        // The four constants fill the whole of parameter 0, so launches have known data, and a
        // record that replaces some of them leaves the others recognisable.
        Run([&](sim::CommandList& list) {
            list.SetComputeRootSignature(rootSignature);
            list.SetPipelineState(compute);
            list.SetComputeRootConstants(0, {7, 8, 9, 10});
            work(list);
        });
    }

    // Copies the arguments out of the latest Run in the order in which the draws ran, so that
    // comparing two such lists checks their order and number as well as their values.
    std::vector<sim::DrawArguments> DrawArguments() const
    {
        std::vector<sim::DrawArguments> arguments;
        for (const sim::GpuDraw& draw : executed.draws) {
            arguments.push_back(draw.arguments);
        }
        return arguments;
    }

    // Parameter 0 is four constants, 16 bytes in all. Tests that add a second parameter find it at
    // byte 16 for that reason.
    const sim::RootSignature rootSignature =
        sim::MakeRootSignature(device, {sim::Constants(4)}, {sim::DefaultStaticSampler()});
    const sim::GraphicsPipeline graphics{device, rootSignature};
    const sim::ComputePipeline compute{device, rootSignature};
    // A draw record has four dwords, 16 bytes, and the stride of 20 leaves one dword of padding.
    // That lets the same five-dword records feed this signature and the indexed one, whose record
    // fills all 20 bytes. Neither is given a root signature.
    const sim::CommandSignature draws = sim::MakeCommandSignature(device, 20, {{.type = Type::Draw}});
    const sim::CommandSignature indexedDraws = sim::MakeCommandSignature(device, 20, {{.type = Type::DrawIndexed}});
    const sim::CommandSignature dispatches = sim::MakeCommandSignature(device, 12, {{.type = Type::Dispatch}});
};

// Eleven records are one fewer than the 12 that the long-run test sends through a patch program.
// Both kinds of draw are recorded directly first, then as one indirect call over the same dwords.
TEST_F(ExecuteIndirectTest, ShortRunsDrawWhatTheDirectCallsDraw)
{
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed);
        const std::vector<uint32_t> records = Records(11, 5);
        const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));

        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(rootSignature);
            list.SetPipelineState(graphics);
            list.SetGraphicsRootConstants(0, {1, 2, 3, 4});
            for (uint32_t i = 0; i < 11; ++i) {
                const uint32_t* r = &records[5 * i];
                // The fourth dword changes its meaning: it is the base vertex of an indexed draw,
                // with the start instance behind it, but the start instance of a plain draw, whose
                // fifth dword is padding.
                if (indexed) {
                    list.DrawIndexed(r[0], r[1], r[2], static_cast<int32_t>(r[3]), r[4]);
                } else {
                    list.Draw(r[0], r[1], r[2], r[3]);
                }
            }
        });
        // Both results are copies, because the indirect recording below replaces `executed`.
        const std::vector<sim::DrawArguments> direct = DrawArguments();
        const std::vector<std::byte> constants = executed.draws.at(0).Constants(Vertex, RootBuffer).bytes;

        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(rootSignature);
            list.SetPipelineState(graphics);
            list.SetGraphicsRootConstants(0, {1, 2, 3, 4});
            Execute(list, indexed ? indexedDraws : draws, 11, buffer);
        });
        EXPECT_EQ(DrawArguments(), direct);
        ASSERT_EQ(executed.draws.size(), 11u);
        for (const sim::GpuDraw& draw : executed.draws) {
            // Draws that the list records for itself have this first dword; those in the slots of
            // a patch program have 0x7B000108, which differs in the bit 0x400. The check therefore
            // also shows which route the run took.
            EXPECT_EQ(draw.command.dwords[0], 0x7B000508u);
            EXPECT_EQ(draw.command.dwords[1], indexed ? 0x100u : 0u);
            EXPECT_EQ(draw.Constants(Vertex, RootBuffer).bytes, constants);
        }
    }
}

// Three draw records, the last without the padding of its stride, in a buffer placed before more of them, and a count
// that asks for ten. No record beyond the third is read, and what would reach past it is refused.
TEST_F(ExecuteIndirectTest, ReadsNoRecordThatItsBufferDoesNotHold)
{
    // The largest 64-bit value, for offsets that wrap round to a small number once a size is added
    // to them.
    constexpr uint64_t Top = ~uint64_t{0};
    // Three pages of 4096 bytes. The records start at dword 1024, which is byte 4096, and the
    // count of ten stands at dword 2048, byte 8192. Forty whole records are copied in, so reading
    // past the placed buffer would give extra draws that the counts below would show.
    std::vector<uint32_t> dwords(3 * 4096 / sizeof(uint32_t));
    std::ranges::copy(Records(40, 5), dwords.begin() + 1024);
    dwords[2048] = 10;
    const sim::Resource heap = sim::Buffer(device, BytesOfDwords(dwords));
    // Two strides and one bare record are 56 bytes, so the third record ends exactly where the
    // buffer does.
    const sim::Resource arguments = sim::Resource::Placed(heap, 4096, sim::BufferDesc(2 * 20 + 16));
    const sim::Resource count = sim::Resource::Placed(heap, 8192, sim::BufferDesc(4));
    // Gives the number of draws that a call leads to, with or without a count buffer. No root
    // signature is bound, which these draws do not need.
    const auto drawn = [&](uint32_t maxCount, ResourceHandle countBuffer) {
        Run([&](sim::CommandList& list) {
            list.SetPipelineState(graphics);
            Execute(list, draws, maxCount, arguments, 0, countBuffer);
        });
        return executed.draws.size();
    };
    // Three records fit exactly. With a count buffer a maximum of 40 is accepted and both it and
    // the stored ten are cut to the three that fit; a maximum of 2 still wins over both.
    EXPECT_EQ(drawn(3, {}), 3u);
    EXPECT_EQ(drawn(40, count), 3u);
    EXPECT_EQ(drawn(2, count), 2u);

    struct Case {
        uint32_t maxCount;
        uint64_t offset;
        ResourceHandle count;
        uint64_t countOffset;
    };
    // Without a count buffer the whole run has to fit: four records need 3 * 20 + 16 = 76 of the
    // 56 bytes, and three at offset 1 need 57. An offset of 57 is past the end even for no
    // records, and a count buffer does not excuse it. Top - 7 plus 16 wraps to 8, and Top - 1 plus
    // the 4 bytes of a count wraps to 2, so a plain sum would seem to fit. A count at offset 1
    // would end at byte 5 of 4.
    for (const auto& [maxCount, offset, countBuffer, countOffset] : std::initializer_list<Case>{
             {4, 0, {}, 0},
             {3, 1, {}, 0},
             {0, 57, {}, 0},
             {1, Top - 7, {}, 0},
             {~0u, 0, {}, 0},
             {1, 57, count, 0},
             {1, 0, count, 1},
             {1, 0, count, Top - 1},
         }) {
        SCOPED_TRACE(testing::Message() << maxCount << " " << offset << " " << countOffset);
        // Records through Try so that the refusal can be seen as a result code.
        EXPECT_TRUE(RefusedWithoutTrace([&](sim::CommandList& list) {
            return list.Try<ListSlot::ExecuteIndirect>(draws.Get(), maxCount, arguments.Get(), offset, countBuffer,
                                                       countOffset);
        }));
    }
}

// One record at offset 20 is the second of the two, and the test follows each of its dwords from
// its address in the buffer to the register it is loaded into.
TEST_F(ExecuteIndirectTest, LoadsEachRecordsArgumentsIntoTheDrawRegisters)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(2, 5)));
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(graphics);
        Execute(list, indexedDraws, 1, buffer, 20);
    });
    const auto loads = executed.All<MemoryToRegisterCommand>();
    ASSERT_EQ(loads.size(), 5u) << "the second record only";
    const uint64_t base = buffer.GpuAddress() + 20;
    // Pairs of the first dword and the source address, in the order of the loads. The fifth load
    // has a first dword of its own, without the bit 0x200000 that the other four have.
    const std::array<std::pair<uint32_t, uint64_t>, 5> expected{{{0x14A00002, base},
                                                                 {0x14A00002, base + 4},
                                                                 {0x14A00002, base + 8},
                                                                 {0x14A00002, base + 12},
                                                                 {0x14800002, base + 16}}};
    // The same order as the dwords of an indexed draw record: count, instances, start, base
    // vertex, start instance. Swapping two entries here would have to go with a swap in the
    // record.
    const std::array<Register, 5> registers{Register::DrawVertexCount, Register::DrawInstanceCount,
                                            Register::DrawStartVertex, Register::DrawBaseVertex,
                                            Register::DrawStartInstance};
    for (size_t i = 0; i < loads.size(); ++i) {
        EXPECT_EQ(loads[i].dwords[0], expected[i].first);
        EXPECT_EQ(loads[i].Get(MemoryToRegisterCommand::Destination), static_cast<uint32_t>(registers[i]));
        EXPECT_EQ(loads[i].Get(MemoryToRegisterCommand::Source), expected[i].second);
    }
    // The predicate result is kept aside while the draws load their registers.
    const auto copies = executed.All<RegisterToRegisterCommand>();
    // The second copy is the first one turned round, 0x2418 to 0x2630 and then 0x2630 to 0x2418,
    // so the register ends with the value it had.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].dwords[1], 0x2418u);
    EXPECT_EQ(copies[0].dwords[2], 0x2630u);
    EXPECT_EQ(copies[1].dwords[1], 0x2630u);
    EXPECT_EQ(copies[1].dwords[2], 0x2418u);
}

// Counts commands by name in a recording with an indirect dispatch and takes that as the base; the
// same recording with indirect draws must have exactly one more topology and one more stream
// output buffer command.
TEST_F(ExecuteIndirectTest, DrawsWriteTheApplicationsStateAgainAndTheStreamOutputBuffers)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(12, 5)));
    const StreamOutputBufferView output{.address = 0x10000, .size = 4096, .filledSizeAddress = 0x20000};
    // Gives the command names of one recording. The signature is compared by handle to choose the
    // pipeline kind, since a signature without a pipeline of its kind would record nothing.
    const auto namesOf = [&](const sim::CommandSignature& signature, uint32_t maxCount) {
        Run([&](sim::CommandList& list) {
            if (signature.Get() == dispatches.Get()) {
                list.SetPipelineState(compute);
            } else {
                list.SetPipelineState(graphics);
            }
            list.Call<ListSlot::IaSetTopology>(5u);
            list.SetStreamOutputTargets(0, {output});
            // As an internal operation leaves it.
            Inside(list).restoreMask.Set(Restore::Topology);
            Execute(list, signature, maxCount, buffer);
            // Draws write the pending state and so clear the mask; a dispatch has to leave the
            // topology marked, or the next draw would run with the wrong one.
            EXPECT_EQ(Inside(list).restoreMask.Empty(), signature.Get() != dispatches.Get());
        });
        return executed.Names();
    };
    const auto countOf = [](const std::vector<std::string_view>& names, std::string_view name) {
        return std::ranges::count(names, name);
    };
    // A dispatch that may run on the compute pipeline leaves the draw state as it is.
    const std::vector<std::string_view> before = namesOf(dispatches, 1);
    EXPECT_EQ(countOf(before, "PrimitiveTopology"), 1) << "when it was set";
    // One record takes the route through registers, twelve the one through a patch program; the
    // state has to come first on both.
    for (const uint32_t maxCount : {1u, 12u}) {
        SCOPED_TRACE(maxCount);
        const std::vector<std::string_view> after = namesOf(draws, maxCount);
        EXPECT_EQ(countOf(after, "PrimitiveTopology"), countOf(before, "PrimitiveTopology") + 1);
        EXPECT_EQ(countOf(after, "StreamOutputBuffer"), countOf(before, "StreamOutputBuffer") + 1);
        // Searching from the back finds the last buffer command, and base() of a reverse iterator
        // is one place behind it. The first work is a register load on the short route and a
        // compute launch on the long one, whichever name comes first.
        const auto lastBuffer = std::find(after.rbegin(), after.rend(), "StreamOutputBuffer");
        const auto firstWork = std::ranges::find_if(
            after, [](std::string_view name) { return name == "MemoryToRegister" || name == "ComputeLaunch"; });
        EXPECT_LT(lastBuffer.base() - after.begin(), firstWork - after.begin()) << "the buffers come first";
    }
}

// Two records of three dwords, (2, 3, 1) and (5, 1, 4), have no equal pair of neighbouring counts
// within a record, so that mixed-up axes show.
TEST_F(ExecuteIndirectTest, ShortRunsDispatchWhatTheDirectCallsDispatch)
{
    const std::vector<uint32_t> records{2, 3, 1, 5, 1, 4};
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
    const auto groupsOf = [&] {
        std::vector<sim::GpuLaunch::GroupIds> groups;
        for (const sim::GpuLaunch& launch : executed.launches) {
            groups.push_back(launch.groups);
        }
        return groups;
    };
    const auto record = [&](const Recording& work) { RunCompute(work); };
    record([](sim::CommandList& list) {
        list.Dispatch(2, 3, 1);
        list.Dispatch(5, 1, 4);
    });
    const auto direct = groupsOf();
    // The signature sets no root arguments, so the data of the first direct launch is also what
    // the second indirect one must see.
    const std::vector<std::byte> data = executed.launches.at(0).data.bytes;

    record([&](sim::CommandList& list) { Execute(list, dispatches, 2, buffer); });
    EXPECT_EQ(groupsOf(), direct);
    ASSERT_EQ(executed.launches.size(), 2u);
    EXPECT_EQ(executed.launches[1].data.bytes, data);
}

// Goes through calls that must have no effect: no pipeline yet, a pipeline of the other kind, zero
// records, signatures without a patch program and missing handles.
TEST_F(ExecuteIndirectTest, RecordsNothingWithoutWorkOrAPipelineOfItsKind)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(2, 5)));
    Run([&](sim::CommandList& list) {
        // The order matters: the first call comes before any pipeline is set, the next two with a
        // graphics pipeline bound and the last with a compute one. Each has records within the
        // buffer, so a wrong choice of pipeline would show as a draw or launch.
        Execute(list, draws, 2, buffer);
        list.SetPipelineState(graphics);
        Execute(list, dispatches, 2, buffer);
        Execute(list, draws, 0, buffer);
        list.SetPipelineState(compute);
        Execute(list, draws, 2, buffer);
    });
    EXPECT_TRUE(executed.draws.empty());
    EXPECT_TRUE(executed.launches.empty());

    // Signatures that have no patch program generate nothing.
    const sim::Resource count = sim::Buffer(device, BytesOfDwords({2}));
    for (const auto& arguments :
         {std::vector<IndirectArgumentDesc>{{.type = Type::DispatchMesh}},
          std::vector<IndirectArgumentDesc>{{.type = Type::DispatchRays}}, std::vector<IndirectArgumentDesc>{}}) {
        const sim::CommandSignature signature = sim::MakeCommandSignature(device, 12, arguments);
        // Changed root arguments would be written before a draw; mesh and ray signatures leave them for the next one.
        const auto stageConstantsWritten = [&](bool executes) {
            Run([&](sim::CommandList& list) {
                list.SetGraphicsRootSignature(rootSignature);
                list.SetPipelineState(graphics);
                list.SetGraphicsRootConstant(0, 5, 0);
                if (executes) {
                    Execute(list, signature, 20, buffer, 0, count);
                }
            });
            return std::ranges::count_if(executed.Names(),
                                         [](std::string_view name) { return name.starts_with("StageConstants"); });
        };
        // A signature with no arguments at all is not held to this comparison, but the checks
        // below still apply to it.
        if (!arguments.empty()) {
            EXPECT_EQ(stageConstantsWritten(true), stageConstantsWritten(false));
        }
        // After the comparison `executed` may hold the recording without the call, so the one with
        // the call is made again for the checks that follow.
        stageConstantsWritten(true);
        EXPECT_TRUE(executed.draws.empty());
        EXPECT_TRUE(executed.launches.empty());
        // Slots are reached through a jump that is a call, so having none means that no slots were
        // run.
        EXPECT_TRUE(std::ranges::none_of(executed.All<BatchJumpCommand>(), [](const BatchJumpCommand& jump) {
            return jump.Has(BatchJumpCommand::IsCall);
        }));
    }

    // No command at all does not even choose a pipeline.
    const sim::CommandList list(allocator);
    list.SetPipelineState(graphics);
    Execute(list, draws, 0, buffer);
    Execute(list, dispatches, 0, buffer);
    // Setting a pipeline alone leaves the mode at None, and a call with no records has to leave it
    // so; otherwise a list would pay for a switch of pipeline that no work needs.
    EXPECT_EQ(Inside(list).Mode(), PipelineMode::None);
    EXPECT_EQ(Inside(list).counters.dispatches, 0u);
    // A missing signature and a missing argument buffer are both refused with a result code, even
    // though the other handle is valid.
    EXPECT_EQ(
        list.Try<ListSlot::ExecuteIndirect>(CommandSignatureHandle{}, 1u, buffer.Get(), 0ull, ResourceHandle{}, 0ull),
        E_INVALIDARG);
    EXPECT_EQ(list.Try<ListSlot::ExecuteIndirect>(draws.Get(), 1u, ResourceHandle{}, 0ull, ResourceHandle{}, 0ull),
              E_INVALIDARG);
}

// A patch program that counts its groups in Y is launched so.
TEST_F(ExecuteIndirectTest, APatchProgramThatSwapsItsAxesIsLaunchedWithItsGroupsInY)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(40, 5)));
    const sim::CommandSignature plainDraws = sim::MakeCommandSignature(device, 20, {{.type = Type::Draw}});
    // The stand-in compiler makes no such program, so its launch blocks are made to say so.
    const CommandSignature& inside = ObjectOf(plainDraws.Get());
    // Each variant is marked, so the test does not depend on which one the call chooses.
    for (uint32_t variant = 0; variant < CommandSignature::VariantCount; ++variant) {
        const_cast<PatchLaunchBlock&>(inside.PatchLaunchOf(variant)).swapsAxes = true;
    }
    Run([&](sim::CommandList& list) {
        list.SetGraphicsRootSignature(rootSignature);
        list.SetPipelineState(graphics);
        Execute(list, plainDraws, 40, buffer);
    });
    ASSERT_FALSE(executed.launches.empty());
    // The first launch is the patch program's own. Its group count has to move to the dword of the
    // other axis.
    const ComputeLaunchCommand& launch = executed.launches[0].command;
    // 40 / 16 = 2.5, rounded up to 3 groups. Dword 7, below, must stay as the program's own launch
    // block has it, so the count is not put on both axes.
    EXPECT_EQ(launch.dwords[10], 3u) << "40 records, 16 to a group";
    EXPECT_EQ(launch.dwords[7], inside.PatchLaunchOf(0).launch.dwords[7]);
}

// Follows one signature through several lengths and counts, and looks into the slots themselves as
// well as at the draws they give.
TEST_F(ExecuteIndirectTest, LongRunsAreWrittenByAPatchProgramAndCalled)
{
    const std::vector<uint32_t> records = Records(100, 5);
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
    const sim::CommandSignature plainDraws = sim::MakeCommandSignature(device, 20, {{.type = Type::Draw}});
    // The count offset of 4 makes the call read the second dword of the count buffers below, whose
    // first dword is 0: reading at offset 0 would draw nothing. Without a count buffer the offset
    // has no effect.
    const auto recorded = [&](uint32_t maxCount, ResourceHandle count = {}) {
        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(rootSignature);
            list.SetPipelineState(graphics);
            Execute(list, plainDraws, maxCount, buffer, 0, count, 4);
        });
    };
    // Builds the expected arguments from the records rather than from a second recording, so the
    // long route is checked against the input alone.
    const auto direct = [&](uint32_t count) {
        std::vector<sim::DrawArguments> arguments;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t* r = &records[5 * i];
            arguments.push_back(
                {.vertexCount = r[0], .instanceCount = r[1], .startVertex = r[2], .startInstance = r[3]});
        }
        return arguments;
    };

    recorded(100);
    EXPECT_EQ(DrawArguments(), direct(100));
    ASSERT_EQ(executed.launches.size(), 1u);
    // 100 / 16 = 6.25, so seven groups of 16 records are needed and the last one is partly empty.
    EXPECT_EQ(executed.launches[0].GroupCount(), 7u);
    EXPECT_EQ(SyncsOf(executed).back(), 0x00110000u) << "the list closes after its compute work";
    // Reads a dword of the slots as they stand after the run. The address comes from the first
    // jump with the word used to call slots; 0 is the answer when there is no such jump, which
    // matches none of the words expected below.
    const auto slotWord = [&](uint64_t offset) {
        const auto calls = executed.All<BatchJumpCommand>();
        const auto call =
            std::ranges::find_if(calls, [](const BatchJumpCommand& jump) { return jump.dwords[0] == 0x18C00101; });
        return call == calls.end()
                   ? 0
                   : Load<uint32_t>(runtime.memory.Translate(call->Get(BatchJumpCommand::Target) + offset).data());
    };
    EXPECT_EQ(slotWord(4000), 0x05000000u) << "behind 100 slots of 40";
    // The first dword of a draw in a slot, where the short route has 0x7B000508.
    for (const sim::GpuDraw& draw : executed.draws) {
        EXPECT_EQ(draw.command.dwords[0], 0x7B000108u);
    }

    // With a count of 3, slots 0 to 2 hold draws and the end marker stands at 3 * 40 = byte 120,
    // although there is room for 100. It has to stop the run there, since nothing behind it was
    // filled for this call.
    const sim::Resource count = sim::Buffer(device, BytesOfDwords({0, 3}));
    recorded(100, count);
    EXPECT_EQ(DrawArguments(), direct(3));
    EXPECT_EQ(slotWord(3 * 40), 0x05000000u) << "the first slot that no record filled";
    EXPECT_EQ(slotWord(2 * 40), 0x7B000108u);

    // A count above the largest that the call allows runs only as many records as there are slots for.
    const sim::Resource tooMany = sim::Buffer(device, BytesOfDwords({0, 500}));
    recorded(20, tooMany);
    EXPECT_EQ(DrawArguments(), direct(20));

    // Twelve records without a count are already enough for a patch program: one launch, and a
    // single group would hold them all.
    recorded(12);
    EXPECT_EQ(DrawArguments(), direct(12));
    EXPECT_EQ(executed.launches.size(), 1u);
}

// Under the 3D pipeline the patch program runs under the GPGPU one, selected and left as any switch of pipeline is,
// with the invocation counter kept aside; the list calls the slots once the program's writes are out.
TEST_F(ExecuteIndirectTest, APatchProgramRunsBetweenItsPipelineSwitchesAndSavedCounters)
{
    // Twelve records without a count buffer take the long route, so the recording has one patch
    // program between the switches.
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(12, 5)));
    Run([&](sim::CommandList& list) {
        list.SetGraphicsRootSignature(rootSignature);
        list.SetPipelineState(graphics);
        Execute(list, draws, 12, buffer);
    });
    using Words = std::vector<uint32_t>;
    // A short form of the commands, so that the whole order can be compared in one step. It keeps
    // just the words that this test is about.
    std::vector<Words> outline;
    bool inside = false;
    for (const sim::FetchedCommand& command : executed.commands) {
        const Words& dwords = command.dwords;
        // Starts at the first copy out of register 0x2290 and stays on from there, which passes
        // over the setup that the list records before the call.
        inside = inside || (dwords[0] == 0x15000001 && dwords[1] == 0x2290);
        if (!inside) {
            continue;
        }
        const std::string_view name = command.type->name;
        if (name == "RegisterToRegister") {
            // Register copies are kept whole, because both registers matter; syncs by their second
            // dword; mode switches and jumps by their first.
            outline.push_back(dwords);
        } else if (name == "PipelineSync") {
            outline.push_back({dwords[1]});
        } else if (name == "PipelineMode" || name == "BatchJump") {
            outline.push_back({dwords[0]});
        } else if (name.starts_with("Compute") || name == "KernelDescriptorPointer") {
            // Compute commands are compared by the upper half of their first dword alone, so the
            // outline fixes which command it is and not the lower bits.
            outline.push_back({dwords[0] & 0xFFFF0000});
        }
        // The call of the slots is the last step of interest. Going on would take in the commands
        // of the slots and of the list's end.
        if (name == "BatchJump") {
            break;
        }
    }
    // Reads as a frame: two copies save registers 0x2290 and 0x2294, the mode changes, the program
    // is launched, the mode changes back, and the same two copies run in the other direction.
    // Syncs stand before each change of mode and again before the final jump. A new command of one
    // of the kept kinds has to be added at its place here.
    EXPECT_EQ(outline, (std::vector<Words>{{0x15000001, 0x2290, 0x2618},
                                           {0x15000001, 0x2294, 0x261C},
                                           {0x00100000},
                                           {0x00000C0C},
                                           {0x10101021},
                                           {0x69040302},
                                           {0x00100000},
                                           {ComputeFrontEndCommand::Header & 0xFFFF0000},
                                           {ComputeStateFenceCommand::Header & 0xFFFF0000},
                                           {KernelDescriptorPointerCommand::Header & 0xFFFF0000},
                                           {ComputeLaunchCommand::Header & 0xFFFF0000},
                                           {0x00100000},
                                           {0x00000C0C},
                                           {0x10101021},
                                           {0x00110000},
                                           {0x69040300},
                                           {0x15000001, 0x2618, 0x2290},
                                           {0x15000001, 0x261C, 0x2294},
                                           {0x00100000},
                                           {0x00100020},
                                           {0x18C00101}}));
}

TEST(UpperHalfExecuteIndirectTest, APatchProgramIsHandedItsBuffersInTheirCanonicalForm)
{
    // Declared before the queue, so it is in force while the device and all its buffers are made
    // and is given up after them.
    const UpperHalfAddresses upperHalf;
    const TestQueue test;
    const sim::RootSignature signature = sim::MakeRootSignature(test.device);
    const sim::GraphicsPipeline pipeline(test.device, signature);
    const sim::CommandSignature draws = sim::MakeCommandSignature(test.device, 20, {{.type = Type::Draw}});
    const sim::Resource arguments = sim::Buffer(test.device, BytesOfDwords(Records(40, 5)));
    const sim::Resource count = sim::Buffer(test.device, BytesOfDwords({0, 30}));
    // Offset 20 passes over the first record, and the count is the second dword of its buffer. 39
    // records remain in the buffer, more than the 30 that the count asks for.
    const auto& launches = test.Run([&](sim::CommandList& list) {
                                   list.SetGraphicsRootSignature(signature);
                                   list.SetPipelineState(pipeline);
                                   list.Call<ListSlot::ExecuteIndirect>(draws.Get(), 40u, arguments.Get(), uint64_t{20},
                                                                        count.Get(), uint64_t{4});
                               })
                               .launches;

    ASSERT_EQ(launches.size(), 1u);
    const uint64_t* offsets = ObjectOf(draws.Get()).PatchLayout().offsets;
    // An address with bit 47 set has bits 48 to 63 set as well in its canonical form:
    // 0x0000'8000'0000'1000 becomes 0xFFFF'8000'0000'1000. The check of bit 47 makes sure that the
    // test really has such an address; without it both forms would be the same.
    const auto canonical = [](uint64_t address) {
        EXPECT_NE(address & uint64_t{1} << 47, 0u);
        return TruncatedAddress(address) | 0xFFFF'0000'0000'0000;
    };
    // Entry 1 of the layout's offsets is where the program finds the address of its records, and
    // entry 2 that of the count; both include the offset given in the call.
    EXPECT_EQ(launches[0].data.At<uint64_t>(offsets[1]), canonical(arguments.GpuAddress() + 20));
    EXPECT_EQ(launches[0].data.At<uint64_t>(offsets[2]), canonical(count.GpuAddress() + 4));
    EXPECT_EQ(test.executed.draws.size(), 30u);
}

// A draw signature's patch program inherits the list's graphics argument block; before any root signature is bound
// there is no block, and its address is 0.
TEST_F(ExecuteIndirectTest, APatchProgramOfDrawsInheritsTheGraphicsArgumentBlockIfThereIsOne)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(40, 5)));
    // Entry 3 of these offsets, used below, is where the patch program's data has the address of
    // the argument block.
    const uint64_t* offsets = ObjectOf(draws.Get()).PatchLayout().offsets;
    for (const bool bound : {false, true}) {
        uint64_t block = 0;
        Run([&](sim::CommandList& list) {
            if (bound) {
                list.SetGraphicsRootSignature(rootSignature);
            }
            list.SetPipelineState(graphics);
            Execute(list, draws, 40, buffer);
            // Taken from the list while it is being recorded and after the call, so that it is the
            // block in use at that point.
            block = Inside(list).graphicsArguments.GpuAddress();
        });
        ASSERT_EQ(executed.launches.size(), 1u) << bound;
        EXPECT_EQ(executed.launches[0].data.At<uint64_t>(offsets[3]), bound ? CanonicalAddress(block) : 0) << bound;
        // Makes sure that the block really exists in one case and not in the other; otherwise the
        // comparison above could hold with 0 on both sides.
        EXPECT_EQ(bound, block != 0);
    }
}

// Repeats the same long run in one list and notes how far the slot arena has been filled each
// time.
TEST_F(ExecuteIndirectTest, SlotsTakeTheirRoomAndTheEndMarkerAndGrowTheArenaWhenTheyMust)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(100, 5)));
    const sim::CommandList list(allocator);
    list.SetGraphicsRootSignature(rootSignature);
    list.SetPipelineState(graphics);
    // A reference to the arena, not to a chunk: Current() has to be asked again after each call,
    // because it moves on to a new chunk when the old one is full.
    const RecordingArena& slots = Inside(list).arenas.executeIndirect;
    std::vector<std::pair<uint64_t, uint64_t>> seen; // Chunk size and fill mark after each execution.
    for (int i = 0; i < 4; ++i) {
        Execute(list, draws, 100, buffer);
        seen.emplace_back(slots.Current().allocation.size, slots.Current().used);
    }
    // 100 slots of 40 bytes and one end marker. A chunk keeps 4096 bytes beyond any request, and a new one has
    // twice the request with that room, or twice the size of the one before. The pool hands out whole pages.
    constexpr uint64_t Request = 100 * 40 + 4;
    // Request is 4004, so 2 * (4004 + 4096) = 16200, which rounds up to 16384. The third request
    // needs 8008 + 4004 + 4096 = 16108 and still fits; the fourth needs 20112 and does not. The
    // new chunk has 32768 bytes, as twice the old size is more than 16200, and its fill mark
    // starts again from one request.
    constexpr uint64_t First = AlignUp(2 * (Request + 4096), uint64_t{4096});
    EXPECT_THAT(seen, testing::ElementsAre(std::pair{First, Request}, std::pair{First, 2 * Request},
                                           std::pair{First, 3 * Request}, std::pair{2 * First, Request}));
    EXPECT_EQ(slots.Chunks().size(), 2u);
}

// Each record has nine dwords, 36 bytes: the buffer's address in two halves, its size and its
// format, then the five dwords of an indexed draw.
TEST_F(ExecuteIndirectTest, APatchProgramBindsTheIndexBufferOfEachRecord)
{
    const sim::CommandSignature withIndices =
        sim::MakeCommandSignature(device, 36, {{.type = Type::IndexBufferView}, {.type = Type::DrawIndexed}});
    constexpr uint32_t R16Uint = 57, R32Uint = 42;
    // The two records differ in address, size, format and draw, so a binding left over from the
    // first would show in the second draw.
    const std::vector<uint32_t> records{0x1000, 0x8000, 256, R16Uint, 6, 1, 0, 0, 0,
                                        0x2000, 0x8000, 512, R32Uint, 3, 2, 1, 1, 0};
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
    const sim::Resource count = sim::Buffer(device, BytesOfDwords({2}));
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(graphics);
        Execute(list, withIndices, 2, buffer, 0, count);
    });
    ASSERT_EQ(executed.draws.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto bind = executed.draws[i].state.Get<IndexBufferBindCommand>();
        // The low half of the address comes first in the record, so the first one gives 0x8000 <<
        // 32 | 0x1000.
        EXPECT_EQ(bind.Get(IndexBufferBindCommand::Address), uint64_t{records[9 * i + 1]} << 32 | records[9 * i]);
        EXPECT_EQ(bind.Get(IndexBufferBindCommand::Size), records[9 * i + 2]);
        // The format is translated on the way: 57 from the record has to arrive as 1 and 42 as 2.
        // A plain copy of the dword would fail here.
        EXPECT_EQ(bind.Get(IndexBufferBindCommand::Format), i == 0 ? 1u : 2u);
        EXPECT_EQ(executed.draws[i].arguments.vertexCount, records[9 * i + 4]);
    }
}

// Runs a signature with root constants and one without, and compares group counts and launch data
// with direct dispatches.
TEST_F(ExecuteIndirectTest, GeneratedDispatchesRunWithTheRecordsRootConstants)
{
    // Two constants of parameter 0, starting at its second dword. With the list's 7, 8, 9, 10
    // bound, record i has to see 7, 100 + i, 200 + i, 10.
    const sim::CommandSignature withConstants = sim::MakeCommandSignature(
        device, 20, {sim::RootConstantsArgument(0, 2, 1), {.type = Type::Dispatch}}, rootSignature);
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < 13; ++i) {
        records.insert(records.end(), {100 + i, 200 + i, 1 + i % 4, 2, 1 + i % 2});
    }
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
    // Pairs the groups of each launch with the data it read. They are copies, so a direct result
    // stays valid when the generated run is recorded.
    const auto effects = [&] {
        std::vector<std::pair<sim::GpuLaunch::GroupIds, std::vector<std::byte>>> launches;
        for (const sim::GpuLaunch& launch : executed.launches) {
            launches.emplace_back(launch.groups, launch.data.bytes);
        }
        return launches;
    };
    // A dispatch behind the work shows what state it left.
    const auto record = [&](const Recording& work) {
        RunCompute([&](sim::CommandList& list) {
            work(list);
            list.Dispatch(1, 1, 1);
        });
    };
    // Twelve records of the plain signature and thirteen with constants are both long enough for a
    // patch program.
    for (const auto& [signature, width, count] : {std::tuple{&dispatches, 3u, 12u}, {&withConstants, 5u, 13u}}) {
        SCOPED_TRACE(width);
        record([&](sim::CommandList& list) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t* r = &records[width * i];
                if (width == 5) {
                    list.SetComputeRootConstants(0, {r[0], r[1]}, 1);
                }
                // The group counts are the last three dwords of a record, behind any constants: r
                // + 2 for a width of 5 and r itself for 3.
                const uint32_t* groups = r + width - 3;
                list.Dispatch(groups[0], groups[1], groups[2]);
            }
            // Direct calls change the list's own constants, while an indirect call has to leave
            // them as they were. Setting the first values again gives the dispatch at the end the
            // same data in both recordings.
            if (width == 5) {
                list.SetComputeRootConstants(0, {7, 8, 9, 10});
            }
        });
        auto direct = effects();

        const sim::Resource arguments = sim::Buffer(device, BytesOfDwords(width == 5 ? records : Records(12, 3)));
        // The plain signature reads records of its own, so its direct result is recorded anew from
        // those and replaces the one above.
        if (width == 3) {
            record([&](sim::CommandList& list) {
                const std::vector<uint32_t> plain = Records(12, 3);
                for (uint32_t i = 0; i < count; ++i) {
                    list.Dispatch(plain[3 * i], plain[3 * i + 1], plain[3 * i + 2]);
                }
            });
            direct = effects();
        }
        record([&](sim::CommandList& list) { Execute(list, *signature, count, arguments); });
        const auto generated = effects();
        // For 13 records both sides have 13 launches and the one behind the work, and the
        // generated side has the patch program's as well: 15 against 14. The comparison therefore
        // starts at the second generated launch.
        ASSERT_EQ(generated.size(), direct.size() + 1) << "the patch program's own launch comes first";
        EXPECT_TRUE(std::equal(direct.begin(), direct.end(), generated.begin() + 1));
    }
}

// A command signature of another root signature puts each record's constants where its own signature has them, in
// the data that the bound one lays out. Within that data it is the caller's mistake to make; past it, the GPU would
// write beyond each record's copy, so the call is refused before it records anything.
TEST_F(ExecuteIndirectTest, DispatchesOfAnotherRootSignatureWriteOnlyInsideTheBoundOnesData)
{
    // Has 64 constants, 256 bytes, where the bound signature has four, 16 bytes.
    const sim::RootSignature wide = sim::MakeRootSignature(device, {sim::Constants(64)}, {});
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < 13; ++i) {
        records.insert(records.end(), {0xA000 + i, 0xB000 + i, 0xC000 + i, 0xD000 + i, 1, 1, 1});
    }
    const sim::Resource arguments = sim::Buffer(device, BytesOfDwords(records));
    // Constants 0 to 3 end at byte 16 and just fit the bound data; 60 to 63 start at byte 240, far
    // past it.
    for (const uint32_t destination : {0u, 60u}) {
        SCOPED_TRACE(destination);
        const sim::CommandSignature signature = sim::MakeCommandSignature(
            device, 28, {sim::RootConstantsArgument(0, 4, destination), {.type = Type::Dispatch}}, wide);
        const bool fits = destination == 0;
        RunCompute([&](sim::CommandList& list) {
            EXPECT_EQ(list.Try<ListSlot::ExecuteIndirect>(signature.Get(), 13u, arguments.Get(), 0ull, ResourceHandle{},
                                                          0ull),
                      fits ? S_OK : E_INVALIDARG);
        });
        if (!fits) {
            // No launch at all, not even the patch program's, may come from a refused call.
            EXPECT_THAT(executed.launches, IsEmpty());
            continue;
        }
        // The patch program's own launch comes first.
        ASSERT_EQ(executed.launches.size(), 14u);
        for (uint32_t i = 0; i < 13; ++i) {
            const std::vector<std::byte>& data = executed.launches[i + 1].data.bytes;
            // Four constants from destination 0 replace all of the bound 7, 8, 9, 10, so the data
            // starts with the record's own dwords.
            EXPECT_EQ((Load<std::array<uint32_t, 4>>(data.data())),
                      (std::array<uint32_t, 4>{0xA000 + i, 0xB000 + i, 0xC000 + i, 0xD000 + i}));
        }
    }
}

// The kernel of the bound pipeline was built for fewer root arguments than the bound signature has, so it reads a
// shorter copy than each record writes into. A record's constants past the kernel's part go nowhere that the GPU reads
// afterwards, and above all not into the next record's copy or past the last one.
TEST_F(ExecuteIndirectTest, DispatchesOfAKernelBuiltForFewerRootArgumentsWriteOnlyIntoTheirOwnCopy)
{
    const sim::RootSignature wide = sim::MakeRootSignature(device, {sim::Constants(64)}, {});
    std::vector<uint32_t> wideValues(64);
    // Values from 0x100 on cannot be mistaken for those of the records, which start at 0xA000.
    for (uint32_t i = 0; i < 64; ++i) {
        wideValues[i] = 0x100 + i;
    }
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < 13; ++i) {
        records.insert(records.end(), {0xA000 + i, 0xB000 + i, 0xC000 + i, 0xD000 + i, 1, 1, 1});
    }
    const sim::Resource arguments = sim::Buffer(device, BytesOfDwords(records));
    // Binds the wide signature with a pipeline that was made from the one with four constants.
    // This mismatch is what the test needs, so RunCompute, which binds the narrow signature, does
    // not serve here.
    const auto record = [&](const Recording& work) {
        Run([&](sim::CommandList& list) {
            list.SetComputeRootSignature(wide);
            list.SetPipelineState(compute);
            list.SetComputeRootConstants(0, wideValues);
            work(list);
        });
    };
    record([](sim::CommandList& list) { list.Dispatch(1); });
    ASSERT_EQ(executed.launches.size(), 1u);
    // What a kernel reads when no record has written anything: the reference for each generated
    // launch, since the records' constants lie outside its part.
    const std::vector<std::byte> direct = executed.launches[0].data.bytes;

    // Constants 40 to 43 lie well past the kernel's data and inside the bound signature's.
    const sim::CommandSignature signature =
        sim::MakeCommandSignature(device, 28, {sim::RootConstantsArgument(0, 4, 40), {.type = Type::Dispatch}}, wide);
    record([&](sim::CommandList& list) {
        EXPECT_EQ(
            list.Try<ListSlot::ExecuteIndirect>(signature.Get(), 13u, arguments.Get(), 0ull, ResourceHandle{}, 0ull),
            S_OK);
    });
    // The patch program's own launch comes first; its data block follows the records' copies.
    ASSERT_EQ(executed.launches.size(), 14u);
    const sim::CapturedRange& patch = executed.launches[0].data;
    // The captured bytes are those the launch read, while Translate shows the memory as it stands
    // after the whole run. A record's constants written past the last copy would make the two
    // differ.
    const std::span<std::byte> patchNow = scheduler.addressSpace.Translate(patch.address);
    ASSERT_GE(patchNow.size(), patch.bytes.size());
    EXPECT_TRUE(std::ranges::equal(patchNow.first(patch.bytes.size()), patch.bytes))
        << "a record wrote into the patch program's data";
    for (uint32_t i = 0; i < 13; ++i) {
        // A constant that landed in a neighbour's copy would show here as a difference from the
        // direct launch.
        EXPECT_EQ(executed.launches[i + 1].data.bytes, direct) << "record " << i;
    }
}

// Reads the parameter words that a patch program is given for three signatures and compares them
// with each other, without looking at the draws that result.
TEST_F(ExecuteIndirectTest, GeneratedDrawsPassTheStageConstantsWithOrWithoutRootArguments)
{
    const sim::KernelFeatures features{.wantsHeapAddress = true};
    const sim::GraphicsPipeline pipeline(device, rootSignature, {.vertex = features, .pixel = features});
    // Room for the records of the widest signature below.
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(12, 6)));
    // Returns copies of 84 dwords from entry 6 of the layout's offsets. The offsets belong to the
    // signature, so they are looked up for each one anew.
    const auto parameters = [&](const sim::CommandSignature& signature) {
        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(rootSignature);
            list.SetPipelineState(pipeline);
            list.SetGraphicsRootConstants(0, {1, 2, 3, 4});
            Execute(list, signature, 12, buffer);
        });
        EXPECT_EQ(executed.launches.size(), 1u);
        const CommandSignature& inside = ObjectOf(signature.Get());
        const sim::CapturedRange& data = executed.launches.at(0).data;
        std::array<uint32_t, 84> words{};
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = data.At(inside.PatchLayout().offsets[6] + 4 * i);
        }
        return words;
    };
    // The first two signatures have a root signature and differ in whether a record sets a
    // constant. `draws` was made without one, although the list binds one in each case.
    const auto plain = parameters(sim::MakeCommandSignature(device, 20, {{.type = Type::Draw}}, rootSignature));
    const auto withConstants = parameters(
        sim::MakeCommandSignature(device, 24, {sim::RootConstantsArgument(0, 1), {.type = Type::Draw}}, rootSignature));
    const auto unbound = parameters(draws);

    // Each record has room for its root table whenever the signature has a root signature.
    EXPECT_NE(plain[PatchParameter::RootTableAddressLow], 0u);
    EXPECT_EQ(unbound[PatchParameter::RootTableAddressLow], 0u);
    // The driver constants of the vertex and pixel stages, their lengths and the root-table lengths.
    for (const size_t word : {6u, 10u, 11u, 19u, 46u, 50u, 51u, 55u}) {
        SCOPED_TRACE(word);
        EXPECT_NE(plain[word], 0u);
        // Words 11 and 19 have to be set but may differ between the two signatures; the others
        // must not depend on whether records carry root arguments.
        if (word != 11 && word != 19) {
            EXPECT_EQ(plain[word], withConstants[word]);
        }
    }
    // The four constants take 16 bytes, which fit in a single unit; the number stands in the upper
    // half of the word.
    EXPECT_EQ(plain[46], 1u << 16) << "one 32-byte unit of root arguments";
    EXPECT_EQ(plain[51], plain[6]);
}

// Each record sets two constants, a constant buffer view and a draw. Direct calls that make the
// same changes one by one give the reference, and the contents that each stage reads are compared
// rather than their addresses.
TEST_F(ExecuteIndirectTest, GeneratedDrawsSeeTheRecordsRootArgumentsAsDirectDrawsDo)
{
    const sim::RootSignature withView = sim::MakeRootSignature(
        device, {sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer)}, {sim::DefaultStaticSampler()});
    const sim::Resource viewed = sim::Buffer(device, 4096);
    // The view's address stands at byte 16 of the root arguments, behind the four constants. The
    // kernel reads from 64 bytes past that address, and a length of 2 means the 64 bytes checked
    // below.
    const sim::KernelFeatures promoted{.promotedViews = {{.rootOffset = 16, .addend = 64, .readLength = 2}}};
    // The second pass adds a geometry stage that reads the promoted view too, so the view has to
    // reach two stages.
    for (const bool allStages : {false, true}) {
        SCOPED_TRACE(allStages);
        const sim::GraphicsPipeline pipeline =
            allStages ? sim::GraphicsPipeline(device, withView, {.geometry = promoted, .pixel = promoted})
                      : sim::GraphicsPipeline(device, withView, {.pixel = promoted});
        const sim::CommandSignature signature =
            sim::MakeCommandSignature(device, 32,
                                      {sim::RootConstantsArgument(0, 2, 1),
                                       sim::RootViewArgument(Type::ConstantBufferView, 1),
                                       {.type = Type::Draw}},
                                      withView);
        std::vector<uint32_t> records;
        for (uint32_t i = 0; i < 12; ++i) {
            const uint64_t view = viewed.GpuAddress() + 256 * (i % 3);
            // Eight dwords, 32 bytes: two constants, the view's address with the low half first,
            // then the draw. The view moves among three places 256 bytes apart, so neighbouring
            // records have different ones.
            records.insert(records.end(), {10 + i, 20 + i, Low32(view), High32(view), 3, 1 + i % 2, i, 0});
        }
        const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
        // Returns the draws by value, because the direct ones must outlive the generated
        // recording.
        const auto run = [&](const Recording& work) {
            Run([&](sim::CommandList& list) {
                list.SetGraphicsRootSignature(withView);
                list.SetPipelineState(pipeline);
                list.SetGraphicsRootConstants(0, {1, 2, 3, 4});
                work(list);
            });
            return executed.draws;
        };
        const std::vector<sim::GpuDraw> direct = run([&](sim::CommandList& list) {
            for (uint32_t i = 0; i < 12; ++i) {
                const uint32_t* r = &records[8 * i];
                // Sets constants 1 and 2 and leaves 0 and 3 at the values 1 and 4 bound before,
                // which the generated draws must also keep.
                list.SetGraphicsRootConstants(0, {r[0], r[1]}, 1);
                list.SetGraphicsRootConstantBuffer(1, uint64_t{r[3]} << 32 | r[2]);
                list.Draw(r[4], r[5], r[6], r[7]);
            }
        });
        const std::vector<sim::GpuDraw> generated =
            run([&](sim::CommandList& list) { Execute(list, signature, 12, buffer); });
        ASSERT_EQ(generated.size(), direct.size());
        // Constants and view address take 16 + 8 = 24 bytes, and the data comes in units of 32.
        EXPECT_EQ(generated[0].Constants(Vertex, 1).bytes.size(), 32u);
        EXPECT_EQ(generated[0].Constants(Pixel, 3).bytes.size(), 64u);
        // Byte 4 is constant 1, the first that a record sets: 10 + i is 11 for the second record.
        // This pins a known value, so the comparison below cannot pass with the same wrong data on
        // both sides.
        EXPECT_EQ(generated[1].Constants(Pixel, 1).At<uint32_t>(4), 11u) << "the second record's first constant";
        for (size_t i = 0; i < direct.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(generated[i].arguments, direct[i].arguments);
            for (const GraphicsStage stage : {Vertex, Geometry, Pixel}) {
                // Generated draws find the root table, the driver constants and the view one buffer further on.
                for (uint32_t constants = 0; constants < 3; ++constants) {
                    EXPECT_EQ(generated[i].Constants(stage, constants + 1).bytes,
                              direct[i].Constants(stage, constants).bytes)
                        << IndexOf(stage) << " " << constants;
                }
            }
        }
    }
}

// A promoted view that no argument of the signature sets keeps the address that the list had bound.
TEST_F(ExecuteIndirectTest, GeneratedDrawsKeepAPromotedViewThatTheirRecordsDoNotSet)
{
    const sim::RootSignature withView = sim::MakeRootSignature(
        device, {sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer)}, {sim::DefaultStaticSampler()});
    const sim::Resource viewed = sim::Buffer(device, 4096);
    const sim::KernelFeatures promoted{.promotedViews = {{.rootOffset = 16, .addend = 64, .readLength = 2}}};
    const sim::GraphicsPipeline pipeline(device, withView, {.pixel = promoted});
    // The record has two constants and a draw, 24 bytes, and no argument for the view in parameter
    // 1.
    const sim::CommandSignature signature =
        sim::MakeCommandSignature(device, 24, {sim::RootConstantsArgument(0, 2, 1), {.type = Type::Draw}}, withView);
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < 12; ++i) {
        records.insert(records.end(), {10 + i, 20 + i, 3, 1, i, 0});
    }
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
    const auto run = [&](const Recording& work) {
        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(withView);
            list.SetPipelineState(pipeline);
            // Binds the view once for the whole list, 256 bytes into the buffer, so an address
            // taken from the start of the buffer would be wrong.
            list.SetGraphicsRootConstantBuffer(1, viewed.GpuAddress() + 256);
            work(list);
        });
        return executed.draws;
    };
    const std::vector<sim::GpuDraw> direct = run([&](sim::CommandList& list) {
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t* r = &records[size_t{6} * i];
            list.SetGraphicsRootConstants(0, {r[0], r[1]}, 1);
            list.Draw(r[2], r[3], r[4], r[5]);
        }
    });
    const std::vector<sim::GpuDraw> generated =
        run([&](sim::CommandList& list) { Execute(list, signature, 12, buffer); });
    // Sizes first: the loop below reads both lists at the same index.
    ASSERT_EQ(generated.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(generated[i].arguments, direct[i].arguments);
        // One buffer further on, as the test above finds it.
        EXPECT_EQ(generated[i].Constants(Pixel, 3).bytes.size(), 64u);
        EXPECT_EQ(generated[i].Constants(Pixel, 3).bytes, direct[i].Constants(Pixel, 2).bytes);
    }
}

// The pipeline has three views and a mask chooses among them. Each draw has to see a block of
// driver constants that names its own view and still carries the heap's address.
TEST_F(ExecuteIndirectTest, EachViewDrawsWithConstantsOfItsOwn)
{
    const sim::KernelFeatures features{.wantsHeapAddress = true, .wantsViewConstants = true};
    const sim::GraphicsPipeline pipeline(
        device, rootSignature,
        {.vertex = features, .views = {{}, {}, {}}, .viewFlags = ViewInstancingDesc::EnableMasking});
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(12, 5)));
    // A bound heap, so that a block made for a later view shows whether it was given the heap's address.
    const sim::DescriptorHeap heap(device, DescriptorHeapType::CbvSrvUav, 8, sim::ShaderVisible);
    constexpr uint32_t DriverBuffer = 1;
    for (const uint32_t count : {2u, 12u}) {
        SCOPED_TRACE(count);
        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(rootSignature);
            list.SetPipelineState(pipeline);
            list.SetDescriptorHeaps({heap});
            // Bits 0 and 2 leave the first and the third view, so a list that counts the enabled
            // views instead of naming them would give 1 where 2 is expected.
            list.Call<ListSlot::SetViewInstanceMask>(0x5u);
            Execute(list, draws, count, buffer);
        });
        ASSERT_EQ(executed.draws.size(), 2 * count);
        // The short run draws each record for both views in turn; the long one runs all records for each view.
        const uint32_t generated = count == 12 ? 1 : 0;
        std::set<uint64_t> blocks;
        for (size_t i = 0; i < executed.draws.size(); ++i) {
            SCOPED_TRACE(i);
            const sim::GpuDraw& draw = executed.draws[i];
            const sim::CapturedRange& block = draw.Constants(Vertex, DriverBuffer);
            // For 2 records the draws go record 0 view 0, record 0 view 2, record 1 view 0, record
            // 1 view 2, so i % 2 tells the view and i / 2 the record. For 12 records draws 0 to 11
            // are of the first view and 12 to 23 of the third.
            const size_t view = generated ? i / count : i % 2;
            EXPECT_EQ(block.At(sim::ConstantOffset::ViewCount), 1u);
            EXPECT_EQ(block.At(sim::ConstantOffset::ViewIndices), view == 0 ? 0u : 2u);
            // Compared with the base that was in force at this very draw, in canonical form, since
            // that is how the block holds addresses.
            EXPECT_EQ(block.At<uint64_t>(sim::ConstantOffset::HeapAddress),
                      CanonicalAddress(draw.state.Base(StateBase::BindlessSurface)));
            EXPECT_EQ(draw.arguments.instanceCount, Records(12, 5)[5 * (generated ? i % count : i / 2) + 1]);
            blocks.insert(block.address);
        }
        // The views need at least two blocks at different addresses; one block rewritten between
        // draws would not do.
        EXPECT_GE(blocks.size(), 2u);
    }

    // A mask that leaves one of the pipeline's three views draws each record once; one that leaves none, nothing.
    const std::pair<uint32_t, uint32_t> masks[] = {{0x2, 1}, {0x8, 0}};
    for (const auto& [mask, views] : masks) {
        for (const uint32_t count : {2u, 12u}) {
            SCOPED_TRACE(testing::Message() << mask << " " << count);
            Run([&](sim::CommandList& list) {
                list.SetGraphicsRootSignature(rootSignature);
                list.SetPipelineState(pipeline);
                list.Call<ListSlot::SetViewInstanceMask>(mask);
                Execute(list, draws, count, buffer);
            });
            EXPECT_EQ(executed.draws.size(), views * count);
        }
    }
}

// The draw index goes into root parameter 1, at byte 16 behind the four constants. A pipeline can
// ask for the address of the draw's arguments there instead.
TEST_F(ExecuteIndirectTest, APipelineThatAsksForItGetsTheArgumentAddressInPlaceOfTheDrawIndex)
{
    const sim::RootSignature withSlot = sim::MakeRootSignature(
        device, {sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer)}, {sim::DefaultStaticSampler()});
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(3, 5)));
    const sim::CommandSignature indexedFirst = sim::MakeCommandSignature(device, 20, {{.type = Type::DrawIndexed}});
    const auto slotOf = [&](bool takesAddress, const sim::CommandSignature& signature) {
        const sim::GraphicsPipeline pipeline(
            device, withSlot,
            {.vertex = sim::KernelFeatures{.drawIndexParameter = 1, .takesArgumentBufferAddress = takesAddress}});
        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(withSlot);
            list.SetPipelineState(pipeline);
            // The slot holds an address of the application's before the call, so a result of 0
            // shows that it was written and not merely left empty.
            list.SetGraphicsRootConstantBuffer(1, 0x5000);
            Execute(list, signature, 1, buffer, 20);
        });
        return executed.draws.at(0).Constants(Vertex, RootBuffer).At<uint64_t>(16);
    };
    // Offset 20 makes the second record the first to be drawn, and the address has to point at it.
    // A pipeline that does not ask gets index 0, and so does an indexed draw even under the
    // pipeline that asks.
    EXPECT_EQ(slotOf(true, draws), CanonicalAddress(buffer.GpuAddress() + 20));
    EXPECT_EQ(slotOf(false, draws), 0u);
    EXPECT_EQ(slotOf(true, indexedFirst), 0u);
}

/// A pipeline that reads the draw index still draws, directly and indirectly, before any root signature is bound:
/// there is then no argument block to put the index into.
TEST_F(ExecuteIndirectTest, APipelineThatReadsTheDrawIndexDrawsWithoutARootSignature)
{
    // Four dwords are enough for one record: the padding of the 20-byte stride need not be there
    // behind the last one.
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(1, 4)));
    const sim::GraphicsPipeline pipeline(device, rootSignature,
                                         {.vertex = sim::KernelFeatures{.drawIndexParameter = 1}});
    Run([&](sim::CommandList& list) {
        list.SetPipelineState(pipeline);
        list.Draw(3);
        // The direct draw comes first, so the indirect one is the second entry below.
        Execute(list, draws, 1, buffer);
    });
    ASSERT_EQ(executed.draws.size(), 2u);
    EXPECT_EQ(executed.draws[1].arguments.instanceCount, Records(1, 4)[1]);
}

// The bound root signature has one parameter and the pipeline puts its draw index into a second: the call is refused
// before it switches the pipeline or writes the application's state again, and the list goes on.
TEST_F(ExecuteIndirectTest, RefusesDrawsWhoseIndexTheBoundRootSignatureHasNoRoomFor)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(1, 5)));
    const sim::GraphicsPipeline pipeline(device, rootSignature,
                                         {.vertex = sim::KernelFeatures{.drawIndexParameter = 1}});
    // Its second parameter gives the index the room that the first signature lacks, so the same
    // call succeeds once it is bound.
    const sim::RootSignature roomy = sim::MakeRootSignature(device, {sim::Constants(4), sim::Constants(2)});
    // Records the same list with and without the refused call and returns its command names. Equal
    // names mean that the refusal left no command behind.
    const auto commands = [&](bool withCall) {
        Run([&](sim::CommandList& list) {
            list.SetGraphicsRootSignature(rootSignature);
            list.SetPipelineState(pipeline);
            // Leaves state waiting to be written again, so that a call which wrote it before being
            // refused would change the order of the commands.
            Inside(list).restoreMask |= Restore::AfterInternalDraw;
            if (withCall) {
                EXPECT_EQ(list.Try<ListSlot::ExecuteIndirect>(draws.Get(), 1u, buffer.Get(), uint64_t{0},
                                                              ResourceHandle{}, uint64_t{0}),
                          E_INVALIDARG);
            }
            // A command between the refused call and the good one, which keeps the two apart in
            // the list of names. It writes to byte 16, the padding of the only record, so the
            // later draw still reads its own arguments.
            list.WriteImmediate(buffer.GpuAddress() + 16, 1);
            list.SetGraphicsRootSignature(roomy);
            Execute(list, draws, 1, buffer);
        });
        const std::vector<std::string_view> names = executed.Names();
        return std::vector<std::string>(names.begin(), names.end());
    };
    const std::vector<std::string> alone = commands(false);
    // The recording without the call must draw once, or two equal lists of names would prove
    // little.
    EXPECT_EQ(executed.draws.size(), 1u);
    EXPECT_EQ(commands(true), alone);
}

// The list's loads have to cross the first two counts, because the kernel takes its axes the other
// way round.
TEST_F(ExecuteIndirectTest, AKernelWithSwappedAxesLoadsTheGroupCountsTheOtherWayRound)
{
    const sim::ComputePipeline swapped(device, rootSignature, {.swapsAxes = true});
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords({2, 3, 4}));
    Run([&](sim::CommandList& list) {
        list.SetComputeRootSignature(rootSignature);
        list.SetPipelineState(swapped);
        Execute(list, dispatches, 1, buffer);
    });
    const auto loads = executed.All<MemoryToRegisterCommand>();
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[0].Get(MemoryToRegisterCommand::Destination), 0x2500u);
    // The first load takes the record's second dword and the second its first, so (2, 3, 4) is
    // launched as (3, 2, 4). The third count keeps its place.
    EXPECT_EQ(loads[0].Get(MemoryToRegisterCommand::Source), buffer.GpuAddress() + 4);
    EXPECT_EQ(loads[1].Get(MemoryToRegisterCommand::Source), buffer.GpuAddress());
    ASSERT_EQ(executed.launches.size(), 1u);
    EXPECT_EQ(executed.launches[0].groups, (sim::GpuLaunch::GroupIds{3, 2, 4}));
}

// The patch program has to do the same swap itself, so generated launches are compared with direct
// ones of the same kernel.
TEST_F(ExecuteIndirectTest, GeneratedDispatchesOfAKernelWithSwappedAxesRunAsItsDirectOnes)
{
    const sim::ComputePipeline swapped(device, rootSignature, {.swapsAxes = true});
    const std::vector<uint32_t> records = Records(17, 3);
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(records));
    const auto record = [&](const Recording& work) {
        Run([&](sim::CommandList& list) {
            list.SetComputeRootSignature(rootSignature);
            list.SetPipelineState(swapped);
            list.SetComputeRootConstants(0, {7, 8, 9, 10});
            work(list);
        });
        std::vector<std::pair<sim::GpuLaunch::GroupIds, std::vector<std::byte>>> launches;
        for (const sim::GpuLaunch& launch : executed.launches) {
            launches.emplace_back(launch.groups, launch.data.bytes);
        }
        return launches;
    };
    // Sixteen records just fill one group of the patch program and seventeen need a second, which
    // then has one record.
    for (const uint32_t count : {16u, 17u}) {
        SCOPED_TRACE(count);
        const auto direct = record([&](sim::CommandList& list) {
            for (uint32_t i = 0; i < count; ++i) {
                list.Dispatch(records[3 * i], records[3 * i + 1], records[3 * i + 2]);
            }
        });
        const auto generated = record([&](sim::CommandList& list) { Execute(list, dispatches, count, buffer); });
        ASSERT_EQ(generated.size(), direct.size() + 1);
        EXPECT_TRUE(std::equal(direct.begin(), direct.end(), generated.begin() + 1));

        // The patch program runs one group for each 16 records, and is told the walker of the kernel's own launch.
        const sim::GpuLaunch& patch = executed.launches.at(0);
        EXPECT_EQ(patch.GroupCount(), count == 16 ? 1u : 2u);
        // The launch command that the compiled kernel brings along, as the source of what the
        // patch program is told.
        const ComputeLaunchCommand& launch =
            Required(PipelineAs<ComputePipelineState>(&ObjectOf(swapped.Get()))).Program().Commands().launch;
        const uint64_t parameters = ObjectOf(dispatches.Get()).PatchLayout().offsets[6];
        // Parameter words 59, 60 and 61 carry dwords 4, 13 and 14 of that launch; word n stands 4
        // * n bytes into the parameters.
        for (const auto& [word, dword] : {std::pair{59u, 4u}, {60u, 13u}, {61u, 14u}}) {
            EXPECT_EQ(patch.data.At(parameters + 4 * word), launch.dwords[dword]) << word;
        }
    }
}

// The dword of a launch's data offset is the driver's: what the compiler left below the data's alignment is cleared,
// in a dispatch, in a short run of indirect ones and in the launch of the patch program of a long run.
TEST_F(ExecuteIndirectTest, ALaunchClearsTheLowBitsOfItsDataOffset)
{
    sim::CompilerProbe compiler;
    // Fills the data offset dword of patch programs with ones, so any bit that the driver fails to
    // clear shows. `dispatches` was made with the fixture, before this hook, and serves the short
    // run; the long run has a signature made after it.
    compiler.onPatchProgram = [](ComputeKernelHead& head) { head.launchCommand[3] = ~0u; };
    const sim::CommandSignature longRuns = sim::MakeCommandSignature(device, 16, {{.type = Type::Dispatch}});
    // The same pattern in the kernel's own launch, for the direct and the short indirect
    // dispatches.
    const sim::ComputePipeline marked(device, rootSignature, {.launchDataDword = ~0u});
    const sim::Resource arguments = sim::Buffer(device, BytesOfDwords(Records(12, 4)));
    Run([&](sim::CommandList& list) {
        list.SetComputeRootSignature(rootSignature);
        list.SetPipelineState(marked);
        list.SetComputeRootConstants(0, {7, 8, 9, 10});
        list.Dispatch(1, 1, 1);
        Execute(list, dispatches, 2, arguments);
        Execute(list, longRuns, 12, arguments);
    });
    // One direct launch, two of the short run, then the patch program's own and the twelve it
    // generates.
    ASSERT_EQ(executed.launches.size(), 1u + 2u + 1u + 12u);
    // Launches 0 to 3 are the three cases: direct, both short indirect ones, and the patch
    // program's. The twelve behind them are counted above but not looked at here.
    for (const size_t at : {0, 1, 2, 3}) {
        SCOPED_TRACE(at);
        const sim::GpuLaunch& launch = executed.launches[at];
        // The dword holds the distance of the data from the indirect object base, not its address,
        // and has to be a multiple of 64.
        const uint64_t offset = launch.data.address - launch.state.Base(StateBase::IndirectObject);
        EXPECT_EQ(launch.command.dwords[3], Low32(offset));
        EXPECT_EQ(launch.command.dwords[3] & 0x3F, 0u);
    }
}

// Uses an adapter record with a flag set, and a pipeline with hull and domain stages, so that
// there is hull state to repeat.
TEST(IndirectHullRepeatTest, PrecedesEveryIndirectDrawOnAdaptersThatLoseTheState)
{
    const TestQueue test(sim::DefaultAdapterRecord().Set(RecordFlag{1030, 2}));
    const sim::RootSignature signature = sim::MakeRootSignature(test.device);
    const sim::GraphicsPipeline pipeline(test.device, signature,
                                         {.hull = sim::KernelFeatures{}, .domain = sim::KernelFeatures{}});
    const sim::CommandSignature draws = sim::MakeCommandSignature(test.device, 16, {{.type = Type::Draw}});
    const std::vector<uint32_t> records = Records(3, 4);
    const sim::Resource buffer = sim::Buffer(test.device, BytesOfDwords(records));
    // Three records are a short run, whose draws the list records itself, so the repeated state
    // can stand between them.
    test.Run([&](sim::CommandList& list) {
        list.SetPipelineState(pipeline);
        list.Call<ListSlot::ExecuteIndirect>(draws.Get(), 3u, buffer.Get(), uint64_t{0}, ResourceHandle{}, uint64_t{0});
    });
    // The pipeline's own, then one in front of each of the three draws.
    EXPECT_EQ(test.executed.All<HullShaderStateCommand>().size(), 4u);
    EXPECT_EQ(test.executed.draws.size(), 3u);
}

TEST(ExecuteIndirectFailureTest, AFailedRecordingLeavesNothingBehind)
{
    // Objects are made inside the function from the device it is handed, and go away at its end in
    // the opposite order: lists before their allocator, and the allocator before what the lists
    // refer to.
    SweepFailures([](sim::Device& device) {
        const sim::RootSignature root = sim::MakeRootSignature(device, {sim::Constants(4)});
        const sim::GraphicsPipeline graphics(device, root);
        // One root constant and a draw, 4 + 16 = 20 bytes, so each record has a root argument to
        // place and twelve of them take the long route.
        const sim::CommandSignature signature =
            sim::MakeCommandSignature(device, 20, {sim::RootConstantsArgument(0, 1), {.type = Type::Draw}}, root);
        const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(12, 5)));
        const sim::CommandAllocator allocator(device);
        const sim::CommandList bundle(allocator, {.listType = ListType::Bundle});
        const sim::CommandList list(allocator);
        // The same commands go into a bundle and a direct list, which covers the recording of both
        // kinds.
        for (const sim::CommandList* recording : {&bundle, &list}) {
            recording->SetGraphicsRootSignature(root);
            recording->SetPipelineState(graphics);
            recording->SetGraphicsRootConstants(0, {1, 2, 3, 4});
            recording->Call<ListSlot::ExecuteIndirect>(signature.Get(), 12u, buffer.Get(), 0ull, ResourceHandle{},
                                                       0ull);
        }
        // A bundle has to be closed before a list can execute it.
        bundle.Close();
        list.Call<ListSlot::ExecuteBundle>(bundle.Get());
        list.Close();
    });
}

// Records the same function into a list and into a bundle that a second list executes, and expects
// equal draws.
TEST_F(ExecuteIndirectTest, ABundleExecutesItLikeTheList)
{
    const sim::Resource buffer = sim::Buffer(device, BytesOfDwords(Records(3, 5)));
    const auto recording = [&](sim::CommandList& list) {
        list.SetGraphicsRootSignature(rootSignature);
        list.SetPipelineState(graphics);
        // Offset 4 shifts the view of the records by one dword: the first draw reads 1, 5, 6, 7.
        // Three records then need 4 + 2 * 20 + 16 = 60 bytes, exactly the size of the buffer.
        Execute(list, draws, 3, buffer, 4);
    };
    Run(recording);
    const std::vector<sim::DrawArguments> direct = DrawArguments();
    // Makes sure that there are draws to compare, as two empty lists would also be equal.
    ASSERT_EQ(direct.size(), 3u);

    const sim::CommandList bundle = Record(recording, {.listType = ListType::Bundle});
    Run([&](sim::CommandList& list) { list.Call<ListSlot::ExecuteBundle>(bundle.Get()); });
    EXPECT_EQ(DrawArguments(), direct);
}

} // namespace
} // namespace NUVRA
