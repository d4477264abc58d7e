#include "hw/compute_commands.h"
#include "pipelines/root_signature.h"
#include "shaders/cache_values.h"
#include "sim/omnibridge/omnibridge_probe.h"
#include "sim/zxsc/bytecode.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/support/library_hooks.h"

#include <velna/shader_program.h>

namespace NUVRA {
namespace {

using Bytes = std::vector<std::byte>;

constexpr uint32_t FourCc(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

void Put(Bytes& bytes, size_t offset, uint32_t word)
{
    if (bytes.size() < offset + 4) {
        bytes.resize(offset + 4);
    }
    Store(&bytes[offset], word);
}

/// A container with one chunk for each program, in order, and each chunk under its code.
Bytes Container(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& chunks)
{
    Bytes container(32 + 4 * chunks.size());
    Put(container, 0, FourCc("DXBC"));
    Put(container, 28, Low32(chunks.size()));
    for (size_t i = 0; i < chunks.size(); ++i) {
        const auto& [code, program] = chunks[i];
        const size_t at = container.size();
        Put(container, 32 + 4 * i, Low32(at));
        Put(container, at, code);
        Put(container, at + 4, Low32(program.size() * 4));
        for (size_t word = 0; word < program.size(); ++word) {
            Put(container, at + 8 + 4 * word, program[word]);
        }
    }
    return container;
}

Bytes ProgramOf(uint32_t salt)
{
    return Container({{FourCc("SHEX"), sim::Bytecode({.salt = salt})}});
}

/// A graphics-shader request with a vertex container, parked on this thread for as long as it lives.
struct ParkedShaders {
    explicit ParkedShaders(const Bytes& vertex, uint64_t offset = 128, std::optional<uint64_t> size = {})
        : block(32 + 128 + vertex.size())
    {
        Store(&block[0], uint32_t{10000});
        Store(&block[56], offset);
        Store(&block[64], size.value_or(vertex.size()));
        std::ranges::copy(vertex, block.begin() + 32 + 128);
        ExtensionRequestSlot::Park(ExtensionRequest(block));
    }
    ~ParkedShaders() { ExtensionRequestSlot::Clear(); }

    Bytes block;
};

/// A compute-shader request, parked on this thread for as long as it lives.
struct ParkedComputeShader {
    explicit ParkedComputeShader(const Bytes& container) : block(32 + sizeof(ExtensionKernel) + container.size())
    {
        Store(&block[0], uint32_t{3});
        Store(&block[32 + offsetof(ExtensionKernel, programOffset)], uint64_t{sizeof(ExtensionKernel)});
        Store(&block[32 + offsetof(ExtensionKernel, programSize)], Low32(container.size()));
        std::ranges::copy(container, block.begin() + 32 + sizeof(ExtensionKernel));
        ExtensionRequestSlot::Park(ExtensionRequest(block));
    }
    ~ParkedComputeShader() { ExtensionRequestSlot::Clear(); }

    Bytes block;
};

/// A kernel request, parked on this thread for as long as it lives: the program, then the options with their zero.
struct ParkedKernel {
    ParkedKernel(KernelProgramKind kind, const Bytes& program, std::string_view options = {})
        : block(32 + sizeof(ExtensionKernel) + program.size() + options.size() + 1)
    {
        const uint64_t programAt = sizeof(ExtensionKernel);
        Store(&block[0], uint32_t{20001});
        Store(&block[32 + offsetof(ExtensionKernel, programOffset)], programAt);
        Store(&block[32 + offsetof(ExtensionKernel, programSize)], Low32(program.size()));
        Store(&block[32 + offsetof(ExtensionKernel, programKind)], kind);
        std::ranges::copy(program, block.begin() + 32 + programAt);
        if (!options.empty()) {
            Store(&block[32 + offsetof(ExtensionKernel, buildOptionsOffset)], programAt + program.size());
            std::ranges::copy(std::as_bytes(std::span(options)), block.begin() + 32 + programAt + program.size());
        }
        ExtensionRequestSlot::Park(ExtensionRequest(block));
    }
    ~ParkedKernel() { ExtensionRequestSlot::Clear(); }

    template <class T>
    void Set(size_t offset, T value)
    {
        Store(&block[32 + offset], value);
    }

    Bytes block;
};

Bytes TextOf(std::string_view text)
{
    const auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

uint32_t VertexSalt(PipelineStateHandle pipeline)
{
    return Load<uint32_t>(Graphics(pipeline).Program().Kernels().vertex.code.data);
}

bool Parked()
{
    return ExtensionRequestSlot::Peek(ExtensionFunction::GraphicsShaders).has_value();
}

using SuppliedShadersTest = PipelineTest;

TEST_F(SuppliedShadersTest, ASuppliedVertexShaderServesOnePipelineAndIsNeverCached)
{
    const auto own = Make({.vertex = KernelFeatures{.salt = 5}});
    ASSERT_EQ(VertexSalt(own), 5u);
    cache.gets.clear();
    cache.stores.clear();
    {
        const ParkedShaders parked(ProgramOf(77));
        const auto supplied = Make({.vertex = KernelFeatures{.salt = 5}});
        EXPECT_EQ(VertexSalt(supplied), 77u);
        EXPECT_FALSE(Parked());
        EXPECT_THAT(cache.gets, IsEmpty());
        EXPECT_THAT(cache.stores, IsEmpty());
        // The request was read where it lies, and not changed.
        EXPECT_EQ(Load<uint64_t>(&parked.block[56]), 128u);
    }
    EXPECT_EQ(VertexSalt(Make({.vertex = KernelFeatures{.salt = 5}})), 5u);
}

TEST_F(SuppliedShadersTest, APipelineWithSuppliedShadersIsCompleteAtOnce)
{
    device.Call<DeviceSlot::SetBackgroundProcessingMode>(0u);
    EXPECT_EQ(Graphics(Make()).Program().Mode(), CompileMode::Provisional);
    const ParkedShaders parked(ProgramOf(12));
    const auto supplied = Make();
    EXPECT_EQ(Graphics(supplied).Program().Mode(), CompileMode::Complete);
    EXPECT_EQ(&ObjectOf(supplied.Get()).Resolved(), &ObjectOf(supplied.Get()));
}

TEST_F(SuppliedShadersTest, ASuppliedComputeShaderServesOnePipeline)
{
    const auto saltOf = [](const sim::ComputePipeline& pipeline) {
        return Load<uint32_t>(Compute(pipeline).Kernel().code.data);
    };
    cache.gets.clear();
    {
        const ParkedComputeShader parked(ProgramOf(44));
        const sim::ComputePipeline supplied(device, rootSignature, {.salt = 5});
        EXPECT_EQ(saltOf(supplied), 44u);
        EXPECT_FALSE(ExtensionRequestSlot::Peek(ExtensionFunction::ComputeShader));
        EXPECT_THAT(cache.gets, IsEmpty());
    }
    EXPECT_EQ(saltOf(sim::ComputePipeline(device, rootSignature, {.salt = 5})), 5u);

    log.enabled = false;
    const ParkedComputeShader broken(Container({{FourCc("RDEF"), {1, 2, 3}}}));
    EXPECT_EQ(sim::ResultOf([&] { sim::ComputePipeline(device, rootSignature); }), E_INVALIDARG);
    EXPECT_FALSE(ExtensionRequestSlot::Peek(ExtensionFunction::ComputeShader));
}

TEST_F(SuppliedShadersTest, AQxKernelReplacesTheShaderAndMovesTheRootArguments)
{
    const sim::OmniBridgeProbe probe;
    size_t liveWithPipeline = 0;
    const sim::RootSignature three =
        sim::MakeRootSignature(device, {sim::Constants(4), sim::Constants(2), sim::Constants(1)});
    const RootSignature& signature = ObjectOf(three.Get());
    const uint64_t firstOffset = signature.ParameterOffsets()[0];
    {
        const ParkedKernel parked(KernelProgramKind::Qx, TextOf("kernel"), "-DX=1");
        const sim::ComputePipeline built(device, three, {.salt = 5});
        EXPECT_FALSE(ExtensionRequestSlot::Peek(ExtensionFunction::ComputeKernel));
        ASSERT_EQ(probe.compiles.size(), 1u);
        // The QX front end is given one byte less than the program.
        EXPECT_EQ(probe.compiles[0].program, "kerne");
        EXPECT_THAT(probe.compiles[0].options, testing::HasSubstr(" -qxc -I . -I .\\include\\qx "));
        EXPECT_THAT(probe.compiles[0].options, testing::EndsWith("-DX=1"));
        EXPECT_EQ(Compute(built).Mode(), CompileMode::Complete);
        EXPECT_TRUE(Compute(built).Binding().flags.Has(ComputeBindingFlag::Built));
        EXPECT_NE(Compute(built).Kernel().code.data, nullptr);
        // Parameter 0 stays; the others take 8 bytes each behind the 24 of the work sizes, in a block of 32s.
        EXPECT_THAT(signature.ParameterOffsets(), ElementsAre(firstOffset, 24, 32));
        EXPECT_EQ(signature.RootArgumentSize(), 64u);
        // What the compiler handed out lives as long as the pipeline.
        liveWithPipeline = sim::LiveOmniBridgeOutputs();
    }
    EXPECT_EQ(sim::LiveOmniBridgeOutputs(), liveWithPipeline - 1);
}

/// The layout of a built kernel may come out of the shader cache, and every root argument is written through it.
TEST_F(SuppliedShadersTest, ABuiltKernelFromTheCacheMovesNoArgumentOutOfTheBlock)
{
    const std::vector<sim::Parameter> parameters{sim::Constants(4), sim::Constants(2), sim::Constants(1)};
    const auto build = [&](const sim::RootSignature& signature) {
        const ParkedKernel parked(KernelProgramKind::OpenClC, TextOf("kernel"), "-DX=1");
        return sim::ResultOf([&] { sim::ComputePipeline(device, signature); });
    };
    cache.values.clear();
    ASSERT_EQ(build(sim::MakeRootSignature(device, parameters)), S_OK);
    ASSERT_EQ(cache.values.size(), 1u);
    const Bytes stored = cache.values.begin()->second;
    const size_t layout =
        sizeof(ComputeKernelHead) + sizeof(uint32_t) + Load<uint32_t>(&stored[sizeof(ComputeKernelHead)]);
    const size_t rootArgumentSize = layout + offsetof(RootSignatureLayout, rootArgumentSize);
    const size_t offsets = stored.size() - sizeof(KernelBuildTail) -
                           Load<uint64_t>(&stored[layout + offsetof(RootSignatureLayout, offsetsSize)]);

    Bytes largeBlock = stored;
    Store(&largeBlock[rootArgumentSize], uint64_t{KernelDescriptorRecord::MostCrossThreadBytes + ComputeDataUnit});
    Bytes farArgument = stored;
    Store(&farArgument[offsets + sizeof(uint64_t)], Load<uint64_t>(&stored[rootArgumentSize]));
    log.enabled = false;
    for (const auto& [name, value] : {std::pair{"block", largeBlock}, {"argument", farArgument}}) {
        SCOPED_TRACE(name);
        cache.values.begin()->second = value;
        const sim::RootSignature signature = sim::MakeRootSignature(device, parameters);
        const std::vector<uint64_t> before(ObjectOf(signature.Get()).ParameterOffsets().begin(),
                                           ObjectOf(signature.Get()).ParameterOffsets().end());
        EXPECT_EQ(build(signature), E_INVALIDARG);
        EXPECT_THAT(ObjectOf(signature.Get()).ParameterOffsets(), ElementsAreArray(before));
    }
}

TEST_F(SuppliedShadersTest, BytecodeOptionsOfAKernelRequestReachTheCompiler)
{
    {
        const ParkedKernel parked(KernelProgramKind::BytecodeWithOptions, ProgramOf(31),
                                  "-DFORCE_CS_SIMD=16 -DFORCE_TOTAL_REG_NUM=256 -DFORCE_TILED_WALK=1");
        const sim::ComputePipeline built(device, rootSignature, {.salt = 5});
        EXPECT_EQ(Load<uint32_t>(Compute(built).Kernel().code.data), 31u);
        EXPECT_EQ(compiler.computeOptions.dispatchAlongX, 1u);
        EXPECT_EQ(compiler.computeOptions.tiledWalk, 1u);
        EXPECT_EQ(compiler.computeOptions.forcedSimdWidth, 16u);
        EXPECT_EQ(compiler.computeOptions.forcedRegisterCount, 256u);
    }
    {
        const ParkedKernel parked(KernelProgramKind::Bytecode, ProgramOf(32), "-DDISPATCH_ALONG_Y=1");
        const sim::ComputePipeline built(device, rootSignature, {.salt = 5});
        EXPECT_EQ(Load<uint32_t>(Compute(built).Kernel().code.data), 32u);
        EXPECT_EQ(compiler.computeOptions.dispatchAlongX, 0u);
        EXPECT_EQ(compiler.computeOptions.forcedSimdWidth, 0u);
    }
}

TEST_F(SuppliedShadersTest, AKernelRequestThatCannotBeBuiltFailsTheCreate)
{
    log.enabled = false;
    const sim::OmniBridgeProbe probe;
    const auto create = [&] { return sim::ResultOf([&] { sim::ComputePipeline(device, rootSignature); }); };
    const auto result = [&](auto edit, KernelProgramKind kind = KernelProgramKind::OpenClC) {
        ParkedKernel parked(kind, TextOf("kernel"), "-DX=1");
        edit(parked);
        const HRESULT created = create();
        EXPECT_FALSE(ExtensionRequestSlot::Peek(ExtensionFunction::ComputeKernel));
        return created;
    };
    const auto none = [](ParkedKernel&) {};
    EXPECT_EQ(result(none, KernelProgramKind{4}), DXGI_ERROR_UNSUPPORTED);
    {
        const HiddenFromLoader hidden("libOmniBridge64.so");
        EXPECT_EQ(result(none, KernelProgramKind::Qx), E_OUTOFMEMORY);
    }
    EXPECT_EQ(result([](ParkedKernel& p) { p.Set(offsetof(ExtensionKernel, programSize), uint32_t{4096}); }),
              E_INVALIDARG);
    EXPECT_EQ(result([](ParkedKernel& p) { p.Set(offsetof(ExtensionKernel, programOffset), uint64_t{1} << 40); }),
              E_INVALIDARG);
    EXPECT_EQ(result([](ParkedKernel& p) { p.Set(offsetof(ExtensionKernel, buildOptionsOffset), uint64_t{4096}); }),
              E_INVALIDARG);
    // Options that run to the end of the block without their zero.
    EXPECT_EQ(result([](ParkedKernel& p) { p.block.back() = std::byte{'1'}; }), E_INVALIDARG);
    EXPECT_EQ(result([](ParkedKernel& p) {
                  p.block.resize(32 + offsetof(ExtensionKernel, buildOptionsOffset));
                  ExtensionRequestSlot::Park(ExtensionRequest(p.block));
              }),
              E_INVALIDARG);
    EXPECT_TRUE(probe.compiles.empty());
}

TEST_F(SuppliedShadersTest, TheFirstProgramChunkIsTaken)
{
    const ParkedShaders parked(Container({{FourCc("RDEF"), {1, 2, 3}},
                                          {FourCc("SHEX"), sim::Bytecode({.salt = 31})},
                                          {FourCc("SHEX"), sim::Bytecode({.salt = 32})}}));
    EXPECT_EQ(VertexSalt(Make()), 31u);
}

TEST_F(SuppliedShadersTest, RefusesAContainerThatDoesNotHoldTogetherAndStillLetsTheRequestGo)
{
    const Bytes sound = ProgramOf(9);
    Bytes wrongMagic = sound;
    Put(wrongMagic, 0, FourCc("DXBD"));
    const Bytes noProgram = Container({{FourCc("RDEF"), {1, 2, 3}}});
    Bytes farChunk = sound;
    Put(farChunk, 32, 4096);
    Bytes longChunk = sound;
    Put(longChunk, 36 + 4, 4096);
    Bytes longStream = sound;
    Put(longStream, 36 + 8 + 4, 4096);
    Bytes manyChunks = sound;
    Put(manyChunks, 28, 1000);
    const Bytes emptyStream = Container({{FourCc("SHEX"), {}}});
    const Bytes emptyPart = Container({{FourCc("DXIL"), {}}});
    const Bytes longPart =
        Container({{FourCc("DXIL"), {ShaderProgram::Version(ShaderProgram::ComputeType, 6, 0), 4096}}});

    const std::tuple<const char*, Bytes, uint64_t, std::optional<uint64_t>> cases[] = {
        {"magic", wrongMagic, 128, {}},
        {"program", noProgram, 128, {}},
        {"chunk", farChunk, 128, {}},
        {"chunk size", longChunk, 128, {}},
        {"stream", longStream, 128, {}},
        {"chunks", manyChunks, 128, {}},
        {"offset", sound, 4096, {}},
        {"size", sound, 128, sound.size() + 1},
        {"empty stream", emptyStream, 128, {}},
        {"empty part", emptyPart, 128, {}},
        {"long part", longPart, 128, {}},
    };
    log.enabled = false;
    for (const auto& [name, container, offset, size] : cases) {
        SCOPED_TRACE(name);
        const ParkedShaders parked(container, offset, size);
        EXPECT_EQ(sim::ResultOf([&] { Make(); }), E_INVALIDARG);
        EXPECT_FALSE(Parked());
    }
}

} // namespace
} // namespace NUVRA
