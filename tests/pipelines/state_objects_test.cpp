/*
 * Compares the command words made from input layout, blend, depth-stencil and rasterizer
 * descriptions with words worked out by hand. The element layouts are created through the device,
 * where the elements come either from the arguments or from a parked request that is alive at that
 * moment; the other states are constructed directly from a description. The table tests walk
 * through the values of a description's enums and pick the coded field out of a word by shift and
 * mask. A separate test checks how many quality levels each format and sample count gets.
 */
#include "pipelines/element_layout.h"
#include "resources/format.h"
#include "resources/format_support.h"
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using enum DxgiFormat;

class ElementLayoutTest : public DeviceTest {
protected:
    // Returned by value, so the layout outlives the temporary that created it. A `ParkedElements`
    // alive in the caller takes the place of `elements`, which is why several tests pass an empty
    // list.
    ElementLayout Build(const std::vector<InputElement>& elements)
    {
        return ObjectOf(sim::MakeElementLayout(device, elements).Get());
    }
    HRESULT ResultFor(const std::vector<InputElement>& elements)
    {
        return sim::ResultOf([&] { Build(elements); });
    }

    // Cut to `ByteSize()`, so that a comparison also checks the length, which grows with the
    // highest register.
    static Dwords CommandOf(const ElementLayout& layout)
    {
        return DwordsIn(BytesOf(layout.Command()).first(layout.Command().ByteSize()));
    }
    static Dwords StepsOf(const ElementLayout& layout) { return DwordsIn(std::as_bytes(layout.InstanceSteps())); }
};

TEST_F(ElementLayoutTest, HasAnElementForEveryRegisterUpToTheHighest)
{
    // The members are slot, offset, format, class, step rate and register. The first element has
    // slot 5 and register 3, the second slot 0 and register 0, which leaves registers 1 and 2 as
    // gaps.
    const ElementLayout layout =
        Build({{5, 0x1004, R32G32_FLOAT, InputClass::PerInstance, 2, 3}, {0, 8, R32G32_UINT, {}, 0, 0}});
    const uint32_t floats = DxgiFormatToSurfaceFormat(R32G32_FLOAT) << 16;
    const uint32_t integers = DxgiFormatToSurfaceFormat(R32G32_UINT) << 16;
    // Four elements of two words follow the header, whose low bits hold the total length less two:
    // 9 - 2 = 7. Gaps get the filler 0x02000000, 0x22230000. For register 3, slot 5 shifted by 26
    // gives 0x14000000, and of the offset 0x1004 just the 4 appears. The second word also tells an
    // integer format (0x1124) from a float one (0x1123).
    EXPECT_THAT(CommandOf(layout), ElementsAre(0x78090007, 0x02000008 | integers, 0x11240000, 0x02000000, 0x22230000,
                                               0x02000000, 0x22230000, 0x16000004 | floats, 0x11230000));
    // Steps follow the order in which the elements were given, three words each, with none for the
    // gaps. 0x103 is register 3 plus bit 8 for per-instance data, followed by the step rate 2.
    EXPECT_THAT(StepsOf(layout), ElementsAre(0x78490001, 0x103, 2, 0x78490001, 0, 0));
    EXPECT_EQ(layout.Elements()[3].inputSlot, 5u);

    // Without elements there is still one filler element and one step, so neither command comes
    // out empty.
    EXPECT_THAT(CommandOf(Build({})), ElementsAre(0x78090001, 0x02000000, 0x22230000));
    EXPECT_THAT(StepsOf(Build({})), ElementsAre(0x78490001, 0, 0));
}

