/*
 * Checks the 64-bit hash that a state object gets from its description, by building the expected
 * value by hand and comparing it with the hash of an object created through the device. The
 * expected value is a chain of steps: the type, the number of subobjects, then one step with the
 * hashes of the subobjects, each a chain of its own begun at the same constant. Adding to an
 * object appends a further step with that object's hash. The other checks cover which descriptions
 * are refused and which missing things count as zero instead.
 */
#include "base/word_mixer.h"
#include "pipelines/root_signature.h"
#include "pipelines/state_object.h"
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using namespace DeviceSlot;

/// One step of the hash over the words of the parts in turn: the first state word starts afresh, the others continue
/// from `hash`.
uint64_t Feed(uint64_t hash, const std::vector<Dwords>& parts)
{
    WordMixer mixer(hash);
    for (const Dwords& part : parts) {
        for (const uint32_t word : part) {
            mixer.Add(word);
        }
    }
    return mixer.Value();
}

// Takes the words as one part of a single step. Where a step ends matters, as a new mixer starts
// there: `Feed(Feed(D, {3}), {0})` is two steps, `Feed(D, {3, 0})` would be one.
uint64_t Feed(uint64_t hash, std::initializer_list<uint32_t> words)
{
    return Feed(hash, std::vector<Dwords>{Dwords(words)});
}

// Start of the object's own chain and again of the chain of each subobject, so a subobject's hash
// does not depend on its place in the list.
constexpr uint64_t D = 0x71374491B5C0FBCF;

class StateObjectTest : public PipelineTest {
protected:
    sim::Object<StateObject> Create(const StateObjectArgs& args)
    {
        return device.Create<StateObject, CalcPrivateStateObjectSize, CreateStateObject, DestroyStateObject>(
            args, RuntimeStateObjectHandle{});
    }

    // The object is a temporary that is gone when this returns, so two calls with the same
    // arguments hash two separate objects.
    uint64_t HashOf(const StateObjectArgs& args) { return ObjectOf(Create(args).Get()).Hash(); }

    HRESULT ResultOf(const StateObjectArgs& args)
    {
        return sim::ResultOf([&] { Create(args); });
    }
};

TEST_F(StateObjectTest, HashesTheTypeAndEachSubobjectInTurn)
{
    // The count is fed even when it is 0, as a step after the type; no step for subobjects
    // follows.
    EXPECT_EQ(HashOf({.type = 3}), Feed(Feed(D, {3}), {0}));

    const StateObjectConfigDesc config{.flags = 5};
    const StateSubobject subobjects[] = {{SubobjectType::StateObjectConfig, &config}, {SubobjectType{7}, nullptr}};
    // Type 1 and count 2 are two steps; both subobject hashes then share a single step of four
    // words. The config gives its type 0 and its flags 5, while type 7 has no description and
    // gives just its type.
    const uint64_t head = Feed(Feed(D, {1}), {2});
    const uint64_t first = Feed(Feed(D, {0}), {5});
    const uint64_t second = Feed(D, {7});
    EXPECT_EQ(HashOf({1, 2, subobjects}), Feed(head, {Low32(first), High32(first), Low32(second), High32(second)}));
}

/// Two bytes of memory for each character, 0 for no characters.
Dwords Str(const wchar_t* text)
{
    // A null pointer and an empty string both end as 0 and cannot be told apart. For two
    // characters, four bytes are hashed.
    const size_t length = text ? std::wcslen(text) : 0;
    const uint64_t hash =
        length != 0 ? WordMixer().HashBytes(std::as_bytes(std::span(text, length)).first(2 * length)).Value() : 0;
    return {Low32(hash), High32(hash)};
}

Dwords Halves(uint64_t value)
{
    return {Low32(value), High32(value)};
}

