/*
 * Builds graphics pipelines from small descriptions and compares, dword for dword, the command
 * lists they give back. A transition from nullptr yields the full list, a transition from another
 * pipeline yields what has to be sent on top of that one, and the replay yields the full list less
 * two commands. CommandsIn cuts a list into its command numbers, so that a test can compare order
 * and presence without the contents.
 */
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using CommandBlocksTest = PipelineTest;

constexpr uint32_t SamplePositions = 0x791C;
constexpr uint32_t StreamOutputDecl = 0x7917;

/// The upper halves of the headers in a list.
Dwords CommandsIn(ByteSpan list)
{
    const Dwords dwords = DwordsIn(list);
    Dwords commands;
    size_t next = 0;
    while (next < dwords.size()) {
        commands.push_back(dwords[next] >> 16);
        // A header's low byte is the command's length less two, so 0x78090001 spans 1 + 2 = 3
        // dwords. 0x680B is one dword whatever its low byte says; by the general rule 0x680B0001
        // would swallow the header behind it.
        next += commands.back() == 0x680B ? 1 : (dwords[next] & 0xFF) + 2;
    }
    // A last command that claims more dwords than the list holds leaves next beyond the end.
    EXPECT_EQ(next, dwords.size());
    return commands;
}

TEST_F(CommandBlocksTest, APipelineOfNothingSwitchesEverythingOff)
{
    const sim::PipelineState pipeline = sim::MakePipelineState(device, {});
    // The rows are joined before they are compared, so their order counts. The row of 0x7830 holds
    // four commands of two dwords each.
    const std::vector<Dwords> commands{
        {0x78090001, 0x02000000, 0x22230000},
        {0x78490001, 0, 0},
        {0x780C0200, 0},
        {0x78100007, 0, 0, 0, 0, 0, 0x800, 0, 0x10000},
        {0x784A0000, 0},
        {0x78550003, ~0u, ~0u, ~0u, ~0u},
        {0x680B0001},
        {0x781B0007, 0, 0x20000000, 0, 0, 0, 0, 0x800, 0},
        {0x781C0002, 0, 0x427C0000, 0x42800000},
        {0x781D0009, 0, 0, 0, 0, 0, 0x800, 0x400, 0, 0, 0},
        {0x78110008, 0, 0, 0, 0, 0, 0x20000, 0x408, 0, 0},
        {0x781E0003, 0x02000000, 0, 0, 0},
        {0x7820000A, 0, 0, 0, 0, 0, 0x01000002, 0, 0, 0, 0, 0},
        {0x78140000, 0x80000280},
        {0x784F0000, 0},
        {0x781F0004, 0x820, 0, 0, ~0u, ~0u},
        {0x78510009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x78300000, 4 << 25 | 2384, 0x78310000, 23 << 25, 0x78320000, 23 << 25, 0x78330000, 23 << 25},
        {0x78120002, 0x00040000, 0x40000001, 0x0003FFE0},
        {0x78500003, 0x00210000, 0, 0, 0},
        {0x78130002, 0, 0x00020000, 0x02004808},
        {0x780D0000, 0},
        {0x78180000, 0},
        {0x784D0000, 0x01084280},
    };
    Dwords expected;
    for (const Dwords& command : commands) {
        expected.insert(expected.end(), command.begin(), command.end());
    }
    EXPECT_EQ(DwordsIn(Graphics(pipeline).TransitionFrom(nullptr).commands), expected);
    // The replay equals the transition here because this pipeline has neither of the two commands
    // that a replay leaves out.
    EXPECT_EQ(DwordsIn(Graphics(pipeline).ReplayCommands()), expected);
    EXPECT_EQ(DwordsOf(Graphics(pipeline).FixedFunction().blend.record), Dwords(17));
    EXPECT_THAT(DwordsOf(Graphics(pipeline).FixedFunction().depthStencil.command), ElementsAre(0x784E0002, 0, 0, 0));
}

