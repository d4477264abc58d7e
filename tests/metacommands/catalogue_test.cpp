/*
 * Checks how the simulated device answers questions about metacommands: which ones each interface
 * lists, their identifiers and names, their parameters for each stage, and their private sizes.
 * Listed and ParametersOf ask twice, first with a null array to learn the count and then with an
 * array of that size. Summary flattens a parameter list into one string, so that a whole stage can
 * be compared at once. Call is used where an answer is wanted, and Try where the test compares the
 * result code itself. Listings and summaries are compared in order, so a reordered catalogue fails
 * just as a wrong one does.
 */
#include "sim/video/video_probe.h"
#include "tests/support/test_device.h"

#include <velna/ddi_metacommands.h>
#include <velna/metacommand_descs.h>

#include <cstring>
#include <map>

namespace NUVRA {
namespace {

using namespace MetaCommandId;
using enum MetaCommandStage;
using Enumerate = DeviceSlot::EnumerateMetaCommands;
using EnumerateParameters = DeviceSlot::EnumerateMetaCommandParameters;
using Parameter = MetaCommandParameterDescription;

// Returns the identifiers in the order in which the driver writes them. `extra` asks for that many
// entries beyond the reported count: for C0046 nine are reported, and one extra entry brings out
// Unlisted as the tenth.
std::vector<Guid> Listed(const sim::Device& device, uint32_t extra = 0)
{
    // Starts from a number that no catalogue here reports, so a driver that leaves the count alone
    // is noticed. On an adapter without metacommands it has to come back as 0 for the list to be
    // empty.
    uint32_t count = 99;
    device.Call<Enumerate>(&count, nullptr);
    // The `+=` raises the count itself along with the array size, so the second call is told
    // exactly the capacity that was allocated.
    std::vector<MetaCommandDescription> descriptions(count += extra);
    device.Call<Enumerate>(&count, descriptions.data());

    std::vector<Guid> ids;
    for (const MetaCommandDescription& description : descriptions) {
        // Holds for each entry, the extra one included, whatever the interface or the metacommand.
        EXPECT_EQ(description.initializationDirtyState.Value(), 0x1020u);
        EXPECT_EQ(description.executionDirtyState.Value(), 0x1020u);
        ids.push_back(description.id);
    }
    return ids;
}

class CatalogueTest : public DeviceTest {
protected:
    // Asks for the count and then for the entries. The second call has to pass the count it was
    // given: AQuestionThatDoesNotFitWritesNothing shows that another number can leave the array
    // untouched.
    std::vector<Parameter> ParametersOf(const Guid& id, MetaCommandStage stage)
    {
        uint32_t count = 0;
        device.Call<EnumerateParameters>(id, stage, &count, nullptr);
        std::vector<Parameter> parameters(count);
        device.Call<EnumerateParameters>(id, stage, &count, parameters.data());
        return parameters;
    }

