/*
 * Checks how the reads that a shader reports become a binding map, which holds for one stage the
 * bindings whose values may be watched. Reads are grouped into slots by binding, into entries by
 * key and into pairs of offset and weight; light ones are then pruned by the weight limit of the
 * stage. Some tests feed made-up reads to CreateForStage through MapOf. Others create pipelines on
 * a device whose settings they switch on first, as a new device makes no maps.
 */
#include "base/word_mixer.h"
#include "pipelines/binding_map.h"
#include "pipelines/root_signature.h"
#include "tests/pipelines/pipeline_fixture.h"

#include <fstream>

namespace NUVRA {
namespace {

using Kind = ResourceUsageKind;

// Fields that are not set here stay zero. The weight is what the limits are compared with, and
// whole marks a read that is kept as a whole and not as a pair.
ResourceUsage Read(Kind kind, uint32_t rootOffset, uint32_t key, uint32_t rangeOffset, uint32_t readOffset,
                   uint32_t weight, bool whole = false)
{
    ResourceUsage usage{};
    usage.kind = kind;
    usage.rootOffset = rootOffset;
    usage.key = key;
    usage.rangeOffset = rangeOffset;
    usage.whole = whole;
    usage.readOffset = readOffset;
    usage.weight = weight;
    return usage;
}

// The stage code serves both as the index into weightLimits and as the number of the bit in the
// stage mask.
constexpr uint32_t Vertex = 1;

// Starts with the stages off and gives a limit to the vertex stage alone. With the default limit
// of 0 no weight is too light to keep.
BindingMapSettings AllReads(uint32_t limit = 0)
{
    BindingMapSettings settings = BindingMapSettings::Off();
    settings.weightLimits[Vertex] = limit;
    settings.rootConstantReads = settings.tableReads = true;
    return settings;
}

// Also checks the mask for its callers: the bit of the stage, 1 << 1 = 2, is set if a map was
// made, and the mask stays 0 if not.
std::unique_ptr<BindingMap> MapOf(const std::vector<ResourceUsage>& reads, const BindingMapSettings& settings,
                                  const RootSignature* rootSignature = nullptr)
{
    uint32_t mask = 0;
    const std::atomic<uint32_t> frames = 10;
    auto map = BindingMap::CreateForStage({.settings = settings, .trackers = nullptr, .presentCount = &frames},
                                          {.stage = Vertex, .usage = reads, .shaderHash = {}, .shaderKey = 0},
                                          rootSignature, mask);
    EXPECT_EQ(mask, map ? 1u << Vertex : 0u);
    return map;
}

// Takes the live pairs alone. The vector may hold more than livePairCount, so its size does not
// tell how many were kept.
std::vector<std::pair<uint32_t, uint32_t>> PairsOf(const BindingEntry& entry)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const BindingPair& pair : std::span(entry.pairs).first(entry.livePairCount)) {
        pairs.emplace_back(pair.offset, pair.weight);
    }
    return pairs;
}

using BindingMapTest = PipelineTest;

TEST_F(BindingMapTest, AStageThatIsOffOrReadsNothingHasNoMap)
{
    const std::vector reads{Read(Kind::RootConstants, 4, 0, 0, 0, 1)};
    EXPECT_EQ(MapOf(reads, BindingMapSettings::Off()), nullptr);
    EXPECT_EQ(MapOf({}, AllReads()), nullptr);

    BindingMapSettings noReads = AllReads();
    noReads.rootConstantReads = noReads.tableReads = false;
    // The reads are present but their kinds are switched off. Unlike a stage that is off, this
    // gives a map, which has no slots and still counts as active.
    const auto map = MapOf({reads[0], Read(Kind::TableBuffer, 8, 1, 0, 0, 1)}, noReads);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->Slots().empty());
    EXPECT_TRUE(map->Active());
    // A new map starts one frame behind the present count, which MapOf sets to 10.
    EXPECT_EQ(map->LastFrame(), 9u);
}