TEST_F(CommandBlocksTest, TheReplayOmitsSamplePositionsAndTheStreamOutputDeclaration)
{
    const StreamOutputEntry entry{.registerMask = 0xF};
    const uint32_t stride = 16;
    const auto pipeline =
        Make({.streamOutput = StreamOutputDesc{&entry, 1, &stride, 1}, .sampleDesc = {4, 0xFFFFFFFE}});

    Dwords commands = CommandsIn(Graphics(pipeline).TransitionFrom(nullptr).commands);
    // Erasing exactly one of each proves that the transition had both. What remains must match the
    // replay in order as well.
    EXPECT_EQ(std::erase(commands, SamplePositions), 1u);
    EXPECT_EQ(std::erase(commands, StreamOutputDecl), 1u);
    EXPECT_EQ(CommandsIn(Graphics(pipeline).ReplayCommands()), commands);
}

TEST_F(CommandBlocksTest, AFullStreamOutputDeclarationReachesTheTransition)
{
    // 128 rows is all that one declaration holds, and a pipeline may use every one.
    const std::vector<StreamOutputEntry> entries(128, {.registerMask = 0xF});
    const uint32_t stride = 16;
    const auto pipeline = Make({.streamOutput = StreamOutputDesc{entries.data(), 128, &stride, 1}});
    const Dwords dwords = DwordsIn(Graphics(pipeline).TransitionFrom(nullptr).commands);
    // With 128 rows the command takes 3 + 2 * 128 = 259 dwords and its length is 257, or 0x101.
    // That no longer fits the low byte that CommandsIn reads, so the header is looked up by its
    // whole value.
    const auto header = std::ranges::find(dwords, 0x79170101u);
    // A header that is not found gives a distance of 0 and stops the test before anything is
    // indexed.
    ASSERT_GE(dwords.end() - header, 3 + 2 * 128);
    EXPECT_EQ(header[2], 128u);
    EXPECT_EQ(header[3 + 2 * 127], 0xFu);
}

TEST_F(CommandBlocksTest, ATransitionHoldsOnlyWhatDiffers)
{
    const auto base = Make({.vertex = {}, .pixel = {}, .elements = {{{}, {.inputRegister = 1}}}});
    // Gives the commands from base to the changed pipeline first and those back to base second.
    // Each change is applied to a fresh copy of base's description, so the cases do not build on
    // each other.
    const auto after = [&](auto change) {
        GraphicsDesc desc{.vertex = {}, .pixel = {}, .elements = {{{}, {.inputRegister = 1}}}};
        change(desc);
        const auto other = Make(desc);
        return std::pair(CommandsIn(Graphics(other).TransitionFrom(&Graphics(base)).commands),
                         CommandsIn(Graphics(base).TransitionFrom(&Graphics(other)).commands));
    };
    const auto bothWays = [](const Dwords& commands) { return std::pair(commands, commands); };

    EXPECT_EQ(after([](GraphicsDesc&) {}), bothWays({}));
    EXPECT_EQ(after([](GraphicsDesc& desc) { desc.elements->back().instanceStepRate = 2; }), bothWays({0x7849}));
    // Dropping the second element resends 0x7809 alone, while bringing it back also needs that
    // element's 0x7849, so the two directions differ.
    EXPECT_EQ(after([](GraphicsDesc& desc) { desc.elements->pop_back(); }),
              std::pair(Dwords{0x7809}, Dwords{0x7809, 0x7849}));
    EXPECT_EQ(after([](GraphicsDesc& desc) { desc.sampleDesc = {2, 1}; }), bothWays({0x780D, SamplePositions}));
    EXPECT_EQ(after([](GraphicsDesc& desc) { desc.renderTargets = {}; }), bothWays({0x784D}));
    EXPECT_EQ(after([](GraphicsDesc& desc) { desc.vertex = KernelFeatures{}; }),
              bothWays({0x7810, 0x7855, 0x7830, 0x7831, 0x7832, 0x7833}));
}

} // namespace
} // namespace NUVRA
