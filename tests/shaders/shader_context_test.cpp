#include "data/shader_hash_lists.h"
#include "tests/shaders/compile_fixture.h"

namespace NUVRA {
namespace {

using ShaderContextTest = CompileTest;

TEST_F(ShaderContextTest, SharesOneScratchBufferForEachStageAndSizeClass)
{
    ScratchSpace& vertex = context.scratchSpaces[ShaderStage::Vertex];
    const GpuAllocation first = vertex.Buffer(0, 8192);
    EXPECT_EQ(first.size, 8192u);
    EXPECT_EQ(vertex.Buffer(0, 65536), first);
    EXPECT_NE(vertex.Buffer(11, 8192), first);
    EXPECT_NE(context.scratchSpaces[ShaderStage::Compute].Buffer(0, 8192), first);
    EXPECT_EQ(ThrownBy([&] { vertex.Buffer(12, 8192); }), E_INVALIDARG);

    log.Answer(Callback::CoreAllocate, {E_OUTOFMEMORY});
    EXPECT_EQ(ThrownBy([&] { vertex.Buffer(1, 4096); }), E_OUTOFMEMORY);
    EXPECT_EQ(vertex.Buffer(1, 8192).size, 8192u);
}

TEST_F(ShaderContextTest, KernelCacheGivesOnlyCompiledKernelsBackToTheCompiler)
{
    const size_t live = sim::LiveCompilerOutputs();
    {
        KernelCache kernels(context.compiler);
        GraphicsCompileInput input{};
        PixelKernelHead pixel{};
        VertexKernelHead vertex{};
        context.compiler.Call<Zxsc::CompilePixelShader>(&input, &pixel);
        context.compiler.Call<Zxsc::CompileVertexShader>(&input, &vertex);
        kernels.pixel.Insert(1, pixel);
        kernels.vertex.Insert(1, vertex);
        kernels.mesh.Insert(1, MeshKernelHead{});
        kernels.hull.Insert(1, CompiledKernel<HullKernelHead>({.outputEntrySize = 3}, nullptr));
        EXPECT_EQ(kernels.hull.Find(1)->outputEntrySize, 3u);
        EXPECT_EQ(kernels.hull.Find(2), nullptr);
        probe.ClearCalls();
    }
    EXPECT_THAT(probe.Calls(), ElementsAre(34, 5, 16));
    EXPECT_EQ(sim::LiveCompilerOutputs(), live);
}

TEST(SimdOverrideTest, AppliesTheListAndThenTheMapOnlyWhenTheyAreEnabled)
{
    const ShaderHash listed = Simd32ComputeShaders[1];
    AdapterSettings settings{.simdOverrides = {.widths = {{listed, 8}}}};
    const auto applied = [&](const ShaderHash& hash) {
        ComputeCompileOptions options{.mode = CompileMode::Provisional};
        ApplySimdOverrides(settings, hash, options);
        EXPECT_EQ(options.shaderHash, options.forcedSimdWidth != 0 ? hash : ShaderHash{});
        return std::pair<uint32_t, CompileMode>(+options.forcedSimdWidth, CompileMode{options.mode});
    };

    EXPECT_EQ(applied(listed), std::pair(0u, CompileMode::Provisional));
    settings.useSimd32List = true;
    EXPECT_EQ(applied(listed), std::pair(32u, CompileMode::Complete));
    settings.simdOverrides.enabled = true;
    EXPECT_EQ(applied(listed), std::pair(8u, CompileMode::Complete));
    EXPECT_EQ(applied({1}), std::pair(0u, CompileMode::Provisional));
}

} // namespace
} // namespace NUVRA