TEST_F(StateObjectTest, HashesEveryWordThatEachKindOfSubobjectGives)
{
    // A null array is accepted because the count is 0. The collection has to stay alive, as
    // `existing` refers to it by handle.
    const auto collection = Create({2, 0, nullptr});
    const uint64_t collectionHash = ObjectOf(collection.Get()).Hash();

    const uint32_t code[] = {0x4C495844, 3, 0xABCD};
    const ExportDesc exports[] = {{L"main", nullptr, 0}, {L"ab", L"cd", 7}};
    const DxilLibraryDesc library{code, 2, exports};
    const ExistingCollectionDesc existing{collection.Get(), 0, nullptr};
    const HitGroupDesc hitGroup{L"hg", 2, L"any", nullptr, L"isect", 0x55};
    const ExportSummaryEntry entries[] = {{L"x", L"", {}, 0x11}, {nullptr, L"yz", {}, 0x22}};
    const ExportSummaryDesc summary{2, entries, 0x33};
    const ConfigPairDesc shaderConfig{8, 16};
    const RootSignatureSubobjectDesc noSignature{};
    const StateSubobject subobjects[] = {
        {SubobjectType::DxilLibrary, &library},       {SubobjectType::ExistingCollection, &existing},
        {SubobjectType::HitGroup, &hitGroup},         {SubobjectType::ExportSummary, &summary},
        {SubobjectType::ShaderConfig, &shaderConfig}, {SubobjectType::LocalRootSignature, &noSignature},
    };

    // After the type 5 come the code, the export count 2 and then both exports in one step of
    // twelve words: for each, two words per name, the flags and a zero word.
    uint64_t dxil = Feed(Feed(Feed(D, {{5}}), {{0x4C495844, 3, 0xABCD}}), {{2}});
    dxil = Feed(dxil, {Str(L"main"), Str(nullptr), {0, 0}, Str(L"ab"), Str(L"cd"), {7, 0}});
    const uint64_t collected = Feed(Feed(Feed(D, {{6}}), {Halves(collectionHash)}), {{0}});
    // All members of a hit group share one step of twelve words. The numbers 2 and 0x55 are each
    // followed by a zero word, and the null name keeps its place as two zeros.
    const uint64_t group =
        Feed(Feed(D, {{11}}), {Str(L"hg"), {2, 0}, Str(L"any"), Str(nullptr), Str(L"isect"), {0x55, 0}});
    // Unlike the exports of a library, each entry is a step of its own, of ten words, and 0x33
    // closes the chain as another step. Feeding both entries in one call would give a different
    // hash.
    uint64_t summarized = Feed(Feed(D, {{0x100000}}), {{2}});
    summarized = Feed(summarized, {Str(L"x"), Str(L""), {0, 0, 0, 0, 0x11, 0}});
    summarized = Feed(Feed(summarized, {Str(nullptr), Str(L"yz"), {0, 0, 0, 0, 0x22, 0}}), {{0x33}});
    const uint64_t configured = Feed(Feed(D, {{9}}), {{8, 16}});
    // A null root signature is not refused: it feeds two zero words after the type 2.
    const uint64_t withoutSignature = Feed(Feed(D, {{2}}), {{0, 0}});

    const uint64_t head = Feed(Feed(D, {{1}}), {{6}});
    EXPECT_EQ(HashOf({1, 6, subobjects}),
              Feed(head, {Halves(dxil), Halves(collected), Halves(group), Halves(summarized), Halves(configured),
                          Halves(withoutSignature)}));
}

TEST_F(StateObjectTest, EqualDescriptionsAreEqualAndAnExportsFlagsCount)
{
    const uint32_t code[] = {0x4C495844, 3, 0xABCD};
    // Left mutable because `library` points at the array: a change here reaches `args` without
    // rebuilding a description.
    ExportDesc exports[] = {{L"main", nullptr, 0}, {L"other", L"renamed", 1}};
    const DxilLibraryDesc library{code, 2, exports};
    const auto signature = sim::MakeRootSignature(device, {sim::Constants(2)});
    const RootSignatureSubobjectDesc global{signature};
    const wchar_t* const hitGroupName = L"group";
    const HitGroupDesc hitGroup{hitGroupName, 1, nullptr, L"closest", nullptr, 9};
    const ConfigPairDesc pipelineConfig{1, 2};
    const StateSubobject subobjects[] = {
        {SubobjectType::DxilLibrary, &library},
        {SubobjectType::GlobalRootSignature, &global},
        {SubobjectType::HitGroup, &hitGroup},
        {SubobjectType::PipelineConfig, &pipelineConfig},
    };
    const StateObjectArgs args{3, 4, subobjects};
    const uint64_t hash = HashOf(args);
    EXPECT_EQ(HashOf(args), hash);

    exports[1].flags = 2;
    EXPECT_NE(HashOf(args), hash);
    // Put back before the next check, as `sameCode` shares these exports and is compared with the
    // first hash.
    exports[1].flags = 1;

    // Only the words of the code that its length word names are hashed.
    const uint32_t longer[] = {0x4C495844, 3, 0xABCD, 0x1234};
    // The code also lies at another address here, so the equal hash shows that contents count and
    // pointers do not.
    const DxilLibraryDesc sameCode{longer, 2, exports};
    const StateSubobject withSameCode[] = {
        {SubobjectType::DxilLibrary, &sameCode}, subobjects[1], subobjects[2], subobjects[3]};
    EXPECT_EQ(HashOf({3, 4, withSameCode}), hash);
}