    /// Each parameter as its name, followed by its type, use and state.
    std::wstring Summary(const Guid& id, MetaCommandStage stage)
    {
        std::wstring text;
        // The binding takes the five members by position, so it has to follow the order in which
        // the parameter description declares them.
        for (const auto& [name, type, use, state, offset] : ParametersOf(id, stage)) {
            // Packs three small numbers into decimal digits: type 4, use 1 and state 8 give 418,
            // and type 1, use 1 and state 0 give 110. The digits stay apart only while use and
            // state are below 10. The blank ends every entry, so the expected strings end in one
            // too.
            text += name + std::to_wstring(uint32_t(type) * 100 + uint32_t(use) * 10 + uint32_t(state)) + L' ';
            // Summary therefore suits only lists without descriptor offsets, such as the resources
            // of the later stages, or the single MaxStreams parameter at offset 0. Longer creation
            // lists are checked through their offsets instead.
            EXPECT_EQ(offset, 0u);
        }
        return text;
    }
};

TEST(CatalogueVersionTest, EachInterfaceListsItsOwnMetaCommands)
{
    // Four entries here, eight for C003C and nine reported for C0046. Each step keeps the older
    // entries in their order and puts the new ones in front of DStorageCustom, which stays the
    // last one reported.
    EXPECT_THAT(Listed(TestDevice(Interface::C0032).device),
                ElementsAre(ConvolutionLegacy, GemmLegacy, PoolingLegacy, DStorageCustom));
    EXPECT_THAT(
        Listed(TestDevice(Interface::C003C).device),
        ElementsAre(ConvolutionLegacy, GemmLegacy, PoolingLegacy, Convolution, Gemm, Mvn, Pooling, DStorageCustom));
    EXPECT_THAT(Listed(TestDevice(Interface::C0046).device, 1),
                ElementsAre(ConvolutionLegacy, GemmLegacy, PoolingLegacy, Convolution, Gemm, Mvn, Pooling, Lstm,
                            DStorageCustom, Unlisted));
}

/// The identifier in its usual text form, read from the bytes as they lie in memory.
std::string TextOf(const Guid& id)
{
    std::array<uint8_t, sizeof(Guid)> bytes;
    std::memcpy(bytes.data(), &id, sizeof id);
    std::string text;
    // The first three fields of a GUID are little-endian numbers in memory and are read backwards,
    // while the last eight bytes are read as they lie; -1 stands for a hyphen. Leading bytes 79 ae
    // 5f 8d thus give 8d5fae79.
    for (const int i : {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15}) {
        constexpr char Digits[] = "0123456789abcdef";
        // The sign is tested before the index is used, so -1 does not reach the array. Each byte
        // gives its high four bits first: 0x5f becomes 5 and then f.
        text += i < 0 ? std::string("-") : std::string{Digits[bytes[i] >> 4], Digits[bytes[i] & 15]};
    }
    return text;
}

TEST(CatalogueVersionTest, EachMetaCommandHasTheIdentifierAndNameThatTheRuntimeKnows)
{
    const TestDevice test(Interface::C0046);
    // Ten is one more than the driver reports for this interface, which brings the Unlisted entry
    // into both lists below.
    uint32_t count = 10;
    std::vector<MetaCommandDescription> descriptions(count);
    test.device.Call<Enumerate>(&count, descriptions.data());
    std::vector<std::string> ids;
    std::vector<std::wstring> names;
    for (const MetaCommandDescription& description : descriptions) {
        ids.push_back(TextOf(description.id));
        names.emplace_back(description.name);
    }
    // Both expectations are in catalogue order, so the position ties an identifier to its name.
    // Names alone would not tell the entries apart: the first and the fourth are both "Conv
    // (Convolution)".
    EXPECT_THAT(ids, ElementsAre("8d5fae79-108f-42d7-a90a-08db67c812b0", "88685729-4aef-42f5-b355-ec7eb2a3c81c",
                                 "5428b5ed-9f25-4016-809d-99b3e98dba86", "17804d6b-ebfe-426f-88fc-fea72e3f3356",
                                 "1e52ebab-25ba-463a-a285-0a788eef5d01", "71fde7be-1295-4e13-847c-401645f8235e",
                                 "faf24e4f-c6d0-418f-aee1-3daec7b6291b", "dc6d11d0-1264-4de4-b638-b5bc22fc361d",
                                 "cf72c406-3db8-4fa4-b97d-064906cceaea", "9c365cb6-af13-49b6-ba9c-4b74e10fcde1"));
    EXPECT_THAT(names,
                ElementsAre(L"Conv (Convolution)", L"GEMM (General matrix multiply)", L"Pooling", L"Conv (Convolution)",
                            L"GEMM (General matrix multiply)", L"MVN (Mean Variance Normalization)", L"Pooling",
                            L"LSTM (Long Short-Term Memory)", L"DStorageCustom Metacommand", L""));
    // A GUID that differs in its last byte only is not known.
    Guid near = Convolution;
    // Flips the lowest bit of the sixteenth byte. The true identifier has a size of 130816, so the
    // 0 expected below shows that the last byte takes part in the comparison.
    near.data4[7] ^= 1;
    const ConvolutionDesc desc{};
    using Size = DeviceSlot::CalcPrivateMetaCommandSize;
    EXPECT_EQ(test.device.Call<Size>(near, 0, &desc, sizeof desc), 0u);
}

TEST(CatalogueVersionTest, AnAdapterWithoutTheCapabilityHasNone)
{
    // The adapter gets the interface capability alone, so the device speaks C0046 and still has no
    // metacommands to offer.
    const TestDevice test(sim::DefaultAdapterRecord().Set(AdapterValue::Capabilities, Capability::InterfaceC0046));
    uint32_t count = 99;
    EXPECT_THAT(Listed(test.device), IsEmpty());
    // The missing capability is found before the arguments are judged: on an adapter that has it,
    // the same two null pointers give E_INVALIDARG.
    EXPECT_EQ(test.device.Try<Enumerate>(nullptr, nullptr), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(test.device.Try<EnumerateParameters>(Gemm, Execution, &count, nullptr), DXGI_ERROR_UNSUPPORTED);
    // The size query answers 0 here instead of failing. The address of count merely serves as a
    // descriptor that is not null.
    EXPECT_EQ(test.device.Call<DeviceSlot::CalcPrivateMetaCommandSize>(Gemm, 0, &count, 4), 0u);
}

TEST_F(CatalogueTest, CreationParametersCoverTheDescriptorFieldByField)
{
    const struct {
        Guid id;
        size_t count;
        size_t descSize;
        std::wstring name;
        uint32_t offset;
    } cases[] = {
        {ConvolutionLegacy, 84, 664, L"DescBias.IsNull", 336},
        {GemmLegacy, 67, 520, L"Beta", 484},
        {PoolingLegacy, 44, 352, L"WindowSize[1]", 272},
        {Convolution, 108, 856, L"Attributes.GroupCount", 816},
        {Gemm, 91, 712, L"OutputDesc.StrideAlignment[4]", 624},
        {Mvn, 91, 716, L"Attributes.Activation.Function", 684},
        {Pooling, 56, 448, L"Attributes.DimensionCount", 432},
        {Lstm, 252, 1964, L"Attributes.Activation[5].Params.second", 1924},
    };
    // The totals check each other. A float takes 4 bytes and any other type 8, so the 91
    // parameters of Mvn would fill 728 bytes, and the three floats among them bring that down to
    // 716.
    for (const auto& row : cases) {
        const std::vector<Parameter> parameters = ParametersOf(row.id, Creation);
        std::map<std::wstring, uint32_t> offsets;
        uint32_t end = 0;
        for (const Parameter& parameter : parameters) {
            // Stores the offset under its name and compares it with the running end in one step,
            // so a gap, an overlap or a parameter out of order shows at the first entry it
            // touches.
            EXPECT_EQ(offsets[parameter.name] = parameter.structureOffset, end);
            end += parameter.type == MetaCommandParameterType::Float ? 4 : 8;
        }
        // A repeated name would overwrite its own map entry and leave the size short. This check
        // has to stay ahead of the lookup by name, because `[]` adds a key that is missing.
        EXPECT_EQ(offsets.size(), row.count);
        EXPECT_EQ(end, row.descSize);
        // A missing name would read as 0, which no row expects.
        EXPECT_EQ(offsets[row.name], row.offset);
    }
}

// Each tensor of a creation descriptor is named as the runtime knows it, at the offset of its first word; an optional
// one has its IsNull word right behind it.
TEST_F(CatalogueTest, EveryCreationTensorIsNamedAtItsPlace)
{
    const struct {
        Guid id;
        std::wstring tensor;
        uint32_t offset;
        uint32_t isNullOffset; ///< 0 for a tensor that is always there.
    } cases[] = {
        {ConvolutionLegacy, L"DescIn", 0, 0},
        {ConvolutionLegacy, L"DescFilter", 112, 0},
        {ConvolutionLegacy, L"DescBias", 224, 336},
        {ConvolutionLegacy, L"DescOut", 344, 0},
        {GemmLegacy, L"DescA", 0, 0},
        {GemmLegacy, L"DescB", 112, 0},
        {GemmLegacy, L"DescC", 224, 336},
        {GemmLegacy, L"DescOut", 344, 0},
        {PoolingLegacy, L"DescIn", 8, 0},
        {PoolingLegacy, L"DescOut", 120, 0},
        {Convolution, L"InputDesc", 0, 0},
        {Convolution, L"FilterDesc", 160, 0},
        {Convolution, L"BiasDesc", 320, 480},
        {Convolution, L"OutputDesc", 488, 0},
        {Gemm, L"ADesc", 0, 0},
        {Gemm, L"BDesc", 160, 0},
        {Gemm, L"CDesc", 320, 480},
        {Gemm, L"OutputDesc", 488, 0},
        {Mvn, L"InputDesc", 0, 0},
        {Mvn, L"ScaleDesc", 160, 320},
        {Mvn, L"BiasDesc", 328, 488},
        {Mvn, L"OutputDesc", 496, 0},
        {Pooling, L"InputDesc", 0, 0},
        {Pooling, L"OutputDesc", 160, 0},
        {Lstm, L"InputDesc", 0, 0},
        {Lstm, L"WeightDesc", 160, 0},
        {Lstm, L"RecurrenceDesc", 320, 0},
        {Lstm, L"BiasDesc", 480, 640},
        {Lstm, L"HiddenInitDesc", 648, 808},
        {Lstm, L"CellMemInitDesc", 816, 976},
        {Lstm, L"SequenceLengthsDesc", 984, 1144},
        {Lstm, L"PeepholeDesc", 1152, 1312},
        {Lstm, L"SingleOutputDesc", 1320, 1480},
        {Lstm, L"SequenceOutputDesc", 1488, 1648},
        {Lstm, L"CellSingleOutputDesc", 1656, 1816},
    };
    // The offsets follow from the tensor sizes: 112 bytes for a legacy tensor, 160 for a newer
    // one, and 8 more for an IsNull word. In Convolution, BiasDesc starts at 320, its IsNull lies
    // at 320 + 160 = 480, and OutputDesc follows at 488.
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::PrintToString(row.tensor) + " at " + std::to_string(row.offset));
        std::map<std::wstring, uint32_t> offsets;
        for (const Parameter& parameter : ParametersOf(row.id, Creation)) {
            offsets[parameter.name] = parameter.structureOffset;
        }
        // `[]` yields 0 for a missing name, which would pass for a tensor at offset 0, so presence
        // is asserted first. A failure here ends the whole test, not only the row.
        ASSERT_TRUE(offsets.contains(row.tensor + L".DataType"));
        EXPECT_EQ(offsets[row.tensor + L".DataType"], row.offset);
        // Works in both directions: a tensor marked with 0 must not have an IsNull parameter at
        // all.
        EXPECT_EQ(offsets.contains(row.tensor + L".IsNull"), row.isNullOffset != 0);
        if (row.isNullOffset != 0) {
            EXPECT_EQ(offsets[row.tensor + L".IsNull"], row.isNullOffset);
        }
    }
}

TEST_F(CatalogueTest, LaterStagesListTheirResources)
{
    // The digits are those that Summary packs. At execution inputs show 418 and outputs 428; the
    // persistent and temporary resources show 438, as do the inputs at initialization.
    EXPECT_EQ(Summary(GemmLegacy, Initialization), L"PersistentResource438 ");
    EXPECT_EQ(Summary(Pooling, Initialization), L"InputResource438 PersistentResource438 TemporaryResource438 ");
    EXPECT_EQ(Summary(GemmLegacy, Execution),
              L"AResource418 BResource418 CResource418 OutputResource428 PersistentResource438 TemporaryResource438 ");
    EXPECT_EQ(Summary(DStorageCustom, Creation), L"MaxStreams110 ");
    EXPECT_EQ(ParametersOf(DStorageCustom, Execution).size(), 9u);
    EXPECT_EQ(ParametersOf(Lstm, Execution).size(), 13u);
}

TEST_F(CatalogueTest, EveryLaterStageNamesEachOfItsParametersAsTheRuntimeKnowsThem)
{
    // The legacy and the newer kind of an operator share one execution list, but not their
    // initialization list: the legacy kinds take only the persistent resource there.
    const std::wstring p1 = L"PersistentResource438 ";
    const std::wstring c2 = L"InputResource418 FilterResource418 BiasResource418 OutputResource428 "
                            L"PersistentResource438 TemporaryResource438 ";
    const std::wstring g2 = L"AResource418 BResource418 CResource418 OutputResource428 PersistentResource438 "
                            L"TemporaryResource438 ";
    const std::wstring o2 = L"InputResource418 OutputResource428 PersistentResource438 TemporaryResource438 ";
    const std::tuple<Guid, MetaCommandStage, std::wstring> cases[] = {
        {ConvolutionLegacy, Initialization, p1},
        {GemmLegacy, Initialization, p1},
        {PoolingLegacy, Initialization, p1},
        {Convolution, Initialization,
         L"InputResource438 FilterResource438 BiasResource438 PersistentResource438 TemporaryResource438 "},
        {Gemm, Initialization, L"AResource438 BResource438 CResource438 PersistentResource438 TemporaryResource438 "},
        {Mvn, Initialization,
         L"InputResource438 ScaleResource438 BiasResource438 PersistentResource438 TemporaryResource438 "},
        {Pooling, Initialization, L"InputResource438 PersistentResource438 TemporaryResource438 "},
        {Lstm, Initialization,
         L"InputResource438 WeightResource438 RecurrenceResource438 BiasResource438 HiddenInitResource438 "
         L"CellMemInitResource438 SequenceLengthsResource438 PeepholeResource438 PersistentResource438 "
         L"TemporaryResource438 "},
        {ConvolutionLegacy, Execution, c2},
        {Convolution, Execution, c2},
        {GemmLegacy, Execution, g2},
        {Gemm, Execution, g2},
        {Mvn, Execution,
         L"InputResource418 ScaleResource418 BiasResource418 OutputResource428 PersistentResource438 "
         L"TemporaryResource438 "},
        {PoolingLegacy, Execution, o2},
        {Pooling, Execution, o2},
        {Lstm, Execution,
         L"InputResource418 WeightResource418 RecurrenceResource418 BiasResource418 HiddenInitResource418 "
         L"CellMemInitResource418 SequenceLengthsResource418 PeepholeResource418 SingleOutputResource428 "
         L"SequenceOutputResource428 CellSingleOutputResource428 PersistentResource438 TemporaryResource438 "},
        {DStorageCustom, Execution,
         L"InputBuffer418 InputBufferSize110 OutputBuffer428 OutputBufferSize110 ControlBuffer438 "
         L"ControlBufferSize110 ScratchBuffer438 ScratchBufferSize110 StreamCount110 "},
    };
    for (const auto& [id, stage, expected] : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(stage));
        EXPECT_EQ(Summary(id, stage), expected);
    }
}

