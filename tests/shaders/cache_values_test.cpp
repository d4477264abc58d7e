/*
 * Pins down the byte layout of the values kept in the shader cache, and that reading gives back
 * what was written. The tests fill each part of a kernel with a letter of its own, so that a
 * stored value reads as text and the order of its parts can be compared as a string. Several also
 * cut the value at every length and expect the reader to refuse it. The last test goes through a
 * real compile and the cache itself.
 */
#include "shaders/kernel_list.h"
#include "shaders/kernel_sizes.h"
#include "sim/common/faults.h"
#include "tests/shaders/compile_fixture.h"

namespace NUVRA {
namespace {

/// A part of `count` elements whose bytes are all `mark`.
template <char Mark, class Element, class Count>
void Fill(KernelPart<Element, Count>& part, std::type_identity_t<Count> count)
{
    // Static, so the parts stay valid after the call. There is one string for each instantiation,
    // and count elements must fit into its 256 bytes.
    static const std::string bytes(256, Mark);
    part = {reinterpret_cast<const Element*>(bytes.data()), count};
}

std::string TextOf(ByteSpan bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The handle is set so that a test can see it come back as zero. The heads share three parts: 3
// bytes of shader data, one location of 12 bytes and one usage record of 39.
template <class Head>
Head WithCommonParts()
{
    Head head{};
    head.handle = {0x1234};
    Fill<'s'>(head.constants.shaderData, 3);
    Fill<'l'>(head.constants.locations, 1);
    Fill<'u'>(head.info.usage, 1);
    return head;
}

const std::string Locations(12, 'l');
const std::string Usage(39, 'u');

template <class Read>
void ExpectEveryTruncationRefused(const StoredBytes& value, Read read)
{
    for (size_t size = 0; size < value.size(); ++size) {
        // A copy of exactly that size, so that a read past the end does not quietly find the rest
        // of the value.
        const StoredBytes shorter(value.begin(), value.begin() + size);
        ASSERT_EQ(ThrownBy([&] { read(ByteReader(shorter)); }), E_INVALIDARG) << size;
    }
}

TEST(CacheValuesTest, StoresAStageAsItsHeadAndThenItsParts)
{
    auto head = WithCommonParts<PixelKernelHead>();
    Fill<'b'>(head.code[1], 2);
    Fill<'c'>(head.code[2], 1);
    StoredBytes value;
    WriteKernel(value, head);
    EXPECT_EQ(TextOf(value), TextOf(BytesOf(head)) + "bbcsss" + Locations + Usage);

    // The extra byte belongs to no part; the reader must stop in front of it and leave it unread.
    value.emplace_back();
    ByteReader reader(value);
    PixelKernelHead loaded{};
    const LoadedParts parts = ReadKernel(reader, loaded);
    // Overwrites the stored bytes before the parts are looked at, so they hold their letters only
    // if they were copied. The copies belong to `parts`, which must stay alive.
    value.assign(value.size(), std::byte{});
    EXPECT_EQ(reader.Remaining(), 1u);
    EXPECT_EQ(loaded.handle.value, 0u);
    EXPECT_EQ(loaded.code[0].data, nullptr);
    EXPECT_EQ(TextOf(BytesIn(loaded.code[2])), "c");
    EXPECT_EQ(TextOf(BytesIn(loaded.info.usage)), Usage);
}

TEST(CacheValuesTest, AReadThatCannotCopyThePartsFails)
{
    auto head = WithCommonParts<VertexKernelHead>();
    Fill<'v'>(head.code, 5);
    StoredBytes value;
    WriteKernel(value, head);

    VertexKernelHead loaded{};
    {
        const sim::DriverScope scope;
        // Made before the fault is armed, so that the failure falls into the read itself.
        ByteReader reader(value);
        sim::Faults::Arm(0);
        EXPECT_THROW(static_cast<void>(ReadKernel(reader, loaded)), std::bad_alloc);
    }
    EXPECT_TRUE(sim::Faults::Disarm());
    // A failed read leaves the head as it was, without pointers into parts that were never copied.
    EXPECT_EQ(TextOf(BytesOf(loaded)), TextOf(BytesOf(VertexKernelHead{})));
}

TEST(CacheValuesTest, KeepsAComputePayloadsLengthInFrontOfTheRecord)
{
    auto head = WithCommonParts<ComputeKernelHead>();
    Fill<'k'>(head.code, 2);
    // The head says 0, but the length passed to WriteComputeValue decides: four bytes are taken
    // from the pointer, and reading returns four. With a length of 0 the pointer comes back null.
    Fill<'p'>(head.payload, 0);
    const StoredBytes value = WriteComputeValue(head, 4);
    EXPECT_EQ(TextOf(value), TextOf(BytesOf(uint64_t{4})) + TextOf(BytesOf(head)) + "kkssspppp" + Locations + Usage);
    EXPECT_EQ(TextOf(BytesIn(ReadComputeValue(ByteReader(value))->head.payload)), "pppp");
    EXPECT_EQ(ReadComputeValue(ByteReader(WriteComputeValue(head, 0)))->head.payload.data, nullptr);
    ExpectEveryTruncationRefused(value, ReadComputeValue);
}

TEST(CacheValuesTest, StoresOnlyTheOutputSpaceOfAnAbsentGraphicsStage)
{
    GraphicsKernels kernels{.vertex = WithCommonParts<VertexKernelHead>()};
    Fill<'v'>(kernels.vertex.code, 7);
    kernels.hull.outputSpaceCommand[1] = 0x55;
    kernels.hull.outputEntrySize = 9;
    constexpr size_t VertexSize = 398 + 7 + 3 + 12 + 39;
    // 44 bytes of sizes in front, 459 for the vertex stage and 8 for each of three absent stages
    // make 527. The absent pixel stage adds nothing.
    EXPECT_EQ(WriteGraphicsValue(kernels).size(), 44 + VertexSize + 3 * 8);

    // Stream output entries are enough to make the stage present even without code, so its head
    // replaces its 8 bytes.
    kernels.geometry.streamOutputEntryCount = 2;
    Fill<'p'>(kernels.pixel.code[2], 5);
    const StoredBytes value = WriteGraphicsValue(kernels);
    EXPECT_EQ(value.size(), 44 + VertexSize + 2 * 8 + 1664 + 592 + 5);
    EXPECT_THAT((Load<std::array<uint32_t, 11>>(value.data())), ElementsAre(7, 0, 0, 0, 0, 2, 0, 0, 5, 0, 0));

    const LoadedGraphicsKernels loaded = ReadGraphicsValue(ByteReader(value));
    EXPECT_EQ(loaded.kernels.hull.outputSpaceCommand[1], 0x55u);
    EXPECT_EQ(loaded.kernels.hull.outputEntrySize, 0u);
    EXPECT_EQ(TextOf(BytesIn(loaded.kernels.pixel.code[2])), "ppppp");
    ExpectEveryTruncationRefused(value, ReadGraphicsValue);
}

TEST(CacheValuesTest, StoresAKernelBuildWithItsTokensAndArgumentLayout)
{
    ComputeKernelOutput output{.head = WithCommonParts<ComputeKernelHead>()};
    Fill<'k'>(output.head.code, 2);
    Fill<'p'>(output.head.payload, 1);
    Fill<'t'>(output.tokens, 3);
    // The layout is stored with its pointer, but the offsets follow as bytes of their own, and the
    // loaded layout has to point at those.
    const uint64_t offsets[]{24, 32};
    const RootSignatureLayout layout{.offsets = offsets, .rootArgumentSize = 64, .offsetsSize = sizeof offsets};
    const KernelBuildTail tail{5, 6};

    const StoredBytes value = WriteKernelBuildValue(output, layout, tail);
    // The token count precedes the tokens. Usage is left out of this value, which is why its count
    // is 0 after loading.
    EXPECT_EQ(TextOf(value), TextOf(BytesOf(output.head)) + TextOf(BytesOf(3u)) + "ttt" + TextOf(BytesOf(layout)) +
                                 "kksssp" + Locations + TextOf(BytesOf(offsets)) + TextOf(BytesOf(tail)));

    const LoadedKernelBuild loaded = ReadKernelBuildValue(ByteReader(value));
    EXPECT_EQ(TextOf(BytesIn(loaded.output->tokens)), "ttt");
    EXPECT_EQ(TextOf(BytesIn(loaded.output->head.payload)), "p");
    EXPECT_EQ(loaded.output->head.info.usage.count, 0u);
    EXPECT_EQ(loaded.argumentLayout->offsets[1], 32u);
    EXPECT_EQ(loaded.tail.status, 6u);
    ExpectEveryTruncationRefused(value, ReadKernelBuildValue);
}

TEST(CacheValuesTest, StoresAKernelListElementByElement)
{
    KernelListElement elements[]{{.name = "k"}, {.name = "second"}};
    Fill<'r'>(elements[0].relocations, 1);
    Fill<'c'>(elements[0].code, 2);
    // The literal lives as long as the program, so the pointer stays good. The size of 3 leaves
    // out its terminator.
    elements[0].debugData = BytesOf("dbg").data();
    elements[0].debugDataSize = 3;
    KernelList list{.kernels = {elements, 2}};
    Fill<'g'>(list.globals, 2);

    const StoredBytes value = WriteKernelList(list);
    // The name is stored as text with its terminator in place of the pointer, the first 8 bytes of
    // the element. The one relocation takes 16 bytes.
    EXPECT_THAT(TextOf(value),
                testing::StartsWith(TextOf(BytesOf(list)) + "gg" + TextOf(BytesOf(uint64_t{2})) + TextOf(BytesOf("k")) +
                                    TextOf(BytesOf(elements[0]).subspan(8)) + std::string(16, 'r') + "ccdbg"));

    const LoadedKernelList loaded = ReadKernelList(ByteReader(value));
    ASSERT_EQ(loaded.list.kernels.count, 2u);
    EXPECT_EQ(loaded.list.constants.data, nullptr);
    EXPECT_EQ(TextOf({loaded.list.kernels.data[0].debugData, 3}), "dbg");
    EXPECT_STREQ(loaded.list.kernels.data[1].name, "second");
    ExpectEveryTruncationRefused(value, ReadKernelList);
}

using ComputeValueTest = CompileTest;

TEST_F(ComputeValueTest, IsLoadedOnlyForALayoutThatItsPayloadFills)
{
    const auto bytecode = sim::Bytecode(
        {.codeSize = 100, .shaderDataSize = 6, .addressListCount = 1, .extraConstantEntries = 2, .payloadSize = 10});
    // The same 40 bytes go into MeasureCs below, so the sizes are measured for the layout that the
    // kernel was linked with.
    const RootSignatureLayout layout{.rootArgumentSize = 40};
    const auto compiled = context.compiler.CompileComputeShader(bytecode.data(), {}, &layout, 0, nullptr);
    const auto linked = context.compiler.LinkComputeKernel(*compiled, &layout);
    const ComputeKernelSizes sizes = MeasureCs(linked->head, 40);
    EXPECT_EQ(sizes.codeBytes, 612u);
    EXPECT_EQ(sizes.blobBytes, 28u);
    EXPECT_EQ(sizes.dataBytes, 10u);

    EXPECT_EQ(context.cache.Probe(nullptr, 1), CacheLookup::Missing);
    context.cache.Store(nullptr, 1, WriteComputeValue(linked->head, sizes.dataBytes));
    EXPECT_EQ(context.cache.Probe(nullptr, 1), CacheLookup::Found);

    CompiledKernel<ComputeKernelOutput> loaded;
    // Probe found the key without asking for a layout, but loading without one counts as missing
    // and must leave the output empty.
    EXPECT_EQ(context.cache.LoadCompute(nullptr, 1, nullptr, loaded), CacheLookup::Missing);
    EXPECT_EQ(loaded->head.code.data, nullptr);
    EXPECT_EQ(context.cache.LoadCompute(nullptr, 1, &layout, loaded), CacheLookup::Found);
    EXPECT_EQ(BytesIn(loaded->head.code), BytesIn(linked->head.code));
}

} // namespace
} // namespace NUVRA