TEST_F(ElementLayoutTest, GivesAFormatCodeOnlyToVertexFormats)
{
    const std::set<uint32_t> vertexFormats{2,  3,  4,  6,  7,  8,  10, 11, 12, 13, 14, 16, 17, 18, 24, 25,
                                           26, 28, 30, 31, 32, 34, 35, 36, 37, 38, 41, 42, 43, 49, 50, 51,
                                           52, 54, 56, 57, 58, 59, 61, 62, 63, 64, 85, 86, 87, 88, 115};
    // Runs past the last listed format, so values without a vertex format are covered up to 139.
    // Word 1 belongs to register 0 and holds the format code in nine bits from bit 16 up.
    for (uint32_t format = 0; format < 140; ++format) {
        const uint32_t expected = vertexFormats.contains(format) ? DxgiFormatToSurfaceFormat(DxgiFormat{format}) : 0;
        EXPECT_EQ(CommandOf(Build({{.format = DxgiFormat{format}}}))[1] >> 16 & 0x1FF, expected) << format;
    }
}

TEST_F(ElementLayoutTest, TakesTheElementsOfAParkedRequestAndLeavesItAsItIs)
{
    constexpr uint32_t Append = 0xFFFFFFFF;
    for (const uint32_t function : {2, 10000}) {
        // The last two numbers are slot and offset, and `Append` asks for the place behind the
        // previous element of the same slot. Slot 0 has 12 bytes at 0, 4 bytes at 12 and the next
        // element at 16. Slot 1 has one byte at 1, two bytes at 2 and the next element at 4.
        const ParkedElements request({{0, 0, R32G32B32_FLOAT, 0, Append},
                                      {0, 0, R8_UNORM, 1, 1},
                                      {0, 0, R8G8B8A8_UNORM, 0, Append},
                                      {0, 0, R16_UINT, 1, Append},
                                      {0, 0, R32_FLOAT, 0, Append},
                                      {0, 0, R32G32_FLOAT, 1, Append}},
                                     function);
        // The second pass would fail if the first had used up the request or changed its offsets.
        for (int pass = 0; pass < 2; ++pass) {
            // This element must be ignored: the six offsets below all belong to the request.
            const ElementLayout layout = Build({{.inputRegister = 9}});
            Dwords offsets;
            for (const InputElement& element : layout.Elements()) {
                offsets.push_back(element.alignedByteOffset);
            }
            EXPECT_THAT(offsets, ElementsAre(0, 1, 12, 2, 16, 4));
        }
    }
}

TEST_F(ElementLayoutTest, AppendsBehindEveryFormatBySize)
{
    // Each key is the last format of a run with the same size in bytes, and `lower_bound` finds
    // the run a format lies in: 5 belongs to the run ending at 8, so 12 bytes. The key 140 lies
    // beyond the loop, so the lookup cannot hit the end of the map.
    const std::map<uint32_t, uint32_t> sizeUpTo{{0, 0},   {4, 16}, {8, 12}, {22, 8}, {47, 4},  {59, 2},
                                                {65, 1},  {66, 8}, {69, 4}, {72, 8}, {78, 16}, {81, 8},
                                                {84, 16}, {86, 2}, {88, 4}, {140, 0}};
    for (uint32_t format = 0; format < 140; ++format) {
        // The second element is a single byte and needs no padding, so its offset is exactly the
        // size of the first, which starts at 0.
        const ParkedElements request({{0, 0, DxgiFormat{format}, 0, 0xFFFFFFFF}, {0, 0, R8_UINT, 0, 0xFFFFFFFF}});
        EXPECT_EQ(Build({}).Elements()[1].alignedByteOffset, sizeUpTo.lower_bound(format)->second) << format;
    }
}

TEST_F(ElementLayoutTest, AnAppendedElementIsAlignedToItsSizeButToNoMoreThanFourBytes)
{
    // Each behind one byte.
    for (const auto& [format, offset] : std::initializer_list<std::pair<DxgiFormat, uint32_t>>{
             {R8_UINT, 1}, {R16_UINT, 2}, {R8G8B8A8_UNORM, 4}, {R32G32_FLOAT, 4}, {R32G32B32A32_FLOAT, 4}}) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        // The next free offset is 1. A size of 2 rounds it up to 2, a size of 4 to 4, and the
        // sizes 8 and 16 stop at 4 as well.
        const ParkedElements request({{0, 0, R8_UINT, 0, 0xFFFFFFFF}, {0, 0, format, 0, 0xFFFFFFFF}});
        EXPECT_EQ(Build({}).Elements()[1].alignedByteOffset, offset);
    }
}

