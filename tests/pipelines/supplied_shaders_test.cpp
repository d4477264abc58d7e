#include "sim/zxsc/bytecode.h"
#include "tests/pipelines/pipeline_fixture.h"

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

    const std::tuple<const char*, Bytes, uint64_t, std::optional<uint64_t>> cases[] = {
        {"magic", wrongMagic, 128, {}},     {"program", noProgram, 128, {}},        {"chunk", farChunk, 128, {}},
        {"chunk size", longChunk, 128, {}}, {"stream", longStream, 128, {}},        {"chunks", manyChunks, 128, {}},
        {"offset", sound, 4096, {}},        {"size", sound, 128, sound.size() + 1},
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