TEST_F(BindingMapTest, GroupsReadsByBindingAndKey)
{
    // Nine reads give five slots, in the order in which their bindings first appear. The two root
    // constants share a slot, where the root offset serves as the key. The table reads at root
    // offset 32 are split by their range offsets, 4 and 8.
    const auto map = MapOf(
        {
            Read(Kind::RootConstants, 4, 0, 0, 16, 5),
            Read(Kind::RootConstants, 8, 0, 0, 0, 5),
            Read(Kind::TableBuffer, 32, 1, 4, 0, 3),
            Read(Kind::TableBuffer, 32, 2, 4, 8, 7),
            Read(Kind::TableBuffer, 32, 1, 8, 0, 3),
            Read(Kind::TableBuffer, 32, 1, 4, 0, 9),
            Read(Kind::TableBuffer, 32, 1, 4, 4, 2),
            Read(Kind::RootDescriptor, 40, 3, 12, 0, 1, true),
            Read(Kind{7}, 48, 5, 0, 0, 1),
        },
        AllReads());
    ASSERT_EQ(map->Slots().size(), 5u);
    const BindingSlot& constants = map->Slots()[0];
    EXPECT_EQ(constants.identity, (BindingIdentity{Kind::RootConstants, 0, 0, 0}));
    ASSERT_EQ(constants.entries.size(), 2u);
    EXPECT_EQ(constants.entries[0].key, 4u);
    EXPECT_EQ(constants.entries[1].key, 8u);

    const BindingSlot& table = map->Slots()[1];
    EXPECT_EQ(table.identity, (BindingIdentity{Kind::TableBuffer, 32, 0, 4}));
    ASSERT_EQ(table.entries.size(), 2u);
    // Two reads of offset 0 under key 1 weigh 3 and 9. They become one pair with the larger
    // weight, not with the sum of 12.
    EXPECT_THAT(PairsOf(table.entries[0]), ElementsAre(std::pair{0u, 9u}, std::pair{4u, 2u}));
    EXPECT_EQ(map->Slots()[2].identity, (BindingIdentity{Kind::TableBuffer, 32, 0, 8}));

    const BindingSlot& view = map->Slots()[3];
    // The range offset of 12 is dropped from the identity of a root descriptor.
    EXPECT_EQ(view.identity, (BindingIdentity{Kind::RootDescriptor, 40, 0, 0}));
    EXPECT_TRUE(view.entries[0].whole);
    EXPECT_EQ(view.entries[0].wholeWeight, 1u);
    EXPECT_EQ(view.entries[0].key, 3u);

    // A kind that the map does not know reads under key 0.
    ASSERT_EQ(map->Slots()[4].entries.size(), 1u);
    EXPECT_EQ(map->Slots()[4].entries[0].key, 0u);
}

TEST_F(BindingMapTest, KeepsTheHeaviestPairsAndPrunesByTheStagesLimit)
{
    std::vector<ResourceUsage> reads;
    for (uint32_t offset = 0; offset < 300; ++offset) {
        reads.push_back(Read(Kind::RootConstants, 4, 0, 0, 4 * offset, offset));
    }
    const auto many = MapOf(reads, AllReads());
    // The weights run from 0 to 299 and the entry keeps 255 pairs, heaviest first, so the lightest
    // that is left weighs 299 - 254 = 45.
    ASSERT_EQ(many->Slots()[0].entries[0].pairs.size(), 255u);
    EXPECT_EQ(many->Slots()[0].entries[0].pairs.front().weight, 299u);
    EXPECT_EQ(many->Slots()[0].entries[0].pairs.back().weight, 45u);

    // With a limit of 5 the pair of weight 2 goes and the one of weight 10 stays. Root offset 8
    // has just one read of weight 1, so its entry is dead, yet it remains in the slot behind the
    // live one.
    const auto limited = MapOf({Read(Kind::RootConstants, 4, 0, 0, 0, 10), Read(Kind::RootConstants, 4, 0, 0, 4, 2),
                                Read(Kind::RootConstants, 8, 0, 0, 0, 1)},
                               AllReads(5));
    EXPECT_EQ(limited->WeightLimit(), 5u);
    const BindingSlot& slot = limited->Slots()[0];
    EXPECT_EQ(slot.liveEntryCount, 1u);
    EXPECT_THAT(PairsOf(slot.entries[0]), ElementsAre(std::pair{0u, 10u}));
    EXPECT_EQ(slot.entries[1].state, BindingEntryState::Dead);

    // A read as heavy as the limit is kept, as a pair and as a whole.
    const auto atLimit =
        MapOf({Read(Kind::RootConstants, 4, 0, 0, 0, 5), Read(Kind::RootConstants, 8, 0, 0, 0, 5, true)}, AllReads(5));
    const BindingSlot& kept = atLimit->Slots()[0];
    EXPECT_EQ(kept.liveEntryCount, 2u);
    EXPECT_THAT(PairsOf(kept.entries[0]), ElementsAre(std::pair{0u, 5u}));
    EXPECT_TRUE(kept.entries[1].whole);

    // When the one slot has no live entry, the map turns inactive and its value table is empty.
    const auto allLight = MapOf({Read(Kind::RootConstants, 4, 0, 0, 0, 1)}, AllReads(5));
    EXPECT_EQ(allLight->LiveSlotCount(), 0u);
    EXPECT_FALSE(allLight->Active());
    EXPECT_TRUE(allLight->CreateValueTable().entries.empty());
}

