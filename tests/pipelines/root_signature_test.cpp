#include "base/city_hash.h"
#include "base/word_mixer.h"
#include "pipelines/root_signature.h"
#include "sim/zxsc/root_layout.h"
#include "tests/pipelines/pipeline_fixture.h"

namespace NUVRA {
namespace {

using enum RootParameterType;
using Range = DescriptorRangeType;
using RootSignatureTest = PipelineTest;

sim::Parameter EmptyTable()
{
    return sim::Table(std::vector<DescriptorRange>{});
}

uint64_t City(const Dwords& words)
{
    return CityHash64(std::as_bytes(std::span(words)));
}

uint64_t Mixed(const Dwords& words)
{
    return WordMixer().HashBytes(std::as_bytes(std::span(words))).Value();
}

Dwords Joined(std::initializer_list<Dwords> pieces)
{
    Dwords words;
    for (const Dwords& piece : pieces) {
        words.insert(words.end(), piece.begin(), piece.end());
    }
    return words;
}

TEST(RootSignatureHashTest, HashesEachVersionAsGivenAndTheBindingsAlike)
{
    sim::Parameter view = sim::RootView(ShaderResource, 7);
    view.parameter.descriptor.flags = 8;
    view.parameter.visibility = ShaderVisibility::Pixel;
    const std::vector parameters{
        sim::Table({{Range::UnorderedAccess, 2, 3, 4, 8, 5}, {Range::ConstantBuffer, 1, 0, 0, 0, 9}}), EmptyTable(),
        sim::Constants(3, 6), view};
    const StaticSampler sampler = sim::DefaultStaticSampler();
    const Dwords samplerWords = DwordsOf(sampler);
    const Dwords bindings = Joined({{1, 2, 3, 4, 0, 5, 2, 1, 0, 0, 0, 9}, {6, 0, 3}, {7, 0, 0}, samplerWords, {0x41}});

    const std::pair<InterfaceVersion, Dwords> cases[] = {
        {Interface::C0002,
         Joined({{0, 0, 2, 1, 2, 3, 4, 5, 2, 1, 0, 0, 9}, {0, 0}, {1, 0, 6, 0, 3}, {3, 5, 7, 0}, samplerWords})},
        {Interface::C000A,
         Joined(
             {{0, 0, 2, 1, 2, 3, 4, 8, 5, 2, 1, 0, 0, 0, 9}, {0, 0}, {1, 0, 6, 0, 3}, {3, 5, 7, 0, 8}, samplerWords})},
    };
    for (const auto& [version, description] : cases) {
        const TestDevice test(version);
        const auto handle = sim::MakeRootSignature(test.device, parameters, {sampler}, 0x41);
        const RootSignature& signature = ObjectOf(handle.Get());
        EXPECT_EQ(signature.DescHash(), City(description));
        EXPECT_EQ(signature.BindingHash(), Mixed(bindings));
        EXPECT_THAT(signature.ParameterOffsets(), ElementsAre(0, 8, 16, 32));
        EXPECT_EQ(signature.RootArgumentSize(), 40u);
        EXPECT_EQ(signature.Parameters()[3].descriptor.flags, version == Interface::C0002 ? 0u : 8u);
    }
}

TEST_F(RootSignatureTest, WithoutParametersTheCompilerIsNotAskedForALayout)
{
    compiler.ClearCalls();
    const auto empty = sim::MakeRootSignature(device, {}, {}, 1);
    EXPECT_THAT(compiler.Calls(), IsEmpty());
    EXPECT_EQ(ObjectOf(empty.Get()).DescHash(), 0u);
    EXPECT_EQ(ObjectOf(empty.Get()).BindingHash(), Mixed({1}));
    EXPECT_EQ(ObjectOf(empty.Get()).RootArgumentSize(), 0u);

    const auto samplersOnly = sim::MakeRootSignature(device, {}, {sim::DefaultStaticSampler()});
    EXPECT_THAT(compiler.Calls(), ElementsAre(Zxsc::MapDescriptorTableValue::Index));
}

TEST_F(RootSignatureTest, EqualStaticSamplersShareASlot)
{
    StaticSampler sampler = sim::DefaultStaticSampler();
    const auto first = sim::MakeRootSignature(device, {sim::Constants(1)}, {sampler});
    const uint32_t value = compiler.staticSamplerValues.at(0);
    EXPECT_EQ(value, sim::MappedDescriptorValue(value & ~31u, {1, 0}));

    StaticSampler other = sampler;
    other.maxLod = 2;
    sampler.shaderRegister = 5;
    const auto second = sim::MakeRootSignature(device, {sim::Constants(2)}, {other, sampler});
    EXPECT_THAT(compiler.staticSamplerValues, ElementsAre(value + 32, value));
    EXPECT_EQ(ObjectOf(second.Get()).StaticSamplerValue(), value + 32);
}

TEST_F(RootSignatureTest, AStaticSamplerWithABorderPointsAtItsColour)
{
    using Color = std::array<float, 4>;
    const uint64_t base = ObjectOf(device.Get()).Memory().Range(AddressRangeId::DynamicState).start;
    const auto stateOf = [&](const StaticSampler& sampler) {
        const auto signature = sim::MakeRootSignature(device, {}, {sampler});
        const uint32_t offset = ObjectOf(signature.Get()).StaticSamplerValue() & ~31u;
        return Load<std::array<uint32_t, 4>>(runtime.memory.Translate(base + offset).data());
    };

    StaticSampler sampler = sim::DefaultStaticSampler();
    EXPECT_EQ(stateOf(sampler)[2] & 0xFFFFC0, 0u);
    sampler.addressW = 4;
    for (const auto& [code, color] : {std::pair{1u, Color{0, 0, 0, 1}}, {2, {1, 1, 1, 1}}, {3, {0, 0, 0, 0}}}) {
        sampler.borderColor = StaticBorderColor{code};
        const uint32_t offset = stateOf(sampler)[2] & 0xFFFFC0;
        EXPECT_EQ(Load<Color>(runtime.memory.Translate(base + offset).data()), color);
    }
}

TEST_F(RootSignatureTest, MapsATableByItsFirstRange)
{
    const auto handle = sim::MakeRootSignature(device, {sim::Table(Range::ConstantBuffer), sim::Table(Range::Sampler),
                                                        EmptyTable(), sim::Table(Range{4}), sim::Constants(2)});
    std::array<uint64_t, 5> arguments{};
    for (uint32_t index = 0; index < arguments.size(); ++index) {
        ObjectOf(handle.Get()).SetDescriptorTable(index, reinterpret_cast<std::byte*>(arguments.data()), 0x1000);
    }
    EXPECT_THAT(arguments, ElementsAre(sim::MappedDescriptorValue(0x1000, {0, 1}),
                                       sim::MappedDescriptorValue(0x1000, {1, 1}), 0, 0, 0));
}

// The compiler would be asked to lay out every descriptor that a table names, so what no heap can hold goes no further.
TEST_F(RootSignatureTest, RefusesATableThatNoHeapCanHoldBeforeTheCompilerSeesIt)
{
    constexpr uint32_t Appended = UINT32_MAX;
    constexpr uint32_t Unbounded = UINT32_MAX;
    using Ranges = std::vector<DescriptorRange>;
    const Ranges refused[] = {
        {{Range::Sampler, 1u << 28, 0, 0, 0, 0}},
        {{Range::ShaderResource, 0x100001, 0, 0, 0, 0}},
        {{Range::ShaderResource, 0x20, 0, 0, 0, 0xFFFFFFF0}},
        {{Range::Sampler, 0x20, 0, 0, 0, 0xFFFFFFF0}},
        {{Range::Sampler, 0x10, 0, 0, 0, 0}, {Range::Sampler, 0xFFFFFFF8, 0x10, 0, 0, Appended}},
        {{Range::ConstantBuffer, 0x80000, 0, 0, 0, 0}, {Range::UnorderedAccess, 0x80001, 0, 0, 0, Appended}},
        {{Range::UnorderedAccess, Unbounded, 0, 0, 0, 0x100000}},
        {{Range::ShaderResource, 16, 0xFFFFFFF8, 0, 0, 0}},
    };
    for (const InterfaceVersion version : {Interface::C0002, Interface::C000A}) {
        const TestDevice test(version);
        for (const Ranges& ranges : refused) {
            SCOPED_TRACE(ranges.back().descriptorCount);
            compiler.ClearCalls();
            EXPECT_EQ(
                sim::ResultOf([&] { sim::MakeRootSignature(test.device, {sim::Constants(1), sim::Table(ranges)}); }),
                E_INVALIDARG);
            EXPECT_THAT(compiler.Calls(), IsEmpty());
        }
    }

    const Ranges accepted[] = {
        {{Range::ShaderResource, 8, 0, 0, 0, 0x100000 - 8}},
        {{Range::Sampler, 4, 0, 0, 0, 0}, {Range::Sampler, Unbounded, 4, 0, 0, Appended}},
        {{Range::ConstantBuffer, 1, 0xFFFFFFFF, 0, 0, 0}, {Range::ShaderResource, 0, 0, 0, 0, 0x100000}},
    };
    for (const Ranges& ranges : accepted) {
        EXPECT_EQ(sim::ResultOf([&] { sim::MakeRootSignature(device, {sim::Table(ranges)}); }), S_OK);
    }
}

// A list places the block whole and writes each argument where the layout puts it.
TEST_F(RootSignatureTest, RefusesABlockOfArgumentsThatNoListCanPlace)
{
    for (const std::vector<sim::Parameter>& parameters :
         {std::vector{sim::Constants(0x40000000)},
          {sim::Constants(0x3FFFFFFF), sim::Constants(2)},
          {sim::Constants(UINT32_MAX), sim::RootView(RootParameterType::ConstantBuffer)}}) {
        EXPECT_EQ(sim::ResultOf([&] { sim::MakeRootSignature(device, parameters); }), E_INVALIDARG);
    }
}

TEST_F(RootSignatureTest, ReportsWhatIsWrong)
{
    const sim::PrivateMemory memory(24);
    const auto create = [&](const RootSignatureDesc* desc) {
        const RootSignatureArgs args{.desc = desc};
        return device.Try<DeviceSlot::CreateRootSignatureV2>(&args, RootSignatureHandle{memory.Record()});
    };
    const RootParameter table{.type = DescriptorTable, .table = {1, nullptr}};
    for (const RootSignatureDesc desc :
         {RootSignatureDesc{.parameterCount = 1}, {.staticSamplerCount = 1}, {1, &table}}) {
        EXPECT_EQ(create(&desc), E_INVALIDARG);
    }
    EXPECT_EQ(create(nullptr), E_INVALIDARG);

    compiler.Break<Zxsc::CreateRootSignatureLayout>();
    EXPECT_EQ(sim::ResultOf([&] { sim::MakeRootSignature(device, {sim::Constants(1)}); }), E_FAIL);
}

} // namespace
} // namespace NUVRA
