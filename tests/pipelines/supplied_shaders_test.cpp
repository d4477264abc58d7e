#include "base/city_hash.h"
#include "hw/compute_commands.h"
#include "pipelines/root_signature.h"
#include "shaders/built_in_program.h"
#include "shaders/cache_values.h"
#include "sim/omnibridge/omnibridge_probe.h"
#include "sim/zxsc/bytecode.h"
#include "tests/pipelines/pipeline_fixture.h"
#include "tests/shaders/compile_fixture.h"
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

/// A graphics-shader request with one container, for the vertex stage unless `slot` says otherwise, parked on this
/// thread for as long as it lives.
struct ParkedShaders {
    static constexpr size_t Vertex = 56;
    static constexpr size_t Pixel = 72;
    static constexpr size_t Geometry = 120;

    explicit ParkedShaders(const Bytes& container, uint64_t offset = 128, std::optional<uint64_t> size = {},
                           size_t slot = Vertex)
        : block(32 + 128 + container.size())
    {
        Store(&block[0], uint32_t{10000});
        Store(&block[slot], offset);
        Store(&block[slot + 8], size.value_or(container.size()));
        std::ranges::copy(container, block.begin() + 32 + 128);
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

TEST_F(SuppliedShadersTest, SuppliedStagesAreGivenBackToTheCompilerVertexFirst)
{
    ParkedShaders parked(ProgramOf(77));
    Store(&parked.block[ParkedShaders::Pixel], uint64_t{128});
    Store(&parked.block[ParkedShaders::Pixel + 8], Load<uint64_t>(&parked.block[ParkedShaders::Vertex + 8]));
    compiler.ClearCalls();
    const auto pipeline = Make();
    std::vector<uint32_t> releases;
    for (const uint32_t call : compiler.Calls()) {
        if (call == Zxsc::ReleaseVertexShader::Index || call == Zxsc::ReleasePixelShader::Index) {
            releases.push_back(call);
        }
    }
    EXPECT_THAT(releases, ElementsAre(Zxsc::ReleaseVertexShader::Index, Zxsc::ReleasePixelShader::Index));
}

TEST_F(SuppliedShadersTest, APipelineWithSuppliedShadersIsCompleteAtOnce)
{
    device.Call<DeviceSlot::SetBackgroundProcessingMode>(0u);
    EXPECT_EQ(Graphics(Make()).Program().Mode(), CompileMode::Provisional);
    // A request that supplies no shader still makes the pipeline complete.
    for (const uint64_t offset : {uint64_t{128}, uint64_t{0}}) {
        SCOPED_TRACE(offset);
        const ParkedShaders parked(ProgramOf(12), offset);
        const auto supplied = Make();
        EXPECT_EQ(Graphics(supplied).Program().Mode(), CompileMode::Complete);
        EXPECT_EQ(&ObjectOf(supplied.Get()).Resolved(), &ObjectOf(supplied.Get()));
    }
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
    for (const Bytes& broken : {Container({{FourCc("RDEF"), {1, 2, 3}}}), Container({{FourCc("DXIL"), {1, 4, 0}}})}) {
        const ParkedComputeShader parked(broken);
        EXPECT_EQ(sim::ResultOf([&] { sim::ComputePipeline(device, rootSignature); }), E_INVALIDARG);
        EXPECT_FALSE(ExtensionRequestSlot::Peek(ExtensionFunction::ComputeShader));
    }
}

TEST_F(SuppliedShadersTest, APipelineLeavesARequestForTheOtherKindParked)
{
    const auto computeSalt = [](const sim::ComputePipeline& pipeline) {
        return Load<uint32_t>(Compute(pipeline).Kernel().code.data);
    };
    {
        const ParkedShaders parked(ProgramOf(61));
        EXPECT_EQ(computeSalt(sim::ComputePipeline(device, rootSignature, {.salt = 5})), 5u);
        EXPECT_TRUE(Parked());
        EXPECT_EQ(VertexSalt(Make({.vertex = KernelFeatures{.salt = 5}})), 61u);
    }
    {
        const ParkedComputeShader parked(ProgramOf(62));
        EXPECT_EQ(VertexSalt(Make({.vertex = KernelFeatures{.salt = 5}})), 5u);
        EXPECT_TRUE(ExtensionRequestSlot::Peek(ExtensionFunction::ComputeShader));
        EXPECT_EQ(computeSalt(sim::ComputePipeline(device, rootSignature, {.salt = 5})), 62u);
    }
}

TEST_F(SuppliedShadersTest, AQxKernelReplacesTheShaderAndMovesTheRootArguments)
{
    const sim::OmniBridgeProbe probe;
    size_t liveWithPipeline = 0;
    const sim::RootSignature three =
        sim::MakeRootSignature(device, {sim::Constants(4), sim::Constants(2), sim::Constants(1)});
    const RootSignature& signature = ObjectOf(three.Get());
    const uint64_t firstOffset = signature.ParameterOffsets()[0];
    const uint64_t compilersSize = signature.Layout().rootArgumentSize;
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
        // Later compiles against the root signature are given its layout as the compiler made it.
        EXPECT_NE(compilersSize, 64u);
        EXPECT_EQ(signature.Layout().rootArgumentSize, compilersSize);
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

/// Options that come with supplied bytecode stay with the pipeline's compute shader: its own later compiles have them,
/// and the dispatch byte is in their key. Bytecode without options is compiled with none.
TEST_F(SuppliedShadersTest, BytecodeOptionsStayWithTheComputeShader)
{
    const sim::Shader shader(device, sim::Stage::Compute, rootSignature, KernelFeatures{.salt = 5});
    PipelineStateArgs args{};
    args.rootSignature = rootSignature;
    args.computeShader = shader;
    const auto keyOf = [&] {
        cache.gets.clear();
        const auto pipeline = sim::MakePipelineState(device, args);
        EXPECT_EQ(cache.gets.size(), 1u);
        return cache.gets.empty() ? 0 : cache.gets[0].key;
    };
    const uint64_t plainKey = keyOf();
    EXPECT_EQ(compiler.computeOptions.dispatchAlongX, 0u);
    ASSERT_TRUE(compiler.computeOptionsGiven);

    // The request lives until the pipeline is made.
    const auto supplied = [&](const auto& /*parked*/) {
        cache.gets.clear();
        const auto pipeline = sim::MakePipelineState(device, args);
        EXPECT_THAT(cache.gets, IsEmpty());
        return Load<uint32_t>(Compute(pipeline).Kernel().code.data);
    };
    EXPECT_EQ(supplied(ParkedKernel(KernelProgramKind::Bytecode, ProgramOf(30))), 30u);
    EXPECT_FALSE(compiler.computeOptionsGiven);
    EXPECT_EQ(supplied(ParkedComputeShader(ProgramOf(29))), 29u);
    EXPECT_FALSE(compiler.computeOptionsGiven);
    EXPECT_EQ(supplied(ParkedKernel(KernelProgramKind::BytecodeWithOptions, ProgramOf(31),
                                    "-DFORCE_CS_SIMD=16 -DFORCE_TOTAL_REG_NUM=256 -DFORCE_TILED_WALK=1")),
              31u);
    EXPECT_TRUE(compiler.computeOptionsGiven);

    const uint64_t forcedKey = keyOf();
    EXPECT_NE(forcedKey, plainKey);
    EXPECT_EQ(compiler.computeOptions.dispatchAlongX, 1u);
    EXPECT_EQ(compiler.computeOptions.tiledWalk, 1u);
    EXPECT_EQ(compiler.computeOptions.forcedSimdWidth, 16u);
    EXPECT_EQ(compiler.computeOptions.forcedRegisterCount, 256u);

    // Along y the dispatch byte is clear again, and the key is the first one.
    EXPECT_EQ(supplied(ParkedKernel(KernelProgramKind::Bytecode, ProgramOf(32), "-DDISPATCH_ALONG_Y=1")), 32u);
    EXPECT_EQ(keyOf(), plainKey);
}

/// Without a program nothing is compiled or built, but a kind that nothing serves is refused all the same.
TEST_F(SuppliedShadersTest, ARequestWithoutAProgramCompilesNothing)
{
    log.enabled = false;
    const sim::OmniBridgeProbe probe;
    const auto create = [&](auto& parked, size_t offsetAt, size_t sizeAt, bool clearSize) {
        if (clearSize) {
            Store(&parked.block[32 + sizeAt], uint32_t{0});
        } else {
            Store(&parked.block[32 + offsetAt], uint64_t{0});
        }
        compiler.ClearCalls();
        const HRESULT result = sim::ResultOf([&] {
            const sim::ComputePipeline built(device, rootSignature, {.salt = 5});
            EXPECT_EQ(Compute(built).Kernel().code.data, nullptr);
        });
        EXPECT_EQ(compiler.Count<Zxsc::CompileComputeShader>(), 0u);
        EXPECT_THAT(probe.compiles, IsEmpty());
        return result;
    };
    constexpr size_t Offset = offsetof(ExtensionKernel, programOffset), Size = offsetof(ExtensionKernel, programSize);
    for (const bool clearSize : {false, true}) {
        SCOPED_TRACE(clearSize ? "size 0" : "offset 0");
        for (const KernelProgramKind kind : {KernelProgramKind::Bytecode, KernelProgramKind::BytecodeWithOptions,
                                             KernelProgramKind::Qx, KernelProgramKind::OpenClC}) {
            ParkedKernel parked(kind, ProgramOf(31), "-DX=1");
            EXPECT_EQ(create(parked, Offset, Size, clearSize), S_OK);
        }
        ParkedComputeShader shader(ProgramOf(44));
        EXPECT_EQ(create(shader, Offset, Size, clearSize), S_OK);
        ParkedKernel unserved(KernelProgramKind{4}, ProgramOf(31));
        EXPECT_EQ(create(unserved, Offset, Size, clearSize), DXGI_ERROR_UNSUPPORTED);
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
    // An option whose value is no number fails in the parse of the standard library, which is no lack of memory.
    {
        const ParkedKernel parked(KernelProgramKind::BytecodeWithOptions, ProgramOf(31), "-DFORCE_CS_SIMD=wide");
        EXPECT_EQ(create(), E_FAIL);
    }
    EXPECT_TRUE(probe.compiles.empty());
}

// An application may hand over a program whose code is text, in the form of the driver's own compute shaders. Such a
// program is compiled as any other: it creates a pipeline, whatever stage it is for and whatever its text says.
TEST_F(SuppliedShadersTest, AProgramOfTextFromTheApplicationIsCompiledAsAnyOther)
{
    using namespace ShaderProgram;
    for (const uint32_t tag : {DxilTag, SourceTag}) {
        SCOPED_TRACE(tag);
        const ParkedShaders parked(
            Container({{FourCc("SHEX"), BuiltInProgramOf({"float4 main() : SV_Position"}, Version(1, 6, 0), tag)}}));
        EXPECT_EQ(VertexSalt(Make({.vertex = KernelFeatures{.salt = 5}})), 0u);
    }
    for (const std::string_view text : {"void main() {}", "[numthreads(1, 1, 1)] NUMTHREADS(0, 1, 1)",
                                        "NUMTHREADS(4096, 4096, 1)", "NUMTHREADS(X, 1, 1)", "NUMTHREADS(8"}) {
        SCOPED_TRACE(text);
        const ParkedComputeShader parked(
            Container({{FourCc("SHEX"), BuiltInProgramOf({text}, Version(ComputeType, 6, 0), DxilTag)}}));
        EXPECT_EQ(Load<uint32_t>(Compute(sim::ComputePipeline(device, rootSignature, {.salt = 5})).Kernel().code.data),
                  0u);
    }
}

TEST_F(SuppliedShadersTest, TheFirstProgramChunkIsTaken)
{
    const ParkedShaders parked(Container({{FourCc("RDEF"), {1, 2, 3}},
                                          {FourCc("SHEX"), sim::Bytecode({.salt = 31})},
                                          {FourCc("SHEX"), sim::Bytecode({.salt = 32})}}));
    EXPECT_EQ(VertexSalt(Make()), 31u);
}

TEST_F(SuppliedShadersTest, TakesADxilProgramWhenThereIsNoOther)
{
    {
        const ParkedShaders parked(
            Container({{FourCc("DXIL"), sim::Bytecode({.salt = 41})}, {FourCc("SHEX"), sim::Bytecode({.salt = 42})}}));
        EXPECT_EQ(VertexSalt(Make()), 42u);
    }
    const ParkedShaders parked(Container({{FourCc("DXIL"), sim::Bytecode({.salt = 43})}}));
    EXPECT_EQ(VertexSalt(Make()), 43u);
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
    // The program's second word is its length in words, whatever its chunk.
    const Bytes shortDxil = Container({{FourCc("DXIL"), {1}}});
    const Bytes longDxil = Container({{FourCc("DXIL"), {1, 4, 0}}});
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
        {"short dxil", shortDxil, 128, {}},
        {"long dxil", longDxil, 128, {}},
    };
    log.enabled = false;
    for (const auto& [name, container, offset, size] : cases) {
        SCOPED_TRACE(name);
        const ParkedShaders parked(container, offset, size);
        EXPECT_EQ(sim::ResultOf([&] { Make(); }), E_INVALIDARG);
        EXPECT_FALSE(Parked());
    }

    // A request that ends before its flag byte, with no shader in it.
    Bytes truncated(32 + offsetof(ExtensionGraphicsShaders, compileFlag));
    Store(&truncated[0], uint32_t{10000});
    ExtensionRequestSlot::Park(ExtensionRequest(truncated));
    EXPECT_EQ(sim::ResultOf([&] { Make(); }), E_INVALIDARG);
    EXPECT_FALSE(Parked());
}

TEST_F(SuppliedShadersTest, TheCompilerKnowsASuppliedStageByTheHashOfThePipelinesOwnShader)
{
    const auto at = [](const GraphicsCompileInput& input, size_t offset) {
        return Load<uint64_t>(BytesOf(input).data() + offset);
    };
    constexpr size_t PixelHandle = 1433, PixelBytecodeHash = 1722, PixelShaderHash = 1978, PixelSimdWidth = 1392;
    constexpr size_t FlagWord = 2111, ExtensionOptionBit = 13;
    const ShaderHash ownHash{7};
    Context().settings.simdOverrides = {.enabled = true, .widths = {{ownHash, 16}}};
    CompileBench bench(device);
    const Shader* ownPixel = bench.Make(ShaderStage::Pixel, {}, ownHash);
    const GraphicsCompileDesc stages{.shaders = {.vertex = bench.Make(ShaderStage::Vertex), .pixel = ownPixel}};
    const GraphicsCompileDesc whole{.shaders = {.pixel = ownPixel, .mesh = bench.Make(ShaderStage::Mesh)}};
    const auto tokens = sim::Bytecode({.salt = 21});
    {
        ParkedShaders parked(Container({{FourCc("SHEX"), tokens}}), 128, {}, ParkedShaders::Pixel);
        parked.block[136] = std::byte{1};

        const auto compile = bench.Compile(stages);
        const GraphicsCompileInput& input = compile->Input();
        EXPECT_NE(at(input, PixelHandle), 0u);
        EXPECT_NE(at(input, PixelHandle), ownPixel->Handle().value);
        EXPECT_EQ(at(input, PixelBytecodeHash), CityHash64(std::as_bytes(std::span(tokens))));
        EXPECT_EQ(at(input, PixelShaderHash), 7u);
        EXPECT_EQ(Low32(at(input, PixelSimdWidth)), 16u);
        EXPECT_EQ(at(input, FlagWord) >> ExtensionOptionBit & 1, 1u);

        // The whole-pipeline compile has no stage keys, and no pixel width of its own.
        const auto wholeCompile = bench.Compile(whole);
        const GraphicsCompileInput& wholeInput = wholeCompile->Input();
        EXPECT_NE(at(wholeInput, PixelHandle), ownPixel->Handle().value);
        EXPECT_EQ(at(wholeInput, PixelBytecodeHash), 0u);
        EXPECT_EQ(at(wholeInput, PixelShaderHash), 7u);
        EXPECT_EQ(at(wholeInput, FlagWord) >> ExtensionOptionBit & 1, 1u);
    }
    for (const GraphicsCompileDesc& desc : {stages, whole}) {
        const auto compile = bench.Compile(desc);
        EXPECT_EQ(at(compile->Input(), PixelHandle), ownPixel->Handle().value);
        EXPECT_EQ(at(compile->Input(), FlagWord) >> ExtensionOptionBit & 1, 0u);
    }
}

/// A supplied geometry shader has no stream output: the pipeline's own geometry shader still streams out.
TEST_F(SuppliedShadersTest, StreamOutputIsThatOfThePipelinesOwnGeometryShader)
{
    constexpr size_t FlagWord = 2111, StreamOutputBit = 21;
    CompileBench bench(device);
    const StreamOutputEntry entries[] = {{0, 0, 5, 0xF}, {0, 1, 6, 0x3}};
    const uint32_t stride = 24;
    const auto tokens = sim::Bytecode({.salt = 3});
    GraphicsCompileDesc desc = bench.VertexAndPixel();
    desc.shaders.geometry = bench.MakeWithStreamOutput({entries, 2, &stride, 1, 0}, tokens.data());

    const ParkedShaders parked(ProgramOf(23), 128, {}, ParkedShaders::Geometry);
    const auto compile = bench.Compile(desc);
    EXPECT_NE(compile->Input().stageHandles[IndexOf(GraphicsStage::Geometry)].value,
              desc.shaders.geometry->Handle().value);
    EXPECT_EQ(Load<uint64_t>(BytesOf(compile->Input()).data() + FlagWord) >> StreamOutputBit & 1, 1u);
    EXPECT_EQ(compile->Kernels().geometry.hasStreamOutput, 1);
    EXPECT_EQ(compile->Kernels().geometry.streamOutputEntryCount, 2u);
}

} // namespace
} // namespace NUVRA
