#include "tests/support/test_device.h"

#include <velna/ddi_metacommands.h>
#include <velna/metacommand_descs.h>

#include <map>

namespace NUVRA {
namespace {

using namespace MetaCommandId;
using enum MetaCommandStage;
using Enumerate = DeviceSlot::EnumerateMetaCommands;
using EnumerateParameters = DeviceSlot::EnumerateMetaCommandParameters;
using Parameter = MetaCommandParameterDescription;

std::vector<Guid> Listed(const sim::Device& device, uint32_t extra = 0)
{
    uint32_t count = 99;
    device.Call<Enumerate>(&count, nullptr);
    std::vector<MetaCommandDescription> descriptions(count += extra);
    device.Call<Enumerate>(&count, descriptions.data());

    std::vector<Guid> ids;
    for (const MetaCommandDescription& description : descriptions) {
        EXPECT_EQ(description.initializationDirtyState.Value(), 0x1020u);
        EXPECT_EQ(description.executionDirtyState.Value(), 0x1020u);
        ids.push_back(description.id);
    }
    return ids;
}

class CatalogueTest : public DeviceTest {
protected:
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
        for (const auto& [name, type, use, state, offset] : ParametersOf(id, stage)) {
            text += name + std::to_wstring(uint32_t(type) * 100 + uint32_t(use) * 10 + uint32_t(state)) + L' ';
            EXPECT_EQ(offset, 0u);
        }
        return text;
    }
};

TEST(CatalogueVersionTest, EachInterfaceListsItsOwnMetaCommands)
{
    EXPECT_THAT(Listed(TestDevice(Interface::C0032).device),
                ElementsAre(ConvolutionLegacy, GemmLegacy, PoolingLegacy, DStorageCustom));
    EXPECT_THAT(
        Listed(TestDevice(Interface::C003C).device),
        ElementsAre(ConvolutionLegacy, GemmLegacy, PoolingLegacy, Convolution, Gemm, Mvn, Pooling, DStorageCustom));
    EXPECT_THAT(Listed(TestDevice(Interface::C0046).device, 1),
                ElementsAre(ConvolutionLegacy, GemmLegacy, PoolingLegacy, Convolution, Gemm, Mvn, Pooling, Lstm,
                            DStorageCustom, Unlisted));
}

// Each identity, written in registry form and compared byte by byte as it lies in memory, with its display name.
TEST(CatalogueVersionTest, EachMetaCommandHasItsGuidAndName)
{
    const std::pair<std::array<uint8_t, 16>, std::wstring> expected[] = {
        {{0x79, 0xAE, 0x5F, 0x8D, 0x8F, 0x10, 0xD7, 0x42, 0xA9, 0x0A, 0x08, 0xDB, 0x67, 0xC8, 0x12, 0xB0},
         L"Conv (Convolution)"},
        {{0x29, 0x57, 0x68, 0x88, 0xEF, 0x4A, 0xF5, 0x42, 0xB3, 0x55, 0xEC, 0x7E, 0xB2, 0xA3, 0xC8, 0x1C},
         L"GEMM (General matrix multiply)"},
        {{0xED, 0xB5, 0x28, 0x54, 0x25, 0x9F, 0x16, 0x40, 0x80, 0x9D, 0x99, 0xB3, 0xE9, 0x8D, 0xBA, 0x86}, L"Pooling"},
        {{0x6B, 0x4D, 0x80, 0x17, 0xFE, 0xEB, 0x6F, 0x42, 0x88, 0xFC, 0xFE, 0xA7, 0x2E, 0x3F, 0x33, 0x56},
         L"Conv (Convolution)"},
        {{0xAB, 0xEB, 0x52, 0x1E, 0xBA, 0x25, 0x3A, 0x46, 0xA2, 0x85, 0x0A, 0x78, 0x8E, 0xEF, 0x5D, 0x01},
         L"GEMM (General matrix multiply)"},
        {{0xBE, 0xE7, 0xFD, 0x71, 0x95, 0x12, 0x13, 0x4E, 0x84, 0x7C, 0x40, 0x16, 0x45, 0xF8, 0x23, 0x5E},
         L"MVN (Mean Variance Normalization)"},
        {{0x4F, 0x4E, 0xF2, 0xFA, 0xD0, 0xC6, 0x8F, 0x41, 0xAE, 0xE1, 0x3D, 0xAE, 0xC7, 0xB6, 0x29, 0x1B}, L"Pooling"},
        {{0xD0, 0x11, 0x6D, 0xDC, 0x64, 0x12, 0xE4, 0x4D, 0xB6, 0x38, 0xB5, 0xBC, 0x22, 0xFC, 0x36, 0x1D},
         L"LSTM (Long Short-Term Memory)"},
        {{0x06, 0xC4, 0x72, 0xCF, 0xB8, 0x3D, 0xA4, 0x4F, 0xB9, 0x7D, 0x06, 0x49, 0x06, 0xCC, 0xEA, 0xEA},
         L"DStorageCustom Metacommand"},
        {{0xB6, 0x5C, 0x36, 0x9C, 0x13, 0xAF, 0xB6, 0x49, 0xBA, 0x9C, 0x4B, 0x74, 0xE1, 0x0F, 0xCD, 0xE1}, L""},
    };
    const TestDevice test(Interface::C0046);
    uint32_t count = std::size(expected);
    std::vector<MetaCommandDescription> descriptions(count);
    test.device.Call<Enumerate>(&count, descriptions.data());
    for (size_t kind = 0; kind < std::size(expected); ++kind) {
        SCOPED_TRACE(kind);
        using Bytes16 = std::array<uint8_t, 16>;
        EXPECT_EQ(std::bit_cast<Bytes16>(descriptions[kind].id), expected[kind].first);
        EXPECT_EQ(descriptions[kind].name, expected[kind].second);
    }
    // A GUID that differs in its last byte only is not known.
    Guid near = Convolution;
    near.data4[7] ^= 1;
    const ConvolutionDesc desc{};
    using Size = DeviceSlot::CalcPrivateMetaCommandSize;
    EXPECT_EQ(test.device.Call<Size>(near, 0, &desc, sizeof desc), 0u);
}

TEST(CatalogueVersionTest, AnAdapterWithoutTheCapabilityHasNone)
{
    const TestDevice test(sim::DefaultAdapterRecord().Set(AdapterValue::Capabilities, Capability::InterfaceC0046));
    uint32_t count = 99;
    EXPECT_THAT(Listed(test.device), IsEmpty());
    EXPECT_EQ(test.device.Try<Enumerate>(nullptr, nullptr), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(test.device.Try<EnumerateParameters>(Gemm, Execution, &count, nullptr), DXGI_ERROR_UNSUPPORTED);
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
    for (const auto& row : cases) {
        const std::vector<Parameter> parameters = ParametersOf(row.id, Creation);
        std::map<std::wstring, uint32_t> offsets;
        uint32_t end = 0;
        for (const Parameter& parameter : parameters) {
            EXPECT_EQ(offsets[parameter.name] = parameter.structureOffset, end);
            end += parameter.type == MetaCommandParameterType::Float ? 4 : 8;
        }
        EXPECT_EQ(offsets.size(), row.count);
        EXPECT_EQ(end, row.descSize);
        EXPECT_EQ(offsets[row.name], row.offset);
    }
}

TEST_F(CatalogueTest, LaterStagesListTheirResources)
{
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
        Parameter parameters[13] = {};
        EXPECT_EQ(device.Try<EnumerateParameters>(id, stage, &count, parameters), code);
        EXPECT_EQ(count, 12u);
        EXPECT_EQ(parameters[0].name, nullptr);
    }
    EXPECT_EQ(device.Try<Enumerate>(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(CatalogueTest, PrivateSizeGoesByKind)
{
    using Size = DeviceSlot::CalcPrivateMetaCommandSize;
    const GemmDesc desc{};
    for (const auto& [id, size] : {std::pair{Gemm, 38032u}, {Lstm, 115088}, {DStorageCustom, 0}, {Guid{}, 0}}) {
        EXPECT_EQ(device.Call<Size>(id, 0, &desc, sizeof desc), size);
    }
    EXPECT_EQ(device.Try<Size>(Gemm, 0, nullptr, 0), E_INVALIDARG);
}

} // namespace
} // namespace NUVRA