TEST_F(BindingMapTest, StaticDataIsNotWatched)
{
    // Flag 8 declares the data static. A descriptor takes 4 bytes of the range offset, so 0 falls
    // in the first range and 4 in the second, static one.
    const DescriptorRange ranges[] = {
        {.type = DescriptorRangeType::ConstantBuffer, .descriptorCount = 1},
        {.type = DescriptorRangeType::ConstantBuffer, .descriptorCount = 1, .baseShaderRegister = 1, .flags = 8}};
    const auto signature = sim::MakeRootSignature(device, {sim::Table({ranges[0], ranges[1]})});
    const RootSignature& root = ObjectOf(signature.Get());
    const uint32_t tableOffset = Low32(root.ParameterOffsets()[0]);
    EXPECT_TRUE(IsBindingDynamic(&root, {Kind::TableBuffer, tableOffset, 0, 0}));
    EXPECT_FALSE(IsBindingDynamic(&root, {Kind::TableBuffer, tableOffset, 0, 4}));
    // Offset 8 lies past both ranges, and 1000 bytes further on there is no such table. What the
    // signature does not describe counts as dynamic.
    EXPECT_TRUE(IsBindingDynamic(&root, {Kind::TableBuffer, tableOffset, 0, 8}));
    EXPECT_TRUE(IsBindingDynamic(&root, {Kind::TableBuffer, tableOffset + 1000, 0, 4}));

    // A root view declared static is only static to reads of root views; a kind that is not known is dynamic.
    sim::Parameter view = sim::RootView(RootParameterType::ConstantBuffer);
    view.parameter.descriptor.flags = 8;
    const auto viewSignature = sim::MakeRootSignature(device, {view});
    const RootSignature& viewRoot = ObjectOf(viewSignature.Get());
    const uint32_t viewOffset = Low32(viewRoot.ParameterOffsets()[0]);
    EXPECT_FALSE(IsBindingDynamic(&viewRoot, {Kind::RootDescriptor, viewOffset, 0, 0}));
    EXPECT_TRUE(IsBindingDynamic(&viewRoot, {Kind::TableBuffer, viewOffset, 0, 0}));
    EXPECT_TRUE(IsBindingDynamic(&viewRoot, {static_cast<Kind>(3), viewOffset, 0, 0}));

    // A read of static data is pruned even with a limit of 0 if it weighs 100, and survives with
    // the largest weight, 0xFFFFFFFF. The survivor, key 2, was given second and has moved ahead of
    // the dead entry.
    const auto map = MapOf(
        {Read(Kind::TableBuffer, tableOffset, 1, 4, 0, 100), Read(Kind::TableBuffer, tableOffset, 2, 4, 0, 0xFFFFFFFF)},
        AllReads(), &root);
    const BindingSlot& slot = map->Slots()[0];
    ASSERT_EQ(slot.liveEntryCount, 1u);
    EXPECT_EQ(slot.entries[0].key, 2u);
    EXPECT_EQ(slot.entries[1].state, BindingEntryState::Dead);
}

