#include "shaders/ocl_compiler.h"
#include "sim/omnibridge/omnibridge_probe.h"
#include "tests/support/library_hooks.h"
#include "tests/support/test_device.h"

#include <thread>

namespace NUVRA {
namespace {

using Outcome = sim::OmniBridgeProbe::Outcome;

constexpr const char* Library = "libOmniBridge64.so";

KernelBuild CompileAnything(OclCompiler& compiler)
{
    return compiler.Compile(BytesOf("kernel"), " -DX=1", true);
}

TEST(OclCompilerTest, LoadsTheLibraryAtTheFirstCompileAndDescribesTheAdapter)
{
    sim::OmniBridgeProbe probe;
    AdapterRecord record;
    record.Set(AdapterValue::Platform, {.product = 1277, .coreGeneration = 18}).Set(RecordFlag{1482, 2});
    record.Set(RecordValue<uint8_t>{4580}, 0xA1).Set(RecordValue<uint8_t>{568}, 0xB2);
    {
        OclCompiler compiler(record);
        EXPECT_EQ(probe.opens, 0u);
        EXPECT_TRUE(CompileAnything(compiler).HasKernel());
        CompileAnything(compiler);
    }
    EXPECT_THAT((std::array{probe.opens, probe.releases, probe.closes}), ElementsAre(1, 2, 1));
    EXPECT_EQ(sim::LiveOmniBridgeOutputs(), 0u);

    EXPECT_EQ(probe.openBlock.version, 0xC0002u);
    EXPECT_EQ(PlatformBlock{probe.openBlock.platform}.product, 1274u);
    EXPECT_EQ(probe.instancePlatform.product, 1277u);
    EXPECT_EQ(probe.instanceBlock.hardware.back(), std::byte{0xA1});
    EXPECT_EQ(probe.instanceBlock.features.front(), std::byte{0xB2});
    EXPECT_EQ(probe.instanceOptions.toolHooksEnabled, 1u);

    const auto& compile = probe.compiles.front();
    EXPECT_EQ(compile.program, std::string("kernel", 7));
    EXPECT_EQ(compile.options, " -DX=1");
    EXPECT_EQ(compile.frontEndLine.size(), 135u);
    EXPECT_EQ(compile.toolSupport, 1);
}

TEST(OclCompilerTest, TriesAgainUntilTheLibraryHasAnswered)
{
    const AdapterRecord record;
    OclCompiler compiler(record);
    for (const char* missing : {Library, "OpenCompilerDX_OCL"}) {
        const HiddenFromLoader hidden(missing);
        EXPECT_FALSE(CompileAnything(compiler).HasKernel());
    }
    sim::OmniBridgeProbe probe;
    probe.leaveTableEmpty = true;
    EXPECT_FALSE(CompileAnything(compiler).HasKernel());
    probe.leaveTableEmpty = false;
    EXPECT_TRUE(CompileAnything(compiler).HasKernel());
}

TEST(OclCompilerTest, NeverCallsALibraryThatRefusedTheAdapter)
{
    const AdapterRecord record;
    for (const Outcome outcome : {Outcome::Refuse, Outcome::Throw}) {
        sim::OmniBridgeProbe probe;
        const int opensBefore = TimesOpen(Library);
        {
            OclCompiler compiler(record);
            probe.instanceOutcome = outcome;
            EXPECT_FALSE(CompileAnything(compiler).HasKernel());
            probe.instanceOutcome = Outcome::Succeed;
            EXPECT_FALSE(CompileAnything(compiler).HasKernel());
        }
        EXPECT_EQ(TimesOpen(Library), opensBefore);
        EXPECT_THAT((std::array{probe.opens, probe.compiles.size(), probe.closes}), ElementsAre(1, 0, 0));
    }
}

TEST(OclCompilerTest, ContainsWhatTheLibraryThrows)
{
    const AdapterRecord record;
    OclCompiler compiler(record);
    sim::OmniBridgeProbe probe;
    probe.throwAfterRelease = true;
    EXPECT_TRUE(CompileAnything(compiler).HasKernel());
    probe.compileOutcome = Outcome::Throw;
    EXPECT_EQ(ThrownBy([&] { CompileAnything(compiler); }), E_FAIL);
}

TEST(OclCompilerTest, ThreadsThatCompileAtOnceLoadTheLibraryOnce)
{
    const AdapterRecord record;
    OclCompiler compiler(record);
    sim::OmniBridgeProbe probe;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] { EXPECT_TRUE(CompileAnything(compiler).HasKernel()); });
        }
    }
    EXPECT_EQ(probe.opens, 1u);
}

} // namespace
} // namespace NUVRA