TEST_F(ElementLayoutTest, RefusesWhatDoesNotFit)
{
    // The largest count and the highest register are accepted together, and so are elements that
    // share a register.
    EXPECT_EQ(ResultFor(std::vector(32, InputElement{.inputRegister = 31})), S_OK);
    EXPECT_EQ(ResultFor({{.inputRegister = 32}}), E_INVALIDARG);
    EXPECT_EQ(ResultFor(std::vector<InputElement>(33)), E_INVALIDARG);

    for (const auto& elements :
         {std::vector<ExtensionInputElement>{{.inputSlot = 32}}, std::vector<ExtensionInputElement>(33)}) {
        // An empty list is accepted on its own, so the refusal comes from the request.
        const ParkedElements request(elements);
        EXPECT_EQ(ResultFor({}), E_INVALIDARG);
    }
    for (const uint64_t offset : {uint64_t{0}, uint64_t{281}, ~uint64_t{0}}) {
        ParkedElements request(std::vector<ExtensionInputElement>(1));
        Store(&request.block[40], offset);
        EXPECT_EQ(ResultFor({}), E_INVALIDARG);
    }

    // An array is needed even when it is empty, or when a parked request brings the elements.
    const sim::PrivateMemory memory(24);
    const ElementLayoutArgs noArray{nullptr, 0};
    // Hands over a null array, which `Build` has no way to ask for. It is called once without a
    // request and once with one alive.
    const auto createWithoutArray = [&] {
        return device.Try<DeviceSlot::CreateElementLayoutV2>(&noArray, ElementLayoutHandle{memory.Record()});
    };
    EXPECT_EQ(createWithoutArray(), E_INVALIDARG);
    const ParkedElements request(std::vector<ExtensionInputElement>(1));
    EXPECT_EQ(createWithoutArray(), E_INVALIDARG);
    // Neither refused call has left an object in the record.
    EXPECT_EQ(memory.Record()->object, nullptr);
}

TEST(MultisampleQualityTest, GivesOneLevelToEveryFormatThatCanBeMultisampled)
{
    // Formats that get no level above one sample: single values here, runs with both ends included
    // below.
    std::set<uint32_t> singleSampled{5, 6, 7, 8, 21, 22, 46, 47, 66, 67, 68, 69, 89};
    for (const auto& [first, last] : {std::pair{70u, 84u}, {94, 99}, {100, 114}}) {
        for (uint32_t format = first; format <= last; ++format) {
            singleSampled.insert(format);
        }
    }
    for (uint32_t format = 0; format < 130; ++format) {
        const bool multisampled = format >= 1 && format <= 115 && !singleSampled.contains(format);
        for (const uint32_t count : {1u, 2u, 4u, 8u, 16u, 0u, 3u, 6u, 32u}) {
            // One sample gives one level for every format value, even 0 and those above 115. Other
            // counts must be a power of two up to 16: 0, 3 and 6 fail `has_single_bit`, while 32
            // passes it but is over the limit. With 4 samples, format 115 gives 1 and format 114
            // gives 0.
            const uint32_t expected = count == 1 ? 1 : std::has_single_bit(count) && count <= 16 && multisampled;
            EXPECT_EQ(GetMultisampleQualityLevelCount(DxgiFormat{format}, count), expected) << format << " " << count;
        }
    }
}