/// The device turns every stage off. With settings that turn some on, each pipeline stage with a shader that reads
/// something gets its map, and the stage's statistics tracker counts each kernel that got one.
TEST_F(BindingMapTest, PipelinesBuildTheMapsOfTheStagesThatAreOn)
{
    const std::vector reads{Read(Kind::RootConstants, 4, 0, 0, 0, 1)};
    const auto shader = [&](sim::Stage stage, uint32_t salt, const sim::ShaderOptions& options = {}) {
        return sim::Shader(device, stage, rootSignature, sim::Bytecode({.salt = salt}, reads), options);
    };
    sim::ShaderOptions pixelOptions;
    // Bytes of 1 to 16 show the byte order of the report, which prints the last byte first.
    for (uint8_t i = 0; i < pixelOptions.hash.size(); ++i) {
        pixelOptions.hash[i] = i + 1;
    }
    const sim::Shader vertex = shader(sim::Stage::Vertex, 1);
    const sim::Shader pixel = shader(sim::Stage::Pixel, 2, pixelOptions);
    // Another shader object with the same hash.
    const sim::Shader pixelTwin = shader(sim::Stage::Pixel, 2, pixelOptions);
    const sim::Shader compute = shader(sim::Stage::Compute, 3);
    const sim::GraphicsPipeline like = Make();
    PipelineStateArgs graphicsArgs = like.Args();
    graphicsArgs.vertexShader = vertex;
    graphicsArgs.pixelShader = pixel;
    PipelineStateArgs computeArgs{};
    computeArgs.rootSignature = rootSignature;
    computeArgs.computeShader = compute;

    // Makes a pipeline, checks that the mask has exactly the bits of the stages with a map, and
    // returns those stages. The pipeline lives no longer than the call, so a repeated call creates
    // another one for the tracker to count.
    const auto mapsOf = [&](const PipelineStateArgs& args) {
        const auto pipeline = sim::MakePipelineState(device, args);
        const PipelineState& state = ObjectOf(pipeline.Get());
        const auto* graphics = PipelineAs<GraphicsPipelineState>(&state);
        const PipelineBindingMaps& maps =
            graphics ? graphics->BindingMaps() : Required(PipelineAs<ComputePipelineState>(&state)).BindingMaps();
        std::vector<uint32_t> stages;
        for (uint32_t stage = 0; stage < maps.maps.size(); ++stage) {
            if (maps.maps[stage] != nullptr) {
                stages.push_back(stage);
            }
        }
        EXPECT_EQ(maps.stageMask, [&] {
            uint32_t mask = 0;
            for (const uint32_t stage : stages) {
                mask |= 1u << stage;
            }
            return mask;
        }());
        return stages;
    };
    EXPECT_THAT(mapsOf(graphicsArgs), IsEmpty());
    EXPECT_THAT(mapsOf(computeArgs), IsEmpty());

    Device& driver = ObjectOf(device.Get());
    // This refers to the device's own settings, so the changes below apply to pipelines made from
    // here on.
    BindingMapSettings& settings = driver.BindingMaps().settings;
    settings.rootConstantReads = true;
    settings.weightLimits[0] = settings.weightLimits[1] = settings.weightLimits[5] = 0;
    const std::string name = "BindingMapTestPs";
    // The tracker is installed after the two calls that got no maps. Index 0 is the pixel stage.
    driver.ShaderStats()[0] = std::make_unique<ShaderStatsTracker>(".", name, 0);
    // The stage codes of the pixel, vertex and compute stages.
    EXPECT_THAT(mapsOf(graphicsArgs), ElementsAre(0u, 1u));
    EXPECT_THAT(mapsOf(graphicsArgs), ElementsAre(0u, 1u));
    EXPECT_THAT(mapsOf(computeArgs), ElementsAre(5u));
    // Turning the vertex stage off takes away its map and leaves that of the pixel stage, which is
    // counted as before.
    settings.weightLimits[1] = BindingMapSettings::StageOff;
    EXPECT_THAT(mapsOf(graphicsArgs), ElementsAre(0u));
    graphicsArgs.pixelShader = pixelTwin;
    EXPECT_THAT(mapsOf(graphicsArgs), ElementsAre(0u));

    // The pixel tracker counts by shader object: three pipelines made with one, one with its twin.
    driver.ShaderStats()[0].reset();
    const auto textOf = [&](const std::string& suffix) {
        const std::string path = ".\\" + name + suffix;
        std::ifstream file(path);
        std::string text{std::istreambuf_iterator<char>(file), {}};
        std::remove(path.c_str());
        return text;
    };
    // Four graphics pipelines were made with the tracker in place, hence 4. In the second report
    // the 2 stands for the two shader objects that share the hash, which have one line between
    // them.
    EXPECT_THAT(textOf("_ShaderReportGlobalStats.csv"), testing::HasSubstr("BaseShaderCreateCount, 4,\n"));
    EXPECT_EQ(textOf("_ShaderReport.csv"), "ShaderHash, CreateCount, ActiveCreateCount, ShaderDerivativeCount,\n"
                                           "0x100f0e0d0c0b0a090807060504030201, 2, 4, 0,\n");
}