TEST_F(CatalogueTest, AQuestionThatDoesNotFitWritesNothing)
{
    // Every row passes a count of 12. Lstm has 13 execution parameters and is refused, while
    // DStorageCustom has 9 and reports success without filling any. Stage 3 is refused for
    // DStorageCustom, yet Guid{} gets S_OK even with that stage.
    const std::tuple<Guid, MetaCommandStage, HRESULT> cases[] = {
        {Lstm, Execution, DXGI_ERROR_UNSUPPORTED},
        {DStorageCustom, MetaCommandStage{3}, DXGI_ERROR_UNSUPPORTED},
        {DStorageCustom, Execution, S_OK},
        {DStorageCustom, Initialization, S_OK},
        {Unlisted, Execution, S_OK},
        {Guid{}, MetaCommandStage{3}, S_OK},
    };
    for (const auto& [id, stage, code] : cases) {
        uint32_t count = 12;
        // One entry more than the count announces, so a driver that wrote the full Lstm list would
        // fail the checks below without overrunning the array.
        Parameter parameters[13] = {};
        EXPECT_EQ(device.Try<EnumerateParameters>(id, stage, &count, parameters), code);
        EXPECT_EQ(count, 12u);
        EXPECT_EQ(parameters[0].name, nullptr);
    }
    EXPECT_EQ(device.Try<Enumerate>(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(CatalogueTest, TheCompanionHearsEveryEnumerationThatTheDriverAnswers)
{
    sim::VideoProbe video;
    adapter.FillTable<FunctionTable<2>>(TableType{4});
    uint32_t count = 0;
    MetaCommandDescription descriptions[9] = {};
    Parameter parameters[13] = {};
    device.Call<Enumerate>(&count, nullptr);
    device.Call<Enumerate>(nullptr, descriptions);
    device.Call<EnumerateParameters>(Lstm, Execution, &count, nullptr);
    count = 12;
    EXPECT_EQ(device.Try<EnumerateParameters>(Lstm, Execution, &count, parameters), DXGI_ERROR_UNSUPPORTED);
    // Both enumerations arrive as 99, the one with a null count included, and the first parameter
    // query as 100. The refused query with a count of 12 leaves no trace.
    EXPECT_THAT(video.SlotsCalled(), ElementsAre(99, 99, 100));

    const TestDevice unsupported(
        sim::DefaultAdapterRecord().Set(AdapterValue::Capabilities, Capability::InterfaceC0046));
    unsupported.adapter.FillTable<FunctionTable<2>>(TableType{4});
    // The probe listens to both devices, so the calls made through the first one have to be
    // dropped before the second is judged.
    video.calls.clear();
    unsupported.device.Call<Enumerate>(&count, nullptr);
    EXPECT_EQ(unsupported.device.Try<EnumerateParameters>(Lstm, Execution, &count, nullptr), DXGI_ERROR_UNSUPPORTED);
    EXPECT_THAT(video.SlotsCalled(), IsEmpty());
}

TEST_F(CatalogueTest, PrivateSizeGoesByKind)
{
    using Size = DeviceSlot::CalcPrivateMetaCommandSize;
    const GemmDesc desc{};
    // The first row spells out std::pair and so fixes the element type for the bare braces after
    // it. Legacy and newer kinds share a size, and one GemmDesc serves every row, so the
    // identifier alone decides the expected number.
    for (const auto& [id, size] : {std::pair{ConvolutionLegacy, 130816u},
                                   {GemmLegacy, 38032},
                                   {PoolingLegacy, 19312},
                                   {Convolution, 130816},
                                   {Gemm, 38032},
                                   {Mvn, 19584},
                                   {Pooling, 19312},
                                   {Lstm, 115088},
                                   {DStorageCustom, 0},
                                   {Unlisted, 0},
                                   {Guid{}, 0}}) {
        EXPECT_EQ(device.Call<Size>(id, 0, &desc, sizeof desc), size);
    }
    // A null descriptor is an error for a known identifier, whereas an unknown identifier with a
    // descriptor simply has the size 0.
    EXPECT_EQ(device.Try<Size>(Gemm, 0, nullptr, 0), E_INVALIDARG);
}

} // namespace
} // namespace NUVRA