TEST(BlendStateTest, EncodesATarget)
{
    using enum Blend;
    using enum BlendOp;
    // `entry` is the target's two words in the record, `command` the second word of the command.
    struct Case {
        RenderTargetBlendDesc target;
        Dwords entry;
        uint32_t command;
    };
    // In the first row SrcAlpha is code 3 at bit 26 and InvSrcAlpha 0x13 at bit 21, below the
    // enable bit 31. The low four bits mark channels that are not written, alpha, red, green and
    // blue from bit 3 down: mask 0x3 gives 9, mask 0x1 gives 0xB. The last row leaves blending off
    // and has a logic operation, enabled by bit 31 of the second word.
    const Case cases[] = {
        {{true, false, SrcAlpha, InvSrcAlpha, Add, One, Zero, Add, 0, 0xF}, {0x8E603100, 0xB}, 0x6188E680},
        // Blending that passes the source through, or whose channels are masked, is switched off.
        {{true, false, One, Zero, Add, One, Zero, Add, 0, 0xF}, {0x06203100, 0x8}, 0x41886280},
        {{true, false, One, Zero, Add, DestAlpha, Zero, Add, 0, 0x3}, {0x06209109, 0x8}, 0x44886280},
        {{true, false, SrcAlpha, Zero, Max, Zero, Zero, Min, 0, 0x1}, {0x8430216B, 0xB}, 0x61084280},
        // Each half takes the factors ONE under its own operation only.
        {{true, false, SrcAlpha, Zero, Max, SrcAlpha, Zero, Add, 0, 0xF}, {0x84307100, 0xB}, 0x63884280},
        {{true, false, SrcAlpha, InvSrcAlpha, Add, SrcAlpha, Zero, Min, 0, 0xF}, {0x8E602160, 0xB}, 0x6108E680},
        {{true, false, BlendFactor, InvBlendFactor, Subtract, BlendFactor, InvBlendFactor, RevSubtract, 0, 0xF},
         {0x9EE51840, 0xB},
         0x68C1EE80},
        {{false, true, Blend{22}, Blend{99}, BlendOp{99}, One, Zero, Add, 14, 0}, {0x0220310F, 0xE8000008}, 0x018C6280},
    };
    for (const auto& [target, entry, command] : cases) {
        SCOPED_TRACE(command);
        // Just target 0 is described and blending is not independent, so target 7 must get the
        // same entry.
        const BlendState state({.targets = {target}});
        EXPECT_THAT(DwordsOf(state.Block().record.controls), ElementsAre(0x40000000));
        EXPECT_EQ(DwordsOf(state.Block().record.targets[0]), entry);
        EXPECT_EQ(DwordsOf(state.Block().record.targets[7]), entry);
        EXPECT_THAT(DwordsOf(state.Block().command), ElementsAre(0x784D0000, command));
        // The state's own description follows the entry, not the request: in the second row
        // blending is asked for but reported as off.
        EXPECT_EQ(state.Desc().targets[0].blendEnable, entry[0] >> 31);
    }
}

TEST(BlendStateTest, TakesEachCodeFromItsTable)
{
    // By the value of the description, one past the end of each table included.
    const Dwords colorFactors{0x11, 0x11, 0x01, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15, 0x06, 0x11,
                              0x11, 0x07, 0x17, 0x09, 0x19, 0x0A, 0x1A, 0x08, 0x18, 0x00, 0x00, 0x11};
    const Dwords functions{0, 0, 1, 2, 3, 4, 0, 0};
    const Dwords logicOps{0x0, 0xF, 0xC, 0x3, 0xA, 0x5, 0x8, 0x7, 0xE, 0x1, 0x6, 0x9, 0x4, 0x2, 0xD, 0xB, 0x0};
    for (uint32_t value = 0; value < colorFactors.size(); ++value) {
        SCOPED_TRACE(value);
        const Blend factor{value};
        // The factor table has 25 entries and the one for logic operations 17, so the index wraps:
        // 16 is past its end, 17 starts again at 0.
        const uint32_t logicOp = value % Low32(logicOps.size());
        // The constant factors 14 and 15 have codes of their own in the alpha half, the ones that
        // 20 and 21 have in the table.
        const uint32_t alphaFactor = value == 14 ? 0x08 : value == 15 ? 0x18 : colorFactors[value];
        const BlendState state(
            {.targets = {{true, true, factor, factor, BlendOp::Add, factor, factor, BlendOp::Add, logicOp, 0xF}}});
        const uint32_t entry = state.Block().record.targets[0].dwords[0];
        EXPECT_THAT((Dwords{entry >> 26 & 31, entry >> 21 & 31, entry >> 13 & 31, entry >> 8 & 31}),
                    ElementsAre(colorFactors[value], colorFactors[value], alphaFactor, alphaFactor));
        EXPECT_EQ(state.Block().record.targets[0].dwords[1] >> 27 & 15, logicOps[logicOp]);
    }
    for (uint32_t value = 0; value < functions.size(); ++value) {
        const BlendOp op{value};
        const BlendState state({.targets = {{true, false, Blend::SrcAlpha, Blend::SrcAlpha, op, Blend::SrcAlpha,
                                             Blend::SrcAlpha, op, 0, 0xF}}});
        const uint32_t entry = state.Block().record.targets[0].dwords[0];
        // The colour function sits at bit 18, the alpha function at bit 5. Values outside 1 to 5
        // give 0, the code that 1 has.
        EXPECT_EQ(entry >> 18 & 7, functions[value]) << value;
        EXPECT_EQ(entry >> 5 & 7, functions[value]) << value;
    }
}

