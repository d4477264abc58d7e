/*
 * Creates command signatures on a simulated device and checks what they hold for indirect
 * execution: a command template, pairs that say which argument dword goes to which place in the
 * template or the root table, and a patch program for each built variant. A dispatch builds
 * variants 0 and 1, a draw builds variant 0, and root arguments add variant 2 to it. Patch
 * programs are compiled, checked and stored under a key, and a later creation loads them. The
 * tests count compiler calls and read or damage the cached bytes to tell these paths apart.
 */
#include "base/city_hash.h"
#include "pipelines/command_signature.h"
#include "pipelines/root_signature.h"
#include "sim/rla/rla.h"
#include "sim/runtime/command_signature.h"
#include "sim/runtime/root_signature.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/support/failure_sweep.h"

namespace NUVRA {
namespace {

using Type = IndirectArgumentType;
using Pairs = std::vector<PatchPair>;

class CommandSignatureTest : public PipelineTest {
protected:
    // The reference leads to the object behind the handle, so the handle has to outlive it. A
    // temporary handle will do when the value is read within the same expression.
    static const CommandSignature& Inside(const sim::CommandSignature& signature) { return ObjectOf(signature.Get()); }

    // Hands back the result of the creation, S_OK included, so it serves refused and accepted
    // arguments alike. The signature itself is dropped at once.
    HRESULT CreateFails(uint32_t stride, const std::vector<IndirectArgumentDesc>& arguments,
                        RootSignatureHandle root = {}) const
    {
        return sim::ResultOf([&] { sim::MakeCommandSignature(device, stride, arguments, root); });
    }

    // Counts the calls recorded since the last ClearCalls, also those made for another device, so
    // a test clears the record before the creation it wants to measure.
    size_t Compiles() const { return compiler.Count<Zxsc::CompilePatchProgram>(); }