TEST_F(BindingMapTest, AVariantHasNoMapsOfItsOwnAndAHashOfItsOwn)
{
    ObjectOf(device.Get()).BindingMaps().settings = AllReads();
    const std::vector reads{Read(Kind::RootConstants, 4, 0, 0, 0, 1)};
    const sim::Shader vertex(device, sim::Stage::Vertex, rootSignature, sim::Bytecode(KernelFeatures{}, reads),
                             sim::ShaderOptions{});
    const sim::GraphicsPipeline like = Make();
    PipelineStateArgs args = like.Args();
    args.vertexShader = vertex;
    const auto pipeline = sim::MakePipelineState(device, args);
    const GraphicsPipelineState& parent = Graphics(pipeline.Get());
    ASSERT_NE(parent.BindingMaps().stageMask, 0u);

    // A specialization in the description makes the pipeline a variant. The description is a copy,
    // so the parent keeps its own, and the pointer needs this object to live as long as it is
    // used.
    const Specialization specialization;
    GraphicsPipelineDesc desc = parent.Desc();
    desc.specialization = &specialization;
    const GraphicsPipelineState variant(ObjectOf(device.Get()).Pipelines(), desc);
    EXPECT_EQ(variant.BindingMaps().stageMask, 0u);
    EXPECT_THAT(variant.BindingMaps().maps, testing::Each(testing::IsNull()));

    // Builds the expected hash in two steps: the mode is mixed first, and the result seeds a
    // second mixer that takes the variant flag. Parent and variant differ in that flag alone.
    const auto hashOf = [](uint32_t mode, uint32_t isVariant) {
        return WordMixer(WordMixer().Add(mode).Value()).Add(isVariant).Value();
    };
    EXPECT_EQ(parent.Hash(), hashOf(0, 0));
    EXPECT_EQ(variant.Hash(), hashOf(0, 1));
}

TEST(BindingSlotTest, CompactionKeepsLiveEntriesInOrderAndReversesTheDeadOnes)
{
    // The count of 4 is stale, as two of the four entries below are dead, and compaction has to
    // bring it down to 2.
    BindingSlot slot{.identity = {}, .entries = {}, .liveEntryCount = 4, .compactPending = true};
    for (const auto& [key, state] : {std::pair{1u, BindingEntryState::Dead},
                                     {2u, BindingEntryState::Watched},
                                     {3u, BindingEntryState::Dead},
                                     {4u, BindingEntryState::HasCandidates}}) {
        slot.entries.push_back({.key = key, .state = state});
    }
    slot.CompactEntries();
    std::vector<uint32_t> keys;
    for (const BindingEntry& entry : slot.entries) {
        keys.push_back(entry.key);
    }
    // Keys 2 and 4 are live and keep their order. The dead ones, met as 1 and then 3, end up
    // behind them as 3, 1, so code that indexes entries must not rely on their old places.
    EXPECT_THAT(keys, ElementsAre(2, 4, 3, 1));
    EXPECT_EQ(slot.liveEntryCount, 2u);
    EXPECT_FALSE(slot.compactPending);
}

} // namespace
} // namespace NUVRA