TEST(BlendStateTest, GivesIndependentTargetsTheirOwnEntries)
{
    BlendDesc desc = sim::DefaultBlend();
    desc.alphaToCoverageEnable = desc.independentBlendEnable = true;
    desc.targets[0].writeMask = 0;
    desc.targets[5].blendEnable = true;
    const BlendState state(desc);
    EXPECT_EQ(state.Block().record.controls.dwords[0], 0xC0000000);
    // The F comes from the write mask 0 and must not spread to target 5. Target 5 asks for
    // blending, but its entry has the factors One and Zero, which pass the source through, so bit
    // 31 stays clear.
    EXPECT_EQ(state.Block().record.targets[0].dwords[0], 0x0620310Fu);
    EXPECT_EQ(state.Block().record.targets[5].dwords[0], 0x06203100u);
    // Bit 30 says that some target has channels to write: it is set although target 0 has none,
    // while the row with mask 0 in `EncodesATarget` has it clear. Bit 29, for blending, is clear
    // as no target blends.
    EXPECT_EQ(state.Block().command.dwords[1] >> 29, 0b110u);
}

TEST(DepthStencilStateTest, EncodesTheTests)
{
    DepthStencilDesc desc = sim::DefaultDepthStencil();
    // Builds the state anew at each call, so changes made to `desc` in between take effect.
    const auto command = [&] { return DwordsOf(DepthStencilState(desc).Block().command); };
    EXPECT_THAT(command(), ElementsAre(0x784E0002, 0, 0, 0));

    desc.depthEnable = true;
    // The function's code is at bit 5, the test is bit 1 and the write bit 0. Equal (3) drops the
    // write, which would store the depth already there: 3 << 5 | 2 = 0x62. Always (8) drops the
    // test and keeps the write. The unknown values 0 and 9 take code 1, giving 0x23.
    for (const auto& [function, dword] : {std::pair{2u, 0x43u}, {3, 0x62}, {8, 0x01}, {0, 0x23}, {9, 0x23}}) {
        desc.depthFunc = ComparisonFunc{function};
        EXPECT_EQ(command()[1], dword) << function;
    }

    using enum StencilOp;
    desc = {.stencilEnable = true,
            .frontEnable = true,
            .backEnable = true,
            .stencilReadMask = 0x12,
            .stencilWriteMask = 0x34,
            .frontFace = {Zero, Replace, Invert, ComparisonFunc::Greater},
            .backFace = {Incr, Decr, IncrSat, ComparisonFunc::Never}};
    // Each face packs its fail, depth-fail and pass operations from high to low, three bits each.
    // The front function lies apart at bit 8, the back function directly above its operations at
    // bit 20.
    const uint32_t front = 1u << 29 | 2 << 26 | 7 << 23 | 5 << 8;
    const uint32_t back = 1 << 20 | 5 << 17 | 6 << 14 | 3 << 11;
    // 0x1C is the stencil write bit 2, the test bit 3 and bit 4, which stays set below when the
    // front face is off. The third word holds read mask and write mask, once for each face.
    EXPECT_THAT(command(), ElementsAre(0x784E0002, front | back | 0x1C, 0x12341234, 0));
    desc.frontEnable = false;
    // A write mask of 0 must clear bit 2, even though the back face still has operations that
    // change the stencil.
    desc.stencilWriteMask = 0;
    EXPECT_THAT(command(), ElementsAre(0x784E0002, back | 0x18, 0x12001200, 0));
}