    /// Two root constants, then a parameter of four, then a root view.
    const sim::RootSignature rootSignature = sim::MakeRootSignature(
        device, {sim::Constants(2), sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer)});
    // Byte offset of each parameter in the root arguments, indexed by parameter. It is read from
    // the root signature's object, and members are initialised in the order of their declaration,
    // so it has to stay below rootSignature.
    const std::span<const uint64_t> offsets = ObjectOf(rootSignature.Get()).ParameterOffsets();
};

TEST_F(CommandSignatureTest, ADispatchBecomesOneLaunchWithItsGroupCountsInEitherOrder)
{
    // Arguments are packed in the order given: the three constants take bytes 0 to 11 of the 24,
    // and the group counts take bytes 12 to 23.
    const sim::CommandSignature signature = sim::MakeCommandSignature(
        device, 24, {sim::RootConstantsArgument(1, 3, 1), {.type = Type::Dispatch}}, rootSignature);
    const CommandSignature& inside = Inside(signature);
    EXPECT_TRUE(inside.IsDispatch());
    EXPECT_FALSE(inside.NoBindingChanges());

    const auto offset = static_cast<uint32_t>(offsets[1]);
    // The constants start at value 1 of the parameter, which skips one dword, so source byte 0
    // goes to offset + 4.
    const Pairs rootPairs{{offset + 4, 0}, {offset + 8, 4}, {offset + 12, 8}};
    // The variants differ in where the first two counts land. Variant 0 puts source 12 at byte 28
    // and source 16 at byte 40, and variant 1 exchanges the two; the third count goes to byte 48
    // in both.
    for (const auto& [variant, pairs] :
         {std::pair{0u, Pairs{{28, 12}, {40, 16}, {48, 20}}}, std::pair{1u, Pairs{{40, 12}, {28, 16}, {48, 20}}}}) {
        SCOPED_TRACE(variant);
        const SignatureVariant& built = inside.Variant(variant);
        const Dwords commands = DwordsIn(built.commandTemplate);
        // The length in the header agrees, 0x0D + 2 = 15, and 15 dwords are the 60 bytes that open
        // the record below.
        ASSERT_EQ(commands.size(), 15u);
        EXPECT_EQ(commands[0], 0x7105010Du);
        EXPECT_TRUE(std::all_of(commands.begin() + 1, commands.end(), [](uint32_t d) { return d == 0; }));
        EXPECT_EQ(built.commandPatches, pairs);
        EXPECT_EQ(built.rootTablePatches, rootPairs);
        EXPECT_EQ(built.createTimeRecord, (Dwords{60, 60, 3, 24, 3, 1, 12, 8, 16, 52, 56, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    EXPECT_FALSE(inside.Variant(2).built);
}

TEST_F(CommandSignatureTest, AnIndexedDrawWithBuffersBindsThemBeforeItDraws)
{
    // Each view takes 16 bytes of the arguments, so the draw's five values start at source byte
    // 32.
    const sim::CommandSignature signature = sim::MakeCommandSignature(
        device, 64, {sim::VertexBufferArgument(5), {.type = Type::IndexBufferView}, {.type = Type::DrawIndexed}});
    const CommandSignature& inside = Inside(signature);
    const SignatureVariant& built = inside.Variant(0);
    const Dwords commands = DwordsIn(built.commandTemplate);
    // Five dwords bind the vertex buffer, five bind the index buffer and ten draw, so the draw
    // starts at dword 10, which is byte 40.
    ASSERT_EQ(commands.size(), 20u);
    EXPECT_EQ(commands[0], 0x78080003u);
    EXPECT_EQ(commands[1], 5u << 26 | sim::CachePolicyOf(RlaUsage::InternalVertices) << 16 | 1u << 14);
    EXPECT_EQ(commands[5], 0x780A0003u);
    EXPECT_EQ(commands[6], sim::CachePolicyOf(RlaUsage::VertexBuffer) & 0x7Fu);
    EXPECT_EQ(commands[10], 0x7B000108u);
    EXPECT_EQ(commands[11], 0x100u);

    // A pair is a destination byte in the template, then a source byte in the arguments. The
    // vertex buffer's last dword, source 12, lands ahead of the other three at byte 4. Source 28
    // has no pair. Within the draw the second and third values change places, and so do the fourth
    // and fifth.
    EXPECT_EQ(built.commandPatches, (Pairs{{8, 0},
                                           {12, 4},
                                           {16, 8},
                                           {4, 12}, // vertex buffer
                                           {28, 16},
                                           {32, 20},
                                           {36, 24}, // index buffer, not its format
                                           {48, 32},
                                           {56, 36},
                                           {52, 40},
                                           {64, 44},
                                           {60, 48}}));
    EXPECT_TRUE(built.rootTablePatches.empty());
    // 80 is the template's size in bytes and 12 the number of its pairs. The index format is found
    // at 28, because seven pairs of four bytes each come before it.
    const Dwords& record = built.createTimeRecord;
    ASSERT_EQ(record.size(), 43u);
    EXPECT_EQ((Dwords{record[0], record[1], record[2], record[4], record[32], record[33], record[34]}),
              (Dwords{80, 80, 12, 64, 1, 28, 24}));
    EXPECT_TRUE(inside.IsIndexed());
    EXPECT_FALSE(inside.NoBindingChanges());
    EXPECT_FALSE(inside.Variant(2).built);
}

TEST_F(CommandSignatureTest, RootArgumentsOfADrawGiveStageConstantsAndASecondVariant)
{
    // The draw stands first, so its values take source bytes 0 to 15, the view's address 16 to 23
    // and the constant 24 to 27. This order moves only the sources: in the template the stage
    // commands still precede the draw.
    const sim::CommandSignature signature = sim::MakeCommandSignature(
        device, 32,
        {{.type = Type::Draw}, sim::RootViewArgument(Type::ConstantBufferView, 2), sim::RootConstantsArgument(0, 1)},
        rootSignature);
    const CommandSignature& inside = Inside(signature);
    EXPECT_TRUE(inside.FirstIsDraw());
    EXPECT_TRUE(inside.HasRootDescriptors());
    EXPECT_EQ(inside.RootTableSize(), AlignUp(ObjectOf(rootSignature.Get()).RootArgumentSize(), 32u));

    const auto view = static_cast<uint32_t>(offsets[2]);
    const auto constant = static_cast<uint32_t>(offsets[0]);
    // Variant 0 gives constants to five stages, variant 2 to the vertex and pixel stages alone.
    // With 11 dwords a stage and 10 for the draw, that makes 65 and 32 dwords.
    for (const auto& [variant, stages] : {std::pair{0u, 5u}, std::pair{2u, 2u}}) {
        SCOPED_TRACE(variant);
        const SignatureVariant& built = inside.Variant(variant);
        const Dwords commands = DwordsIn(built.commandTemplate);
        ASSERT_EQ(commands.size(), 11 * stages + 10);
        EXPECT_EQ(commands[0], 0x78150009u | sim::CachePolicyOf(RlaUsage::ConstantData) << 8);
        // The pixel stage comes last in both variants. The mask drops bits 8 to 15, which carry
        // the cache policy.
        EXPECT_EQ(commands[11 * (stages - 1)] & 0xFFFF00FFu, 0x78170009u);
        // The stage commands push the draw to byte 44 * 5 = 220 in variant 0 and to 44 * 2 = 88 in
        // variant 2.
        const uint32_t draw = 44 * stages;
        EXPECT_EQ(built.commandPatches, (Pairs{{draw + 8, 0}, {draw + 16, 4}, {draw + 12, 8}, {draw + 20, 12}}));
        EXPECT_EQ(built.rootTablePatches, (Pairs{{view, 16}, {view + 4, 20}, {constant, 24}}));
        EXPECT_EQ(built.rootDescriptorPairs, (std::map<uint32_t, uint32_t>{{view, 0}}));
        // The record keeps a byte position in the template for a stage's constants, and 0 for a
        // stage that the variant lacks. In variant 0 the hull stage is the second command, at 44 +
        // 20 = 64, and the pixel stage the fifth, at 4 * 44 + 20 = 196.
        const Dwords& record = built.createTimeRecord;
        EXPECT_EQ(record[6], 20u) << "dword 5 of the vertex stage's constants";
        EXPECT_EQ(record[10], 44 * (stages - 1) + 20) << "dword 5 of the pixel stage's constants";
        EXPECT_EQ(record[7], variant == 0 ? 64u : 0u) << "the hull stage";
        EXPECT_EQ((Dwords{record[5], record[37], record[40]}), (Dwords{1, variant == 0, 1}));
    }
}

TEST_F(CommandSignatureTest, TheIndexFormatPositionCountsThePairsOfBothListsUpToTheIndexBuffer)
{
    // One root-table pair, then the three pairs of the index buffer.
    const sim::CommandSignature signature = sim::MakeCommandSignature(
        device, 64, {sim::RootConstantsArgument(0, 1), {.type = Type::IndexBufferView}, {.type = Type::DrawIndexed}},
        rootSignature);
    // Four pairs of four bytes come before the format, which gives 16. Counting the command pairs
    // alone would give 12 and miss the root constant.
    EXPECT_EQ(Inside(signature).Variant(0).createTimeRecord[33], 16u);
    EXPECT_EQ(Inside(signature).Variant(2).createTimeRecord[33], 16u);
}

TEST_F(CommandSignatureTest, RefusesArgumentsThatItCannotPlace)
{
    using sim::RootConstantsArgument;
    using sim::RootViewArgument;
    struct Case {
        const char* what;
        IndirectArgumentDesc argument;
        bool withRootSignature;
        HRESULT result;
    };
    // Parameter 0 holds two values, parameter 1 holds four and parameter 2 is a view. A range must
    // end within its parameter: 2 + 3 = 5 is past four. In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a
    // check of the sum alone would accept that case. The kind of view need not match, as a shader
    // resource view may fill the constant buffer parameter.
    const Case cases[] = {
        {"constants without root signature", RootConstantsArgument(0, 1), false, E_INVALIDARG},
        {"a view without root signature", RootViewArgument(Type::ShaderResourceView, 0), false, E_INVALIDARG},
        {"no such parameter", RootConstantsArgument(3, 1), true, E_INVALIDARG},
        {"far past the parameters", RootConstantsArgument(1 << 24, 1), true, E_INVALIDARG},
        {"no such view", RootViewArgument(Type::UnorderedAccessView, 7), true, E_INVALIDARG},
        {"all four values", RootConstantsArgument(1, 4), true, S_OK},
        {"the last value", RootConstantsArgument(1, 1, 3), true, S_OK},
        {"one value past the end", RootConstantsArgument(1, 3, 2), true, E_INVALIDARG},
        {"starting past the end", RootConstantsArgument(0, 1, 2), true, E_INVALIDARG},
        {"a start that wraps", RootConstantsArgument(1, 2, 0xFFFFFFFF), true, E_INVALIDARG},
        {"constants into a view", RootConstantsArgument(2, 1), true, E_INVALIDARG},
        {"a view into a view", RootViewArgument(Type::ShaderResourceView, 2), true, S_OK},
        {"a view into constants", RootViewArgument(Type::ConstantBufferView, 1), true, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The verdict belongs to the argument, so it has to be the same whichever command ends the
        // list.
        for (const Type command : {Type::Draw, Type::Dispatch}) {
            EXPECT_EQ(CreateFails(16, {c.argument, {.type = command}},
                                  c.withRootSignature ? rootSignature.Get() : RootSignatureHandle{}),
                      c.result);
        }
    }

    // One command binds the buffers, and its length has eight bits.
    std::vector<IndirectArgumentDesc> buffers(65, sim::VertexBufferArgument(0));
    buffers.push_back({.type = Type::Draw});
    // 65 buffers need 1 + 4 * 65 = 261 dwords, a length of 259, and eight bits end at 255.
    EXPECT_EQ(CreateFails(16, buffers), E_INVALIDARG);
    // Erasing at the front leaves the draw last. 64 buffers make 257 dwords, and 257 - 2 = 0xFF is
    // the largest length that fits.
    buffers.erase(buffers.begin());
    const sim::CommandSignature most = sim::MakeCommandSignature(device, 16, buffers);
    const Dwords commands = DwordsIn(Inside(most).Variant(0).commandTemplate);
    EXPECT_EQ(commands.at(0), 0x780800FFu);
    EXPECT_EQ(commands.size(), 1 + 4 * 64 + 10u);
}

TEST_F(CommandSignatureTest, ASignatureWithoutArgumentsGivesBackItsMemory)
{
    // Taken after the fixture has made its own root signature, so the difference is down to the
    // command signature alone.
    const size_t before = runtime.memory.Live().size();
    {
        const sim::CommandSignature signature = sim::MakeCommandSignature(device, 16, {});
        // Memory is held as long as the handle lives, even though no variant is built.
        EXPECT_GT(runtime.memory.Live().size(), before);
        EXPECT_TRUE(Inside(signature).NoBindingChanges());
        EXPECT_FALSE(Inside(signature).Variant(0).built);
    }
    EXPECT_EQ(runtime.memory.Live().size(), before);
}

TEST_F(CommandSignatureTest, CompilesEachPatchProgramOnceAndThenLoadsIt)
{
    const std::vector<IndirectArgumentDesc> withConstants{sim::RootConstantsArgument(0, 1), {.type = Type::Draw}};
    const auto make = [&](const sim::Device& on, const std::vector<IndirectArgumentDesc>& arguments,
                          RootSignatureHandle root) { return sim::MakeCommandSignature(on, 20, arguments, root); };
    const auto compiled = [&](const auto& create) {
        compiler.ClearCalls();
        create();
        return Compiles();
    };
    // Each built variant costs one compile: a plain draw has one, root constants add a second, a
    // dispatch has two and a mesh dispatch none. The stores add up to 1 + 2 + 2 = 5.
    EXPECT_EQ(compiled([&] { make(device, {{.type = Type::Draw}}, {}); }), 1u);
    EXPECT_EQ(compiled([&] { make(device, withConstants, rootSignature); }), 2u);
    EXPECT_EQ(compiled([&] { make(device, {{.type = Type::Dispatch}}, {}); }), 2u);
    EXPECT_EQ(compiled([&] { make(device, {{.type = Type::DispatchMesh}}, {}); }), 0u);
    const size_t stores = cache.stores.size();
    EXPECT_EQ(stores, 5u);

    // A second device on the same adapter shares the shader cache, so it can find what the first
    // one stored. Its root signature is made from the same parameters because the key includes the
    // hash of the root signature's description.
    const sim::Device otherDevice(adapter);
    const sim::RootSignature otherRoot = sim::MakeRootSignature(
        otherDevice, {sim::Constants(2), sim::Constants(4), sim::RootView(RootParameterType::ConstantBuffer)});
    compiler.ClearCalls();
    const sim::CommandSignature loaded = make(otherDevice, withConstants, otherRoot);
    EXPECT_EQ(Compiles(), 0u);
    EXPECT_EQ(cache.stores.size(), stores);
    const CommandSignature& inside = Inside(loaded);
    EXPECT_EQ(inside.PatchLaunchOf(0).indirectDataSize,
              Inside(make(device, withConstants, rootSignature)).PatchLaunchOf(0).indirectDataSize);
    EXPECT_FALSE(inside.PatchLaunchOf(2).payload.empty());
}

TEST_F(CommandSignatureTest, StoresEachPatchProgramAsAComputeValueUnderItsKey)
{
    const sim::CommandSignature signature = sim::MakeCommandSignature(
        device, 20, {sim::RootConstantsArgument(0, 1), {.type = Type::Draw}}, rootSignature.Get());
    const CommandSignature& inside = Inside(signature);
    ASSERT_EQ(cache.stores.size(), 2u);
    EXPECT_NE(cache.stores[0].key, cache.stores[1].key);
    // Programs are stored in the order of their variants, so the first store belongs to variant 0
    // and the second to variant 2.
    for (const auto& [store, variant] : {std::pair{cache.stores[0], 0u}, std::pair{cache.stores[1], 2u}}) {
        SCOPED_TRACE(variant);
        EXPECT_EQ(store.handle, ShaderCacheHandle{});
        const std::vector<std::byte>& value = cache.values.at(store.key);
        ASSERT_EQ(value.size(), store.size);
        // The unnamed argument only selects the type to read. The bytes are copied out because an
        // offset such as 8 + 281 = 289 is not aligned for the type.
        const auto at = [&]<class T>(T, size_t offset) {
            T read;
            std::memcpy(&read, value.data() + offset, sizeof read);
            return read;
        };
        // The length of the third block, then the compute record that carries it.
        constexpr size_t Head = 8;
        const uint32_t indirectDataSize = at(uint32_t{}, Head + 281);
        EXPECT_EQ(indirectDataSize, inside.PatchLaunchOf(variant).indirectDataSize);
        // A launch's data is the root arguments followed by the payload, so the third block is as
        // long as what the root arguments leave over.
        const uint64_t third = at(uint64_t{}, 0);
        EXPECT_EQ(third, indirectDataSize - inside.PatchLayout().rootArgumentSize);
        // The value is a fixed 391 bytes plus five parts whose sizes it states itself: three
        // lengths in bytes and two counts, of entries of 12 and of 39 bytes.
        EXPECT_EQ(value.size(), 391 + at(uint32_t{}, Head + 265) + at(uint64_t{}, Head + 345) + third +
                                    12 * at(uint32_t{}, Head + 298) + 39 * at(uint32_t{}, Head + 20));
    }
}

/// The key outlives the process, so its words are taken here in their stored order, from the signature's own parts.
TEST_F(CommandSignatureTest, KeysEachPatchProgramByEveryInputOfItsBuildInTheirStoredOrder)
{
    // Rounds up to whole words. The vector starts zeroed, so the bytes that pad the last word are
    // hashed as zeros: five bytes give two words, the second with three zero bytes.
    const auto wordsOf = [](ByteSpan bytes) {
        Dwords words((bytes.size() + 3) / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    };
    // Builds the expected key again from the signature's parts. The hash depends on the position
    // of each word, so moving, adding or dropping one in the real key makes programs already
    // stored impossible to find.
    const auto keyOf = [&](const CommandSignature& inside, const RootSignature* root, uint32_t variant, uint32_t mode) {
        const SignatureVariant& built = inside.Variant(variant);
        const RootSignatureLayout& layout = inside.PatchLayout();
        Dwords words;
        const auto append = [&](const Dwords& more) { words.insert(words.end(), more.begin(), more.end()); };
        // Without a root signature nothing is put in place of its hash, not even zeros.
        if (root != nullptr) {
            append({Low32(root->DescHash()), High32(root->DescHash())});
        }
        // The parameter offsets go in by content, with their length in bytes read from byte 32 of
        // the layout. Their address would differ in another process and give another key.
        append(
            wordsOf({reinterpret_cast<const std::byte*>(layout.offsets), Load<uint32_t>(BytesOf(layout).data() + 32)}));
        // Bytes 16 to 103 of the layout, which are 22 words.
        append(wordsOf(BytesOf(layout).subspan(16, 104 - 16)));
        append(wordsOf(built.commandTemplate));
        // Command pairs come before root-table pairs, with no count or separator between the
        // lists.
        for (const std::vector<PatchPair>* pairs : {&built.commandPatches, &built.rootTablePatches}) {
            for (const PatchPair& pair : *pairs) {
                append({pair.destination, pair.source});
            }
        }
        append(built.createTimeRecord);
        // The variant is part of the key so that the programs of one signature never share an
        // entry.
        append({variant, mode});
        return CityHash64(std::as_bytes(std::span(words)));
    };

    const sim::CommandSignature draw = sim::MakeCommandSignature(
        device, 24, {sim::RootConstantsArgument(1, 2, 1), {.type = Type::Draw}}, rootSignature);
    ASSERT_EQ(cache.stores.size(), 2u);
    EXPECT_EQ(cache.stores[0].key, keyOf(Inside(draw), &ObjectOf(rootSignature.Get()), 0, 4));
    EXPECT_EQ(cache.stores[1].key, keyOf(Inside(draw), &ObjectOf(rootSignature.Get()), 2, 4));

    const sim::CommandSignature dispatch = sim::MakeCommandSignature(device, 12, {{.type = Type::Dispatch}});
    ASSERT_EQ(cache.stores.size(), 4u);
    // The draw's two stores come first, so the dispatch's are at 2 and 3. Its mode is 1 where the
    // draw's is 4.
    EXPECT_EQ(cache.stores[2].key, keyOf(Inside(dispatch), nullptr, 0, 1));
    EXPECT_EQ(cache.stores[3].key, keyOf(Inside(dispatch), nullptr, 1, 1));
}

/// Each variant's patch kernel has its own descriptor in the signature's dynamic state, on a boundary of its own.
TEST_F(CommandSignatureTest, EachPatchLaunchPointsAtItsOwnDescriptorAndKernel)
{
    const sim::CommandSignature signature = sim::MakeCommandSignature(device, 12, {{.type = Type::Dispatch}});
    const CommandSignature& inside = Inside(signature);
    // The allocations are told apart by position: the kernels' code is first and the dynamic state
    // with the descriptors second.
    const std::vector<GpuAllocation> memory = inside.Allocations();
    const GpuAllocation& code = memory.at(0);
    const GpuAllocation& dynamicState = memory.at(1);
    std::vector<uint32_t> starts;
    for (const uint32_t variant : {0u, 1u}) {
        SCOPED_TRACE(variant);
        const PatchLaunchBlock& launch = inside.PatchLaunchOf(variant);
        EXPECT_EQ(DwordsOf(launch.fence), (Dwords{0x70040000, 0}));
        const Dwords pointer = DwordsOf(launch.descriptorPointer);
        EXPECT_EQ((Dwords{pointer[0], pointer[1], pointer[2]}), (Dwords{0x70020002, 0, 32}));
        // Descriptors lie 64 bytes apart, so variant 1 reads its own at the start of the dynamic
        // state plus 64.
        EXPECT_EQ(pointer[3], dynamicState.heapOffset + 64 * variant);
        // The size of the data has seventeen bits in the launch, so it can be 0x1FFFF at most.
        EXPECT_EQ(launch.launch.dwords[2] & 0x1FFFF, launch.indirectDataSize);
        // A patch launch runs a single group. Dwords 7, 10 and 12 are bytes 28, 40 and 48, where a
        // dispatch template takes its group counts.
        EXPECT_EQ((Dwords{launch.launch.dwords[7], launch.launch.dwords[10], launch.launch.dwords[12]}),
                  (Dwords{1, 1, 1}));
        EXPECT_EQ(launch.frontEnd.dwords[1] >> 10, 0u);

        const auto descriptor = Load<KernelDescriptorRecord>(dynamicState.cpuAddress + 64 * variant);
        starts.push_back(descriptor.Get(KernelDescriptorRecord::KernelStart));
        EXPECT_EQ(starts.back() % 64, 0u);
    }
    // The second kernel follows the first, and 512 bytes are to spare behind the last.
    EXPECT_EQ(starts[0], code.heapOffset);
    EXPECT_GT(starts[1], starts[0]);
    // The distance between the two starts serves as the size of either kernel.
    EXPECT_GE(code.size, 2 * (starts[1] - starts[0]) + 512);
}

TEST_F(CommandSignatureTest, APatchLaunchLetsAsManyGroupsHoldTheirDataAsTheCacheHasRoomFor)
{
    for (const uint32_t product : {0u, 29u}) {
        SCOPED_TRACE(product);
        AdapterRecord record = sim::DefaultAdapterRecord();
        PlatformBlock platform = record.Get(AdapterValue::Platform);
        platform.product = product;
        record.Set(AdapterValue::Platform, platform);
        // A cache small enough that the limit shows.
        record.Set(AdapterValue::L3BankCount, 1);
        // The device is built from the record, so both changes to the record have to come before
        // this line.
        const TestDevice test(record);
        const sim::CommandSignature signature = sim::MakeCommandSignature(test.device, 20, {{.type = Type::Draw}});
        const PatchLaunchBlock& launch = Inside(signature).PatchLaunchOf(0);

        // Two words of the hardware table, and the share of the cache for launch data in the GPGPU division.
        const HardwareTable table = record.Get(AdapterValue::Hardware);
        const auto word = [&](size_t offset) {
            uint32_t value;
            std::memcpy(&value, table.data() + offset, sizeof value);
            return value;
        };
        const uint32_t ways = product == 29 ? 16 : 32;
        // Rounds up to units of 32 bytes: 100 bytes would be (100 + 31) / 32 = 4 units.
        const uint32_t units = (launch.indirectDataSize + 31) / 32;
        ASSERT_NE(units, 0u);
        // The products are formed before the shifts, which together multiply by 128; then 64 units
        // are set aside. If the two table words multiplied to 1, 16 ways would give 16 * 128 - 64
        // = 1984 units, and with 16 units a group 124 groups would fit. The clamp keeps at least
        // one group and at most 128.
        const uint32_t expected =
            std::clamp(((word(8) * word(52) * ways << 12 >> 5) - 64) / units, uint32_t{1}, uint32_t{128});
        EXPECT_EQ(launch.frontEnd.dwords[3] >> 8 & 0xFF, expected);
        // A result below 128 shows that the upper limit did not hide the division.
        if (product == 29) {
            EXPECT_LT(expected, 128u);
        }
        EXPECT_EQ(launch.frontEnd.dwords[5], units << 16);
    }
}

/// Every execution writes a patch launch's data from the layout's root arguments and the payload, and puts its
/// images into the stream as they are. A stored program whose data cannot hold them is no use, and is built again.
TEST_F(CommandSignatureTest, CompilesAgainAStoredPatchProgramWhoseDataCannotHoldItsArguments)
{
    // A stored value opens with the eight-byte length of its third block, and the kernel's head
    // follows, so offsets into the head are counted from here.
    constexpr size_t Head = sizeof(uint64_t);
    const std::vector<IndirectArgumentDesc> draw{{.type = Type::Draw}};
    const uint32_t expected = Inside(sim::MakeCommandSignature(device, 16, draw)).PatchLaunchOf(0).indirectDataSize;
    // Also checks that the cache still holds one value, so a program that is built again has to
    // replace the damaged one and not appear under a second key.
    const auto uniqueValue = [&]() -> std::vector<std::byte>& {
        EXPECT_EQ(cache.values.size(), 1u);
        return cache.values.begin()->second;
    };
    const std::vector<std::byte> good = uniqueValue();
    // The value's first word is the payload's length, and the rest of the data is root arguments.
    const uint32_t rootArgumentSize = expected - Low32(Load<uint64_t>(good.data()));

    using Damage = std::function<void(std::vector<std::byte>&)>;
    // The sizes sit just outside what can work. rootArgumentSize + 4 leaves the payload four
    // bytes, fewer than it needs, and 1 << 17 is one more than the seventeen bits of a launch can
    // hold.
    const std::pair<const char*, Damage> damages[] = {
        {"data smaller than the root arguments",
         [](auto& value) { Store(&value[Head + offsetof(ComputeKernelHead, indirectDataSize)], uint32_t{32}); }},
        {"a payload that reaches into the root arguments",
         [&](auto& value) {
             Store(&value[Head + offsetof(ComputeKernelHead, indirectDataSize)], rootArgumentSize + 4);
         }},
        {"data beyond what a launch can say",
         [](auto& value) { Store(&value[Head + offsetof(ComputeKernelHead, indirectDataSize)], uint32_t{1} << 17); }},
        {"another launch header",
         [](auto& value) { Store(&value[Head + offsetof(ComputeKernelHead, launchCommand)], 0x7105000Cu); }},
        {"another front-end header",
         [](auto& value) { Store(&value[Head + offsetof(ComputeKernelHead, frontEndCommand)], 0x70000006u); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        // The sound bytes go back first, so each round tests one damage alone.
        uniqueValue() = good;
        damage(uniqueValue());
        compiler.ClearCalls();
        const sim::CommandSignature signature = sim::MakeCommandSignature(device, 16, draw);
        // A damaged entry costs one compile, and the creation still succeeds with the right size.
        EXPECT_EQ(Compiles(), 1u);
        EXPECT_EQ(Inside(signature).PatchLaunchOf(0).indirectDataSize, expected);
    }
}

/// A patch program goes into every execution as the compiler wrote it, so one that could not run fails the creation
/// and is never stored, where a later creation would load it.
TEST_F(CommandSignatureTest, AFaultyCompiledPatchProgramFailsTheCreationAndIsNotStored)
{
    using Fault = std::function<void(ComputeKernelHead&)>;
    const std::pair<const char*, Fault> faults[] = {
        {"data smaller than the root arguments", [](ComputeKernelHead& head) { head.indirectDataSize = 32; }},
        {"a payload that reaches into the root arguments", [](ComputeKernelHead& head) { head.indirectDataSize -= 4; }},
        {"another launch header", [](ComputeKernelHead& head) { Store(head.launchCommand, 0x7105000Cu); }},
    };
    for (const auto& [what, fault] : faults) {
        SCOPED_TRACE(what);
        // The hook alters the head of a freshly compiled program. Since nothing gets stored, the
        // next round has to compile again and so meets its own fault.
        compiler.onPatchProgram = fault;
        // A program at fault gives E_FAIL, unlike a refused argument, which gives E_INVALIDARG.
        EXPECT_EQ(CreateFails(16, {{.type = Type::Draw}}), E_FAIL);
        EXPECT_TRUE(cache.stores.empty());
    }
}

TEST_F(CommandSignatureTest, APatchLaunchsFrontEndCarriesNothingButItsDataUnitsInDwordFive)
{
    const std::vector<IndirectArgumentDesc> draw{{.type = Type::Draw}};
    const uint32_t units =
        (Inside(sim::MakeCommandSignature(device, 16, draw)).PatchLaunchOf(0).indirectDataSize + 31) / 32;
    ASSERT_EQ(cache.values.size(), 1u);
    std::vector<std::byte>& value = cache.values.begin()->second;
    // Plants a value in dword 5 of the stored front-end command, 5 * 4 = 20 bytes into it.
    Store(&value[sizeof(uint64_t) + offsetof(ComputeKernelHead, frontEndCommand) + 5 * sizeof(uint32_t)], 0x1234u);
    compiler.ClearCalls();
    const sim::CommandSignature loaded = sim::MakeCommandSignature(device, 16, draw);
    // No compile means that the altered program was accepted, unlike one with a changed header.
    // The dword is then set from the size of the data, so nothing of 0x1234 is left in it.
    EXPECT_EQ(Compiles(), 0u);
    EXPECT_EQ(Inside(loaded).PatchLaunchOf(0).frontEnd.dwords[5], units << 16);
}

TEST_F(CommandSignatureTest, AnOlderRuntimeCompilesEveryTimeAndStoresNothing)
{
    const TestDevice older(Interface::C000A);
    const sim::ShaderCache& olderCache = older.adapter.shaderCache;
    compiler.ClearCalls();
    for (int time = 0; time < 2; ++time) {
        sim::MakeCommandSignature(older.device, 16, {{.type = Type::Draw}});
    }
    // The second creation has nothing to load and compiles again. The cache of this adapter is not
    // even asked.
    EXPECT_EQ(Compiles(), 2u);
    EXPECT_TRUE(olderCache.gets.empty());
    EXPECT_TRUE(olderCache.stores.empty());
}

TEST(CommandSignatureFailureTest, AFailedCreationLeavesNothingBehind)
{
    // Works on the device that the sweep passes in, without the fixture. The body makes a draw
    // with root constants and a dispatch, so variants 0, 1 and 2 are all built on the way, and it
    // keeps none of what it makes.
    SweepFailures([](sim::Device& device) {
        const sim::RootSignature root = sim::MakeRootSignature(device, {sim::Constants(4)});
        sim::MakeCommandSignature(device, 20, {sim::RootConstantsArgument(0, 1), {.type = Type::Draw}}, root);
        sim::MakeCommandSignature(device, 12, {{.type = Type::Dispatch}});
    });
}

TEST_F(CommandSignatureTest, MeshAndRayDispatchesGetNoTemplate)
{
    for (const Type type : {Type::DispatchMesh, Type::DispatchRays}) {
        const sim::CommandSignature signature = sim::MakeCommandSignature(device, 12, {{.type = type}});
        // A signature without arguments has no template either, yet it answers true here, so the
        // lack of a template does not say that bindings stay unchanged.
        EXPECT_FALSE(Inside(signature).NoBindingChanges());
        EXPECT_FALSE(Inside(signature).Variant(0).built);
    }
}

} // namespace
} // namespace NUVRA