TEST_F(StateObjectTest, AddingFeedsTheExistingObjectLast)
{
    const StateObjectConfigDesc config{.flags = 1};
    const StateSubobject subobjects[] = {{SubobjectType::StateObjectConfig, &config}};
    const auto existing = Create({1, 1, subobjects});
    const uint64_t existingHash = ObjectOf(existing.Get()).Hash();

    // Type and subobjects are those of the existing object, so the chain arrives at `existingHash`
    // before the last step. The value therefore stands twice in the expectation: as the running
    // hash and as the words fed to it.
    const AddToStateObjectArgs args{1, 1, subobjects, existing.Get()};
    const auto added =
        device.Create<StateObject, CalcPrivateAddToStateObjectSize, AddToStateObject, DestroyStateObject>(
            args, RuntimeStateObjectHandle{});
    EXPECT_EQ(ObjectOf(added.Get()).Hash(), Feed(existingHash, {Low32(existingHash), High32(existingHash)}));
    EXPECT_EQ(device.Call<CalcPrivateAddToStateObjectSize>(&args), 32u);

    // A record that holds no object feeds a zero hash.
    const sim::PrivateMemory empty(32);
    *empty.Record() = {};
    const AddToStateObjectArgs toNothing{1, 1, subobjects, StateObjectHandle{empty.Record()}};
    const auto addedToNothing =
        device.Create<StateObject, CalcPrivateAddToStateObjectSize, AddToStateObject, DestroyStateObject>(
            toNothing, RuntimeStateObjectHandle{});
    EXPECT_EQ(ObjectOf(addedToNothing.Get()).Hash(), Feed(existingHash, {0, 0}));

    // Adding nothing is refused, whereas creating an object without subobjects succeeds.
    const AddToStateObjectArgs withoutSubobjects{1, 0, nullptr, existing.Get()};
    const sim::PrivateMemory memory(32);
    EXPECT_EQ(device.Try<AddToStateObject>(&withoutSubobjects, StateObjectHandle{memory.Record()},
                                           RuntimeStateObjectHandle{}),
              E_INVALIDARG);
}

TEST_F(StateObjectTest, RefusesMissingDescriptionsAndCollections)
{
    const StateSubobject noConfig[] = {{SubobjectType::StateObjectConfig, nullptr}};
    EXPECT_EQ(ResultOf({0, 1, noConfig}), E_INVALIDARG);
    // A null handle is refused, in contrast to the handle below, which points to an empty record.
    const ExistingCollectionDesc collection{};
    const StateSubobject noCollection[] = {{SubobjectType::ExistingCollection, &collection}};
    EXPECT_EQ(ResultOf({0, 1, noCollection}), E_INVALIDARG);
    // A collection record that holds no object is no error: it hashes as zero.
    const sim::PrivateMemory empty(32);
    *empty.Record() = {};
    const ExistingCollectionDesc emptyCollection{StateObjectHandle{empty.Record()}, 0, nullptr};
    const StateSubobject toNothing[] = {{SubobjectType::ExistingCollection, &emptyCollection}};
    const uint64_t collected = Feed(Feed(Feed(D, {{6}}), {{0, 0}}), {{0}});
    EXPECT_EQ(HashOf({0, 1, toNothing}), Feed(Feed(Feed(D, {0}), {1}), {Halves(collected)}));
    // One subobject is announced without an array; a null array passes when the count is 0.
    EXPECT_EQ(ResultOf({0, 1, nullptr}), E_INVALIDARG);
}

} // namespace
} // namespace NUVRA