TEST(DepthStencilStateTest, TakesEachCodeFromItsTable)
{
    // By the value of the description, one past the end of each table included.
    const Dwords comparisons{1, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    const Dwords stencilOps{0, 0, 1, 2, 3, 4, 7, 5, 6, 0};
    // Both tables have ten entries, so one index serves as comparison and as operation. The codes
    // do not follow the order of the values: operation 6 is code 7, while 7 and 8 are 5 and 6.
    for (uint32_t value = 0; value < comparisons.size(); ++value) {
        SCOPED_TRACE(value);
        const StencilOp op{value};
        const DepthStencilState state({.depthEnable = true,
                                       .depthFunc = ComparisonFunc{value},
                                       .stencilEnable = true,
                                       .frontEnable = true,
                                       .backEnable = true,
                                       .frontFace = {op, op, op, ComparisonFunc{value}},
                                       .backFace = {op, op, op, ComparisonFunc{value}}});
        const uint32_t dword = state.Block().command.dwords[1];
        EXPECT_THAT((Dwords{dword >> 5 & 7, dword >> 8 & 7, dword >> 20 & 7}),
                    ElementsAre(comparisons[value], comparisons[value], comparisons[value]));
        EXPECT_THAT((Dwords{dword >> 11 & 7, dword >> 14 & 7, dword >> 17 & 7, dword >> 23 & 7, dword >> 26 & 7,
                            dword >> 29 & 7}),
                    testing::Each(stencilOps[value]));
    }
}

TEST(DepthStencilStateTest, KnowsWhenTheStencilCanChange)
{
    using enum ComparisonFunc;
    using enum StencilOp;
    struct Case {
        StencilFaceDesc face;
        uint8_t readMask;
        ComparisonFunc depth;
        std::array<bool, 3> writes; // At references 1, 0 and 255.
        // Independent of `writes`: the row with Less under a depth function of Never varies with
        // the reference and is fixed, while the last row has equal writes and is not.
        bool fixed;
    };
    // The reference is compared with the stored value, in that order. 255 is less than no 8-bit
    // value, so Less cannot pass and its Replace is out of reach; 0 does the same for Greater.
    // GreaterEqual cannot fail at 255 under the full read mask, but under 0x0F the write stays on.
    // With a read mask of 0 both sides are 0, so Equal passes and NotEqual fails whatever is
    // stored.
    const Case cases[] = {
        {{Keep, Keep, Replace, Always}, 0xFF, Less, {1, 1, 1}, true},
        {{Keep, Keep, Replace, Always}, 0xFF, Never, {0, 0, 0}, true},
        {{Keep, Replace, Keep, Always}, 0xFF, Always, {0, 0, 0}, true},
        {{Keep, Replace, Keep, Always}, 0xFF, Less, {1, 1, 1}, true},
        {{Keep, Replace, Replace, Never}, 0xFF, Less, {0, 0, 0}, true},
        {{Keep, Keep, Replace, Less}, 0xFF, Less, {1, 1, 0}, false},
        {{Keep, Keep, Replace, Less}, 0xFF, Never, {1, 1, 0}, true},
        {{Keep, Keep, Replace, Greater}, 0xFF, Less, {1, 0, 1}, false},
        {{Replace, Keep, Keep, LessEqual}, 0xFF, Less, {1, 0, 1}, false},
        {{Replace, Keep, Keep, GreaterEqual}, 0xFF, Less, {1, 1, 0}, false},
        {{Replace, Keep, Keep, GreaterEqual}, 0x0F, Less, {1, 1, 1}, false},
        {{Replace, Keep, Keep, Equal}, 0, Less, {0, 0, 0}, true},
        {{Replace, Keep, Keep, NotEqual}, 0, Less, {1, 1, 1}, true},
        {{Replace, Keep, Keep, ComparisonFunc{}}, 0, Less, {1, 1, 1}, false},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(&expected - cases);
        // With the front face off, the back face alone decides the outcome. The write mask must
        // not be 0, or the write bit would be clear in every row.
        const DepthStencilState state({.depthEnable = true,
                                       .depthFunc = expected.depth,
                                       .stencilEnable = true,
                                       .backEnable = true,
                                       .stencilReadMask = expected.readMask,
                                       .stencilWriteMask = 1,
                                       .backFace = expected.face});
        const auto writesAt = [&](uint8_t reference) {
            const Dwords command = DwordsOf(state.Block().WithStencilReference(reference));
            // The reference fills both low bytes, one for each face: 255 gives 0xFFFF.
            EXPECT_EQ(command[3], reference * 0x101u);
            // A pipeline works the commands out once, with and without a kernel that writes depth.
            for (const bool depthOutput : {false, true}) {
                // A copy, as the bit is changed here. The commands worked out ahead must equal
                // those made straight from the block, for either value of the bit.
                DepthStencilBlock block = state.Block();
                block.depthOutputBit = depthOutput;
                EXPECT_EQ(DwordsOf(DepthStencilCommands(block).WithStencilReference(reference)),
                          DwordsOf(block.WithStencilReference(reference)));
            }
            return (command[1] & 4) != 0;
        };
        EXPECT_EQ((std::array{writesAt(1), writesAt(0), writesAt(255)}), expected.writes);
        EXPECT_EQ(state.StencilResultFixed(), expected.fixed);
    }
}

TEST(RasterizerStateTest, EncodesEachMember)
{
    const RasterizerState biased({.depthBias = -3, .depthBiasClamp = 1, .slopeScaledDepthBias = 2});
    // Three commands of four, five and four words. The second ends with floats: the integer bias
    // -3 becomes 0xC0400000, then come the slope 2 and the clamp 1, in another order than in the
    // description.
    EXPECT_THAT(DwordsOf(biased.Commands()),
                ElementsAre(0x78120002, 0x00040400, 0xD4000001, 0x0003FFE0, 0x78500003, 0x00810380, 0xC0400000,
                            0x40000000, 0x3F800000, 0x78130002, 0x402, 0x00020000, 0x02004808));
    struct Case {
        uint32_t member, value, bits, lineWidth;
    };
    // Each row sets one member and leaves the others 0. `bits` is what the value adds to the base
    // word 0x00810380, so 0 stands for a value that adds nothing. Rows without a fourth number
    // expect a line width of 0.
    const Case cases[] = {{0, 2, 0x28},      {0, 3, 0},  {1, 3, 0x20000},     {1, 4, 0},      {2, 1, 0x200000},
                          {6, 1, 0x4000001}, {7, 1, 2},  {8, 1, 0x1000, 179}, {9, 1, 4, 512}, {10, 2, 0x80000},
                          {10, 3, 0x40000},  {10, 4, 0}, {11, 1, 0x1000000}};
    for (const auto& [member, value, bits, lineWidth] : cases) {
        SCOPED_TRACE(member);
        std::array<uint32_t, 16> members{};
        // The description is loaded from these plain words, so `member` is a position in memory
        // counted in 32-bit words.
        members[member] = value;
        const RasterizerCommands commands = RasterizerState(Load<RasterizerDesc>(&members)).Commands();
        EXPECT_EQ(commands.rasterizer.dwords[1], 0x00810380 | bits);
        EXPECT_EQ(commands.triangleSetup.dwords[1], 0x402 | lineWidth << 12);
    }
}

} // namespace
} // namespace NUVRA
